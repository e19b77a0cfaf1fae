#pragma once
// What both hosts do for a run: the font, the tone log, the dumps and the program's end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/script.h"

struct HostRun {
    std::string dumpFolder;  // empty: no dumps
    std::vector<ToneChange> tones;
};
extern HostRun hostRun;

// Loads TONVERA_FONT or the default glyph file; a missing one is reported on stderr and the run
// goes on without glyphs.
void loadHostFont();
// Takes TONVERA_DUMP and makes the folder. False with the reason when it cannot be made.
bool prepareDumps(std::string& error);
// Notes the tone device as it is now at the given moment of machine time.
void logToneChange(uint64_t atMicroseconds);
// Writes NAME.png, NAME.txt, NAME.colour, NAME.attr and tones.log, when dumps are asked for.
void writeSnapshot(std::string_view name);
// Puts a script event into the devices (a snapshot is written at once).
void applyScriptEvent(const ScriptEvent& event);
// The end of a run at the given machine time: the final dumps with audio.wav, then the text left on
// the screen printed to standard output.
void finishRun(uint64_t endMicroseconds);
