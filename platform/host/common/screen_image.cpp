// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/common/screen_image.h"

#include <algorithm>
#include <bit>

#include "platform/machine/font.h"
#include "platform/machine/sjis.h"

namespace {

constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};

// The text grid's cells and where the grid starts on the device.
struct Cell {
    int width;
    int height;
    int top;
};

// Cells keep the 1 : 2 shape of the standard screen's 8 x 16 and lie over the same device area
// as the logical graphics screen: the whole 640 x 400 device, or rows 50 to 749 of 1120 x 750.
Cell textCells(int width, int height) {
    const int w = width / textColumns > 0 ? width / textColumns : 1;
    if (2 * w * textRows <= height)
        return {w, 2 * w, height - 2 * w * textRows};
    return {w, height / textRows > 0 ? height / textRows : 1, 0};
}

void put(ScreenImage& image, int x, int y, Rgb colour) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height)
        image.pixels[static_cast<std::size_t>(y) * image.width + x] = colour;
}

bool glyphBit(const Glyph* glyph, int gx, int gy) {
    return glyph && gx < 16 && ((glyph->rows[gy] >> (15 - gx)) & 1) != 0;
}

// One cell: the glyph's columns from firstColumn on (8 for the right half of a double-byte
// character), scaled to the cell, in the cell's colour and attributes.
void drawCell(ScreenImage& image, Cell size, int col, int row, const TextCell& cell,
              const Glyph* glyph, int firstColumn) {
    const Rgb colour = textColourRgb(cell.colour, (cell.attribute & attributeBright) != 0);
    const bool reverse = (cell.attribute & attributeReverse) != 0;
    const bool underline = (cell.attribute & attributeUnderline) != 0;
    const int left = (col - 1) * size.width;
    const int top = size.top + (row - 1) * size.height;
    // The standard screen's 8 x 16 cells wholly on the image: the glyph's rows as bytes, written
    // straight into the image's rows.
    if (size.width == 8 && size.height == 16 && left + 8 <= image.width &&
        top + 16 <= image.height) {
        for (int py = 0; py < 16; ++py) {
            unsigned bits = glyph ? (glyph->rows[py] >> (8 - firstColumn)) & 0xFFu : 0u;
            if (underline && py == 15)
                bits = 0xFF;
            Rgb* out = &image.pixels[static_cast<std::size_t>(top + py) * image.width + left];
            if (reverse) {
                for (int px = 0; px < 8; ++px)
                    out[px] = (bits & (0x80u >> px)) != 0 ? black : colour;
                continue;
            }
            // Only the lit pixels, leftmost first.
            for (; bits != 0; bits &= bits - 1) out[7 - std::countr_zero(bits)] = colour;
        }
        return;
    }
    for (int py = 0; py < size.height; ++py) {
        const int gy = py * 16 / size.height;
        for (int px = 0; px < size.width; ++px) {
            const int gx = firstColumn + px * 8 / size.width;
            const bool on = glyphBit(glyph, gx, gy) || (underline && gy == 15);
            if (reverse) {
                put(image, left + px, top + py, on ? black : colour);
            } else if (on) {
                put(image, left + px, top + py, colour);
            }
        }
    }
}

void drawText(ScreenImage& image, Cell size) {
    const TextScreen& text = devices.text;
    for (int row = 1; row <= textRows; ++row) {
        for (int col = 1; col <= textColumns; ++col) {
            const TextCell& cell = text.at(col, row);
            if (col < textColumns && isSjisLeadByte(cell.byte) &&
                isSjisTrailByte(text.at(col + 1, row).byte)) {
                const TextCell& second = text.at(col + 1, row);
                const Glyph* glyph = glyphForSjis(cell.byte, second.byte);
                drawCell(image, size, col, row, cell, glyph, 0);
                drawCell(image, size, col + 1, row, second, glyph, 8);
                ++col;
                continue;
            }
            drawCell(image, size, col, row, cell,
                     cell.byte == ' ' ? nullptr : glyphForSjis(cell.byte, 0), 0);
        }
    }
    if (text.cursorVisible) {
        // An underline cursor over the two lowest glyph rows of its cell.
        const int left = (text.column - 1) * size.width;
        const int top = size.top + (text.row - 1) * size.height;
        for (int py = size.height * 14 / 16; py < size.height; ++py)
            for (int px = 0; px < size.width; ++px) put(image, left + px, top + py, white);
    }
}

