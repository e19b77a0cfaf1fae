// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The devices of the emulated machine. The services change them; a host presents them.
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

inline constexpr int textColumns = 80;
inline constexpr int textRows = 25;

// Attribute values of a text cell; they add up.
inline constexpr uint8_t attributeBright = 1;
inline constexpr uint8_t attributeUnderline = 8;
inline constexpr uint8_t attributeReverse = 16;

struct TextCell {
    uint8_t byte = ' ';  // a Shift JIS byte; a double-byte character fills two cells
    uint8_t colour = 7;  // 0..7
    uint8_t attribute = 0;
};

struct TextScreen {
    std::array<TextCell, textColumns * textRows> cells{};
    int column = 1;  // text cursor, from 1
    int row = 1;
    uint8_t colour = 7;  // colour and attribute of the next character written
    uint8_t attribute = 0;
    bool cursorVisible = false;
    uint8_t cursorMode = 0;  // as last set by console function 09h
    uint32_t version = 0;    // counts changes, so a host redraws only when needed

    TextCell& at(int col, int r) { return cells[(r - 1) * textColumns + (col - 1)]; }
    const TextCell& at(int col, int r) const { return cells[(r - 1) * textColumns + (col - 1)]; }
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The graphics device: palette indices, rows from the top.
struct FrameBuffer {
    int width = 640;
    int height = 400;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 400, 0);
    std::array<Rgb, 16> palette{};
    uint32_t version = 0;

    void resize(int w, int h) {
        width = w;
        height = h;
        pixels.assign(static_cast<std::size_t>(w) * h, 0);
        ++version;
    }
    uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The buttons and the position at one moment, in device pixels counted from the top-left.
struct MouseState {
    bool left = false;
    bool right = false;
    int x = 0;
    int y = 0;
};

// What the mouse reports, in device pixels counted from the top-left.
struct MouseDevice {
    int x = 0;
    int y = 0;
    bool left = false;
    bool right = false;
    // A click no read saw while its button was down waits for the reads: as the state at its
    // press, then the state after its release, one a read, oldest first.
    std::deque<MouseState> unread;
    std::array<bool, 2> pressSeen{};        // left, right: a read found the button down
    std::array<MouseState, 2> pressedAs{};  // the state at each button's last press
    bool cursorShown = false;
    // The cursor's picture: 16 rows of a 16-pixel mask, most significant bit leftmost.
    std::array<uint16_t, 16> cursorShape{0xFF80, 0xFF00, 0xFE00, 0xFC00, 0xFE00, 0xFF00,
                                         0xEF80, 0xC7C0, 0x83E0, 0x01F0, 0x00F8, 0x007C,
                                         0x0038, 0x0010, 0x0000, 0x0000};
};

struct ToneDevice {
    bool sounding = false;
    uint16_t frequency = 0;
};

struct Devices {
    TextScreen text;
    FrameBuffer frame;
    std::deque<uint8_t> keyboard;
    MouseDevice mouse;
    ToneDevice tone;
};

extern Devices devices;

// A button going down or up, as the user or a script does it.
void setMouseButton(bool right, bool down);
// What a read of the mouse service reports: the oldest click waiting, or the mouse as it is.
MouseState takeMouseState();
