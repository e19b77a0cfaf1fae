// SPDX-License-Identifier: GPL-2.0-or-later
// The back-end of machine type 32: the FMR BIOS graphics service (INT 92h) with its command
// lists, the mouse service (INT 99h), the console's text cursor (INT 91h) and the system
// information service (INT AFh).
#include <array>
#include <initializer_list>
#include <vector>

#include "platform/graphics/graphics_backends.h"
#include "platform/graphics/graphics_driver.h"
#include "platform/machine/machine.h"

namespace {

// The function number goes into AH; the other registers keep the defaults of Regs, and callers
// fill in what the service needs.
Regs request(uint8_t function) {
    Regs r;
    setHighByte(r.ax, function);
    return r;
}

// A graphics call that hands over the work area; its status comes back in AH.
int16_t graphics(uint8_t function, uint8_t al = 0, uint8_t* block = nullptr) {
    Regs r = request(function);
    setLowByte(r.ax, al);
    r.dsdi = block;
    // The work area goes along with each call, so openDriver must have allocated it before any
    // operation here is used.
    r.esbx = driverState.workArea.data();
    interrupt(0x92, r);
    // AH is widened without a sign, so a status lies between 0 and 255 and cannot be mistaken for
    // the -1 of fmrOpen.
    return highByte(r.ax);
}

// A command list: its byte count, then the words and bytes as given.
struct CommandList {
    // The two leading bytes keep the place of the count, which runCommands fills in once the
    // length is known.
    std::vector<uint8_t> bytes{0, 0};
    // Each value is stored low byte first: 0x20C8 becomes C8 20. A negative coordinate keeps its
    // 16-bit form, so -1 becomes FF FF.
    CommandList& words(std::initializer_list<int> ws) {
        for (int w : ws) {
            bytes.push_back(static_cast<uint8_t>(w & 0xFF));
            bytes.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
        }
        return *this;
    }
    CommandList& byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
};

// The count leaves out its own two bytes: a list of five words occupies 12 bytes and carries the
// count 10. The list is taken by value, so the count is written into a copy.
int16_t runCommands(CommandList list) {
    writeWord(list.bytes.data(), static_cast<uint16_t>(list.bytes.size() - 2));
    return graphics(0x0F, 0, list.bytes.data());
}

// The registers are handed back whatever the status is, so the caller must test the status before
// using them.
int16_t mouse(uint8_t function, uint8_t al, Regs* answer = nullptr) {
    Regs r = request(function);
    setLowByte(r.ax, al);
    interrupt(0x99, r);
    if (answer)
        *answer = r;
    return highByte(r.ax);
}

// Turns a y counted upwards into a row counted from the top: with devYmax 399, y 0 is row 399 and
// y 399 is row 0.
int16_t lastRow(int16_t y) {
    return static_cast<int16_t>(driverState.devYmax - y);
}

// DOS function 35h fetches the handler address of interrupt 92h, and the first word of its code
// must be one of three known values. Only then is the service called, since the vector could
// otherwise lead anywhere. The -1 is what driverStart reports as a driver that is not installed.
int16_t fmrOpen() {
    Regs vector = request(0x35);
    setLowByte(vector.ax, 0x92);
    interrupt(0x21, vector);
    const uint16_t first = vector.esbx ? readWord(vector.esbx) : 0;
    if (first != 0x55FA && first != 0x8B55 && first != 0x802E)
        return -1;
    Regs r = request(0x00);
    r.esbx = driverState.workArea.data();
    interrupt(0x92, r);
    // The open call answers in the whole of AX, unlike the calls that go through graphics.
    return static_cast<int16_t>(r.ax);
}

// The copy keeps the components as given, not as sent. An index outside 0 to 15 is not copied but
// still goes to the service.
int16_t fmrPalette(int16_t index, uint8_t c1, uint8_t c2, uint8_t c3) {
    if (index >= 0 && index < 16)
        driverState.paletteCopy[static_cast<std::size_t>(index)] = {c1, c2, c3};
    // The colour code of the standard screen takes the upper components with bit 6 inverted.
    const auto sent = [](uint8_t c) {
        // With colour code 4, 0xFF is sent as 0xBF and 0x80 as 0xC0, while 0x55 goes unchanged.
        return driverState.colourCode == 4 && c >= 0x80 ? static_cast<uint8_t>(c ^ 0x40) : c;
    };
    std::array<uint8_t, 8> block{};
    writeWord(block.data(), 0x0006);
    writeWord(block.data() + 2, static_cast<uint16_t>(index));
    block[4] = 0;
    block[5] = sent(c1);
    block[6] = sent(c2);
    block[7] = sent(c3);
    return graphics(0x03, 0, block.data());
}

int16_t fmrSetUp() {
    if (const int16_t s = graphics(0x79, 0x01))
        return s;
    std::array<uint8_t, 16> info{};
    Regs r = request(0x05);
    r.dsdi = info.data();
    interrupt(0xAF, r);
    if (highByte(r.ax) != 0)
        return highByte(r.ax);
    // Types 0 and 1 keep the 639 by 399 limits that detectMachine set; from 2 on, the larger
    // screen replaces them. This must come before the command list below, which sends the limits.
    driverState.displayType = info[3] & 0x0F;
    if (driverState.displayType >= 2) {
        driverState.devXmax = 1119;
        driverState.devYmax = 749;
        driverState.colourCode = 0x0C;
        driverState.planeCount = 4;
        driverState.fontHeight = 24;
    } else {
        driverState.colourCode = 4;
        driverState.planeCount = 4;
        driverState.fontHeight = 16;
    }
    graphics(0x04);
    if (const int16_t s = runCommands(
            CommandList{}.words({0x20C8, 0, 0, driverState.devXmax, driverState.devYmax})))
        return s;
    // Runs after the colour code is settled, because fmrPalette changes the components according
    // to it. A palette entry that fails does not stop the set-up.
    for (int16_t i = 0; i < 16; ++i) {
        const auto& c = defaultPalette[static_cast<std::size_t>(i)];
        fmrPalette(i, c[0], c[1], c[2]);
    }
    return 0;
}

int16_t fmrClear() {
    return graphics(0x04);
}

int16_t fmrTerminate() {
    Regs r = request(0x80);
    interrupt(0x92, r);
    return highByte(r.ax);
}

// The first list takes y upwards, the second takes rows from the top, hence lastRow. Only the
// status of the second list is returned.
int16_t fmrViewport(int16_t left, int16_t bottom, int16_t right, int16_t top) {
    runCommands(CommandList{}.words({0x20C8, left, bottom, right, top}));
    return runCommands(CommandList{}.words(
        {0x602C, 0x0001, 0x0008, left, lastRow(bottom), right, lastRow(top), 0x30A2, 0x0002}));
}

int16_t fmrFillFlag(int16_t flag) {
    return runCommands(CommandList{}.words({0x52C2, flag}));
}

int16_t fmrBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
               int16_t fillColour) {
    return runCommands(
        CommandList{}.words({0x5382, frameColour, 0x52E2, fillColour, 0x4168, x1, y1, x2, y2}));
}

