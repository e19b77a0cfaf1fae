// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Code page 932 by table, for a C library whose iconv has none (the web build). The tables are
// generated from the build machine's iconv, so the conversion gives the native build's bytes,
// including its handling of what does not convert: such a byte is copied as it is.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr uint32_t cp932Invalid = 0xFFFFFFFF;
inline constexpr uint32_t cp932Lead = 0xFFFFFFFE;
// The bytes of a code point that converts to nothing (iconv drops the tag characters).
inline constexpr uint16_t cp932Nothing = 0xFFFF;

struct Cp932Pair {
    uint16_t bytes;  // lead * 256 + trail
    uint32_t codePoint;
};
struct Cp932Code {
    uint32_t codePoint;
    uint16_t bytes;  // one byte below 0x100, lead * 256 + trail, or cp932Nothing
};

// Each single byte's code point, cp932Lead for a byte that starts a pair, or cp932Invalid.
extern const std::array<uint32_t, 256> cp932SingleBytes;
// Every pair that converts, and every code point that converts, each in ascending order.
extern const std::span<const Cp932Pair> cp932Pairs;
extern const std::span<const Cp932Code> cp932Codes;

std::string cp932TableToUtf8(std::string_view sjis);
std::string utf8ToCp932Table(std::string_view utf8);
