// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The graphics driver: device-independent graphics and mouse in a virtual space whose y axis
// points upwards, mapped onto the device pixels of the machine and carried out through the
// back-end of that machine (32: the FMR BIOS services, 16: the resident graphics driver).
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr int16_t machineTypeFmr = 32;
inline constexpr int16_t machineTypeResident = 16;
inline constexpr int16_t machineUnsupported = -1;

struct GraphicsBackEnd;

struct GraphicsDriverState {
    int16_t machineType = machineUnsupported;
    const GraphicsBackEnd* backEnd =
        nullptr;                    // chosen at detection; none on an unsupported machine
    std::vector<uint8_t> workArea;  // handed to the FMR graphics service; word 0 = size - 2
    uint16_t devXmax = 639;
    uint16_t devYmax = 399;
    uint16_t aspect = 256;  // pixel aspect x 256
    uint8_t colourCode = 0x0C;
    uint8_t planeCount = 3;
    uint8_t displayType = 1;  // 2 or more: the high-resolution screen
    uint8_t fontHeight = 16;
    uint16_t virtXmax = 8191;
    uint16_t virtYmax = 0;
    double virtXmaxReal = 8191.0;
    double virtYmaxReal = 0.0;
    double aspectFactor = 1.0;
    // Device coordinates, y upwards.
    int16_t viewportLeft = 0, viewportBottom = 0, viewportRight = 0, viewportTop = 0;
    int16_t drawingMode = 0;
    int16_t fillFlag = 0;
    int16_t lineStyle = 0;
    std::array<std::array<uint8_t, 3>, 16> paletteCopy{};  // as last passed, per entry
    // Recorded only by a button reading that finds a button down; device coordinates, y upwards.
    int16_t lastPressX = 0;
    int16_t lastPressY = 0;
};

extern GraphicsDriverState driverState;

// The driver and both back-ends as before any machine was detected.
void resetGraphicsDriver();

// Operations of the graphics screen. Results are statuses: 0 success, -1 an unsupported machine
// or a missing service, any other value the service's own code.
// Starts the driver; on failure its message is already written to the standard output.
bool driverStart();
int16_t driverStop(int16_t keepBackEnd);
int16_t driverClear();
int16_t setVirtualResolution(int16_t bits);
int16_t setViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frame,
                    int16_t frameColour);
int16_t setFillMode(int16_t flag);
int16_t setPaletteEntry(int16_t index, int16_t c1, int16_t c2, int16_t c3);
int16_t driverBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
                  int16_t fillColour);
// Draws at most the first 24 bytes of text, the first character's lower-left pixel at (x, y).
int16_t driverText(int16_t x, int16_t y, int16_t colour, std::string_view text);
int16_t mouseInit();
int16_t mouseEnd();
int16_t setMouseCursor(int16_t show);
int16_t mouseButtons();
int16_t mouseVirtualX();
int16_t mouseVirtualY();
// ESC "*" through DOS character output.
int16_t clearTextScreen();
int16_t setTextCursor(int16_t attributeFlag, int16_t visible);

// Inner steps, reachable for their own sake.
int16_t detectMachine();
int16_t openDriver(uint16_t size);
int16_t closeDriver(int16_t keepBackEnd);
int16_t deviceX(int16_t v);
int16_t deviceY(int16_t v);
int16_t virtualX(int16_t d);
int16_t virtualY(int16_t d);

// To the nearest integer, halves away from zero, kept in 16 bits as the machine keeps it.
int16_t roundToWord(double value);
