// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/visible_text/visible_text.h"

#include <cstdint>

// Rewrites text so that control bytes become printable. visibleText walks the bytes: those below
// 80h go through appendCaret, where flipping bit 40h turns 1Bh into ^[ and 7Fh into ^?. Higher
// bytes are copied when characterBytes accepts a whole character; otherwise a single byte is
// escaped and the walk resumes at the next.
void appendCaret(std::string& out, uint8_t b) {
    if (b < 0x20 || b == 0x7F) {
        out += '^';
        out += static_cast<char>(b ^ 0x40);
    } else {
        out += static_cast<char>(b);
    }
}

namespace {

// The length of the well-formed UTF-8 character at text[at] that is no C1 control, 0 when there
// is none there.
std::size_t characterBytes(std::string_view text, std::size_t at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    std::size_t bytes = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        bytes = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        bytes = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        bytes = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + bytes > text.size())
        return 0;
    for (std::size_t i = 1; i < bytes; ++i) {
        const auto b = static_cast<uint8_t>(text[at + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b & 0x3Fu);
    }
    // Indexed by length, the least code that needs it: E0 80 80 decodes to 0, below 800h, and is
    // rejected as overlong.
    constexpr uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool wellFormed =
        code >= shortest[bytes] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    // C2 9B is well formed but stands for U+009B, so it gives 0 and visibleText writes M-BM-^[ for
    // it.
    return wellFormed && code > 0x9F ? bytes : 0;
}

}  // namespace

std::string visibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            appendCaret(out, b);
            ++i;
        } else if (const std::size_t n = characterBytes(text, i); n > 0) {
            out += text.substr(i, n);
            i += n;
        } else {
            out += "M-";
            appendCaret(out, static_cast<uint8_t>(b & 0x7F));
            ++i;
        }
    }
    return out;
}
