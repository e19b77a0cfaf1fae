// SPDX-License-Identifier: GPL-2.0-or-later
// INT 21h: the DOS functions the programs use.
#include <string>

#include "platform/machine/devices.h"
#include "platform/machine/machine.h"
#include "platform/machine/services.h"
#include "platform/machine/sjis.h"
#include "platform/machine/terminal.h"

#include <cstdio>

namespace {

// Serves DOS calls selected by AH, taking keys from the emulated keyboard queue and sending
// characters to the console. Line input waits in takeKey until the host supplies a key, while
// functions 06h and 0Bh poll the host once and return at once. On a terminal, line input reads
// standard input instead and handle writes go out raw. A function without a case leaves the
// registers as they were.
uint8_t takeKey() {
    while (devices.keyboard.empty()) hostAwaitInput();
    const uint8_t k = devices.keyboard.front();
    devices.keyboard.pop_front();
    return k;
}

void echo(std::string_view bytes) {
    for (char c : bytes) consoleOutput(static_cast<uint8_t>(c));
}

// Buffered line input: byte 0 holds the room (the CR included), byte 1 gets the count.
void readLine(uint8_t* buffer) {
    // The room counts the closing CR, so a room of 5 takes at most 4 bytes of text. With the two
    // leading bytes the buffer spans room + 2 bytes.
    const std::size_t room = buffer[0];
    std::string line;
    if (machineFacts().terminal) {
        int c;
        // End of input closes the line just as a newline does. Bytes beyond the room are read and
        // dropped, so they do not spill into the next line.
        while ((c = std::getchar()) != EOF && c != '\n')
            if (line.size() + 1 < room)
                line.push_back(static_cast<char>(c));
    } else {
        // Each entry is the width of one typed character, so Backspace removes it whole.
        std::string widths;
        for (;;) {
            const uint8_t k = takeKey();
            if (k == '\r')
                break;
            if (k == 0x08) {
                if (widths.empty())
                    continue;
                const std::size_t w = static_cast<std::size_t>(widths.back());
                widths.pop_back();
                line.resize(line.size() - w);
                // Backspace only moves the cursor, so a space blanks the cell and a second
                // backspace returns to it. This runs once per byte because a double-byte character
                // fills two cells.
                for (std::size_t i = 0; i < w; ++i) echo("\x08 \x08");
                continue;
            }
            // Comes after the CR and Backspace tests, which would otherwise be discarded here as
            // control codes.
            if (k < 0x20 || k == 0x7F)
                continue;
            if (isSjisLeadByte(k)) {
                // The trail is taken before the room is checked, so a pair that does not fit is
                // dropped whole and its trail is not mistaken for a separate key.
                const uint8_t trail = takeKey();
                // Two bytes plus the CR must fit: with room 5 and 3 bytes held a pair is refused,
                // while a single byte still fits.
                if (line.size() + 3 > room)
                    continue;
                line.push_back(static_cast<char>(k));
                line.push_back(static_cast<char>(trail));
                widths.push_back(2);
                const char pair[2] = {static_cast<char>(k), static_cast<char>(trail)};
                echo(std::string_view(pair, 2));
                continue;
            }
            if (line.size() + 2 > room)
                continue;
            line.push_back(static_cast<char>(k));
            widths.push_back(1);
            echo(line.substr(line.size() - 1));
        }
        echo("\r\n");
    }
    // The count leaves out the CR, which is stored right after the text.
    buffer[1] = static_cast<uint8_t>(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) buffer[2 + i] = static_cast<uint8_t>(line[i]);
    buffer[2 + line.size()] = '\r';
}

}  // namespace

void dosService(Regs& r) {
    switch (highByte(r.ax)) {
        case 0x02:  // character output
            consoleOutput(lowByte(r.dx));
            break;
        case 0x06:  // direct console input (DL FFh), or output
            // FFh selects input, so this function cannot print that byte.
            if (lowByte(r.dx) != 0xFF) {
                consoleOutput(lowByte(r.dx));
                break;
            }
            hostPoll();
            if (devices.keyboard.empty()) {
                setLowByte(r.ax, 0);
                // The zero flag says whether a key was there; a set flag means AL holds no key.
                r.flags |= zeroFlag;
            } else {
                setLowByte(r.ax, devices.keyboard.front());
                devices.keyboard.pop_front();
                r.flags &= static_cast<uint16_t>(~zeroFlag);
            }
            break;
        case 0x0A:  // buffered line input with echo and editing
            if (r.dsdx)
                readLine(r.dsdx);
            break;
        case 0x0B:  // input status
            hostPoll();
            setLowByte(r.ax, devices.keyboard.empty() ? 0x00 : 0xFF);
            break;
        case 0x35: {  // get interrupt vector
            r.esbx = interruptHandlerCode(lowByte(r.ax));
            break;
        }
        case 0x40:  // write to a handle: handle 1 and 2 are the console, written as they are
            if (r.dsdx && (r.bx == 1 || r.bx == 2)) {
                // The length comes from CX, so zero bytes in the data do not end the write.
                const std::string_view bytes(reinterpret_cast<const char*>(r.dsdx), r.cx);
                if (machineFacts().terminal) {
                    terminalWriteRaw(bytes);
                } else {
                    echo(bytes);
                }
                // The full count is reported as written, with carry clear for success.
                r.ax = r.cx;
                r.flags &= static_cast<uint16_t>(~carryFlag);
            } else {
                r.ax = 6;  // invalid handle
                r.flags |= carryFlag;
            }
            break;
        default:
            break;
    }
}