bool cursorBit(int c, int r) {
    return c >= 0 && c < 16 && r >= 0 && r < 16 &&
           ((devices.mouse.cursorShape[r] >> (15 - c)) & 1) != 0;
}

// The mouse cursor's mask in white with a black rim, its hot spot at the mouse position.
void drawMouseCursor(ScreenImage& image) {
    const MouseDevice& mouse = devices.mouse;
    for (int r = -1; r <= 16; ++r) {
        for (int c = -1; c <= 16; ++c) {
            if (cursorBit(c, r)) {
                put(image, mouse.x + c, mouse.y + r, white);
            } else if (cursorBit(c - 1, r) || cursorBit(c + 1, r) || cursorBit(c, r - 1) ||
                       cursorBit(c, r + 1)) {
                put(image, mouse.x + c, mouse.y + r, black);
            }
        }
    }
}

}  // namespace

Rgb textColourRgb(uint8_t colour, bool bright) {
    // Colour bits: 1 blue, 2 red, 4 green. The bright attribute lifts each lit part to full.
    const uint8_t level = bright ? 255 : 204;
    if ((colour & 7) == 0)
        return bright ? Rgb{102, 102, 102} : black;
    return Rgb{static_cast<uint8_t>(colour & 2 ? level : 0),
               static_cast<uint8_t>(colour & 4 ? level : 0),
               static_cast<uint8_t>(colour & 1 ? level : 0)};
}

void composeScreen(ScreenImage& image) {
    const FrameBuffer& frame = devices.frame;
    image.width = frame.width > 0 ? frame.width : 640;
    image.height = frame.height > 0 ? frame.height : 400;
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    image.pixels.resize(count);
    const std::size_t drawn = std::min(count, frame.pixels.size());
    for (std::size_t i = 0; i < drawn; ++i) image.pixels[i] = frame.palette[frame.pixels[i] & 15];
    std::fill(image.pixels.begin() + static_cast<std::ptrdiff_t>(drawn), image.pixels.end(),
              frame.palette[0]);
    drawText(image, textCells(image.width, image.height));
    if (devices.mouse.cursorShown)
        drawMouseCursor(image);
}

bool takeScreenChange(ShownState& s) {
    const TextScreen& text = devices.text;
    const FrameBuffer& frame = devices.frame;
    const MouseDevice& mouse = devices.mouse;
    const bool same = std::equal(s.cells.begin(), s.cells.end(), text.cells.begin(),
                                 [](const TextCell& a, const TextCell& b) {
                                     return a.byte == b.byte && a.colour == b.colour &&
                                            a.attribute == b.attribute;
                                 }) &&
                      s.column == text.column && s.row == text.row &&
                      s.cursorVisible == text.cursorVisible && s.pixels == frame.pixels &&
                      s.palette == frame.palette && s.width == frame.width &&
                      s.height == frame.height && s.mouseShown == mouse.cursorShown &&
                      s.cursorShape == mouse.cursorShape &&
                      (!mouse.cursorShown || (s.mouseX == mouse.x && s.mouseY == mouse.y));
    if (same)
        return false;
    s.cells = text.cells;
    s.column = text.column;
    s.row = text.row;
    s.cursorVisible = text.cursorVisible;
    s.pixels = frame.pixels;
    s.palette = frame.palette;
    s.width = frame.width;
    s.height = frame.height;
    s.mouseX = mouse.x;
    s.mouseY = mouse.y;
    s.mouseShown = mouse.cursorShown;
    s.cursorShape = mouse.cursorShape;
    return true;
}
