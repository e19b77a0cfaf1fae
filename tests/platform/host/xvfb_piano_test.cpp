// SPDX-License-Identifier: GPL-2.0-or-later
// The real tonvera in a real X window (Xvfb): a click on a piano key sounds its note, and so does
// every tap of a quick run; typed keys show at a prompt before Enter; a second close quits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/host/common/dump_files.h"
#include "platform/host/sdl/sdl_audio.h"
#include "tests/platform/host/x_window.h"
#include "tests/support/scenario.h"
#include "tests/support/scenario_script.h"
#include "tests/support/shell_output.h"

namespace {

// The display xvfb-run gives the test binary under CTest; empty (and the reason) without it.
std::string windowTestDisplay(std::string& why) {
    const char* display = std::getenv("DISPLAY");
    if (std::getenv("TONVERA_XVFB") == nullptr || display == nullptr) {
        why = "needs the display xvfb-run gives it under ctest";
        return {};
    }
    if (!onPath("xdotool")) {
        why = "xdotool is not installed";
        return {};
    }
    return display;
}

// The editor in its window, and where its white keys lie.
struct Session {
    std::string display;
    ScenarioRun run;
    std::thread program;
    std::string window;
    int scale = 1, left = 0, top = 0;

    ~Session() {
        if (program.joinable())
            program.join();
    }
    // Where xdotool points at device pixel x, y.
    std::string device(int x, int y) const {
        return std::to_string(left + x * scale + scale / 2) + " " +
               std::to_string(top + y * scale + scale / 2);
    }
    // A click at device pixel x, y, through the X server as a mouse gives it.
    std::string clickAt(int x, int y) const {
        return "mousemove --window " + window + " " + device(x, y) + " click 1 ";
    }
    // Where xdotool points at white key k (1..22), in its lower half.
    std::string whiteKey(int k) const {
        return std::to_string(left + (28 * k - 6) * scale + scale / 2) + " " +
               std::to_string(top + 220 * scale + scale / 2);
    }
    void xdotool(const std::string& commands) const {
        std::system(("xdotool windowfocus " + window + " " + commands).c_str());
    }
    // The window's size now; it shows the 640 x 400 screen at a whole scale, centred.
    void measure() {
        std::istringstream geometry(output("xdotool getwindowgeometry --shell " + window));
        width = height = 0;
        for (std::string line; std::getline(geometry, line);) {
            if (line.starts_with("WIDTH="))
                width = std::stoi(line.substr(6));
            if (line.starts_with("HEIGHT="))
                height = std::stoi(line.substr(7));
        }
        scale = std::max(1, std::min(width / 640, height / 400));
        left = (width - 640 * scale) / 2;
        top = (height - 400 * scale) / 2;
    }
    int width = 0, height = 0;
};

// Starts the editor on the display; false (with the test failed) when no window comes.
bool startSession(Session& s, const std::string& display,
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
    s.display = display;
    ScenarioOptions options;
    options.timeoutSeconds = 60;
    options.env = {{"TONVERA_HOST", "sdl"},     {"DISPLAY", s.display},
                   {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "audio.raw"},
                   {"SDL_VIDEODRIVER", "x11"},  {"TONVERA_RECORD", "recorded.txt"}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    s.program = std::thread([&s, options] { s.run = runScenario("", options); });
    const std::string found =
        output("timeout 20 xdotool search --sync --name '^Tonvera$' | head -n 1");
    if (found.empty()) {
        ADD_FAILURE() << "no Tonvera window";
        return false;
    }
    s.window = found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.measure();
    return true;
}

// Device pixels x0..x1, y0..y1 (exclusive) where the window differs from a picture of the
// machine's screen, as "x,y" of the first few.
std::vector<std::string> windowDiffers(const WindowPicture& window, const Session& s,
                                       const ScreenImage& expected, int x0, int x1, int y0,
                                       int y1) {
    std::vector<std::string> differ;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1 && differ.size() < 8; ++x) {
            const Rgb p = expected.pixels[static_cast<std::size_t>(y * expected.width + x)];
            const uint32_t want =
                static_cast<uint32_t>(p.r) << 16 | static_cast<uint32_t>(p.g) << 8 | p.b;
            if (window.at(s.left + x * s.scale + s.scale / 2, s.top + y * s.scale + s.scale / 2) !=
                want)
                differ.push_back(std::to_string(x) + "," + std::to_string(y));
        }
    return differ;
}

TEST(XvfbPiano, ClickOnTheLowCSoundsIt) {
    std::string why;
    const std::string display = windowTestDisplay(why);
    if (display.empty())
        GTEST_SKIP() << why;
    Session s;
    ASSERT_TRUE(startSession(s, display));
    s.xdotool("mousemove --window " + s.window + " " + s.whiteKey(1) +
              " sleep 0.2 mousedown 1 sleep 0.4 mouseup 1 sleep 0.3 key Escape sleep 0.3 type y");
    s.program.join();

    const ScenarioRun& run = s.run;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<LoggedTone> tones = readToneLog(run);
    ASSERT_GE(tones.size(), 2u) << readDumpFile(run, "tones.log");
    EXPECT_EQ(tones[0].frequency, 131);
    EXPECT_TRUE(tones[0].on && !tones[1].on);

    // The disk audio holds the note: about 131 periods a second.
    std::size_t sounding = 0;
    int crossings = 0;
    for (const HeardTone& tone : heardTones(rawSamples(run.workDir / "audio.raw"))) {
        sounding += tone.count;
        crossings += tone.crossings;
    }
    ASSERT_GT(sounding, static_cast<std::size_t>(deviceSampleRate / 10));
    EXPECT_NEAR(crossings / 2.0 / (static_cast<double>(sounding) / deviceSampleRate), 131, 3);

    // The recording replays the same session headless.
    const std::string recorded = readWholeFile(run.workDir / "recorded.txt");
    EXPECT_NE(recorded.find("down left"), std::string::npos) << recorded;
    const ScenarioRun replay = runScenario(recorded);
    EXPECT_EQ(replay.exitCode, 0) << replay.err << recorded;
    const std::vector<LoggedTone> replayed = readToneLog(replay);
    ASSERT_GE(replayed.size(), 1u) << recorded;
    EXPECT_EQ(replayed[0].frequency, 131);
}

// Taps as a touchpad sends them, press and release with no time between: after the sound device
// has closed for idling, one right behind another, and several inside the long sounding of the
// key before them. Every one sounds its key, the device is handed each tone, and the recording
// replays the same notes.
TEST(XvfbPiano, EveryTapOfAQuickRunSoundsItsKey) {
    std::string why;
    const std::string display = windowTestDisplay(why);
    if (display.empty())
        GTEST_SKIP() << why;
    Session s;
    ASSERT_TRUE(startSession(s, display));
    const auto tap = [&s](int key) {
        return "mousemove --window " + s.window + " " + s.whiteKey(key) + " click 1 ";
    };
    std::string taps = "sleep 1.3 " + tap(2) + "sleep 1.3 " + tap(3) + "sleep 0.05 " + tap(4) +
                       tap(5) + "sleep 0.05 " + tap(6);
    // Melo_Time 400: each key now sounds 400 ms, and the taps after it come inside that wait.
    taps += "mousemove --window " + s.window + " " + std::to_string(s.left + 64 * s.scale) + " " +
            std::to_string(s.top + 72 * s.scale) + " click 1 sleep 0.3 key 4 0 0 ";
    taps += "sleep 0.2 key Return sleep 0.5 " + tap(7) + "sleep 0.1 " + tap(8) + "sleep 0.1 " +
            tap(9) + "sleep 0.1 " + tap(10) + "sleep 2 key Escape sleep 0.3 type y";
    s.xdotool(taps);
    s.program.join();

    const ScenarioRun& run = s.run;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<int> keys = {147, 165, 175, 196, 220, 247, 262, 294, 330};
    EXPECT_EQ(startedFrequencies(run), keys) << readDumpFile(run, "tones.log");
    int handedOver = 0;
    for (const std::string& line : dumpLines(run, "device.log"))
        handedOver += line.find(" Hz handed over") != std::string::npos ? 1 : 0;
    EXPECT_EQ(handedOver, static_cast<int>(keys.size())) << readDumpFile(run, "device.log");

    const std::string recorded = readWholeFile(run.workDir / "recorded.txt");
    const ScenarioRun replay = runScenario(recorded);
    EXPECT_EQ(replay.exitCode, 0) << replay.err << recorded;
    EXPECT_EQ(startedFrequencies(replay), keys) << recorded;
}

// At PlayTempo's prompt the digits typed show in the window as they are typed, before Enter: the
// prompt's row matches, pixel for pixel, what the headless host dumps at that moment.
TEST(XvfbPiano, TypedDigitsShowAtThePromptBeforeEnter) {
    std::string why;
    const std::string display = windowTestDisplay(why);
    if (display.empty())
        GTEST_SKIP() << why;
    using namespace scenario_script;
    const ScenarioRun headless =
        runScenario(enterRecordMode() + clickButton(2, 2) + "type 96\nwait 100\nsnapshot typed\n" +
                    typeLine("") + quit());
    ASSERT_EQ(headless.exitCode, 0) << headless.err;
    ScreenImage typed;
    std::string error;
    ASSERT_TRUE(readPng((headless.dumpDir / "typed.png").string(), typed, error)) << error;
    ASSERT_EQ(dumpLines(headless, "typed.txt")[4].substr(39, 9), "  120=>96");

    Session s;
    ASSERT_TRUE(startSession(s, display));
    // The tempo prompt: text row 5 from column 40 ("  120=>" and the typed digits).
    const int x0 = 39 * 8, y0 = 4 * 16;
    s.xdotool(s.clickAt(64, 104) + "sleep 0.4 " + s.clickAt(256, 72) + "sleep 0.4 key 9 sleep 0.3");
    const WindowPicture afterNine = grabWindow(s.display, s.window);
    s.xdotool("key 6 sleep 0.3");
    const WindowPicture afterSix = grabWindow(s.display, s.window);
    s.xdotool("key Return sleep 0.3 key Escape sleep 0.3 type y");
    s.program.join();
    ASSERT_EQ(s.run.exitCode, 0) << s.run.err;
    ASSERT_EQ(afterSix.width, s.width);
    // Both digits, and before the 6 the 9 alone: the cell of the 6 still as before typing.
    EXPECT_EQ(windowDiffers(afterSix, s, typed, x0, x0 + 9 * 8, y0, y0 + 16),
              std::vector<std::string>{});
    EXPECT_EQ(windowDiffers(afterNine, s, typed, x0, x0 + 8 * 8, y0, y0 + 16),
              std::vector<std::string>{});
    EXPECT_NE(windowDiffers(afterNine, s, typed, x0 + 8 * 8, x0 + 9 * 8, y0, y0 + 16),
              std::vector<std::string>{});
}

// Closing the window asks the quit question, which shows as for ESC; closing it again while the
// question is open quits, as "y" would.
TEST(XvfbPiano, SecondCloseQuits) {
    std::string why;
    const std::string display = windowTestDisplay(why);
    if (display.empty())
        GTEST_SKIP() << why;
    const ScenarioRun headless =
        runScenario("wait 300\nkey esc\nwait 200\nsnapshot asked\nkey y\n");
    ASSERT_EQ(headless.exitCode, 0) << headless.err;
    ScreenImage asked;
    std::string error;
    ASSERT_TRUE(readPng((headless.dumpDir / "asked.png").string(), asked, error)) << error;

    Session s;
    ASSERT_TRUE(startSession(s, display));
    closeWindow(s.display, s.window);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const WindowPicture question = grabWindow(s.display, s.window);
    closeWindow(s.display, s.window);
    s.program.join();
    ASSERT_EQ(s.run.exitCode, 0) << s.run.err;
    ASSERT_EQ(question.width, s.width);
    // Text row 3 from column 3 to the mouse status line at column 48.
    EXPECT_EQ(windowDiffers(question, s, asked, 2 * 8, 47 * 8, 2 * 16, 3 * 16),
              std::vector<std::string>{});
    const std::string recorded = readWholeFile(s.run.workDir / "recorded.txt");
    const std::size_t escape = recorded.find("key esc");
    EXPECT_NE(escape, std::string::npos) << recorded;
    EXPECT_NE(recorded.find("key y", escape), std::string::npos) << recorded;
}

// F11 and Alt+Enter switch between the window and full screen, where the picture stays at a whole
// scale, centred, and the keys are still where the mouse meets them; the program never sees the
// two keys (an Enter would have reached it as 13). TONVERA_FULLSCREEN=1 starts full screen.
// Full screen is the window manager's to grant; evilwm, a small one, stands in for the desktop's
// for as long as the test runs.
struct WindowManager {
    pid_t pid = -1;
    explicit WindowManager(const std::string& display) {
        pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stderr);
            setenv("DISPLAY", display.c_str(), 1);
            // The cursor font is the one every X server has.
            execlp("evilwm", "evilwm", "-fn", "cursor", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~WindowManager() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(XvfbPiano, FullScreenKeysBelongToTheWindow) {
    std::string why;
    const std::string display = windowTestDisplay(why);
    if (display.empty())
        GTEST_SKIP() << why;
    if (!onPath("evilwm"))
        GTEST_SKIP() << "evilwm is not installed";
    const WindowManager manager(display);
    Session s;
    ASSERT_TRUE(startSession(s, display));
    // The largest whole scale within 80 % of the 1600 x 1200 display.
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 800);
    s.xdotool("key F11 sleep 0.5");
    s.measure();
    EXPECT_EQ(s.width, 1600);
    EXPECT_EQ(s.height, 1200);
    s.xdotool("mousemove --window " + s.window + " " + s.whiteKey(3) + " click 1 sleep 0.3 " +
              "key alt+Return sleep 0.5");
    s.measure();
    EXPECT_EQ(s.width, 1280);
    s.xdotool("mousemove --window " + s.window + " " + s.whiteKey(5) +
              " click 1 sleep 0.3 key Escape sleep 0.3 type y");
    s.program.join();
    ASSERT_EQ(s.run.exitCode, 0) << s.run.err;
    EXPECT_EQ(startedFrequencies(s.run), (std::vector<int>{165, 196}))
        << readDumpFile(s.run, "tones.log");
    const std::string recorded = readWholeFile(s.run.workDir / "recorded.txt");
    EXPECT_EQ(recorded.find("enter"), std::string::npos) << recorded;

    Session full;
    ASSERT_TRUE(startSession(full, display, {{"TONVERA_FULLSCREEN", "1"}}));
    EXPECT_EQ(full.width, 1600);
    EXPECT_EQ(full.height, 1200);
    full.xdotool("mousemove --window " + full.window + " " + full.whiteKey(1) +
                 " click 1 sleep 0.3 key Escape sleep 0.3 type y");
    full.program.join();
    ASSERT_EQ(full.run.exitCode, 0) << full.run.err;
    EXPECT_EQ(startedFrequencies(full.run), (std::vector<int>{131}))
        << readDumpFile(full.run, "tones.log");
}

}  // namespace
