// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Playing the note buffer before the grid cursor at the tempo.
#include <cstdint>

// Plays cells 1 .. cursorIndex-1, each followed by the gap of soundTime; ESC alone, the space
// bar or the right mouse button stop it after the note being played.
void playBuffer();

// A note's duration in wait units at the tempo (0 is timed as 60) for a length (0 is timed as 4).
int32_t noteDuration(uint16_t tempo, int16_t length, bool dotted);

// The tone a cell sounds; false for a rest (step 9) and for a note outside the keyboard.
bool cellFrequency(int16_t octave, int16_t step, int16_t accidental, uint16_t& frequency);
