// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/tone/tone_synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "music/tuning.h"
#include "tests/support/spectrum.h"

namespace {

std::vector<int16_t> render(const std::vector<ToneChangeAt>& changes, std::size_t count) {
    ToneSynth synth;
    startToneSynth(synth);
    for (const ToneChangeAt& change : changes) scheduleToneChange(synth, change);
    std::vector<int16_t> out(count);
    renderTone(synth, out);
    return out;
}

// The strongest alias of a steady tone, against the tone.
double worstAlias(uint16_t frequency) {
    const std::vector<int16_t> samples = render({{0, true, frequency}}, 1 << 16);
    return worstAliasDb(samples, frequency, toneSampleRate);
}

TEST(ToneSynthesis, AliasesStayAtLeast60dBBelowTheTone) {
    // Every note of octaves 3 to 8 at the start-up tuning, and two octaves higher, where the top C
    // is 16744 Hz.
    for (const uint16_t base : {uint16_t{110}, uint16_t{440}}) {
        buildTuning(base);
        std::vector<uint16_t> tones;
        for (int octave = 3; octave <= 8; ++octave)
            for (int step = 1; step <= 8; ++step)
                for (int accidental = -1; accidental <= 1; ++accidental)
                    tones.push_back(static_cast<uint16_t>(
                        std::lround(tuningTable.at(octave, step, accidental))));
        std::sort(tones.begin(), tones.end());
        tones.erase(std::unique(tones.begin(), tones.end()), tones.end());
        for (const uint16_t f : tones) EXPECT_LT(worstAlias(f), -60) << base << " " << f << " Hz";
    }
}

TEST(ToneSynthesis, AToneAboveTheNyquistLimitIsSilence) {
    for (const int f : {22050, 22051, 30000, 65535}) {
        const std::vector<int16_t> out =
            render({{10, true, static_cast<uint16_t>(f)}, {500, false, 0}}, 1000);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; })) << f;
    }
}

TEST(ToneSynthesis, PeaksNearMinus12dBFS) {
    for (const int f : {110, 440, 4186}) {
        const std::vector<int16_t> out = render({{0, true, static_cast<uint16_t>(f)}}, 44100);
        const int peak =
            std::abs(*std::max_element(out.begin(), out.end(), [](int16_t a, int16_t b) {
                return std::abs(a) < std::abs(b);
            }));
        EXPECT_NEAR(20 * std::log10(peak / 32768.0), -12, 0.7) << f;
    }
}

TEST(ToneSynthesis, ToneStartsAndStopsOnItsSamples) {
    // 1000 Hz from sample 441 for 4410 samples, then 500 Hz at once for 2205: the level is at half
    // its height on the sample of each change, and each tone starts high.
    const std::vector<int16_t> out =
        render({{441, true, 1000}, {4851, true, 500}, {7056, false, 0}}, 8000);
    const int half = toneAmplitude / 2;
    const auto first =
        std::find_if(out.begin(), out.end(), [&](int16_t s) { return std::abs(s) >= half - 1; });
    const auto last =
        std::find_if(out.rbegin(), out.rend(), [&](int16_t s) { return std::abs(s) >= half - 1; });
    EXPECT_EQ(first - out.begin(), 441);
    EXPECT_EQ(out.rend() - last - 1, 7056);
    EXPECT_GT(out[442], half);
    // 4410 samples are whole periods of 1000 Hz: the low half ends where the new tone starts high.
    EXPECT_LT(out[4850], -half);
    EXPECT_GT(out[4852], half);
    int crossings1000 = 0, crossings500 = 0;
    for (std::size_t i = 442; i < 7056; ++i)
        if ((out[i] > 0) != (out[i - 1] > 0))
            ++(i < 4851 ? crossings1000 : crossings500);
    EXPECT_EQ(crossings1000, 199);
    EXPECT_EQ(crossings500, 50);
    EXPECT_TRUE(std::all_of(out.begin() + 7056 + toneLookahead, out.end(),
                            [](int16_t s) { return s == 0; }));
}

TEST(ToneSynthesis, StreamingAndLateChangesGiveTheOfflineSound) {
    const std::vector<ToneChangeAt> changes = {{100, true, 3520},
                                               {1000, true, 4186},
                                               {1003, false, 0},
                                               {2000, true, 110},
                                               {2500, false, 0}};
    const std::vector<int16_t> offline = render(changes, 3000);
    // In small odd chunks, each change given with the whole lookahead: the same samples.
    ToneSynth synth;
    startToneSynth(synth);
    std::vector<int16_t> chunked(3000);
    std::size_t at = 0, next = 0;
    while (at < chunked.size()) {
        const std::size_t count = std::min<std::size_t>(7, chunked.size() - at);
        while (next < changes.size() && changes[next].sample <= at + count + toneLookahead)
            scheduleToneChange(synth, changes[next++]);
        renderTone(synth, std::span(chunked).subspan(at, count));
        at += count;
    }
    EXPECT_EQ(chunked, offline);
    // Each change given only 3 samples ahead: it still lands on its sample, and once its edge
    // has rung out the sound is the offline one again.
    startToneSynth(synth);
    std::vector<int16_t> late(3000);
    at = 0;
    next = 0;
    while (at < late.size()) {
        while (next < changes.size() && changes[next].sample <= at + 3)
            scheduleToneChange(synth, changes[next++]);
        renderTone(synth, std::span(late).subspan(at, 1));
        ++at;
    }
    for (const ToneChangeAt& change : changes) {
        const std::size_t settled = change.sample + toneLookahead;
        EXPECT_EQ(late[settled], offline[settled]) << change.sample;
    }
    EXPECT_TRUE(std::equal(late.begin() + 2500 + toneLookahead, late.end(),
                           offline.begin() + 2500 + toneLookahead));
    EXPECT_TRUE(toneSynthSilent(synth));
}

}  // namespace
