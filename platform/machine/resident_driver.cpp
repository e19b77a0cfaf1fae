// SPDX-License-Identifier: GPL-2.0-or-later
// The resident graphics driver of machine type 16: INT CDh hands out its table of far entry
// points, and each routine takes a far pointer to its parameter block and answers in AX.
#include <span>

#include "platform/machine/devices.h"
#include "platform/machine/far_memory.h"
#include "platform/machine/graphics_device.h"
#include "platform/machine/machine.h"
#include "platform/machine/services.h"

namespace {

// Answers calls to a resident graphics driver through a table of far pointers.
// residentDriverService hands out the table, whose entries point into a block of placeholder
// bytes. farCall turns such a pointer back into a function number by its offset and passes it to
// runFunction with the caller's parameter block. Function 00h must come first: until it has opened
// the driver, the others answer FFFFh. The open flag and the viewport that clips drawing live in
// one shared state, which resetResidentDriver and function 00h start afresh.
constexpr std::size_t lastFunction = 0x70;

struct ResidentDriver {
    bool open = false;
    PixelRect viewport;
};

ResidentDriver state;
// The routines' code: an entry's offset in it is the function number it runs.
std::array<uint8_t, lastFunction + 4> routines{};
// One four-byte far pointer per function, 29 in all; that of function 70h fills bytes 112 to 115.
std::array<uint8_t, lastFunction + 4> entryTable{};

FarPointer routinesAddress() {
    return farPointerTo(routines);
}

// The function number is added to the offset half of the address. farCall reads it back from the
// low 16 bits alone, which works only while routines itself lies at offset 0 of its segment.
void fillEntryTable() {
    const FarPointer code = routinesAddress();
    for (std::size_t f = 0; f <= lastFunction; f += 4)
        writeFarPointer(entryTable.data() + f, code + static_cast<FarPointer>(f));
}

// Words of the block; missing bytes read as 0.
struct Block {
    std::span<uint8_t> bytes;
    uint8_t byte(std::size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
    // Low byte first: 34h 12h reads as 1234h. A word cut off after its first byte keeps that byte
    // as its low half.
    uint16_t word(std::size_t at) const {
        return static_cast<uint16_t>(byte(at) | byte(at + 1) << 8);
    }
    // Signed, so that a position left of or above the origin survives: FFFFh is -1, not 65535.
    int coordinate(std::size_t at) const { return static_cast<int16_t>(word(at)); }
};

uint16_t setScreenMode(const Block& b) {
    if (b.byte(5) == 3) {
        setUpFrame(1120, 750);
    } else {
        setUpFrame(640, 400);
    }
    // Taken after setUpFrame, so that the viewport covers the new frame and not the one it
    // replaces.
    state.viewport = wholeFrame();
    return 0;
}

uint16_t setPalette(const Block& b) {
    const uint16_t index = b.word(4);
    // The whole word is tested, so 0100h is refused and does not wrap to entry 0.
    if (index > 15)
        return 1;
    devices.frame.palette[index] = {b.byte(9), b.byte(10), b.byte(8)};
    ++devices.frame.version;
    return 0;
}

uint16_t drawBox(const Block& b) {
    const PixelRect box =
        orderedRect(b.coordinate(6), b.coordinate(8), b.coordinate(10), b.coordinate(12));
    const uint8_t frameColour = static_cast<uint8_t>(b.word(16) & 0x0F);
    const uint8_t fillColour = static_cast<uint8_t>(b.word(30) & 0x0F);
    // Filled before the outline, which would otherwise be painted over where the two share pixels.
    // Any value but 1 leaves the inside as it was.
    if (b.word(28) == 1)
        fillPixels(box, fillColour, state.viewport);
    outlinePixels(box, frameColour, state.viewport);
    return 0;
}

// Puts a character pattern; modes 4 and 8 mask the pixels under it and then set its colour.
uint16_t putCharacter(const Block& b) {
    // The far pointer fills bytes 12 to 15 and is read straight from memory, without the bounds
    // test of Block. The colour and mask words further on go through word(), so a block of 16
    // bytes gives 0 for both.
    if (b.bytes.size() < 16)
        return 1;
    const std::span<uint8_t> buffer = resolveFarPointer(readFarPointer(b.bytes.data() + 12));
    if (buffer.size() < 4)
        return 1;
    // The buffer opens with two words, width and height, and the pattern follows: of 36 bytes, 32
    // are left for it.
    const int width = readWord(buffer.data());
    const int height = readWord(buffer.data() + 2);
    const CharacterPattern p = unpackPattern(width, height, buffer.data() + 4, buffer.size() - 4);
    const uint16_t mode = b.word(4);
    const uint8_t colour = static_cast<uint8_t>(b.word(18) & 0x0F);
    const uint8_t mask = static_cast<uint8_t>(b.word(22) & 0x0F);
    const PatternMode how = mode == 4   ? PatternMode::andMask
                            : mode == 8 ? PatternMode::orColour
                                        : PatternMode::set;
    putPattern(p, b.coordinate(6), b.coordinate(8), colour, mask, how, state.viewport);
    return 0;
}

uint16_t runFunction(uint8_t function, const Block& b) {
    if (function == 0x00) {
        state = ResidentDriver{};
        state.open = true;
        state.viewport = wholeFrame();
        return 0;
    }
    if (!state.open)
        return 0xFFFF;
    switch (function) {
        case 0x04:
            // Only the flag changes; the picture and palette stay as they are until a later call
            // alters them.
            state.open = false;
            return 0;
        case 0x0C:
            return setScreenMode(b);
        case 0x18:
            return setPalette(b);
        case 0x1C:
            state.viewport =
                orderedRect(b.coordinate(4), b.coordinate(6), b.coordinate(8), b.coordinate(10));
            return 0;
        case 0x2C:
            return 0;  // display on
        case 0x38:
            clearFrame();
            return 0;
        case 0x48:
            return drawBox(b);
        case 0x60:
            return putCharacter(b);
        case 0x70:  // the screen: AL 4 sixteen colours, AH 2 the standard resolution
            return machineFacts().highResolution() ? 0x0004 : 0x0204;
        default:
            return 0xFFFF;
    }
}

}  // namespace

void resetResidentDriver() {
    state = ResidentDriver{};
    fillEntryTable();
}

void residentDriverService(Regs& r) {
    if (!machineFacts().type16Bios)
        return;
    // Recorded ahead of the tests below, so a request that is turned down shows in the log too.
    if (graphicsRequestsRecorded())
        logGraphicsRequest({0xCD, false, highByte(r.ax), r.ax, r.bx, r.cx, r.dx, {}});
    if (r.ax != 0 || !r.dsbx) {
        r.ax = 0xFFFF;
        return;
    }
    // Written again at each request, so the caller gets correct entries even if the table's bytes
    // were changed since the last one.
    fillEntryTable();
    writeFarPointer(r.dsbx, farPointerTo(entryTable));
    r.ax = 0;
}

uint16_t farCall(FarPointer entry, FarPointer block) {
    if (!machineFacts().type16Bios || (entry >> 16) != (routinesAddress() >> 16))
        return 0xFFFF;
    const std::size_t offset = entry & 0xFFFF;
    // With offsets held to 70h, the cast to a byte loses nothing. An offset between two entries,
    // such as 05h, passes here and gets FFFFh from runFunction.
    if (offset > lastFunction)
        return 0xFFFF;
    const uint8_t function = static_cast<uint8_t>(offset);
    const Block b{resolveFarPointer(block)};
    if (graphicsRequestsRecorded())
        logGraphicsRequest({0xCD, true, function, 0, 0, 0, 0,
                            std::vector<uint8_t>(b.bytes.begin(), b.bytes.end())});
    // A nonzero refusal is the answer in AX, and the driver's state stays untouched.
    if (const uint16_t refused = refusalFor(0xCD, function))
        return refused;
    return runFunction(function, b);
}
