// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A melody file's notes as the player sounds them, in time, for the drawings and scores made of
// it: each with its start and duration at the file's tempo, the key heard and the letters
// written.
#include <cstdint>
#include <string>
#include <vector>

#include "bgx/melody_stream.h"

struct HeardNote {
    int64_t start = 0;     // ms from the melody's start
    int32_t duration = 0;  // ms the tone sounds (or the rest lasts), the gap after it not counted
    int key = -1;          // MIDI key of the tone heard (A4 = 69); -1 for a rest or a silent note
    bool rest = false;
    int16_t step = 0;  // as written: 1..7, octave absolute
    int16_t accidental = 0;
    int16_t octave = 0;
    int16_t length = 4;
    bool dotted = false;
    bool phraseStart = false;  // the first note of a phrase
};

struct HeardMelody {
    std::vector<HeardNote> notes;
    uint16_t tempo = 120;  // the tempo the file ends with, which times every note
    int64_t end = 0;       // ms, the last gap included
    double bend = 0;       // semitones the base frequency lies off the keys
};

// False with the reason when the file cannot be read.
bool readHeardMelody(const std::string& path, const BgxSettings& settings, HeardMelody& melody,
                     std::string& reason);
