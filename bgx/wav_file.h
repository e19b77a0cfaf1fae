// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The WAV file bgx writes: 16-bit mono PCM, its header before the samples. A melody whose sound
// stays within a WAV file's 4 GB is a plain WAV file; a longer one is RF64, whose sizes are 64
// bits. The bytes are those libsndfile writes for the same sound.
#include <cstdint>
#include <string>

// Whether the samples need RF64.
bool wavNeedsRf64(uint64_t samples);
// The header of a file of that many samples at the rate: a plain WAV or an RF64 header as the
// count needs.
std::string wavFileHeader(uint64_t samples, int rate);
std::string plainWavHeader(uint64_t samples, int rate);
std::string rf64Header(uint64_t samples, int rate);
