// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine/cp932_table.h"

#include <algorithm>

namespace {

// Converts text between code page 932 and UTF-8 by looking characters up in sorted tables. Each
// direction walks its input from the front, finds one character, appends its converted bytes and
// steps over what it used. Input that is malformed or has no table entry is copied one byte at a
// time, so conversion never stops early or reports an error. The binary searches depend on the
// ascending order of the tables.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // The lead byte carries the high bits and each following byte six more: U+00E9 becomes C3
        // A9.
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

uint32_t pairCodePoint(uint8_t lead, uint8_t trail) {
    const auto bytes = static_cast<uint16_t>(lead << 8 | trail);
    const auto it = std::lower_bound(cp932Pairs.begin(), cp932Pairs.end(), bytes,
                                     [](const Cp932Pair& p, uint16_t b) { return p.bytes < b; });
    // lower_bound gives the first entry not below the key, which may be a different pair or the
    // end, so both are checked.
    return it != cp932Pairs.end() && it->bytes == bytes ? it->codePoint : cp932Invalid;
}

// The well-formed UTF-8 sequence at the start of text (shortest form, no surrogates, at most
// U+10FFFF) and its length, or length 0.
uint32_t decodeUtf8(std::string_view text, std::size_t& length) {
    // Length stays 0 on every failing path. The caller must test it and not the returned value,
    // since U+0000 also returns 0 but with length 1. The text must not be empty, as its first byte
    // is read unchecked.
    length = 0;
    const auto b0 = static_cast<uint8_t>(text[0]);
    std::size_t n = 0;
    uint32_t cp = 0, least = 0;
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 < 0xE0) {
        n = 2;
        cp = b0 & 0x1Fu;
        least = 0x80;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
        n = 3;
        cp = b0 & 0x0Fu;
        least = 0x800;
    } else if (b0 >= 0xF0 && b0 < 0xF5) {
        n = 4;
        cp = b0 & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (b & 0x3Fu);
    }
    // The least value catches the longer overlong forms: E0 80 80 decodes to 0, below 0x800, and
    // is refused.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
        return 0;
    length = n;
    return cp;
}

}  // namespace

std::string cp932TableToUtf8(std::string_view sjis) {
    std::string out;
    for (std::size_t i = 0; i < sjis.size();) {
        const auto b = static_cast<uint8_t>(sjis[i]);
        uint32_t cp = cp932SingleBytes[b];
        std::size_t used = 1;
        if (cp == cp932Lead) {
            cp = i + 1 < sjis.size() ? pairCodePoint(b, static_cast<uint8_t>(sjis[i + 1]))
                                     : cp932Invalid;
            used = 2;
        }
        // For a pair that does not convert only the lead is copied, and the trail byte is then
        // tried as a character of its own.
        if (cp == cp932Invalid) {
            out.push_back(sjis[i]);  // as iconv's caller does: the byte is kept, the next tried
            ++i;
            continue;
        }
        appendUtf8(out, cp);
        i += used;
    }
    return out;
}

std::string utf8ToCp932Table(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 0;
        const uint32_t cp = decodeUtf8(utf8.substr(i), length);
        const auto it =
            length == 0
                ? cp932Codes.end()
                : std::lower_bound(cp932Codes.begin(), cp932Codes.end(), cp,
                                   [](const Cp932Code& c, uint32_t v) { return c.codePoint < v; });
        // A decoding failure was turned into the end position above, so it takes this path too.
        // After the first byte of an unconvertible character, its continuation bytes fail to
        // decode and are copied in turn.
        if (it == cp932Codes.end() || it->codePoint != cp) {
            out.push_back(utf8[i]);
            ++i;
            continue;
        }
        // Must come before the bytes are written, because the marker is above 0x100 and would
        // otherwise go out as a pair.
        if (it->bytes == cp932Nothing) {
            i += length;
            continue;
        }
        if (it->bytes >= 0x100)
            out.push_back(static_cast<char>(it->bytes >> 8));
        out.push_back(static_cast<char>(it->bytes & 0xFF));
        i += length;
    }
    return out;
}
