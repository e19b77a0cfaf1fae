#include <gtest/gtest.h>

#include <cstring>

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

std::vector<int16_t> rawSamples(const std::filesystem::path& path) {
    const std::string bytes = readWholeFile(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

struct Sounding {
    std::size_t first = 0, count = 0;
    int signChanges = 0;
};
std::vector<Sounding> soundingRuns(const std::vector<int16_t>& s) {
    std::vector<Sounding> runs;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0)
            continue;
        if (runs.empty() || runs.back().first + runs.back().count != i)
            runs.push_back({i, 0, 0});
        if (runs.back().count > 0 && (s[i] > 0) != (s[i - 1] > 0))
            ++runs.back().signChanges;
        ++runs.back().count;
    }
    return runs;
}

TEST(SdlHost, ToneIsASquareWaveOfTheRightFrequencyAndLength) {
    ScenarioOptions options;
    const ScenarioRun run =
        sdlProbe("wait 150\nkey t\nwait 400\nkey q\n", {{"SDL_DISKAUDIOFILE", "audio.raw"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const auto& samples : {rawSamples(run.workDir / "audio.raw"), [&] {
                                    std::vector<int16_t> wav =
                                        rawSamples(run.dumpDir / "audio.wav");
                                    wav.erase(wav.begin(), wav.begin() + 22);  // the 44-byte header
                                    return wav;
                                }()}) {
        const auto runs = soundingRuns(samples);
        ASSERT_EQ(runs.size(), 1u);
        // 100 ms of 1000 Hz: 4410 samples, two sign changes a period.
        EXPECT_NEAR(static_cast<double>(runs[0].count), 4410, 2);
        EXPECT_NEAR(runs[0].signChanges, 199, 1);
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