// The count is a single byte and only 24 bytes are copied, so the text must not be longer than 24;
// driverText cuts it. The list is always 36 bytes after its count: five words, two single bytes
// and the 24 text bytes.
int16_t fmrText(int16_t x, int16_t y, int16_t colour, std::string_view bytes) {
    CommandList list;
    list.words({0x51C2, colour, 0x409E, x, y}).byte(0).byte(static_cast<uint8_t>(bytes.size()));
    // Always 24 text bytes; those behind the count are zero.
    for (std::size_t i = 0; i < 24; ++i)
        list.byte(i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0);
    return runCommands(list);
}

// Leaves the cursor hidden, with the same request fmrMouseCursor(0) makes; the status returned is
// that of the hiding.
int16_t fmrMouseInit() {
    mouse(0x00, 0);
    return mouse(0x02, 0x01);
}

int16_t fmrMouseEnd() {
    return mouse(0x01, 0);
}

int16_t fmrMouseCursor(int16_t show) {
    return mouse(0x02, show != 0 ? 0x00 : 0x01);
}

int16_t fmrMouseButtons() {
    Regs r;
    if (const int16_t s = mouse(0x03, 0, &r))
        return s;
    const uint8_t buttons = highByte(r.cx);
    // With no button down, the position of the last press stays as it was, and mouseVirtualX and
    // mouseVirtualY go on answering it.
    if (buttons == 0)
        return 0;
    driverState.lastPressX = static_cast<int16_t>(r.dx);
    // The service counts rows from the top, so y is turned to point upwards like the other device
    // coordinates.
    driverState.lastPressY = static_cast<int16_t>(driverState.devYmax - r.bx);
    return buttons;
}

int16_t fmrTextCursor(int16_t attributeFlag, int16_t visible) {
    Regs form = request(0x09);
    // AL is 0x50 with the attribute flag and 0x10 without it. If this call fails, the visibility
    // below is not sent.
    setLowByte(form.ax, static_cast<uint8_t>(0x10 + (attributeFlag == 1 ? 0x40 : 0)));
    interrupt(0x91, form);
    if (highByte(form.ax) != 0)
        return highByte(form.ax);
    // Sent as the service's callers always have: AL = 1 - visible.
    Regs display = request(0x0B);
    // Visible 1 gives AL 0 and visible 0 gives AL 1; setTextCursor has already reduced the
    // argument to 0 or 1.
    setLowByte(display.ax, static_cast<uint8_t>(1 - visible));
    interrupt(0x91, display);
    return highByte(display.ax);
}

}  // namespace

const GraphicsBackEnd fmrBackEnd{
    .machineType = machineTypeFmr,
    .reset = [] {},  // the BIOS keeps all the state there is
    .open = fmrOpen,
    .setUp = fmrSetUp,
    .clear = fmrClear,
    .terminate = fmrTerminate,
    .viewport = fmrViewport,
    .fillFlag = fmrFillFlag,
    .box = fmrBox,
    .text = fmrText,
    .palette = fmrPalette,
    .mouseInit = fmrMouseInit,
    .mouseEnd = fmrMouseEnd,
    .mouseCursor = fmrMouseCursor,
    .mouseButtons = fmrMouseButtons,
    .textCursor = fmrTextCursor,
};
