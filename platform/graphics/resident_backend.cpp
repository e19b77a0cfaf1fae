// SPDX-License-Identifier: GPL-2.0-or-later
// The back-end of machine type 16: the resident graphics driver, called through its table of far
// entry points with one shared parameter block; the mouse driver on INT 33h; and INT 18h for
// the text cursor and the character patterns this back-end puts on the screen itself.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "platform/graphics/graphics_backends.h"
#include "platform/graphics/graphics_driver.h"
#include "platform/machine/far_memory.h"
#include "platform/machine/machine.h"

namespace {

// Draws, writes text and reads the mouse by filling one parameter block and calling a resident
// driver through a table of far entry points. The open step must come first, because it checks
// that the driver is there and fetches the table address that the later driver calls use. The
// set-up step then picks the mode and adjusts the sizes in driverState on which the row arithmetic
// depends. Text skips the driver's own text service: each character's pattern is read through INT
// 18h and put on the screen as an image. The block is not cleared between calls, so each operation
// writes its fields just before calling.
struct ResidentBackEnd {
    std::array<uint8_t, 4> driverTableVariable{};  // filled by the driver at open
    // A byte offset is added to this to reach an entry. It is 0 until residentOpen has read it,
    // and again after a reset.
    FarPointer driverTable = 0;
    int16_t cursorFlag = 0;           // 1 while the mouse cursor is meant to be shown
    std::array<uint8_t, 36> block{};  // shared by every call; the box call fills all of it
    // These 11 words outlive a call, so a fill flag set earlier still applies to the next box.
    std::array<uint8_t, 22> attributes{};
    // The low byte of the mode word in residentSetUp; resolutionMode is the high byte.
    uint8_t colourMode = 2;
    uint8_t resolutionMode = 1;
    // Pixel advances of two-byte and one-byte characters, enlarged together with
    // driverState.fontHeight for the high-resolution screen.
    int16_t fullWidth = 16;
    int16_t halfWidth = 8;
    int16_t spacing = 0;
    // A width word, a height word, then the pattern: at most 24 rows of 3 bytes.
    std::array<uint8_t, 4 + 72> pattern{};
    std::array<uint8_t, 64> cursorShape{};
};

ResidentBackEnd state;

// The arrow, each row's left eight pixels in its first byte, then 16 words of 0.
constexpr std::array<uint8_t, 32> arrowRows{
    0xFF, 0x80, 0xFF, 0x00, 0xFE, 0x00, 0xFC, 0x00, 0xFE, 0x00, 0xFF, 0x00, 0xEF, 0x80, 0xC7, 0xC0,
    0x83, 0xE0, 0x01, 0xF0, 0x00, 0xF8, 0x00, 0x7C, 0x00, 0x38, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};

// Attribute block words.
constexpr std::size_t lineKindWord = 0, frameColourWord = 1, patternWord = 5, fillFlagWord = 7,
                      fillColourWord = 8;

// The index counts words, so fillColourWord (8) lands on bytes 16 and 17. The 22 bytes allow
// indices up to 10.
void setAttribute(std::size_t word, uint16_t value) {
    writeWord(state.attributes.data() + 2 * word, value);
}

Regs mouseRequest(uint16_t ax) {
    Regs r;
    r.ax = ax;
    interrupt(0x33, r);
    return r;
}

// Copies fields into the front of the shared block; the rest keeps what was there.
void fill(std::initializer_list<int> words) {
    // There is no check against the block's end: 18 words fit, and the longest list here, in
    // putPattern, has 13. Negative values keep their 16-bit two's complement form.
    std::size_t at = 0;
    for (int w : words) {
        writeWord(state.block.data() + at, static_cast<uint16_t>(w));
        at += 2;
    }
}

// The function number is a byte offset into a table of four-byte pointers, so 0x48 is entry 18.
// The mouse cursor is hidden during the call, so that drawing does not run under it. The result is
// -1 when the table gives no whole entry.
int16_t call(uint8_t function) {
    mouseRequest(2);
    uint16_t ax = 0xFFFF;
    const std::span<uint8_t> slot = resolveFarPointer(state.driverTable + function);
    if (slot.size() >= 4)
        ax = farCall(readFarPointer(slot.data()), farPointerTo(state.block));
    if (state.cursorFlag == 1)
        mouseRequest(1);
    return static_cast<int16_t>(ax);
}

// Turns an upward y into a row counted from the top: with devYmax 399, y 0 is row 399 and y 399 is
// row 0.
int16_t rowOf(int16_t y) {
    return static_cast<int16_t>(driverState.devYmax - y);
}

bool hires() {
    return driverState.displayType >= 2;
}

// The BIOS pattern code of the character at bytes[i]; width and byte count come back too.
uint16_t patternCode(std::string_view bytes, std::size_t i, bool& fullWidth, std::size_t& used) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    fullWidth = false;
    used = 1;
    // Single bytes map straight across: 0x41 gives 0x2941.
    if (b < 0x81)
        return static_cast<uint16_t>(0x2900 + b);
    // Half-width katakana: 0xB1 gives 0x2A31.
    if (b >= 0xA0 && b <= 0xDF)
        return static_cast<uint16_t>(0x2A00 + (b - 0x80));
    fullWidth = true;
    used = 2;
    // A lead byte at the end of the text gets 0 as its trail, so nothing is read beyond the view.
    // The count stays 2, which still ends the caller's loop.
    const unsigned trail = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    // Shift JIS to JIS: one lead byte covers two rows, and this is the first of them. For 0x82
    // 0xA0, j1 starts as 0x23, the trail becomes 0x9F and then 0x22, and j1 moves on to 0x24,
    // giving 0x2422.
    unsigned j1 = (b <= 0x9F ? b - 0x71u : b - 0xB1u) * 2 + 1;
    // Shift JIS leaves out 0x7F as a trail byte, so the values above it close the gap.
    unsigned j2 = trail > 0x7F ? trail - 1 : trail;
    if (j2 >= 0x9E) {
        j2 -= 0x7D;
        ++j1;
    } else {
        j2 -= 0x1F;
    }
    return static_cast<uint16_t>(((j1 & 0xFF) << 8) | (j2 & 0xFF));
}

