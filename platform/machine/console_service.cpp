// SPDX-License-Identifier: GPL-2.0-or-later
// INT 91h, the console service, and the console's character output.
#include <algorithm>
#include <cstring>

#include "platform/machine/devices.h"
#include "platform/machine/far_memory.h"
#include "platform/machine/machine.h"
#include "platform/machine/services.h"
#include "platform/machine/sjis.h"
#include "platform/machine/terminal.h"

namespace {

// Keeps the emulated text screen: it carries out console requests selected by AH and places output
// bytes into cells one at a time. consoleOutput and consoleService first ask whether the machine
// runs on a terminal and, if so, hand the call over whole. Otherwise both work on the one
// TextScreen in devices, where colour and attribute set by a request apply to bytes written later.
// Changes a host has to draw also raise the screen's version. An escape sequence may be split
// between calls, so its state lives outside consoleOutput.
TextScreen& screen() {
    return devices.text;
}

void changed() {
    ++screen().version;
}

void scrollUp() {
    auto& cells = screen().cells;
    // The ranges overlap, which std::move allows here because the destination starts before the
    // source. The freed bottom row then gets default cells, not the current colour.
    std::move(cells.begin() + textColumns, cells.end(), cells.begin());
    std::fill(cells.end() - textColumns, cells.end(), TextCell{});
}

void lineFeed() {
    if (screen().row < textRows) {
        ++screen().row;
    } else {
        scrollUp();
    }
}

// True between an ESC byte and the byte after it, which may arrive in a later call.
bool escapePending = false;

// Save and restore of a block of rows: characters and packed colour/attribute bytes.
uint8_t packCell(const TextCell& c) {
    // Colour takes the top three bits and the attribute keeps its own bits 0, 3 and 4 (0x19), so
    // the two never overlap. Colour 7 with attribute 1 packs to 0xE1.
    return static_cast<uint8_t>((c.colour & 7) << 5 | (c.attribute & 0x19));
}
void unpackCell(uint8_t packed, TextCell& c) {
    c.colour = packed >> 5;
    c.attribute = packed & 0x19;
}

void copyRows(Regs& r, bool save) {
    if (!r.dsdi)
        return;
    // The block at DS:DI holds two far pointers, characters first and packed attributes four bytes
    // on. One that addresses nothing resolves to an empty span, and that half of the copy is
    // skipped.
    const std::span<uint8_t> chars = resolveFarPointer(readFarPointer(r.dsdi));
    const std::span<uint8_t> attrs = resolveFarPointer(readFarPointer(r.dsdi + 4));
    const int firstCol = std::clamp<int>(lowByte(r.dx), 1, textColumns);
    const int firstRow = std::clamp<int>(highByte(r.dx), 1, textRows);
    // The size is cut at the screen edge: from column 79 a request for 10 columns copies 2.
    const int cols = std::clamp<int>(lowByte(r.bx), 0, textColumns - firstCol + 1);
    const int rows = std::clamp<int>(highByte(r.bx), 0, textRows - firstRow + 1);
    // Counts only the cells really visited, so a block cut at the edge lies in the buffers without
    // gaps.
    std::size_t i = 0;
    for (int row = firstRow; row < firstRow + rows; ++row) {
        for (int col = firstCol; col < firstCol + cols; ++col, ++i) {
            TextCell& c = screen().at(col, row);
            if (save) {
                if (i < chars.size())
                    chars[i] = c.byte;
                if (i < attrs.size())
                    attrs[i] = packCell(c);
            } else {
                if (i < chars.size())
                    c.byte = chars[i];
                if (i < attrs.size())
                    unpackCell(attrs[i], c);
            }
        }
    }
    if (!save)
        changed();
}

}  // namespace

void resetConsoleDevice() {
    escapePending = false;
}

void eraseTextCells() {
    screen().cells.fill(TextCell{});
    screen().column = 1;
    screen().row = 1;
    changed();
}

