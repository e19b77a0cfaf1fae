// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The logical 640 x 400 graphics screen in 16 palette colours, and the two-button mouse.
#include <cstdint>
#include <string_view>

void graphStart();
void graphStop();
void graphOpen();
void graphClose();
void graphClear();
void loadPalette();

void mouseReset();
void mouseOff();
void showMouseCursor();
void hideMouseCursor();
// The position of the last press in logical pixels, and the two buttons as they are now.
void readMouse(int16_t& x, int16_t& y, bool& right, bool& left);

// A filled rectangle between two corners, outlined in frameColour.
void drawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
             int16_t fillColour);
// The first two bytes of text, the character cell's lower-left corner at (x, y).
void drawLabel(int16_t x, int16_t y, std::string_view text, int16_t colour);
