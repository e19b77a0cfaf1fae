// The real tonvera in a real X window (Xvfb): a click on a piano key sounds its note.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/scenario.h"

namespace {

bool onPath(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string output(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

TEST(XvfbPiano, ClickOnTheLowCSoundsIt) {
    // CTest runs this test under "xvfb-run -a", on a display of its own.
    const char* display = std::getenv("DISPLAY");
    if (std::getenv("TONVERA_XVFB") == nullptr || display == nullptr)
        GTEST_SKIP() << "needs the display xvfb-run gives it under ctest";
    if (!onPath("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";

    ScenarioOptions options;
    options.timeoutSeconds = 60;
    options.env = {{"TONVERA_HOST", "sdl"},     {"DISPLAY", display},
                   {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "audio.raw"},
                   {"SDL_VIDEODRIVER", "x11"},  {"TONVERA_RECORD", "recorded.txt"}};
    ScenarioRun run;
    std::thread program([&] { run = runScenario("", options); });

    const std::string window =
        output("timeout 20 xdotool search --sync --name '^Tonvera$' | head -n 1");
    ASSERT_FALSE(window.empty()) << "no Tonvera window";
    const std::string id = window.substr(0, window.find('\n'));
    // The window shows the 640 x 400 screen at a whole scale, centred.
    std::istringstream geometry(output("xdotool getwindowgeometry --shell " + id));
    int width = 0, height = 0;
    for (std::string line; std::getline(geometry, line);) {
        if (line.starts_with("WIDTH="))
            width = std::stoi(line.substr(6));
        if (line.starts_with("HEIGHT="))
            height = std::stoi(line.substr(7));
    }
    const int scale = std::max(1, std::min(width / 640, height / 400));
    const int left = (width - 640 * scale) / 2, top = (height - 400 * scale) / 2;
    const std::string at = std::to_string(left + 22 * scale + scale / 2) + " " +
                           std::to_string(top + 220 * scale + scale / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::system(("xdotool windowfocus " + id + " mousemove --window " + id + " " + at +
                 " sleep 0.2 mousedown 1 sleep 0.4 mouseup 1 sleep 0.3 key Escape sleep 0.3 type y")
                    .c_str());
    program.join();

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
    ASSERT_GT(sounding, 4410u);
    EXPECT_NEAR(crossings / 2.0 / (static_cast<double>(sounding) / 44100), 131, 3);

    // The recording replays the same session headless.
    const std::string recorded = readWholeFile(run.workDir / "recorded.txt");
    EXPECT_NE(recorded.find("down left"), std::string::npos) << recorded;
    const ScenarioRun replay = runScenario(recorded);
    EXPECT_EQ(replay.exitCode, 0) << replay.err << recorded;
    const std::vector<LoggedTone> replayed = readToneLog(replay);
    ASSERT_GE(replayed.size(), 1u) << recorded;
    EXPECT_EQ(replayed[0].frequency, 131);
}

}  // namespace