// Each reading overwrites the one shared pattern buffer, so a character must be put on the screen
// before the next is read.
void readPattern(uint16_t code) {
    Regs r;
    r.dx = code;
    if (hires()) {
        setHighByte(r.ax, 0x1F);
        r.dsbx = state.pattern.data() + 2;
    } else {
        setHighByte(r.ax, 0x14);
        r.bxcx = state.pattern.data();
    }
    interrupt(0x18, r);
}

int16_t putPattern(int16_t x, int16_t top, int16_t colour, int16_t mode, int16_t mask) {
    // The block takes the pattern's address as two separate words, so the pointer is laid out as
    // bytes and read back a word at a time.
    std::array<uint8_t, 4> pointer{};
    writeFarPointer(pointer.data(), farPointerTo(state.pattern));
    fill({0, 0, mode, x, top, 0xFFFF, readWord(pointer.data()), readWord(pointer.data() + 2),
          0x0001, colour, 0, mask, 0});
    return call(0x60);
}

void residentReset() {
    // This comes first, since it wipes the attributes and the cursor shape filled in below.
    state = ResidentBackEnd{};
    setAttribute(lineKindWord, 0x0000);
    setAttribute(4, 0x0010);
    setAttribute(patternWord, 0xFFFF);
    setAttribute(fillFlagWord, 0);
    std::copy(arrowRows.begin(), arrowRows.end(), state.cursorShape.begin());
}

