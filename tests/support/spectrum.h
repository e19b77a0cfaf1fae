// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The spectrum of a stream of samples, for measuring how clean a tone is.
#include <cstdint>
#include <span>
#include <vector>

// The level of each frequency bin in dB, of a power-of-two count of samples, through a
// Blackman-Harris window whose side lobes lie below -92 dB, so only what the signal holds shows.
std::vector<double> spectrumDb(std::span<const int16_t> samples);
// The strongest line of a steady tone's samples that is neither the tone nor one of its
// harmonics, in dB against the tone.
double worstAliasDb(std::span<const int16_t> samples, double frequency, int sampleRate);
