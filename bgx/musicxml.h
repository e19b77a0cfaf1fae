// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A melody as a MusicXML 4.0 score (partwise, one part): the notes as they sound, with their
// lengths, dots and tuplets, tied across bar lines, with the accidentals a bar needs.
#include <cstdint>
#include <string>
#include <vector>

// A note of the score: a MIDI key (-1: a rest) spelled as step C..B (0..6), alter -1..1 and
// octave (4 holds middle C); its length and dot as the melody writes them.
struct ScoreNote {
    int key = -1;
    int step = 0;
    int alter = 0;
    int octave = 4;
    int length = 4;
    bool dotted = false;
    bool tupletStart = false;  // the first and last of a tuplet's notes, set by musicXmlOf
    bool tupletStop = false;
};

struct ScoreSetup {
    std::string title;  // UTF-8
    uint16_t tempo = 120;
    int beats = 4;
    int beatType = 4;
    bool bassClef = false;
};

// Divisions of a quarter that give every note a whole number of them; 0 when that number
// would be too large, and the durations are then rounded at a fixed division.
int64_t exactDivisions(const std::vector<ScoreNote>& notes, int beatType);

// The whole score.
std::string musicXmlOf(std::vector<ScoreNote> notes, const ScoreSetup& setup);

// A MIDI key spelled with the melody's step and accidental where they name it, else with a
// sharp. writtenStep 1..7, writtenAccidental -1..1, writtenKey the key the letters name.
ScoreNote spelledNote(int key, int writtenStep, int writtenAccidental, int writtenKey);

// Text as XML character data: markup characters escaped, bytes that are no UTF-8 replaced.
std::string xmlText(const std::string& text);
