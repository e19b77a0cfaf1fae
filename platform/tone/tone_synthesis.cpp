// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/tone/tone_synthesis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/tone/tone_step_table.h"

namespace {

using StepTable = std::array<float, toneStepTableSize>;
// 48 * 256 + 1 = 12289 entries: the extra one lets stepAt interpolate up to the very end of the
// ring.
static_assert(toneStepTableSize == toneRingSamples * toneStepsPerSample + 1);

// The band-limited step's value at x samples after its moment (0 before it, 1 once rung out).
double stepAt(const StepTable& table, double x) {
    const double position = x * toneStepsPerSample;
    if (position <= 0)
        return 0;
    if (position >= toneStepTableSize - 1)
        return 1;
    // Linear between two neighbours: x = 1.501 gives position 384.256, so entry 384 plus 0.256 of
    // the way to 385. The test above keeps index + 1 within the table.
    const auto index = static_cast<std::size_t>(position);
    const double fraction = position - static_cast<double>(index);
    return table[index] + fraction * (table[index + 1] - table[index]);
}

void addEdge(ToneSynth& synth, double at, double height) {
    if (height == 0)
        return;
    // A steady tone has a half period of more than one sample, so about 48 of its edges ring at
    // most; only closely packed changes can fill the 128 places.
    if (synth.edgesCount == synth.edges.size()) {
        // More edges than can ring at once: the oldest is taken as rung out.
        synth.settled += synth.edges[synth.edgesFirst].height;
        synth.edgesFirst = (synth.edgesFirst + 1) % synth.edges.size();
        --synth.edgesCount;
    }
    synth.edges[(synth.edgesFirst + synth.edgesCount) % synth.edges.size()] = {at, height};
    ++synth.edgesCount;
}

// The edge goes from the present level straight to the new one: a tone replacing another in its
// low half rises by 2, and one ending in its high half falls by 1.
void applyChange(ToneSynth& synth, const ToneChangeAt& change) {
    const auto at = static_cast<double>(change.sample);
    // At 44100 samples a second, 22049 Hz still sounds and 22050 Hz is silence.
    const bool audible =
        change.on && change.frequency > 0 && 2 * change.frequency < synth.sampleRate;
    const int level = audible ? 1 : 0;
    addEdge(synth, at, level - synth.level);
    synth.level = level;
    synth.sounding = audible;
    if (audible) {
        synth.startedAt = at;
        // 440 Hz gives 44100 / 880, about 50.11 samples. The fraction is kept, so edges fall
        // between samples and the pitch stays exact.
        synth.halfPeriod = static_cast<double>(synth.sampleRate) / (2.0 * change.frequency);
        // Edge 0, the rise at the start, was added above.
        synth.nextHalf = 1;
    }
}

// Puts every edge before `horizon` into the ringing list, in order of time.
void generateEdges(ToneSynth& synth, double horizon) {
    constexpr double never = std::numeric_limits<double>::infinity();
    for (;;) {
        // Multiplied out from the start and not summed edge by edge, so rounding errors do not
        // build up over a long tone.
        const double square =
            synth.sounding
                ? synth.startedAt + static_cast<double>(synth.nextHalf) * synth.halfPeriod
                : never;
        const double change = synth.pendingCount > 0
                                  ? static_cast<double>(synth.pending[synth.pendingFirst].sample)
                                  : never;
        if (std::min(square, change) >= horizon)
            break;
        // On a tie the change goes first, so the old tone adds no edge at the moment it is
        // replaced.
        if (change <= square) {
            applyChange(synth, synth.pending[synth.pendingFirst]);
            synth.pendingFirst = (synth.pendingFirst + 1) % synth.pending.size();
            --synth.pendingCount;
        } else {
            // Odd edges fall and even ones rise, each a step of 2 once the tone has begun.
            const int level = synth.nextHalf % 2 == 0 ? 1 : -1;
            addEdge(synth, square, level - synth.level);
            synth.level = level;
            ++synth.nextHalf;
        }
    }
}

// Nothing sounds and every edge has rung out; changes may be waiting.
bool toneSynthQuiet(const ToneSynth& synth) {
    // The settled sum and the ringing heights together equal the level. Heights are whole numbers
    // and add up exactly, so settled is 0 here as well.
    return !synth.sounding && synth.level == 0 && synth.edgesCount == 0;
}

}  // namespace

void startToneSynth(ToneSynth& synth, int sampleRate) {
    synth = ToneSynth{};
    synth.sampleRate = sampleRate;
}

bool scheduleToneChange(ToneSynth& synth, ToneChangeAt change) {
    if (synth.pendingCount == synth.pending.size())
        return false;
    // Never before the next sample or the previous change: with position at 1000, a change for 900
    // lands on 1000. This keeps the queue in time order, which generateEdges relies on.
    change.sample = std::max({change.sample, synth.position, synth.lastChange});
    synth.lastChange = change.sample;
    synth.pending[(synth.pendingFirst + synth.pendingCount) % synth.pending.size()] = change;
    ++synth.pendingCount;
    return true;
}

void renderTone(ToneSynth& synth, std::span<int16_t> out) {
    const StepTable& table = toneStepTable;
    std::size_t i = 0;
    while (i < out.size()) {
        if (toneSynthQuiet(synth)) {
            // Silence up to the next change.
            uint64_t until = synth.position + (out.size() - i);
            if (synth.pendingCount > 0)
                until = std::min(until, synth.pending[synth.pendingFirst].sample);
            // False when a change is due by now; one sample is then rendered the long way. A
            // change at 100 leaves sample 100 at 0 and is applied while sample 101 is rendered.
            if (until > synth.position) {
                const auto count = static_cast<std::size_t>(until - synth.position);
                std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), count, int16_t{0});
                i += count;
                synth.position = until;
                continue;
            }
        }
        const auto now = static_cast<double>(synth.position);
        // An edge at `now` or later adds nothing to this sample yet.
        generateEdges(synth, now);
        // The oldest edge is first, so the loop can stop at one still ringing. An edge 48 samples
        // old has reached its full height, and moving it to settled does not alter the sum.
        while (synth.edgesCount > 0 && now - synth.edges[synth.edgesFirst].at >= toneRingSamples) {
            synth.settled += synth.edges[synth.edgesFirst].height;
            synth.edgesFirst = (synth.edgesFirst + 1) % synth.edges.size();
            --synth.edgesCount;
        }
        double value = synth.settled;
        for (std::size_t e = 0; e < synth.edgesCount; ++e) {
            const ToneEdge& edge = synth.edges[(synth.edgesFirst + e) % synth.edges.size()];
            value += edge.height * stepAt(table, now - edge.at);
        }
        const double scaled = std::round(value * toneAmplitude);
        // Overlapping overshoots can add up beyond one step's peak, so the value is clamped before
        // the cast.
        out[i++] = static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
        ++synth.position;
    }
}

bool toneSynthSilent(const ToneSynth& synth) {
    return toneSynthQuiet(synth) && synth.pendingCount == 0;
}
