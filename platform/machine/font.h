// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The glyphs the machine draws text with: half-width 8 x 16 and full-width 16 x 16.
#include <array>
#include <cstdint>
#include <string>

struct Glyph {
    int width = 8;                    // 8 or 16
    std::array<uint16_t, 16> rows{};  // row 0 at the top; bit 15 is the leftmost pixel
};

// Loads the glyph file (.hex: "XXXX:hexbits" lines). Gives false with the reason in error.
bool loadFont(const std::string& path, std::string& error);
bool fontLoaded();
// The glyph of a code point, or nullptr when the font has none.
const Glyph* glyphFor(char32_t codePoint);
// The glyph of one Shift JIS character (trail 0 for a single byte), or nullptr.
const Glyph* glyphForSjis(uint8_t lead, uint8_t trail);
