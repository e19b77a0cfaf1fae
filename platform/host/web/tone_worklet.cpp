// SPDX-License-Identifier: GPL-2.0-or-later
// The tone generator as a WebAssembly module of its own, for the page's AudioWorklet: the browser
// renders the same band-limited square, sample for sample, as the native build.
#include <emscripten.h>

#include <array>

#include "platform/tone/tone_synthesis.h"

namespace {
ToneSynth synth;
std::array<int16_t, 128> block{};  // one render quantum of the AudioWorklet
}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void toneStart(int32_t sampleRate) {
    startToneSynth(synth, sampleRate);
}

// The tone from the given sample of the generator's timeline on; 0 when it had to be dropped.
EMSCRIPTEN_KEEPALIVE int32_t toneSchedule(double sample, int32_t on, int32_t frequency) {
    const ToneChangeAt change{static_cast<uint64_t>(sample), on != 0,
                              static_cast<uint16_t>(frequency)};
    return scheduleToneChange(synth, change) ? 1 : 0;
}

// The next count samples (at most 128), in the module's memory.
EMSCRIPTEN_KEEPALIVE const int16_t* toneRender(int32_t count) {
    renderTone(synth, std::span<int16_t>(
                          block.data(),
                          std::min<std::size_t>(block.size(), static_cast<std::size_t>(count))));
    return block.data();
}

EMSCRIPTEN_KEEPALIVE int32_t toneSilent() {
    return toneSynthSilent(synth) ? 1 : 0;
}
}
