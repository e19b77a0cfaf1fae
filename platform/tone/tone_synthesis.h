// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The tone generator's sound: a square wave whose every edge (the tone starting, each half
// period, the tone stopping) is a band-limited step, so no partial above the Nyquist limit folds
// back into the audible band. The square keeps the old generator's shape: each tone starts high,
// at the beginning of a period, on the sample its change is placed at. A frequency of 0, or one
// whose fundamental lies at or above half the sample rate, is silence.
//
// Changes are placed on a sample timeline and must be given in order. An edge is minimum-phase: it
// rings only after its moment, so a change given before its sample is rendered sounds exactly as
// it would have offline, however little ahead; one given later goes to the next sample.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int toneSampleRate = 44100;
// How long after its moment an edge rings, in samples.
inline constexpr int toneRingSamples = 48;
// The square's height, -13.5 dBFS: with the overshoot of a band-limited edge, peaks stay near
// -10.5 dBFS.
inline constexpr int16_t toneAmplitude = 6950;

struct ToneChangeAt {
    uint64_t sample = 0;
    bool on = false;
    uint16_t frequency = 0;
};

struct ToneEdge {
    double at = 0;      // the moment of the step, in samples
    double height = 0;  // the step, in units of toneAmplitude
};

struct ToneSynth {
    int sampleRate = toneSampleRate;
    uint64_t position = 0;  // the next sample to render
    // Changes not yet reached, in order.
    std::array<ToneChangeAt, 256> pending{};
    std::size_t pendingFirst = 0, pendingCount = 0;
    uint64_t lastChange = 0;  // the sample of the latest change given
    // The ideal square: its level now (-1, 0 or 1), and while it sounds its period.
    int level = 0;
    bool sounding = false;
    double startedAt = 0;   // the sample where the sounding tone began
    double halfPeriod = 0;  // in samples
    uint64_t nextHalf = 0;  // the number of the next half-period edge since startedAt
    // Edges still ringing, oldest first; those rung out are summed into `settled`.
    std::array<ToneEdge, 128> edges{};
    std::size_t edgesFirst = 0, edgesCount = 0;
    double settled = 0;
};

// A silent generator at the given rate, at sample 0.
void startToneSynth(ToneSynth& synth, int sampleRate = toneSampleRate);
// The tone from the given sample on. A sample already rendered is taken as the next one; false
// when too many changes are waiting (the change is then dropped).
bool scheduleToneChange(ToneSynth& synth, ToneChangeAt change);
// The next out.size() samples.
void renderTone(ToneSynth& synth, std::span<int16_t> out);
// Nothing sounds, nothing is waiting and every edge has rung out: the output is silence until the
// next change.
bool toneSynthSilent(const ToneSynth& synth);
