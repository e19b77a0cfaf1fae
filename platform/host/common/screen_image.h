// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The screen as the user sees it: the frame buffer in its palette, the text screen over it, the
// text cursor and the mouse cursor, at the device's resolution.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine/devices.h"

struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // rows from the top
};

// The visible colour of text colour 0..7 (black, blue, red, magenta, green, cyan, yellow, white).
Rgb textColourRgb(uint8_t colour, bool bright);

void composeScreen(ScreenImage& image);

// What a window last took of the machine's screen, to tell whether there is anything new to show.
struct ShownState {
    std::array<TextCell, textColumns * textRows> cells{};
    int column = 0, row = 0;
    bool cursorVisible = false;
    std::vector<uint8_t> pixels;
    std::array<Rgb, 16> palette{};
    int width = 0, height = 0;
    int mouseX = -1, mouseY = -1;
    bool mouseShown = false;
    std::array<uint16_t, 16> cursorShape{};
};
// Whether the text screen, the frame buffer, its palette or the cursors differ from what was
// taken last; when they do, takes them.
bool takeScreenChange(ShownState& shown);