void consoleOutput(uint8_t byte) {
    if (machineFacts().terminal) {
        terminalOutput(byte);
        return;
    }
    TextScreen& s = screen();
    if (escapePending) {
        // Cleared before the byte is examined, so a sequence is exactly two bytes long. A byte
        // other than '*' is swallowed without being shown.
        escapePending = false;
        if (byte == '*')
            eraseTextCells();
        return;
    }
    switch (byte) {
        case 0x1B:
            escapePending = true;
            return;
        case '\r':
            s.column = 1;
            changed();
            return;
        case '\n':
            lineFeed();
            changed();
            return;
        case 0x08:
            // Backspace only moves the cursor and stops at column 1; the cell keeps its character.
            if (s.column > 1)
                --s.column;
            changed();
            return;
        case 0x07:
            return;
        default:
            break;
    }
    // A double-byte character never straddles two rows.
    if (isSjisLeadByte(byte) && s.column == textColumns) {
        // Wrapping before the lead byte is stored leaves column 80 as it was and puts both halves
        // on the next row.
        s.column = 1;
        lineFeed();
    }
    TextCell& c = s.at(s.column, s.row);
    c.byte = byte;
    c.colour = s.colour;
    c.attribute = s.attribute;
    // The wrap happens at once, so the column never rests at 81. A byte written at column 80 of
    // row 25 scrolls the screen immediately.
    if (++s.column > textColumns) {
        s.column = 1;
        lineFeed();
    }
    changed();
}

void consoleService(Regs& r) {
    if (machineFacts().terminal) {
        terminalConsoleService(r);
        return;
    }
    TextScreen& s = screen();
    const uint8_t function = highByte(r.ax);
    switch (function) {
        case 0x00:  // reset
            // Only the output state is reset; the cells and the cursor position stay.
            s.colour = 7;
            s.attribute = 0;
            escapePending = false;
            changed();
            setHighByte(r.ax, 0);
            break;
        case 0x02:  // clear the screen
            eraseTextCells();
            setHighByte(r.ax, 0);
            break;
        case 0x09:  // cursor form
            s.cursorMode = lowByte(r.ax);
            setHighByte(r.ax, 0);
            break;
        case 0x0B:  // cursor display: AL 1 shows it, 0 hides it
            s.cursorVisible = lowByte(r.ax) == 1;
            changed();
            setHighByte(r.ax, 0);
            break;
        case 0x0D:  // cursor position
            s.column = std::clamp<int>(lowByte(r.dx), 1, textColumns);
            s.row = std::clamp<int>(highByte(r.dx), 1, textRows);
            changed();
            setHighByte(r.ax, 0);
            break;
        case 0x0E:  // read the cursor position
            // Row in DH and column in DL, the same layout function 0Dh takes.
            r.dx = makeWord(static_cast<uint8_t>(s.row), static_cast<uint8_t>(s.column));
            setHighByte(r.ax, 0);
            break;
        case 0x0F:  // attribute and colour of one cell
            if (r.dsdi) {
                const int col = std::clamp<int>(lowByte(r.dx), 1, textColumns);
                const int row = std::clamp<int>(highByte(r.dx), 1, textRows);
                TextCell& c = s.at(col, row);
                // Byte 1 of the block is the attribute and byte 2 the colour. The masks keep both
                // within what packCell can store, and the cell's character is untouched.
                c.attribute = r.dsdi[1] & 0x19;
                c.colour = r.dsdi[2] & 7;
                changed();
            }
            setHighByte(r.ax, 0);
            break;
        case 0x11:  // colour for following output
            // Nothing already on the screen changes, so the version is not raised.
            if (r.dsdi) {
                s.attribute = r.dsdi[1] & 0x19;
                s.colour = r.dsdi[2] & 7;
            }
            setHighByte(r.ax, 0);
            break;
        case 0x15:
            copyRows(r, false);
            setHighByte(r.ax, 0);
            break;
        case 0x16:
            copyRows(r, true);
            setHighByte(r.ax, 0);
            break;
        default:
            // AH tells the caller the outcome: FFh for a function not handled here, 0 for the
            // others.
            setHighByte(r.ax, 0xFF);
            break;
    }
}
