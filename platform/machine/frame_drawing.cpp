// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing on the frame buffer. Every write is clipped to the frame, so no request, however far
// outside the screen its coordinates lie, touches memory beyond it.
#include <algorithm>

#include "platform/machine/devices.h"
#include "platform/machine/graphics_device.h"

// Draws rectangles and character patterns into the shared frame buffer, and converts patterns
// between glyphs, packed bytes and row words. Rectangles include their right and bottom edges, and
// drawing first intersects the target with the caller's clip and the whole frame. A pattern row is
// a 32-bit word whose top bit is the leftmost pixel, whatever the width. Drawing and clearing
// raise the frame's version, even when clipping left nothing to draw.
PixelRect wholeFrame() {
    return {0, 0, devices.frame.width - 1, devices.frame.height - 1};
}

void setUpFrame(int width, int height) {
    if (devices.frame.width != width || devices.frame.height != height) {
        // Resizing also zeroes the pixels and raises the version, so both branches leave a blank
        // frame.
        devices.frame.resize(width, height);
    } else {
        clearFrame();
    }
}

void clearFrame() {
    std::fill(devices.frame.pixels.begin(), devices.frame.pixels.end(), uint8_t{0});
    ++devices.frame.version;
}

PixelRect orderedRect(int x1, int row1, int x2, int row2) {
    return {std::min(x1, x2), std::min(row1, row2), std::max(x1, x2), std::max(row1, row2)};
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    // Rectangles that do not meet give a right below left or a bottom below top, which the drawing
    // loops take as empty: columns 0..9 and 20..29 give 20..9.
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

void fillPixels(const PixelRect& area, uint8_t colour, const PixelRect& clip) {
    const PixelRect r = intersect(intersect(area, clip), wholeFrame());
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) devices.frame.at(x, y) = colour;
    ++devices.frame.version;
}

void outlinePixels(const PixelRect& area, uint8_t colour, const PixelRect& clip) {
    // Each edge is clipped by itself, so an edge outside the clip vanishes and is not redrawn
    // along the clip's border.
    fillPixels({area.left, area.top, area.right, area.top}, colour, clip);
    fillPixels({area.left, area.bottom, area.right, area.bottom}, colour, clip);
    fillPixels({area.left, area.top, area.left, area.bottom}, colour, clip);
    fillPixels({area.right, area.top, area.right, area.bottom}, colour, clip);
}

void putPattern(const CharacterPattern& p, int x, int top, uint8_t colour, uint8_t mask,
                PatternMode mode, const PixelRect& clip) {
    const PixelRect r = intersect(clip, wholeFrame());
    for (int row = 0; row < p.height; ++row) {
        const int y = top + row;
        if (y < r.top || y > r.bottom)
            continue;
        for (int col = 0; col < p.width; ++col) {
            const int px = x + col;
            if (px < r.left || px > r.right)
                continue;
            // Clear bits leave the frame as it is, so a pattern has a transparent background.
            if (!(p.rows[static_cast<std::size_t>(row)] & (0x80000000u >> col)))
                continue;
            uint8_t& pixel = devices.frame.at(px, y);
            // The mask has no effect in set mode. With andMask, pixel 7 and mask 5 give 5; with
            // orColour, pixel 1, colour 6 and mask 4 give 5.
            switch (mode) {
                case PatternMode::set:
                    pixel = colour;
                    break;
                case PatternMode::andMask:
                    pixel = static_cast<uint8_t>(pixel & mask);
                    break;
                case PatternMode::orColour:
                    pixel = static_cast<uint8_t>(pixel | (colour & mask));
                    break;
            }
        }
    }
    ++devices.frame.version;
}

CharacterPattern patternOfGlyph(const Glyph* glyph, int width, int height) {
    CharacterPattern p;
    // A row word has 32 bits, which bounds the width. Without a glyph the result is a blank
    // pattern of the requested size.
    p.width = std::clamp(width, 0, 32);
    p.height = std::clamp(height, 0, 24);
    if (!glyph)
        return p;
    for (int row = 0; row < p.height; ++row) {
        // Scales by picking the nearest source row at or before the position: at height 24, row 23
        // reads glyph row 15. A height or width of 0 never reaches its division, because the loop
        // does not run.
        const int sourceRow = row * 16 / p.height;
        uint32_t bits = 0;
        for (int col = 0; col < p.width; ++col) {
            const int sourceCol = col * glyph->width / p.width;
            if (glyph->rows[static_cast<std::size_t>(sourceRow)] & (0x8000u >> sourceCol))
                bits |= 0x80000000u >> col;
        }
        p.rows[static_cast<std::size_t>(row)] = bits;
    }
    return p;
}

int patternBytes(int width, int height) {
    // Rows are padded to whole bytes: 12 x 24 takes 2 bytes a row, 48 in all.
    return (width + 7) / 8 * height;
}

void packPattern(const CharacterPattern& p, uint8_t* out) {
    // The output must hold patternBytes of the pattern's own width and height. Byte 0 of a row
    // comes from the word's top eight bits.
    const int perRow = (p.width + 7) / 8;
    for (int row = 0; row < p.height; ++row)
        for (int i = 0; i < perRow; ++i)
            out[row * perRow + i] =
                static_cast<uint8_t>(p.rows[static_cast<std::size_t>(row)] >> (24 - 8 * i));
}

CharacterPattern unpackPattern(int width, int height, const uint8_t* in, std::size_t available) {
    CharacterPattern p;
    p.width = std::clamp(width, 0, 32);
    p.height = std::clamp(height, 0, 24);
    const int perRow = (p.width + 7) / 8;
    for (int row = 0; row < p.height; ++row) {
        uint32_t bits = 0;
        for (int i = 0; i < perRow; ++i) {
            const std::size_t at = static_cast<std::size_t>(row * perRow + i);
            // Bytes past the end of the input count as blank pixels.
            if (at < available)
                bits |= static_cast<uint32_t>(in[at]) << (24 - 8 * i);
        }
        // Pixels beyond the width are not part of the character.
        if (p.width < 32)
            bits &= ~(0xFFFFFFFFu >> p.width);
        p.rows[static_cast<std::size_t>(row)] = bits;
    }
    return p;
}

uint16_t jisToSjis(uint16_t jis) {
    const unsigned j1 = jis >> 8;
    const unsigned j2 = jis & 0xFF;
    // Two JIS rows share one lead byte. From row 0x5F the larger offset jumps the lead from 0x9F
    // to 0xE0, past the single-byte katakana.
    const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    // Odd rows use the lower trail range, with an extra step at 0x60 that skips 0x7F; even rows
    // start at 0x9F. So 0x2521 gives 0x8340 and 0x2422 gives 0x82A0.
    const unsigned s2 = j2 + ((j1 & 1) ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    return static_cast<uint16_t>(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}
