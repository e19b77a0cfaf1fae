// SPDX-License-Identifier: GPL-2.0-or-later
// The logical 640 x 400 screen over the driver's virtual space: conversions both ways, each
// rounded, and the start and stop of the graphics screen.
#include "platform/graphics/graphics_screen.h"

#include <array>

#include "platform/console/console.h"
#include "platform/graphics/graphics_driver.h"

namespace {

// 2^10 - 1 wide and 1023 x 0.625 high; the height is never rounded.
constexpr double virtualWidth = 1023.0;
constexpr double virtualHeight = 639.375;

int16_t virtualOfX(int16_t x) {
    return roundToWord(x * virtualWidth / 640.0);
}
int16_t virtualOfY(int16_t y) {
    return roundToWord(virtualHeight - y * virtualHeight / 400.0);
}

// Red, green and blue of each colour, in the digital colour order (1 blue, 2 red, 4 green).
constexpr std::array<std::array<int16_t, 3>, 16> editorPalette{{
    {0, 0, 0},
    {0, 0, 255},
    {255, 0, 0},
    {255, 0, 255},
    {0, 255, 0},
    {0, 255, 255},
    {255, 255, 0},
    {255, 255, 255},
    {128, 128, 128},
    {0, 0, 170},
    {170, 0, 0},
    {170, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 170, 0},
    {170, 170, 170},
}};

}  // namespace

void graphStart() {
    graphClear();
    clearScreen();
    consoleInit();
    graphOpen();
}

void graphOpen() {
    if (!driverStart())
        endProgram(1);
    setVirtualResolution(10);
    setViewport(0, 0, 1023, roundToWord(virtualHeight), 0, 1);
}

void graphClear() {
    driverClear();
}

void graphClose() {
    graphClear();
    driverStop(0);
}

void graphStop() {
    mouseOff();
    graphClose();
}

void loadPalette() {
    for (int16_t i = 0; i < 16; ++i) {
        const auto& c = editorPalette[static_cast<std::size_t>(i)];
        setPaletteEntry(i, c[0], c[1], c[2]);
    }
}

void mouseReset() {
    mouseInit();
}
void mouseOff() {
    mouseEnd();
}
void showMouseCursor() {
    setMouseCursor(1);
}
void hideMouseCursor() {
    setMouseCursor(0);
}

void readMouse(int16_t& x, int16_t& y, bool& right, bool& left) {
    const int16_t code = mouseButtons();
    left = code == 1 || code == 3;
    right = code == 2 || code == 3;
    const int16_t xv = mouseVirtualX();
    const int16_t yv = mouseVirtualY();
    x = roundToWord(xv / virtualWidth * 640.0);
    y = roundToWord((virtualHeight - yv) * 400.0 / virtualHeight);
}

void drawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
             int16_t fillColour) {
    setFillMode(1);
    driverBox(virtualOfX(x1), virtualOfY(y1), virtualOfX(x2), virtualOfY(y2), frameColour,
              fillColour);
}

void drawLabel(int16_t x, int16_t y, std::string_view text, int16_t colour) {
    driverText(virtualOfX(x), virtualOfY(y), colour, text.substr(0, 2));
}
