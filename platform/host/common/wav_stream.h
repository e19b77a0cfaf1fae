// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// audio.wav while a run writes it: 16-bit mono samples at the tone's rate, its header kept up to
// date on request. One stream at a time. The native build writes it through libsndfile (RF64,
// a plain WAV file while it stays within 4 GB); the web build writes the same bytes itself.
#include <cstdint>
#include <span>
#include <string>

// Takes the open, empty file; false with the reason (the file is then closed).
bool openWavStream(int fd, std::string& error);
bool wavStreamOpen();
// False with the reason when the samples could not all be written.
bool writeWavStream(std::span<const int16_t> samples, std::string& error);
// The header counts what has been written so far.
void updateWavStreamHeader();
// False when the last of the file could not be written.
bool closeWavStream();
