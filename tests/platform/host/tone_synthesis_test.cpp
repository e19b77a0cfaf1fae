// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/tone/tone_synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "music/tuning.h"
#include "platform/tone/tone_step_table.h"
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

TEST(ToneSynthesis, PeaksNearMinus10dBFS) {
    for (const int f : {110, 440, 4186}) {
        const std::vector<int16_t> out = render({{0, true, static_cast<uint16_t>(f)}}, 44100);
        const int peak =
            std::abs(*std::max_element(out.begin(), out.end(), [](int16_t a, int16_t b) {
                return std::abs(a) < std::abs(b);
            }));
        EXPECT_NEAR(20 * std::log10(peak / 32768.0), -10.5, 0.7) << f;
    }
}

// The first sample of an edge's rise past half its height: the edge's moment lies just before it.
int halfRise() {
    int i = 0;
    while (toneStepTable[static_cast<std::size_t>(i * toneStepsPerSample)] < 0.5f) ++i;
    return i;
}

TEST(ToneSynthesis, ToneStartsAndStopsOnItsSamples) {
    // 1000 Hz from sample 441 for 4410 samples, then 500 Hz at once for 2205: each edge begins on
    // the sample of its change and nothing of it sounds before, and each tone starts high.
    const std::vector<int16_t> out =
        render({{441, true, 1000}, {4851, true, 500}, {7056, false, 0}}, 8000);
    const int half = toneAmplitude / 2;
    const int rise = halfRise();
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 442, [](int16_t s) { return s == 0; }));
    EXPECT_GT(out[442], 0);
    EXPECT_LT(out[441 + rise - 1], half);
    EXPECT_GT(out[441 + rise], half);
    // 4410 samples are whole periods of 1000 Hz: the low half ends where the new tone starts high.
    EXPECT_LT(out[4851], -half);
    EXPECT_GT(out[4851 + rise], half);
    // So are 2205 samples of 500 Hz: the stop comes in a low half.
    EXPECT_LT(out[7056], -half);
    EXPECT_GT(out[7056 + rise], -half);
    int crossings1000 = 0, crossings500 = 0;
    for (std::size_t i = 441 + rise + 1; i < 7056; ++i)
        if ((out[i] > 0) != (out[i - 1] > 0))
            ++(i < 4851 ? crossings1000 : crossings500);
    EXPECT_EQ(crossings1000, 199);
    EXPECT_EQ(crossings500, 50);
    EXPECT_TRUE(std::all_of(out.begin() + 7056 + toneRingSamples, out.end(),
                            [](int16_t s) { return s == 0; }));
}

TEST(ToneSynthesis, StreamingAndLateChangesGiveTheOfflineSound) {
    const std::vector<ToneChangeAt> changes = {{100, true, 3520},
                                               {1000, true, 4186},
                                               {1003, false, 0},
                                               {2000, true, 110},
                                               {2500, false, 0}};
    const std::vector<int16_t> offline = render(changes, 3000);
    // One sample at a time, each change given just before its own sample: the same samples.
    ToneSynth synth;
    startToneSynth(synth);
    std::vector<int16_t> streamed(3000);
    std::size_t next = 0;
    for (std::size_t at = 0; at < streamed.size(); ++at) {
        while (next < changes.size() && changes[next].sample == at)
            scheduleToneChange(synth, changes[next++]);
        renderTone(synth, std::span(streamed).subspan(at, 1));
    }
    EXPECT_EQ(streamed, offline);
    // Each change given just after its sample was made: it goes to the next sample, and sounds
    // as it would offline there.
    std::vector<ToneChangeAt> moved = changes;
    for (ToneChangeAt& change : moved) ++change.sample;
    startToneSynth(synth);
    std::vector<int16_t> late(3000);
    next = 0;
    for (std::size_t at = 0; at < late.size(); ++at) {
        renderTone(synth, std::span(late).subspan(at, 1));
        while (next < changes.size() && changes[next].sample == at)
            scheduleToneChange(synth, changes[next++]);
    }
    EXPECT_EQ(late, render(moved, 3000));
    EXPECT_TRUE(toneSynthSilent(synth));
}

}  // namespace
