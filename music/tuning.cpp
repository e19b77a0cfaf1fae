// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/tuning.h"

#include <cmath>

#include "editor/editor_state.h"

// Turns one reference pitch into the tones the program sounds, in two stages. buildTuning works
// out real-valued frequencies for octaves 3 to 8; fillOctave rounds chosen octaves into the
// keyboard table, the only one noteFrequency reads. A new base or a new leftOctave is therefore
// not heard until loadKeyboardOctaves or fillOctave has run again, after buildTuning.
TuningTable tuningTable;
FrequencyTable frequencyTable;

void buildTuning(uint16_t base) {
    TuningTable& t = tuningTable;
    const double r = semitoneRatio;

    // The order of the operations is fixed: the table's values depend on it in their last bits.
    const double r2 = r * r;
    // The exponent grows 4, 5, 7, 9, 11: eleven semitones, the distance from a C up to the B above
    // it.
    double r11 = r2 * r2;
    r11 = r11 * r;
    r11 = r11 * r2;
    r11 = r11 * r2;
    r11 = r11 * r2;

    // The C of octave 3 lies nine semitones below the reference A.
    double c = static_cast<double>(base) * r2;
    c = c * r;
    // Three semitones up and an octave down make nine down: a base of 440 gives about 261.62.
    c = c / 2.0;
    t.at(3, 1, 0) = c;
    t.at(3, 2, 0) = t.at(3, 1, 0) * r2;
    t.at(3, 3, 0) = t.at(3, 2, 0) * r2;
    t.at(3, 4, 0) = t.at(3, 3, 0) * r;
    t.at(3, 5, 0) = t.at(3, 4, 0) * r2;
    t.at(3, 6, 0) = t.at(3, 5, 0) * r2;
    t.at(3, 7, 0) = t.at(3, 6, 0) * r2;
    t.at(3, 8, 0) = t.at(3, 1, 0) * 2.0;

    for (int step = 1; step <= 6; ++step) t.at(3, step, 1) = t.at(3, step, 0) * r;
    t.at(3, 7, 1) = t.at(3, 1, 0) * 2.0;
    t.at(3, 8, 1) = t.at(3, 8, 0) * r;

    t.at(3, 1, -1) = (t.at(3, 1, 0) / 2.0) * r11;
    // Each flat copies its neighbour below, so both names of a black key hold the identical value.
    t.at(3, 2, -1) = t.at(3, 1, 1);
    t.at(3, 3, -1) = t.at(3, 2, 1);
    // Steps 3 and 4 are one semitone apart, so the flat of 4 is plain 3.
    t.at(3, 4, -1) = t.at(3, 3, 0);
    t.at(3, 5, -1) = t.at(3, 4, 1);
    t.at(3, 6, -1) = t.at(3, 5, 1);
    t.at(3, 7, -1) = t.at(3, 6, 1);
    t.at(3, 8, -1) = t.at(3, 7, 0);

    // Octaves must go upwards, since each doubles the one just filled.
    for (int octave = 4; octave <= 8; ++octave)
        for (int step = 1; step <= 8; ++step)
            for (int accidental = -1; accidental <= 1; ++accidental)
                t.at(octave, step, accidental) = t.at(octave - 1, step, accidental) * 2.0;
}

void fillOctave(int octave, int keyboardOctave) {
    if (keyboardOctave < 1 || keyboardOctave > 3)
        return;
    // The table has octaves 3..8 only; the octave command never leaves that range.
    const bool known = octave >= 3 && octave <= 8;
    for (int step = 1; step <= 8; ++step)
        for (int accidental = -1; accidental <= 1; ++accidental)
            // std::round takes halves away from zero.
            frequencyTable.at(keyboardOctave, accidental, step) =
                known ? static_cast<int32_t>(std::round(tuningTable.at(octave, step, accidental)))
                      : 0;
}

void loadKeyboardOctaves() {
    // With leftOctave 7 the rows take octaves 7, 8 and 9; the last is outside the table and
    // becomes zeros.
    for (int k = 1; k <= 3; ++k) fillOctave(editorState.leftOctave + k - 1, k);
}

bool noteFrequency(int16_t keyboardOctave, int16_t accidental, int16_t step, uint16_t& frequency) {
    if (accidental < -1 || accidental > 1)
        return false;
    int32_t entry = 0;
    if (keyboardOctave >= 1 && keyboardOctave <= 3) {
        if (step < 1 || step > 8)
            return false;
        entry = frequencyTable.at(keyboardOctave, accidental, step);
    } else if (keyboardOctave == 4) {
        entry = frequencyTable.at(3, accidental, 8);
    } else {
        return false;
    }
    frequency = static_cast<uint16_t>(entry);
    return true;
}
