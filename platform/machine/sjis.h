// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shift JIS (code page 932) byte rules and conversion to and from UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

constexpr bool isSjisLeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}
constexpr bool isSjisTrailByte(uint8_t b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Bytes that do not convert are passed through as they are, so nothing is lost.
std::string sjisToUtf8(std::string_view sjis);
std::string utf8ToSjis(std::string_view utf8);

// The Unicode code point of one Shift JIS character (one or two bytes), 0 when it has none.
char32_t sjisCodePoint(uint8_t lead, uint8_t trail = 0);
