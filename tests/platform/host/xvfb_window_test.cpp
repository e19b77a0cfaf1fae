// SPDX-License-Identifier: GPL-2.0-or-later
// The real tonvera window on X servers of its own (Xvfb), as a user meets it: full screen from
// F11, Alt+Enter and TONVERA_FULLSCREEN=1 on 16:9, 16:10 and 4:3 displays, with a window manager
// and without one, the whole picture centred at a whole scale on black with clicks landing on the
// keys shown, and F11 bringing the window back as it was; the window's icon and class; a save's
// failure message whole in the window's pixels. Input goes through XTEST (xdotool without
// --window), pixels are read from the root window as the X server holds them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/screen_image.h"
#include "tests/platform/host/x11_probe.h"
#include "tests/support/scenario.h"
#include "tests/support/scenario_script.h"
#include "tests/support/shell_output.h"

namespace {

using namespace scenario_script;
using std::chrono::milliseconds;

// Why the window tests cannot run here, or empty.
std::string missingTools() {
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!onPath(tool))
            return std::string(tool) + " is not installed";
    return {};
}

// A child process, ended with SIGTERM when the value goes.
struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// An X server of its own with one screen of the given size; its display name is what the server
// picked and wrote back.
struct XServer {
    Child server;
    std::string display;
    int width, height;

    XServer(int w, int h) : width(w), height(h) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        server.pid = fork();
        if (server.pid == 0) {
            close(fds[0]);
            std::freopen("/dev/null", "w", stderr);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[32] = {};
        std::size_t got = 0;
        while (got + 1 < sizeof buffer) {
            const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
            if (std::string_view(buffer, got).find('\n') != std::string_view::npos)
                break;
        }
        close(fds[0]);
        const std::string number(buffer, std::string_view(buffer, got).find_first_of("\n"));
        if (!number.empty())
            display = ":" + number;
    }
    // A command with this display.
    std::string run(const std::string& command) const {
        return output("DISPLAY=" + display + " " + command);
    }
    void xdotool(const std::string& commands) const { run("xdotool " + commands); }
};

