// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the X server holds, read as a window manager or a dock reads it: the root window's pixels,
// a window's class and icon.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/common/screen_image.h"

// The root window's pixels (empty when the display cannot be opened).
ScreenImage rootPixels(const std::string& display);
// A window's WM_CLASS class part, and its _NET_WM_ICON cardinals (width, height, ARGB pixels...).
std::string windowClass(const std::string& display, unsigned long window);
std::vector<uint32_t> windowIcon(const std::string& display, unsigned long window);
