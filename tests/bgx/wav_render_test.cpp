// SPDX-License-Identifier: GPL-2.0-or-later
// The rendered sound against the playback rule: every onset and every end of a note on its sample.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bgx/command_line.h"
#include "bgx/commands.h"
#include "platform/tone/tone_synthesis.h"
#include "tests/support/temp_folder.h"

namespace {

std::vector<int16_t> readWav(const std::string& name, int& rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(name.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << name;
    if (f == nullptr)
        return {};
    std::vector<int16_t> samples(static_cast<std::size_t>(info.frames));
    sf_read_short(f, samples.data(), info.frames);
    rate = info.samplerate;
    EXPECT_EQ(info.channels, 1);
    sf_close(f);
    return samples;
}

struct ExpectedNote {
    int64_t startMs;
    int64_t durationMs;
    double frequency;  // 0: silent
};

struct WavCase {
    const char* tempoLine;
    std::vector<ExpectedNote> notes;  // from the playback table, worked by hand
    int64_t totalMs;
};

uint64_t sampleOf(int64_t ms) {
    return static_cast<uint64_t>((ms * 44100 + 500) / 1000);
}

class WavRender : public testing::TestWithParam<WavCase> {};

// O4C4 D8. R16 E+32 O2C4 (below the keyboard) A2, after the gap of 5 ms each.
TEST_P(WavRender, OnsetsAndEndsFallOnTheirSamples) {
    const WavCase& c = GetParam();
    const TempFolder dir("bgx-wav");
    const std::string melody = (dir / "T.BGX").string();
    std::ofstream(melody) << "p:\r\n"
                          << c.tempoLine << "\r\n;\r\np:\r\nO4C4D8.R16E+32O2C4O4A2\r\n;\r\n";
    const std::string wav = (dir / "T.wav").string();
    ASSERT_EQ(runBgx({"wav", melody}), 0);
    int rate = 0;
    const std::vector<int16_t> s = readWav(wav, rate);
    ASSERT_EQ(rate, 44100);
    ASSERT_EQ(s.size(), sampleOf(c.totalMs));

    // The same tone changes given to the generator by hand, at the samples of the table.
    ToneSynth synth;
    startToneSynth(synth);
    std::vector<int16_t> expected(sampleOf(c.totalMs));
    for (const ExpectedNote& n : c.notes) {
        if (n.frequency == 0)
            continue;
        scheduleToneChange(synth, {sampleOf(n.startMs), true, static_cast<uint16_t>(n.frequency)});
        scheduleToneChange(synth, {sampleOf(n.startMs + n.durationMs), false, 0});
    }
    renderTone(synth, expected);
    std::size_t first = 0;
    while (first < s.size() && s[first] == expected[first]) ++first;
    EXPECT_EQ(first, s.size()) << "first differing sample";

    // Each tone starts high: after the silence of the gap its edge begins on its onset's sample
    // and is past half its height within 4 samples.
    const int half = toneAmplitude / 2;
    for (const ExpectedNote& n : c.notes) {
        const uint64_t on = sampleOf(n.startMs);
        if (n.frequency == 0) {
            for (uint64_t i = on; i < sampleOf(n.startMs + n.durationMs); ++i)
                ASSERT_EQ(s[i], 0) << "silent note, sample " << i;
            continue;
        }
        EXPECT_EQ(s[on], 0) << "onset " << on;
        if (on > 0) {
            EXPECT_EQ(s[on - 1], 0) << "before onset " << on;
        }
        EXPECT_GT(s[on + 1], 0) << "onset " << on;
        EXPECT_GT(*std::max_element(s.begin() + on + 1, s.begin() + on + 5), half) << on;
    }
}

// Tempo 120: whole 2000 ms. C4 500, D8. 375, R16 125, E+32 62.5 -> 63, O2C4 500, A2 1000.
// Tempo 200: whole 1200 ms. C4 300, D8. 225, R16 75, E+32 37.5 -> 38, O2C4 300, A2 600.
// Frequencies at base 110: C 131, D 147, E+ 175, A 220 (rounded from the tuning).
INSTANTIATE_TEST_SUITE_P(Tempos, WavRender,
                         testing::Values(WavCase{"T120",
                                                 {{0, 500, 131},
                                                  {505, 375, 147},
                                                  {885, 125, 0},
                                                  {1015, 63, 175},
                                                  {1083, 500, 0},
                                                  {1588, 1000, 220}},
                                                 2593},
                                         WavCase{"T200",
                                                 {{0, 300, 131},
                                                  {305, 225, 147},
                                                  {535, 75, 0},
                                                  {615, 38, 175},
                                                  {658, 300, 0},
                                                  {963, 600, 220}},
                                                 1568}));

TEST(WavRender, TheRateOptionRendersAtThatRate) {
    const TempFolder dir("bgx-wav");
    const std::string melody = (dir / "R.BGX").string();
    std::ofstream(melody) << "p:\r\nO4C4\r\n;\r\n";
    const std::string wav = (dir / "R.wav").string();
    ASSERT_EQ(runBgx({"wav", "--rate", "22050", melody}), 0);
    int rate = 0;
    const std::vector<int16_t> s = readWav(wav, rate);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(s.size(), 11135u);  // 505 ms: 11135.25 samples
}

}  // namespace
