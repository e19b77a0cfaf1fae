// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What both hosts do for a run: the font, the tone log, the dumps and the program's end.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/script.h"

struct HostRun {
    std::string dumpFolder;  // empty: no dumps
};
extern HostRun hostRun;

// Loads TONVERA_FONT or the default glyph file; a missing one is reported on stderr and the run
// goes on without glyphs.
void loadHostFont();
// Takes TONVERA_DUMP, makes the folder and starts tones.log and audio.wav there, which are then
// written as the run goes. False with the reason when the folder cannot be made.
bool prepareDumps(std::string& error);
// Notes the tone device as it is now at the given moment of machine time, in tones.log and in
// the sound of audio.wav.
void logToneChange(uint64_t atMicroseconds);
// Writes NAME.png, NAME.txt, NAME.colour, NAME.attr and brings tones.log and audio.wav up to
// now, when dumps are asked for.
void writeSnapshot(std::string_view name);
// Puts a script event into the devices (a snapshot is written at once).
void applyScriptEvent(const ScriptEvent& event);
// The end of a run at the given machine time: the final dumps with audio.wav, then the text left on
// the screen printed to standard output.
void finishRun(uint64_t endMicroseconds);