// Looks at the interrupt's handler before using it, because calling INT CDh without the driver
// would run whatever the vector holds. A null vector reads as 0 and is refused like any unknown
// first word.
int16_t residentOpen() {
    Regs vector;
    setHighByte(vector.ax, 0x35);
    setLowByte(vector.ax, 0xCD);
    interrupt(0x21, vector);
    const uint16_t first = vector.esbx ? readWord(vector.esbx) : 0;
    if (first != 0x3DFB && first != 0xC00B)
        return -1;
    Regs r;
    r.ax = 0;
    r.dsbx = state.driverTableVariable.data();
    interrupt(0xCD, r);
    state.driverTable = readFarPointer(state.driverTableVariable.data());
    return call(0x00);
}

int16_t residentPalette(int16_t index, uint8_t c1, uint8_t c2, uint8_t c3) {
    // An index outside 0 to 15 is not recorded, but it is still passed to the driver.
    if (index >= 0 && index < 16)
        driverState.paletteCopy[static_cast<std::size_t>(index)] = {c1, c2, c3};
    // The four words take bytes 0 to 7; the colour bytes follow in the order c3, c1, c2, so 170,
    // 0, 0 is stored as 0, 170, 0.
    fill({0, 0, index, 0});
    state.block[8] = c3;
    state.block[9] = c1;
    state.block[10] = c2;
    state.block[11] = 0;
    return call(0x18);
}

int16_t residentSetUp() {
    const auto answer = static_cast<uint16_t>(call(0x70));
    const uint8_t al = lowByte(answer);
    const uint8_t ah = highByte(answer);
    if (al == 4) {
        driverState.colourCode = 0x0C;
        driverState.planeCount = 4;
        state.colourMode = 3;
        // Only four planes together with a high byte other than 2 select the large screen;
        // otherwise the default sizes stay.
        if (ah != 2) {
            driverState.devXmax = 1119;
            driverState.devYmax = 749;
            driverState.displayType = 2;
            driverState.fontHeight = 24;
            state.fullWidth = 24;
            state.halfWidth = 16;
            state.resolutionMode = 3;
        }
    } else if (ah != 2) {
        driverState.colourCode = 3;
        driverState.planeCount = 3;
        state.colourMode = 1;
    }
    // The untouched defaults 2 and 1 give 0x0102; the high-resolution screen gives 0x0303.
    fill({0, 0, state.colourMode | state.resolutionMode << 8});
    call(0x0C);
    // Starts at 1, so entry 0 is neither set nor recorded here.
    for (int16_t i = 1; i < 16; ++i) {
        const auto& c = defaultPalette[static_cast<std::size_t>(i)];
        residentPalette(i, c[0], c[1], c[2]);
    }
    fill({0, 0, 1});
    call(0x38);
    return call(0x2C);
}

int16_t residentClear() {
    fill({0, 0});
    return call(0x38);
}

int16_t residentTerminate() {
    fill({0, 0});
    call(0x38);
    return call(0x04);
}

// Accepts the corners in any order. The larger y goes first because it is the upper row: 0 and 399
// with devYmax 399 become rows 0 and 399.
int16_t residentViewport(int16_t left, int16_t bottom, int16_t right, int16_t top) {
    const int16_t x1 = std::min(left, right);
    const int16_t x2 = std::max(left, right);
    const int16_t y1 = std::max(bottom, top);
    const int16_t y2 = std::min(bottom, top);
    fill({0, 0, x1, rowOf(y1), x2, rowOf(y2)});
    return call(0x1C);
}

// Only stores the flag; the driver receives it with the next box.
int16_t residentFillFlag(int16_t flag) {
    setAttribute(fillFlagWord, static_cast<uint16_t>(flag));
    return 0;
}

int16_t residentBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
                    int16_t fillColour) {
    setAttribute(frameColourWord, static_cast<uint16_t>(frameColour));
    setAttribute(fillColourWord, static_cast<uint16_t>(fillColour));
    fill({0, 0, driverState.drawingMode, x1, rowOf(y1), x2, rowOf(y2)});
    // The seven words above take 14 bytes and the attributes 22, which fills the 36-byte block
    // exactly.
    std::copy(state.attributes.begin(), state.attributes.end(), state.block.begin() + 14);
    return call(0x48);
}

