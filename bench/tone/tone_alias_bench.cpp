// SPDX-License-Identifier: GPL-2.0-or-later
// The cleanness of the tone the audio device is given: for each key of the top octave at left
// octave 6, at the start-up tuning (A = 110) and at A = 440, the strongest alias against the
// tone, for the band-limited generator beside a plain square that switches on whole samples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "music/tuning.h"
#include "platform/tone/tone_synthesis.h"
#include "tests/support/spectrum.h"

namespace {

constexpr std::size_t samples = 1 << 16;

std::vector<int16_t> bandLimited(uint16_t frequency) {
    ToneSynth synth;
    startToneSynth(synth);
    scheduleToneChange(synth, {0, true, frequency});
    std::vector<int16_t> out(samples);
    renderTone(synth, out);
    return out;
}

std::vector<int16_t> plainSquare(uint16_t frequency) {
    std::vector<int16_t> out(samples);
    for (std::size_t n = 0; n < samples; ++n)
        out[n] = (n * 2 * frequency / toneSampleRate) % 2 == 0
                     ? toneAmplitude
                     : static_cast<int16_t>(-toneAmplitude);
    return out;
}

}  // namespace

int main() {
    constexpr const char* names[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};
    // Steps C D E F G A B C of the octave, and the sharps between them.
    constexpr int semitoneOfStep[] = {0, 0, 2, 4, 5, 7, 9, 11, 12};
    int failures = 0;
    for (const uint16_t base : {uint16_t{110}, uint16_t{440}}) {
        buildTuning(base);
        std::printf("base %u Hz: key, frequency, worst alias band-limited / plain square (dB)\n",
                    base);
        double worst = -1000;
        for (int step = 1; step <= 8; ++step) {
            for (int accidental = 0; accidental <= 1; ++accidental) {
                if (accidental == 1 && (step == 3 || step == 7 || step == 8))
                    continue;
                const auto frequency =
                    static_cast<uint16_t>(std::lround(tuningTable.at(8, step, accidental)));
                const double clean =
                    worstAliasDb(bandLimited(frequency), frequency, toneSampleRate);
                const double plain =
                    worstAliasDb(plainSquare(frequency), frequency, toneSampleRate);
                worst = std::max(worst, clean);
                const int semitone = semitoneOfStep[step] + accidental;
                std::printf("  %-2s%d %6u Hz  %7.1f  %7.1f\n", names[semitone % 12],
                            8 + semitone / 12, frequency, clean, plain);
            }
        }
        std::printf("  worst %.1f dB (target: -60 or lower)\n", worst);
        if (worst > -60)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
