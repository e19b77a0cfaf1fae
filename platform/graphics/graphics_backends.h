// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The two machine back-ends of the graphics driver. Coordinates are device coordinates with y
// upwards; each operation returns a 16-bit status, 0 for success.
#include <array>
#include <cstdint>
#include <string_view>

// The entry points of one machine's back-end, each a constant table chosen once when the
// machine is detected.
struct GraphicsBackEnd {
    int16_t machineType;
    // Sets the back-end's own state as a newly detected machine starts it.
    void (*reset)();
    int16_t (*open)();
    int16_t (*setUp)();
    int16_t (*clear)();
    int16_t (*terminate)();
    int16_t (*viewport)(int16_t left, int16_t bottom, int16_t right, int16_t top);
    int16_t (*fillFlag)(int16_t flag);
    int16_t (*box)(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
                   int16_t fillColour);
    int16_t (*text)(int16_t x, int16_t y, int16_t colour, std::string_view bytes);
    int16_t (*palette)(int16_t index, uint8_t c1, uint8_t c2, uint8_t c3);
    int16_t (*mouseInit)();
    int16_t (*mouseEnd)();
    int16_t (*mouseCursor)(int16_t show);
    int16_t (*mouseButtons)();
    int16_t (*textCursor)(int16_t attributeFlag, int16_t visible);
};

// Machine type 32: the FMR BIOS graphics, mouse, console and system information services.
extern const GraphicsBackEnd fmrBackEnd;
// Machine type 16: the resident graphics driver (INT CDh), the mouse driver (INT 33h) and the
// BIOS character patterns and text cursor (INT 18h).
extern const GraphicsBackEnd residentBackEnd;

// The palette both back-ends load at screen set-up (machine type 16 from entry 1), c1, c2, c3.
inline constexpr std::array<std::array<uint8_t, 3>, 16> defaultPalette{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xFF},
    {0xFF, 0x00, 0x00},
    {0xFF, 0x00, 0xFF},
    {0x00, 0xFF, 0x00},
    {0x00, 0xFF, 0xFF},
    {0xFF, 0xFF, 0x00},
    {0xFF, 0xFF, 0xFF},
    {0x55, 0x55, 0x55},
    {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x00},
    {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x00},
    {0x00, 0x80, 0x80},
    {0x80, 0x80, 0x00},
    {0xFF, 0xFF, 0xFF},
}};
