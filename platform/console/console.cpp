// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/console/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/machine/far_memory.h"
#include "platform/machine/machine.h"
#include "platform/machine/regular_file.h"
#include "platform/machine/sjis.h"

namespace {

// The single pair of save buffers: characters and attributes of rows 1 to 24.
std::array<uint8_t, 1920> savedCharacters{};
// 1920 is 24 rows of 80 columns; row 25, which locateCursor can reach, is not part of the saved
// copy.
std::array<uint8_t, 1920> savedAttributes{};

uint8_t ah(uint8_t function) {
    return function;
}

Regs request(uint8_t function) {
    Regs r;
    setHighByte(r.ax, ah(function));
    return r;
}

// The registers are passed by reference, so a caller finds the service's answer in the same r, as
// clearToLineEnd does with DX.
void console(Regs& r) {
    interrupt(0x91, r);
}

void dosCharacterOutput(uint8_t c) {
    Regs r = request(0x02);
    setLowByte(r.dx, c);
    interrupt(0x21, r);
}

// Saving and restoring share this layout and differ only in the function number. The block holds
// two four-byte far pointers, characters first and attributes second. Positions carry the row in
// the high byte and the column in the low byte.
void copyTextScreen(uint8_t function) {
    std::array<uint8_t, 8> pointers{};
    writeFarPointer(pointers.data(), farPointerTo(savedCharacters));
    writeFarPointer(pointers.data() + 4, farPointerTo(savedAttributes));
    Regs r = request(function);
    setLowByte(r.ax, 0x01);
    r.dx = makeWord(1, 1);
    r.bx = makeWord(24, 80);
    r.dsdi = pointers.data();
    console(r);
}

std::string cut80(std::string_view name) {
    return std::string(name.substr(0, 80));
}

}  // namespace

void resetConsole() {
    savedCharacters = {};
    savedAttributes = {};
}

void consoleInit() {
    Regs r = request(0x00);
    console(r);
}

// Positions are clamped, not refused: column 0 becomes 1, and row 30 becomes 25.
void locateCursor(int16_t column, int16_t row) {
    Regs r = request(0x0D);
    const int16_t c = std::clamp<int16_t>(column, 1, 80);
    const int16_t w = std::clamp<int16_t>(row, 1, 25);
    r.dx = makeWord(static_cast<uint8_t>(w), static_cast<uint8_t>(c));
    console(r);
}

// Codes 10 to 17 are colours 0 to 7 with the second byte set to 8: code 12 gives 8 and colour 2. A
// code outside both ranges falls back to colour 7.
void setTextColour(int16_t code) {
    std::array<uint8_t, 4> block{};
    block[1] = code > 9 ? 8 : 0;
    if ((code >= 0 && code <= 7) || (code >= 10 && code <= 17)) {
        block[2] = static_cast<uint8_t>(code % 10);
    } else {
        block[2] = 7;
    }
    Regs r = request(0x11);
    r.dsdi = block.data();
    console(r);
}

void clearScreen() {
    Regs r = request(0x02);
    console(r);
}

// After the service call the cursor position is taken from DX, and the rest of the row is
// overwritten with spaces in the current colour. From column 75 that is 6 spaces, up to column 80.
// Writing moves the cursor, so it is put back at the end.
void clearToLineEnd() {
    Regs r = request(0x0E);
    console(r);
    const auto column = static_cast<int16_t>(lowByte(r.dx));
    const auto row = static_cast<int16_t>(highByte(r.dx));
    locateCursor(column, row);
    writeText(std::string(static_cast<std::size_t>(std::max(1, 81 - column)), ' '));
    locateCursor(column, row);
}

void writeText(std::string_view text) {
    for (char c : text) dosCharacterOutput(static_cast<uint8_t>(c));
}

void writeAt(int16_t column, int16_t row, int16_t colour, std::string_view text) {
    locateCursor(column, row);
    setTextColour(colour);
    writeText(text.substr(0, 255));
}

void cursorOn() {
    Regs r = request(0x0B);
    setLowByte(r.ax, 0x01);
    console(r);
}

