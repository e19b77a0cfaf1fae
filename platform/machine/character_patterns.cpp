// SPDX-License-Identifier: GPL-2.0-or-later
// INT 18h on machine type 16: the text cursor, and character patterns by JIS code, made from the
// machine's font (16-dot glyphs, scaled for the 24-dot patterns of the high-resolution screen).
#include "platform/machine/devices.h"
#include "platform/machine/font.h"
#include "platform/machine/graphics_device.h"
#include "platform/machine/machine.h"
#include "platform/machine/services.h"

namespace {

// Codes 29xxh and 2Axxh are the half-width characters: xx itself, and xx + 80h (katakana).
bool isHalfWidth(uint16_t code) {
    return (code >> 8) == 0x29 || (code >> 8) == 0x2A;
}

const Glyph* glyphOfCode(uint16_t code) {
    const uint8_t row = static_cast<uint8_t>(code >> 8);
    const uint8_t cell = static_cast<uint8_t>(code & 0xFF);
    if (row == 0x29)
        return glyphForSjis(cell, 0);
    if (row == 0x2A)
        return glyphForSjis(static_cast<uint8_t>(cell + 0x80), 0);
    if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E)
        return nullptr;
    const uint16_t sjis = jisToSjis(code);
    return glyphForSjis(static_cast<uint8_t>(sjis >> 8), static_cast<uint8_t>(sjis & 0xFF));
}

// The pattern goes out behind a header of headerBytes: the width and height in dots.
void writePattern(uint16_t code, int full, int half, int height, uint8_t* out, int headerBytes) {
    const int width = isHalfWidth(code) ? half : full;
    if (headerBytes == 4) {
        writeWord(out, static_cast<uint16_t>(width));
        writeWord(out + 2, static_cast<uint16_t>(height));
    } else {
        out[0] = static_cast<uint8_t>(width);
        out[1] = static_cast<uint8_t>(height);
    }
    packPattern(patternOfGlyph(glyphOfCode(code), width, height), out + headerBytes);
}

}  // namespace

void biosService18(Regs& r) {
    if (!machineFacts().type16Bios)
        return;
    const uint8_t function = highByte(r.ax);
    if (graphicsRequestsRecorded())
        logGraphicsRequest({0x18, false, function, r.ax, r.bx, r.cx, r.dx, {}});
    switch (function) {
        case 0x10:  // cursor blink
            devices.text.cursorMode = lowByte(r.ax);
            break;
        case 0x11:
        case 0x12:
            devices.text.cursorVisible = function == 0x11;
            ++devices.text.version;
            break;
        case 0x14:  // 16-dot pattern at BX:CX
            if (r.bxcx)
                writePattern(r.dx, 16, 8, 16, r.bxcx, 4);
            break;
        case 0x1F:  // 24-dot pattern at DS:BX
            if (r.dsbx)
                writePattern(r.dx, 24, 16, 24, r.dsbx, 2);
            break;
        default:
            break;
    }
}
