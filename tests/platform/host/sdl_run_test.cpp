#include <gtest/gtest.h>

#include "tests/support/scenario.h"

namespace {

// The sdl host without a screen or a sound card: SDL's dummy video and its disk audio.
ScenarioRun sdlProbe(std::string_view script,
                     std::vector<std::pair<std::string, std::string>> extra = {}) {
    ScenarioOptions options;
    options.timeoutSeconds = 60;
    options.env = {
        {"TONVERA_HOST", "sdl"}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "disk"}};
    for (auto& e : extra) options.env.push_back(std::move(e));
    return runHeadlessProgram(HOST_PROBE, script, options);
}

TEST(SdlHost, ToneIsASquareWaveOfTheRightFrequencyAndLength) {
    ScenarioOptions options;
    const ScenarioRun run =
        sdlProbe("wait 150\nkey t\nwait 400\nkey q\n", {{"SDL_DISKAUDIOFILE", "audio.raw"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const auto& samples :
         {rawSamples(run.workDir / "audio.raw"), [&] {
              std::vector<int16_t> wav = rawSamples(run.dumpDir / "audio.wav");
              // The samples follow the header's data chunk and its size.
              const std::string_view bytes(reinterpret_cast<const char*>(wav.data()),
                                           wav.size() * 2);
              const std::size_t data = bytes.find("data");
              wav.erase(wav.begin(), wav.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(data + 8, bytes.size()) / 2));
              return wav;
          }()}) {
        const auto runs = heardTones(samples);
        ASSERT_EQ(runs.size(), 1u);
        // 100 ms of 1000 Hz: 4410 samples, two crossings a period.
        EXPECT_NEAR(static_cast<double>(runs[0].count), 4410, 2);
        EXPECT_NEAR(runs[0].crossings, 199, 1);
    }
    const std::vector<LoggedTone> tones = readToneLog(run);
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_NEAR(tones[1].milliseconds - tones[0].milliseconds, 100, 0.001);
    EXPECT_GE(tones[0].milliseconds, 150);
    EXPECT_EQ(dumpLines(run, "final.txt")[0], "Probe ready");
}

TEST(SdlHost, NoDisplayNamesTheHeadlessHost) {
    const ScenarioRun run = sdlProbe("key q\n", {{"SDL_VIDEODRIVER", "no-such-driver"}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("TONVERA_HOST=headless"), std::string::npos) << run.err;
}

TEST(SdlHost, NoSoundDeviceRunsSilent) {
    const ScenarioRun run =
        sdlProbe("wait 50\nkey t\nwait 200\nkey q\n", {{"SDL_AUDIODRIVER", "no-such-driver"}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("no sound"), std::string::npos) << run.err;
    EXPECT_EQ(readToneLog(run).size(), 2u);
}

}  // namespace
