#pragma once
// The three groups of four command buttons, their help lines, and panel.def.
#include <array>
#include <cstdint>

struct ButtonRect {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
};

// Indexed [group 1..3][button 1..4].
extern std::array<std::array<bool, 5>, 4> buttonEnabled;
extern std::array<std::array<ButtonRect, 5>, 4> buttonRect;

void readPanelDef();
void drawCommandGroup(int16_t group);
void showCommandHelp(int16_t group, int16_t button);
// The value text of a button as the panel shows it, for the commands that rewrite it.
void drawButtonValue(int16_t group, int16_t button);