int16_t residentText(int16_t x, int16_t y, int16_t colour, std::string_view bytes) {
    int16_t left = x;
    // y is the bottom row of the characters: with devYmax 399, height 16 and y 0, the top is 384
    // and the pattern covers rows 384 to 399.
    const auto top = static_cast<int16_t>(driverState.devYmax - y - driverState.fontHeight + 1);
    for (std::size_t i = 0; i < bytes.size();) {
        bool full = false;
        std::size_t used = 1;
        readPattern(patternCode(bytes, i, full, used));
        const int16_t width = full ? state.fullWidth : state.halfWidth;
        // The size words are written after the reading, which uses the same buffer.
        writeWord(state.pattern.data(), static_cast<uint16_t>(width));
        writeWord(state.pattern.data() + 2, driverState.fontHeight);
        // Drawing mode 0 puts the pattern twice: the pixels under it cleared, then coloured.
        if (const int16_t s = putPattern(left, top, colour, 4, 0x0000))
            return s;
        if (const int16_t s = putPattern(left, top, colour, 8, 0x000F))
            return s;
        left = static_cast<int16_t>(left + width + state.spacing);
        i += used;
    }
    return 0;
}

int16_t residentMouseInit() {
    const Regs reset = mouseRequest(0);
    // The mouse driver answers 0xFFFF when it is present. Adding 1 to any other answer keeps the
    // failure status non-zero: 0 becomes 1.
    if (reset.ax != 0xFFFF)
        return static_cast<int16_t>(reset.ax + 1);
    Regs r;
    r.ax = 9;
    r.bx = 0;
    r.cx = 0;
    r.esdx = state.cursorShape.data();
    interrupt(0x33, r);
    return 0;
}

int16_t residentMouseEnd() {
    mouseRequest(2);
    // Without this, the next driver call would bring the cursor back.
    state.cursorFlag = 0;
    return 0;
}

int16_t residentMouseCursor(int16_t show) {
    mouseRequest(show != 0 ? 1 : 2);
    state.cursorFlag = show;
    return 0;
}

int16_t residentMouseButtons() {
    const Regs r = mouseRequest(3);
    // Left counts 1 and right 2, so both together give 3.
    const auto code = static_cast<int16_t>((r.ax & 1) + 2 * (r.bx & 1));
    // With no button down the old position stays, so a press can still be located after its
    // release.
    if (code != 0) {
        driverState.lastPressX = static_cast<int16_t>(r.cx);
        driverState.lastPressY = static_cast<int16_t>(driverState.devYmax - r.dx);
    }
    return code;
}

// Both flags are inverted into the BIOS numbers: attributeFlag 1 gives AL 0, and visible 1 gives
// function 0x11 (show), 0 gives 0x12 (hide).
int16_t residentTextCursor(int16_t attributeFlag, int16_t visible) {
    Regs blink;
    setHighByte(blink.ax, 0x10);
    setLowByte(blink.ax, static_cast<uint8_t>(1 - attributeFlag));
    interrupt(0x18, blink);
    Regs display;
    setHighByte(display.ax, static_cast<uint8_t>(0x12 - visible));
    interrupt(0x18, display);
    return 0;
}

}  // namespace

const GraphicsBackEnd residentBackEnd{
    .machineType = machineTypeResident,
    .reset = residentReset,
    .open = residentOpen,
    .setUp = residentSetUp,
    .clear = residentClear,
    .terminate = residentTerminate,
    .viewport = residentViewport,
    .fillFlag = residentFillFlag,
    .box = residentBox,
    .text = residentText,
    .palette = residentPalette,
    .mouseInit = residentMouseInit,
    .mouseEnd = residentMouseEnd,
    .mouseCursor = residentMouseCursor,
    .mouseButtons = residentMouseButtons,
    .textCursor = residentTextCursor,
};
