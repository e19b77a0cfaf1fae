// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A melody file read note by note with the editor's reader, from a chosen starting state, with
// no limit on the number of notes: every phrase of the file counts.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "music/line_reader.h"
#include "music/mml_loader.h"
#include "music/mml_reader.h"

// The editor's state at the start of a read; by default the one the editor starts with.
using BgxSettings = StartSettings;

// Puts the settings into the editor's state and builds its tuning for them.
void applySettings(const BgxSettings& settings);

struct MelodyStream {
    MelodyLineReader lines;
    PhraseScan scan;
    std::string_view body;    // the body last read, valid until the next one is read
    int32_t next = 1;         // the next note of the note list to hand out
    uint64_t lineNumber = 0;  // lines read so far
    uint64_t phrases = 0;     // phrase bodies read so far
    // When set, the numbers of the lines cut at 255 bytes are added to it.
    std::vector<uint64_t>* cutLines = nullptr;
    // Reading stops at the line that starts at this file offset (the byte before it a LF), as at
    // the end of the file, with stopped set.
    uint64_t stopAt = std::numeric_limits<uint64_t>::max();
    bool stopped = false;
};

// Opens the file and starts the reading state from the settings, as a load from start-up does.
// False with the reason when it cannot be read.
bool openMelody(MelodyStream& stream, const std::string& path, const BgxSettings& settings,
                std::string& reason);
// Reads up to the next phrase body and puts its notes in the note list; false at the end of the
// file or at stopAt. readBody and parseBody are its two steps.
bool nextBody(MelodyStream& stream);
bool readBody(MelodyStream& stream);
void parseBody(MelodyStream& stream);
// The next note as the editor's buffer holds it (keyboard octave, rest as step 9); false at the
// end of the file.
bool nextNote(MelodyStream& stream, BufferNote& note);
void closeMelody(MelodyStream& stream);

// A note's pitch as one of a few kinds, for the passes that count notes or look up their tone
// once for each kind: a keyboard octave near the keyboard, a step (a rest is 9) and a sign; -1
// for a note of another kind, which is worked out on its own.
inline constexpr int noteKindLowestOctave = -16;
inline constexpr std::size_t noteKindOctaves = 32;
inline constexpr std::size_t noteKinds = noteKindOctaves * 10 * 3;
inline int noteKindOf(const BufferNote& note) {
    const int octave = note.octave - noteKindLowestOctave;
    if (octave < 0 || octave >= static_cast<int>(noteKindOctaves) || note.step < 0 ||
        note.step > restStep || note.accidental < -1 || note.accidental > 1)
        return -1;
    return (octave * 10 + note.step) * 3 + note.accidental + 1;
}
// The octave, step and sign of a kind.
inline BufferNote noteOfKind(std::size_t kind) {
    BufferNote note;
    note.accidental = static_cast<int16_t>(static_cast<int>(kind % 3) - 1);
    note.step = static_cast<int16_t>(kind / 3 % 10);
    note.octave = static_cast<int16_t>(static_cast<int>(kind / 30) + noteKindLowestOctave);
    return note;
}

// What the whole file holds, read once.
struct MelodySummary {
    uint64_t phrases = 0;
    uint64_t notes = 0;  // letter notes, rests not included
    uint64_t rests = 0;
    uint64_t silent = 0;  // letter notes outside the keyboard
    uint16_t tempo = 0;   // the last tempo read (the starting one when the file has none)
    int64_t lowest = 0;   // semitones from the C of octave 0, when notes > 0
    int64_t highest = 0;
    int64_t milliseconds = 0;  // the whole time at the tempo the file ends with
};
// Reads the file once: the time is added up at the end from how many notes of each length there
// are, since every note is timed by the tempo the file ends with.
bool summarizeMelody(const std::string& path, const BgxSettings& settings, MelodySummary& summary,
                     std::string& reason);

// A note's time and tone by the editor's playback rules at the tempo.
struct NoteTiming {
    int32_t duration = 0;  // wait units (ms); below 1, the note takes no time
    bool sounds = false;
    uint16_t frequency = 0;
};
NoteTiming timeNote(const BufferNote& note, uint16_t tempo);
// The whole time a note takes, its gap included, in ms.
int64_t noteSpan(const NoteTiming& timing, uint16_t soundTime);

// The absolute pitch of a note as it is written: semitones from the C of octave 0.
int64_t writtenPitch(int16_t absoluteOctave, int16_t step, int16_t accidental);
// "O4C+", the name of a pitch as writtenPitch counts it.
std::string pitchName(int64_t pitch);
// The sample at a time in ms, rounded to the nearest.
uint64_t sampleAtMs(int64_t milliseconds, int rate);
