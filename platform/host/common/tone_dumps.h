// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// tones.log and audio.wav of a run, written as the run goes: what they hold in memory does not
// grow with the length of the run, and a run of any length gives whole files (audio.wav becomes
// an RF64 file when it outgrows the 4 GB of a WAV file).
#include <cstdint>
#include <string>

#include "platform/host/common/dump_files.h"

// Creates both files; false with the reason when one cannot be made (the other is still written).
bool openToneDumps(const std::string& logPath, const std::string& wavPath, std::string& error);
// Adds a change of the tone device; changes come in the order of their moments.
void dumpToneChange(const ToneChange& change);
// Puts what the run has made so far into the files: tones.log whole up to now, audio.wav with a
// header that counts the samples written. False with the reasons of the files that failed since
// the last call, each file's first failure only.
bool flushToneDumps(std::string& error);
// The sound up to the end of the run, then both files closed. False with the reason of a failure.
bool closeToneDumps(uint64_t endMicroseconds, std::string& error);
