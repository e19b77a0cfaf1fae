// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A melody file as a Standard MIDI File (format 0, one track), written as it is read.
#include <string>

#include "bgx/melody_stream.h"
#include "platform/console/output_file.h"

// Writes the whole file to out. Every note is timed by the tempo the file ends with: the file is
// read once when that is the tempo in force at its first note, as nearly always, and once more
// (the output written again) when a later tempo command changes it. False when the output failed
// (its problem set) or with the reason.
bool writeMelodyMidi(const std::string& path, const BgxSettings& settings, OutputFile& out,
                     std::string& reason);
