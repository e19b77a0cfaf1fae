// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the window tests ask the X server directly: a window's pixels, and its close as a window
// manager sends it. Apart from the tests, whose framework's names clash with Xlib's macros.
#include <cstdint>
#include <string>
#include <vector>

// The window's pixels as the X server holds them, as xwd reads them: 0xRRGGBB each.
struct WindowPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};
// Empty when the display or the window cannot be read.
WindowPicture grabWindow(const std::string& display, const std::string& window);
// Closes the window as a window manager's close button does: WM_DELETE_WINDOW.
void closeWindow(const std::string& display, const std::string& window);