// Sends one request per cell, so a count of 0 or less changes nothing. A kind outside 1 to 7 gives
// attribute 0, which also keeps the table index in range.
void fillAttributes(int16_t firstColumn, int16_t row, uint8_t colour, int16_t kind, int16_t count) {
    static constexpr std::array<uint8_t, 8> attributeOfKind{0, 1, 8, 16, 9, 17, 24, 25};
    const uint8_t attribute = (kind >= 1 && kind <= 7) ? attributeOfKind[kind] : 0;
    for (int16_t i = 0; i < count; ++i) {
        std::array<uint8_t, 3> block{};
        block[1] = attribute;
        block[2] = colour;
        Regs r = request(0x0F);
        const int column = firstColumn + i;
        r.dx = makeWord(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
        r.dsdi = block.data();
        console(r);
    }
}

// There is one pair of buffers, so saves do not nest: a second save overwrites the first.
void saveTextScreen() {
    copyTextScreen(0x16);
}
void restoreTextScreen() {
    copyTextScreen(0x15);
}

// DOS function 40h takes its byte count in the 16-bit CX, so longer output goes in pieces: 70000
// bytes are sent as 65535 and then 4465. BX 1 is the standard output handle.
void writeRaw(std::string_view bytes) {
    Regs r = request(0x40);
    r.bx = 1;
    r.cx = static_cast<uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
    r.dsdx = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    interrupt(0x21, r);
    if (bytes.size() > 0xFFFF)
        writeRaw(bytes.substr(0xFFFF));
}

// DOS function 0Ah expects the capacity in byte 0, returns the length in byte 1 and puts the text
// from byte 2 on. The capacity includes the closing carriage return but the returned length does
// not, so a line has at most 254 bytes.
std::string readTypedLine() {
    std::array<uint8_t, 258> buffer{};
    buffer[0] = 255;
    Regs r = request(0x0A);
    r.dsdx = buffer.data();
    interrupt(0x21, r);
    return std::string(reinterpret_cast<const char*>(buffer.data() + 2), buffer[1]);
}

// A count of 0 or less returns at once. The parameter is 16 bits wide, so longer waits must be
// split by the caller, as waitLong in the playback code does.
void waitUnits(int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
        Regs r;
        r.cx = 100;
        interrupt(0xFD, r);
    }
}

void flushKeyboard() {
    Regs r;
    r.ax = 0x0600;
    interrupt(0x90, r);
}

// Only asks; the key stays queued until readKeyNoWait takes it.
bool keyAvailable() {
    Regs r = request(0x0B);
    interrupt(0x21, r);
    return lowByte(r.ax) == 0xFF;
}

// DL 0xFF turns DOS function 06h from output into input, and the zero flag reports that no key was
// there. That case returns 0, so callers ask keyAvailable first.
uint8_t readKeyNoWait() {
    Regs r = request(0x06);
    setLowByte(r.dx, 0xFF);
    interrupt(0x21, r);
    if (r.flags & zeroFlag)
        return 0;
    return lowByte(r.ax);
}

// Discards one key already waiting, so that a single earlier keystroke is not taken as the answer,
// then polls until another arrives.
uint8_t waitKey() {
    if (keyAvailable())
        readKeyNoWait();
    while (!keyAvailable()) {
    }
    return readKeyNoWait();
}

void toneOn(uint16_t frequency) {
    Regs r = request(0x05);
    r.dx = frequency;
    r.bx = 500;
    interrupt(0x9E, r);
}

// The second call is made only when the first answers 1 in AL. It reuses the same registers with
// only AH changed, so AL still holds that 1.
void toneOff() {
    Regs r = request(0x06);
    interrupt(0x9E, r);
    if (lowByte(r.ax) == 1) {
        setHighByte(r.ax, 0x01);
        interrupt(0x9E, r);
    }
}

// Opens for reading and writing, so a file that may only be read counts as missing, unlike in
// fileReadable. O_NONBLOCK keeps the open from waiting on a device or FIFO. Names are cut to 80
// bytes.
bool fileExists(std::string_view name) {
    const int fd = ::open(cut80(name).c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool fileReadable(std::string_view name) {
    const int fd = openFileToRead(name);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// On success the caller owns the descriptor and must close it.
int openFileToRead(std::string_view name, int extraFlags) {
    return openRegularFile(std::string(name), extraFlags);
}

// Keeps at most 255 bytes, as removeChar does, so longer text comes back shortened.
std::string upperCase(std::string_view text) {
    std::string out(text.substr(0, 255));
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string removeChar(std::string_view text, char c) {
    std::string out(text.substr(0, 255));
    std::erase(out, c);
    return out;
}

std::string removeSpaces(std::string_view text) {
    return removeChar(text, ' ');
}

// Steps over whole characters and stops before the one that would pass the limit: a single-byte
// character followed by a double-byte one, with a limit of 2, gives 1 byte.
std::string sjisPrefix(std::string_view text, std::size_t bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t width = isSjisLeadByte(static_cast<uint8_t>(text[end])) ? 2 : 1;
        if (end + width > bytes)
            break;
        end += width;
    }
    // A lone lead byte at the end of the text can leave end one beyond its size; substr stops at
    // the real end.
    return std::string(text.substr(0, end));
}

std::string toSjis(std::string_view utf8) {
    return utf8ToSjis(utf8);
}
std::string fromSjis(std::string_view sjis) {
    return sjisToUtf8(sjis);
}

// Width counts bytes, which for Shift JIS double-byte characters equals columns. "42" in width 5
// gets three spaces; a negative width counts as 0 and adds none.
std::string rightAligned(std::string_view text, int width) {
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    if (text.size() >= w)
        return std::string(text);
    return std::string(w - text.size(), ' ') + std::string(text);
}

std::string rightAligned(long value, int width) {
    return rightAligned(std::to_string(value), width);
}

void endProgram(int exitCode) {
    terminateProgram(exitCode);
}
