// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "platform/host/sdl/sdl_audio.h"
#include "platform/tone/tone_synthesis.h"
#include "tests/support/scenario.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The sdl host without a screen or a sound card: SDL's dummy video and its disk audio.
ScenarioOptions sdlOptions(Env extra = {}) {
    ScenarioOptions options;
    options.timeoutSeconds = 60;
    options.env = {{"TONVERA_HOST", "sdl"},
                   {"SDL_VIDEODRIVER", "dummy"},
                   {"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", "audio.raw"}};
    for (auto& e : extra) options.env.push_back(std::move(e));
    return options;
}

ScenarioRun sdlProbe(std::string_view script, Env extra = {}) {
    return runHeadlessProgram(HOST_PROBE, script, sdlOptions(std::move(extra)));
}

std::vector<std::string> deviceLogLines(const ScenarioRun& run, std::string_view kind) {
    std::vector<std::string> found;
    for (const std::string& line : dumpLines(run, "device.log")) {
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos && line.compare(blank + 1, kind.size(), kind) == 0)
            found.push_back(line.substr(blank + 1));
    }
    return found;
}

TEST(SdlHost, ToneIsASquareWaveOfTheRightFrequencyAndLength) {
    const ScenarioRun run = sdlProbe("wait 150\nkey t\nwait 400\nkey q\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<int16_t> wav = rawSamples(run.dumpDir / "audio.wav");
    // The samples follow the header's data chunk and its size.
    const std::string_view bytes(reinterpret_cast<const char*>(wav.data()), wav.size() * 2);
    const std::size_t data = bytes.find("data");
    wav.erase(wav.begin(),
              wav.begin() + static_cast<std::ptrdiff_t>(std::min(data + 8, bytes.size()) / 2));
    // The device plays at its own rate; audio.wav is written at the tone log's.
    for (const auto& [samples, rate] :
         {std::pair{rawSamples(run.workDir / "audio.raw"), deviceSampleRate},
          std::pair{wav, toneSampleRate}}) {
        SCOPED_TRACE(rate);
        const auto runs = heardTones(samples);
        ASSERT_EQ(runs.size(), 1u);
        // 100 ms of 1000 Hz, two crossings a period.
        EXPECT_NEAR(static_cast<double>(runs[0].count), rate / 10, 2);
        EXPECT_NEAR(runs[0].crossings, 199, 1);
    }
    const std::vector<LoggedTone> tones = readToneLog(run);
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_NEAR(tones[1].milliseconds - tones[0].milliseconds, 100, 0.001);
    EXPECT_GE(tones[0].milliseconds, 150);
    EXPECT_EQ(dumpLines(run, "final.txt")[0], "Probe ready");
}

// Without a display the host says so and ends, whatever SDL could fall back to; only a driver
// that SDL_VIDEODRIVER names runs without one.
TEST(SdlHost, NoDisplayNamesTheHeadlessHost) {
    const Env cases[] = {
        {{"SDL_VIDEODRIVER", "no-such-driver"}},
        {{"SDL_VIDEODRIVER", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
        // A display that does not answer: SDL would take its offscreen driver.
        {{"SDL_VIDEODRIVER", ""}, {"DISPLAY", ":9876"}, {"WAYLAND_DISPLAY", ""}},
    };
    for (const Env& env : cases) {
        SCOPED_TRACE(env[0].second + " " + (env.size() > 1 ? env[1].second : ""));
        ScenarioOptions options = sdlOptions(env);
        options.timeoutSeconds = 20;
        const ScenarioRun run = runHeadlessProgram(HOST_PROBE, "key q\n", options);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("TONVERA_HOST=headless"), std::string::npos) << run.err;
        // One line says it all (a sanitizer build may add its own report after it).
        const std::size_t line = run.err.find("tonvera: ");
        ASSERT_NE(line, std::string::npos) << run.err;
        const std::string said = run.err.substr(line, run.err.find('\n', line) - line);
        EXPECT_NE(said.find("no display"), std::string::npos) << run.err;
        EXPECT_NE(said.find("TONVERA_HOST=headless"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("tonvera: ", line + 1), std::string::npos) << run.err;
    }
}

TEST(SdlHost, NoSoundDeviceRunsSilent) {
    const ScenarioRun run =
        sdlProbe("wait 50\nkey t\nwait 200\nkey q\n", {{"SDL_AUDIODRIVER", "no-such-driver"}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("no sound"), std::string::npos) << run.err;
    EXPECT_EQ(readToneLog(run).size(), 2u);
}

// After a second with nothing sounding the device is closed, and the next tone opens it again
// and is handed over whole.
TEST(SdlHost, IdleDeviceClosesAndOpensAgainForTheNextTone) {
    const ScenarioRun run = sdlProbe("wait 100\nkey t\nwait 1800\nkey t\nwait 300\nkey q\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(deviceLogLines(run, "open").size(), 2u) << readDumpFile(run, "device.log");
    EXPECT_EQ(deviceLogLines(run, "close").size(), 2u) << readDumpFile(run, "device.log");
    EXPECT_EQ(deviceLogLines(run, "tone 1000 Hz handed over").size(), 2u)
        << readDumpFile(run, "device.log");
    EXPECT_TRUE(deviceLogLines(run, "late").empty()) << readDumpFile(run, "device.log");
    // The disk driver starts its file again at each opening: it holds the second tone.
    const auto heard = heardTones(rawSamples(run.workDir / "audio.raw"));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(static_cast<double>(heard[0].count), deviceSampleRate / 10, 2);
}

// A click of the real editor, in both hosts: the press and release of a tap come together, or
// inside the wait of the key sounding before it, and still sound their keys.
TEST(SdlHost, ClicksWithNoTimeBetweenPressAndReleaseSoundTheirKeys) {
    const std::string quit = "wait 200\nkey esc\nwait 100\nkey y\n";
    struct Case {
        const char* name;
        std::string script;
        std::vector<int> frequencies;  // of the tones that start
    };
    const Case cases[] = {
        {"a tap", "wait 300\nclick 22 220 0\nwait 200\nclick 50 220 0\n" + quit, {131, 147}},
        // Melo_Time 1000: the first key's wait holds the second click.
        {"inside a wait",
         "wait 300\nclick 64 72\nwait 100\ntype 1000\nkey enter\nwait 300\nclick 22 220\n"
         "wait 300\nclick 78 220 0\nwait 2000\n" +
             quit,
         {131, 165}},
    };
    for (const Case& c : cases) {
        for (const char* host : {"headless", "sdl"}) {
            SCOPED_TRACE(std::string(c.name) + " in " + host);
            const ScenarioRun run = runScenario(c.script, sdlOptions({{"TONVERA_HOST", host}}));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(startedFrequencies(run), c.frequencies) << readDumpFile(run, "tones.log");
        }
    }
}

// However short the click, its key sounds for the whole sound time (Melo_Time, 5 ms at start):
// a tap's press and release, taken together, give exactly that at the device; a release a few
// milliseconds on never cuts the tone short, and one after the sound time ends it then (when the
// host takes it: a real clock's wake-ups are late, by tens of milliseconds on a loaded machine
// under the sanitizers).
TEST(SdlHost, ShortClicksSoundForTheWholeSoundTime) {
    const int holds[] = {0, 2, 0, 3, 0, 4, 8};
    std::string script = "wait 300\n";
    for (const int hold : holds) script += "click 22 220 " + std::to_string(hold) + "\nwait 200\n";
    const ScenarioRun run = runScenario(script + "key esc\nwait 100\nkey y\n", sdlOptions());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto heard = heardTones(rawSamples(run.workDir / "audio.raw"));
    ASSERT_EQ(heard.size(), std::size(holds));
    const auto samples = [](int ms) { return deviceSampleRate * ms / 1000.0; };
    for (std::size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE("click " + std::to_string(i) + " held " + std::to_string(holds[i]));
        const double count = static_cast<double>(heard[i].count);
        if (holds[i] == 0) {
            EXPECT_NEAR(count, samples(5), 2);
        } else {
            EXPECT_GE(count, samples(std::max(holds[i], 5)) - 2);
            EXPECT_LT(count, samples(std::max(holds[i], 5) + 60));
        }
    }
}

}  // namespace
