// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The tuning: real frequencies of octaves 3..8 from the reference A, and the whole-number
// frequencies of the three octaves the keyboard shows.
#include <array>
#include <cstdint>

inline constexpr double semitoneRatio = 1.05946;

// [octave 3..8][step 1..8][accidental -1..+1], stored with the accidental shifted by one.
struct TuningTable {
    std::array<std::array<std::array<double, 3>, 9>, 9> value{};
    double& at(int octave, int step, int accidental) { return value[octave][step][accidental + 1]; }
};
// [keyboard octave 1..3][accidental -1..+1][step 1..8].
struct FrequencyTable {
    std::array<std::array<std::array<int32_t, 9>, 3>, 4> value{};
    int32_t& at(int octave, int accidental, int step) {
        return value[octave][accidental + 1][step];
    }
};

extern TuningTable tuningTable;
extern FrequencyTable frequencyTable;

// The whole tuning table from the A of octave 3.
void buildTuning(uint16_t base);
// Keyboard octaves 1..3 from octaves leftOctave..leftOctave+2 of the tuning table.
void loadKeyboardOctaves();
// One keyboard octave (1..3) from one octave (3..8) of the tuning table, rounded.
void fillOctave(int octave, int keyboardOctave);

// The tone of a note of keyboard octave 1..3, or of the top key (4, whatever the step); false
// when the note is silent. The frequency is the low 16 bits of the table entry.
bool noteFrequency(int16_t keyboardOctave, int16_t accidental, int16_t step, uint16_t& frequency);
