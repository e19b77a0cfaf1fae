// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The register block of a service request, as a real-mode program fills it.
#include <cstdint>

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0;
    uint16_t flags = 0;
    // Host pointers stand in for the segment:offset pairs a request hands over.
    uint8_t* dsdi = nullptr;
    uint8_t* dsdx = nullptr;
    uint8_t* dsbx = nullptr;
    uint8_t* esbx = nullptr;
    uint8_t* esdx = nullptr;
    uint8_t* bxcx = nullptr;
};

inline constexpr uint16_t carryFlag = 0x0001;
inline constexpr uint16_t zeroFlag = 0x0040;

constexpr uint8_t highByte(uint16_t r) {
    return static_cast<uint8_t>(r >> 8);
}
constexpr uint8_t lowByte(uint16_t r) {
    return static_cast<uint8_t>(r & 0xFF);
}
constexpr void setHighByte(uint16_t& r, uint8_t v) {
    r = static_cast<uint16_t>((r & 0x00FF) | (v << 8));
}
constexpr void setLowByte(uint16_t& r, uint8_t v) {
    r = static_cast<uint16_t>((r & 0xFF00) | v);
}
constexpr uint16_t makeWord(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
}

// Little-endian words in parameter blocks and command lists.
inline uint16_t readWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void writeWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}
