// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The graphics device as the graphics services share it: drawing on the frame buffer, character
// patterns from the font, and a window onto the requests for whoever watches the services.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine/font.h"

// A rectangle of device pixels, rows counted from the top, both corners inclusive.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
};

// One character's picture: bit 31 of a row is its leftmost pixel, row 0 its top.
struct CharacterPattern {
    int width = 0;
    int height = 0;
    std::array<uint32_t, 24> rows{};
};

// The screen sizes the models set up.
PixelRect wholeFrame();
void setUpFrame(int width, int height);
void clearFrame();
// The rectangle with its corners in any order, clipped to the frame and to clip.
PixelRect orderedRect(int x1, int row1, int x2, int row2);
PixelRect intersect(const PixelRect& a, const PixelRect& b);
void fillPixels(const PixelRect& area, uint8_t colour, const PixelRect& clip);
void outlinePixels(const PixelRect& area, uint8_t colour, const PixelRect& clip);

// How a pattern's set pixels change the frame: set to the colour, or combined with it.
enum class PatternMode { set, andMask, orColour };
void putPattern(const CharacterPattern& p, int x, int top, uint8_t colour, uint8_t mask,
                PatternMode mode, const PixelRect& clip);

// The glyph scaled to width x height (nearest pixel), blank when there is no glyph.
CharacterPattern patternOfGlyph(const Glyph* glyph, int width, int height);
// Pattern bytes as the BIOS hands them out: each row in whole bytes, leftmost pixel in bit 7.
int patternBytes(int width, int height);
void packPattern(const CharacterPattern& p, uint8_t* out);
CharacterPattern unpackPattern(int width, int height, const uint8_t* in, std::size_t available);

// JIS X 0208 row/cell code and the Shift JIS bytes of the same character.
uint16_t jisToSjis(uint16_t jis);

// What the graphics-side services were asked, in order.
struct GraphicsRequest {
    uint8_t vector = 0;      // 92h, 99h, AFh, CDh, 33h or 18h
    bool tableCall = false;  // a far call through the resident driver's entry table
    uint8_t function = 0;    // AH; INT 33h's AX; the entry's offset for a table call
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;  // as the request came in
    std::vector<uint8_t> block;               // the parameter block or command list handed over
};
void recordGraphicsRequests(bool on);
const std::vector<GraphicsRequest>& graphicsRequests();
void clearGraphicsRequests();
// Makes the service refuse every later request for the function with status (0 accepts again).
// The table calls of the resident driver are named by vector CDh and their entry offset.
void refuseGraphicsFunction(uint8_t vector, uint8_t function, uint16_t status);

// Used by the services themselves.
bool graphicsRequestsRecorded();
void logGraphicsRequest(GraphicsRequest request);
uint16_t refusalFor(uint8_t vector, uint8_t function);
void resetFmrGraphics();
void resetResidentDriver();
