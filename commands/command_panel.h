// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The three groups of four command buttons, their help lines, and panel.def.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

struct ButtonRect {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
};

// Indexed [group 1..3][button 1..4].
extern std::array<std::array<bool, 5>, 4> buttonEnabled;
extern std::array<std::array<ButtonRect, 5>, 4> buttonRect;

// Every button disabled and without a rectangle, as before the start-up.
void resetCommandPanel();

void readPanelDef();
// The buttons a panel.def enables, read from an open file up to its end; the flags are set, never
// cleared, so the caller clears them first.
void readPanelDefFrom(std::FILE* file);
// The value of one panel.def line: a comment, or a line that is not exactly one integer, gives 0.
int16_t panelDefValue(std::string_view line);

void drawCommandGroup(int16_t group);
void showCommandHelp(int16_t group, int16_t button);
// Writes the value of a button at its value column as the panel shows it; nothing for a button
// without a value. The caller decides whether the button is on screen.
void drawButtonValue(int16_t group, int16_t button);
// Whether (x, y) lies inside the button's rectangle, bounds included.
bool buttonContains(int16_t group, int16_t button, int16_t x, int16_t y);
