// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The on-screen keyboard: 22 white keys, 15 black keys and the rest key.
#include <cstdint>

void drawPianoPanel();
void drawOctaveLabels();
void hitTestPiano();
void soundKey();
void pressRestKey();
void releaseKeys();
// Whether black key k (1..20) exists: none between E and F, between B and C, or after the last A
// sharp.
bool blackKeyExists(int16_t k);
// Whether (x, y) lies on the rest key.
bool onRestKey(int16_t x, int16_t y);
