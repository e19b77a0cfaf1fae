#pragma once
// The two machine back-ends of the graphics driver. Coordinates are device coordinates with y
// upwards; each operation returns a 16-bit status, 0 for success.
#include <array>
#include <cstdint>
#include <string_view>

// Machine type 32: the FMR BIOS graphics, mouse, console and system information services.
int16_t fmrOpen();
int16_t fmrSetUp();
int16_t fmrClear();
int16_t fmrTerminate();
int16_t fmrViewport(int16_t left, int16_t bottom, int16_t right, int16_t top);
int16_t fmrFillFlag(int16_t flag);
int16_t fmrBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
               int16_t fillColour);
int16_t fmrText(int16_t x, int16_t y, int16_t colour, std::string_view bytes);
int16_t fmrPalette(int16_t index, uint8_t c1, uint8_t c2, uint8_t c3);
int16_t fmrMouseInit();
int16_t fmrMouseEnd();
int16_t fmrMouseCursor(int16_t show);
int16_t fmrMouseButtons();
int16_t fmrTextCursor(int16_t attributeFlag, int16_t visible);

// Machine type 16: the resident graphics driver (INT CDh), the mouse driver (INT 33h) and the
// BIOS character patterns and text cursor (INT 18h).
void residentLoadDefaults();
int16_t residentOpen();
int16_t residentSetUp();
int16_t residentClear();
int16_t residentTerminate();
int16_t residentViewport(int16_t left, int16_t bottom, int16_t right, int16_t top);
int16_t residentFillFlag(int16_t flag);
int16_t residentBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
                    int16_t fillColour);
int16_t residentText(int16_t x, int16_t y, int16_t colour, std::string_view bytes);
int16_t residentPalette(int16_t index, uint8_t c1, uint8_t c2, uint8_t c3);
int16_t residentMouseInit();
int16_t residentMouseEnd();
int16_t residentMouseCursor(int16_t show);
int16_t residentMouseButtons();
int16_t residentTextCursor(int16_t attributeFlag, int16_t visible);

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