// evilwm, a small window manager that grants full screen, for as long as the value lives.
struct WindowManager {
    Child manager;
    explicit WindowManager(const std::string& display) {
        manager.pid = fork();
        if (manager.pid == 0) {
            std::freopen("/dev/null", "w", stderr);
            setenv("DISPLAY", display.c_str(), 1);
            // The cursor font is the one every X server has.
            execlp("evilwm", "evilwm", "-fn", "cursor", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(milliseconds(400));
    }
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The editor in its window on a server.
struct Session {
    const XServer& x;
    ScenarioRun run;
    std::thread program;
    std::string window;

    explicit Session(const XServer& server) : x(server) {}
    ~Session() {
        if (program.joinable())
            program.join();
    }
    Geometry geometry() const {
        std::istringstream lines(x.run("xdotool getwindowgeometry --shell " + window));
        Geometry g;
        for (std::string line; std::getline(lines, line);) {
            const auto value = [&line](std::string_view name) {
                return std::stoi(line.substr(name.size()));
            };
            if (line.starts_with("X="))
                g.x = value("X=");
            if (line.starts_with("Y="))
                g.y = value("Y=");
            if (line.starts_with("WIDTH="))
                g.width = value("WIDTH=");
            if (line.starts_with("HEIGHT="))
                g.height = value("HEIGHT=");
        }
        return g;
    }
    // Waits up to 3 s for the window to take the size.
    Geometry awaitSize(int width, int height) const {
        Geometry g = geometry();
        for (int i = 0; i < 30 && (g.width != width || g.height != height); ++i) {
            std::this_thread::sleep_for(milliseconds(100));
            g = geometry();
        }
        // The picture of the new size is drawn within a frame or two.
        std::this_thread::sleep_for(milliseconds(300));
        return g;
    }
    void quit() {
        x.xdotool("key Escape sleep 0.3 type y");
        program.join();
    }
};

bool startSession(Session& s, const std::vector<std::pair<std::string, std::string>>& env = {},
                  const std::filesystem::path& workDir = {}) {
    ScenarioOptions options;
    options.timeoutSeconds = 60;
    options.workDir = workDir;
    options.env = {{"TONVERA_HOST", "sdl"},
                   {"DISPLAY", s.x.display},
                   {"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", "audio.raw"},
                   {"SDL_VIDEODRIVER", "x11"}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    s.program = std::thread([&s, options] { s.run = runScenario("", options); });
    const std::string found = s.x.run("timeout 20 xdotool search --sync --name '^Tonvera$'");
    if (found.empty()) {
        ADD_FAILURE() << "no Tonvera window on " << s.x.display;
        return false;
    }
    s.window = found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(milliseconds(400));
    return true;
}

// Where the 640 x 400 picture lies in an area of the given size: the largest whole scale, centred.
struct Placement {
    int scale, left, top;
};
Placement placement(int width, int height) {
    const int scale = std::max(1, std::min(width / 640, height / 400));
    return {scale, (width - 640 * scale) / 2, (height - 400 * scale) / 2};
}

// The root pixel over device pixel (x, y) of a window placed at g.
std::string rootPoint(const Geometry& g, int x, int y) {
    const Placement p = placement(g.width, g.height);
    return std::to_string(g.x + p.left + x * p.scale + p.scale / 2) + " " +
           std::to_string(g.y + p.top + y * p.scale + p.scale / 2);
}

// The screen the headless host shows for the same input: the start screen with the mouse at
// (x, y) and the script's events before it.
ScreenImage headlessPicture(const std::string& script, const ScenarioOptions& options = {}) {
    ScenarioRun run = runScenario(script + "wait 300\nsnapshot picture\n" + quit(), options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ScreenImage image;
    std::string error;
    EXPECT_TRUE(readPng((run.dumpDir / "picture.png").string(), image, error)) << error;
    return image;
}

// Every root pixel inside the window at g shows the device picture at a whole scale, centred,
// and every one around it black. Gives the first difference, or empty.
std::string pictureDifference(const ScreenImage& root, const Geometry& g,
                              const ScreenImage& device) {
    const Placement p = placement(g.width, g.height);
    if (device.width != 640 || device.height != 400)
        return "no device picture";
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const int rx = g.x + x, ry = g.y + y;
            if (rx < 0 || ry < 0 || rx >= root.width || ry >= root.height)
                return "the window reaches out of the screen at " + std::to_string(rx) + "," +
                       std::to_string(ry);
            const Rgb shown = root.pixels[static_cast<std::size_t>(ry) * root.width + rx];
            const int dx = (x - p.left) / p.scale, dy = (y - p.top) / p.scale;
            const bool inside = x >= p.left && y >= p.top && dx < 640 && dy < 400;
            const Rgb expected =
                inside ? device.pixels[static_cast<std::size_t>(dy) * 640 + dx] : Rgb{};
            if (!(shown == expected)) {
                std::ostringstream s;
                s << "window pixel " << x << "," << y << " (device " << dx << "," << dy
                  << (inside ? "" : ", outside the picture") << ") shows " << int(shown.r) << ","
                  << int(shown.g) << "," << int(shown.b) << " instead of " << int(expected.r) << ","
                  << int(expected.g) << "," << int(expected.b);
                return s.str();
            }
        }
    return {};
}

void writeFileIn(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The device pixel the mouse rests on while the picture is compared, away from keys and text.
constexpr int restX = 600, restY = 380;

struct ScreenCase {
    const char* name;
    int width, height;
    bool windowManager;
    const char* back;  // the key that leaves full screen
};

const std::array<ScreenCase, 6> screens{{
    {"16:9, no window manager", 1920, 1080, false, "F11"},
    {"16:10, no window manager", 1920, 1200, false, "alt+Return"},
    {"4:3, no window manager", 1600, 1200, false, "F11"},
    {"16:9, evilwm", 1920, 1080, true, "alt+Return"},
    {"16:10, evilwm", 1920, 1200, true, "F11"},
    {"4:3, evilwm", 1600, 1200, true, "F11"},
}};

// F11 in the window: the whole piano on the whole screen, centred at a whole scale on black; a
// click on a key there sounds it; F11 (or Alt+Enter) again gives the window back where and as
// large as it was, and its keys are where the mouse meets them.
TEST(XvfbWindow, FullScreenShowsTheWholePictureAndComesBack) {
    if (const std::string why = missingTools(); !why.empty())
        GTEST_SKIP() << why;
    const std::string rest = "mouse " + std::to_string(restX) + " " + std::to_string(restY) + "\n";
    const ScreenImage expected = headlessPicture(rest);
    // After the click on white key 3 the mouse status shows where it was.
    const ScreenImage clicked = headlessPicture("click 78 220\nwait 300\n" + rest);
    for (const ScreenCase& c : screens) {
        SCOPED_TRACE(c.name);
        if (c.windowManager && !onPath("evilwm")) {
            std::printf("evilwm is not installed: %s not run\n", c.name);
            continue;
        }
        const XServer x(c.width, c.height);
        ASSERT_FALSE(x.display.empty()) << "no X server";
        std::unique_ptr<WindowManager> manager;
        if (c.windowManager)
            manager = std::make_unique<WindowManager>(x.display);
        Session s(x);
        ASSERT_TRUE(startSession(s));
        const Geometry windowed = s.geometry();
        EXPECT_EQ(windowed.width, 1280);
        EXPECT_EQ(windowed.height, 800);

        x.xdotool("mousemove " + rootPoint(windowed, restX, restY) + " key F11");
        const Geometry full = s.awaitSize(c.width, c.height);
        EXPECT_EQ(full, (Geometry{0, 0, c.width, c.height}));
        x.xdotool("mousemove " + rootPoint(full, restX, restY) + " sleep 0.3");
        EXPECT_EQ(pictureDifference(rootPixels(x.display), full, expected), "");

        x.xdotool("mousemove " + rootPoint(full, 78, 220) + " click 1 sleep 0.3 key " + c.back);
        const Geometry back = s.awaitSize(windowed.width, windowed.height);
        EXPECT_EQ(back, windowed);
        x.xdotool("mousemove " + rootPoint(back, restX, restY) + " sleep 0.3");
        EXPECT_EQ(pictureDifference(rootPixels(x.display), back, clicked), "");
        x.xdotool("mousemove " + rootPoint(back, 134, 220) + " click 1 sleep 0.3");
        s.quit();
        ASSERT_EQ(s.run.exitCode, 0) << s.run.err;
        // White keys 3 and 5: E and G.
        EXPECT_EQ(startedFrequencies(s.run), (std::vector<int>{165, 196}))
            << readDumpFile(s.run, "tones.log");
    }
}

// TONVERA_FULLSCREEN=1 opens full screen, whole; F11 leaves it for the window's own size.
TEST(XvfbWindow, FullScreenFromTheStart) {
    if (const std::string why = missingTools(); !why.empty())
        GTEST_SKIP() << why;
    const ScreenImage expected =
        headlessPicture("mouse " + std::to_string(restX) + " " + std::to_string(restY) + "\n");
    for (const bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "evilwm" : "no window manager");
        if (withManager && !onPath("evilwm"))
            continue;
        const XServer x(1920, 1080);
        ASSERT_FALSE(x.display.empty()) << "no X server";
        std::unique_ptr<WindowManager> manager;
        if (withManager)
            manager = std::make_unique<WindowManager>(x.display);
        Session s(x);
        ASSERT_TRUE(startSession(s, {{"TONVERA_FULLSCREEN", "1"}}));
        const Geometry full = s.awaitSize(1920, 1080);
        EXPECT_EQ(full, (Geometry{0, 0, 1920, 1080}));
        x.xdotool("mousemove " + rootPoint(full, restX, restY) + " sleep 0.3");
        EXPECT_EQ(pictureDifference(rootPixels(x.display), full, expected), "");
        x.xdotool("mousemove " + rootPoint(full, 22, 220) + " click 1 sleep 0.3 key F11");
        const Geometry windowed = s.awaitSize(1280, 800);
        EXPECT_EQ(windowed.width, 1280);
        EXPECT_EQ(windowed.height, 800);
        x.xdotool("mousemove " + rootPoint(windowed, 78, 220) + " click 1 sleep 0.3");
        s.quit();
        ASSERT_EQ(s.run.exitCode, 0) << s.run.err;
        EXPECT_EQ(startedFrequencies(s.run), (std::vector<int>{131, 165}))
            << readDumpFile(s.run, "tones.log");
    }
}

// The window names its class as the desktop entry's StartupWMClass and carries the icon, so a
// dock shows the program's own.
TEST(XvfbWindow, TheWindowCarriesTheIconAndTheDesktopEntrysClass) {
    if (const std::string why = missingTools(); !why.empty())
        GTEST_SKIP() << why;
    const XServer x(1600, 1200);
    ASSERT_FALSE(x.display.empty()) << "no X server";
    Session s(x);
    ASSERT_TRUE(startSession(s));
    const unsigned long w = std::stoul(s.window);
    const std::string className = windowClass(x.display, w);
    const std::vector<uint32_t> icon = windowIcon(x.display, w);
    s.quit();

    ASSERT_GE(icon.size(), 2u) << "no _NET_WM_ICON";
    const uint32_t width = icon[0], height = icon[1];
    EXPECT_GE(width, 32u);
    EXPECT_EQ(width, height);
    ASSERT_EQ(icon.size(), 2 + width * height);
    // ARGB: a picture, not a blank square.
    std::size_t opaque = 0, clear = 0;
    for (std::size_t i = 2; i < icon.size(); ++i) {
        opaque += (icon[i] >> 24) == 0xFF ? 1 : 0;
        clear += (icon[i] >> 24) == 0 ? 1 : 0;
    }
    EXPECT_GT(opaque, icon.size() / 4);
    EXPECT_GT(clear, 0u);

    const std::string entry = readWholeFile(TONVERA_DESKTOP_ENTRY);
    const std::size_t at = entry.find("\nStartupWMClass=");
    ASSERT_NE(at, std::string::npos) << entry;
    const std::size_t from = at + std::string_view("\nStartupWMClass=").size();
    EXPECT_EQ(entry.substr(from, entry.find('\n', from) - from), className);
}

// A save that fails (the melody file's name holds a device) shows its message whole in the
// window, as the headless host shows it: the mouse status does not cut it.
TEST(XvfbWindow, ASaveFailureIsReadWholeInTheWindow) {
    if (const std::string why = missingTools(); !why.empty())
        GTEST_SKIP() << why;
    const std::string script = enterRecordMode() + clickWhiteKey(1) + clickButton(3, 2);
    const TempFolder headlessWork("window");
    std::filesystem::create_symlink("/dev/zero", headlessWork / "MeloFile.BGX");
    const ScreenImage expected =
        headlessPicture("wait 100\n" + script, {.env = {}, .workDir = headlessWork.path()});

    const XServer x(1600, 1200);
    ASSERT_FALSE(x.display.empty()) << "no X server";
    const TempFolder work("window");
    std::filesystem::create_symlink("/dev/zero", work / "MeloFile.BGX");
    Session s(x);
    ASSERT_TRUE(startSession(s, {}, work.path()));
    const Geometry g = s.geometry();
    const auto click = [&](int deviceX, int deviceY) {
        return "mousemove " + rootPoint(g, deviceX, deviceY) +
               " mousedown 1 sleep 0.1 mouseup 1 sleep 0.4 ";
    };
    // An idle editor waits half a second at a time for input before its next pass.
    x.xdotool(click(64, 104) + "sleep 0.3 " + click(22, 220) + click(512, 72) + "sleep 0.8");
    const ScreenImage root = rootPixels(x.display);
    s.quit();
    ASSERT_EQ(s.run.exitCode, 0) << s.run.err;

    // Text row 3, the help line's row, in the window and in the headless picture.
    const Placement p = placement(g.width, g.height);
    ASSERT_EQ(expected.width, 640);
    for (int y = 32; y < 48; ++y)
        for (int dx = 0; dx < 640; ++dx) {
            const int rx = g.x + p.left + dx * p.scale, ry = g.y + p.top + y * p.scale;
            const Rgb shown = root.pixels[static_cast<std::size_t>(ry) * root.width + rx];
            const Rgb want = expected.pixels[static_cast<std::size_t>(y) * 640 + dx];
            ASSERT_TRUE(shown == want) << "device pixel " << dx << "," << y;
        }
}

// The whole message stays on the help line's row, over the mouse status's place, until the next
// press or key; then the status is written again as in a run whose save succeeds, and the
// message's start stays until the next command.
TEST(SaveFailureMessage, StaysWholeUntilTheNextInput) {
    const std::string script =
        "wait 100\n" + enterRecordMode() + clickWhiteKey(1) + clickButton(3, 2) +
        "wait 500\nsnapshot failed\nmouse 300 300\nwait 100\nsnapshot "
        "moved\n" +
        pressKey(".") + "snapshot key\n" + clickWhiteKey(2) + "snapshot press\n" + quit();
    const TempFolder work("window");
    std::filesystem::create_symlink("/dev/zero", work / "MeloFile.BGX");
    const ScenarioRun run = runScenario(script, {.env = {}, .workDir = work.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ScenarioRun saved = runScenario(script);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;

    const std::string message = "保存できません MeloFile.BGX: not a regular file";
    EXPECT_EQ(screenText(run, "failed", 3, 3, 49), message + "  ");
    EXPECT_EQ(dumpLines(run, "failed.colour")[2].substr(2, 47), std::string(47, '2'));
    // A move with no button down reads no new position: the message stays.
    EXPECT_EQ(screenText(run, "moved", 3, 3, 49), message + "  ");
    const std::string status = screenText(saved, "key", 48, 3, 27);
    EXPECT_TRUE(status.starts_with("X=")) << status;
    EXPECT_EQ(screenText(run, "key", 3, 3, 72), columns(message, 1, 45) + status);
    EXPECT_EQ(screenText(run, "press", 48, 3, 27), screenText(saved, "press", 48, 3, 27));
}

// The refusal a user meets in a folder of someone else's: the reason is read to its end. Root is
// never refused; CTest runs this once more as an unprivileged user.
TEST(SaveFailureMessage, APermissionDeniedIsReadToItsEnd) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root is never refused";
    const TempFolder work("window");
    writeFileIn(work.path() / "MeloFile.BGX", "p:\r\nT120\r\n;\r\n");
    std::filesystem::permissions(
        work.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const ScenarioRun run = runScenario("wait 100\n" + enterRecordMode() + clickWhiteKey(1) +
                                            clickButton(3, 2) + "snapshot failed\n" + quit(),
                                        {.env = {}, .workDir = work.path()});
    std::filesystem::permissions(work.path(), std::filesystem::perms::owner_all);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(screenText(run, "failed", 3, 3, 48),
              "保存できません MeloFile.BGX: Permission denied  ");
}

// A display that cannot be opened is named in the one line the host prints.
TEST(UnopenedDisplay, IsNamed) {
    const std::array<std::array<std::string, 3>, 2> cases{{
        {":99999", "", "the X display :99999 cannot be opened"},
        {":99999", "no-such-wayland",
         "neither the X display :99999 nor the Wayland display "
         "no-such-wayland can be opened"},
    }};
    for (const auto& [x, wayland, said] : cases) {
        SCOPED_TRACE(x + " " + wayland);
        const ScenarioRun run =
            runScenario("key esc\nkey y\n", {.env = {{"TONVERA_HOST", "sdl"},
                                                     {"SDL_VIDEODRIVER", ""},
                                                     {"DISPLAY", x},
                                                     {"WAYLAND_DISPLAY", wayland}},
                                             .workDir = {},
                                             .timeoutSeconds = 20});
        EXPECT_EQ(run.exitCode, 1);
        const std::size_t line = run.err.find("tonvera: ");
        ASSERT_NE(line, std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(line, run.err.find('\n', line) - line),
                  "tonvera: no display to open a window on (" + said +
                      "); set TONVERA_HOST=headless to run without one");
    }
}

}  // namespace
