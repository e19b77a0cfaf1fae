#pragma once
// The screen as the user sees it: the frame buffer in its palette, the text screen over it, the
// text cursor and the mouse cursor, at the device's resolution.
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
