// SPDX-License-Identifier: GPL-2.0-or-later
// INT 92h, the FMR graphics service, and INT AFh, the system information service. Command lists
// are walked by the byte count in each command word, so a command this service does not know is
// passed over and the rest of the list still runs.
#include <span>

#include "platform/machine/devices.h"
#include "platform/machine/font.h"
#include "platform/machine/graphics_device.h"
#include "platform/machine/machine.h"
#include "platform/machine/services.h"
#include "platform/machine/sjis.h"

namespace {

// Settings that outlast a command list: one list can set a colour or clip that a later list draws
// with. The default rectangles are empty, since right -1 lies left of column 0, so functions 00h
// and 79h set both to the whole frame.
struct FmrGraphics {
    bool open = false;
    PixelRect clip;
    PixelRect viewport;
    uint16_t fillFlag = 0;
    uint8_t frameColour = 7;
    uint8_t fillColour = 0;
    uint8_t textColour = 7;
    uint16_t viewportMode = 0;  // the word of command 30A2h, kept as sent
};

FmrGraphics state;

bool isHires() {
    return machineFacts().highResolution();
}

// Commands that count y upwards subtract it from this row: on a 400-row frame y 0 is row 399 and y
// 399 is row 0.
int lastRow() {
    return devices.frame.height - 1;
}

// The parameters of one command, read as words or bytes; missing bytes read as 0.
struct Parameters {
    std::span<const uint8_t> bytes;
    uint8_t byte(std::size_t i) const { return i < bytes.size() ? bytes[i] : 0; }
    // Words are little-endian and signed: the bytes FFh FFh give -1, so coordinates may lie
    // outside the frame and are left to the clipping.
    int word(std::size_t i) const {
        return static_cast<int16_t>(static_cast<uint16_t>(byte(2 * i) | byte(2 * i + 1) << 8));
    }
};

// Worked out anew for each drawing step, so a clip or viewport command affects what follows it in
// the same list.
PixelRect drawingClip() {
    return intersect(state.clip, state.viewport);
}

// Words 0 and 1 hold the position, byte 5 the text length in bytes, and the text starts at byte 6.
// Command 409Eh carries 30 parameter bytes, which leaves room for the 24 that the length is capped
// at.
void drawText(const Parameters& p) {
    const int x = p.word(0);
    const int y = p.word(1);
    const std::size_t n = std::min<std::size_t>(p.byte(5), 24);
    const int height = isHires() ? 24 : 16;
    // y names the lowest row of the text: on 400 rows, y 0 with height 16 gives top 399 - 0 - 16 +
    // 1 = 384, so the characters fill rows 384 to 399.
    const int top = lastRow() - y - height + 1;
    int left = x;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t b = p.byte(6 + i);
        // A lead byte in the last place has no partner, so it is drawn at single width with trail
        // byte 0 instead of reading past the text.
        const bool pair = isSjisLeadByte(b) && i + 1 < n;
        const uint8_t trail = pair ? p.byte(6 + i + 1) : 0;
        const int width = pair ? (isHires() ? 24 : 16) : (isHires() ? 16 : 8);
        const CharacterPattern pattern = patternOfGlyph(glyphForSjis(b, trail), width, height);
        putPattern(pattern, left, top, state.textColour, 0x0F, PatternMode::set, drawingClip());
        left += width;
        // A pair used two bytes; without this step its trail byte would be drawn again as a
        // character of its own.
        if (pair)
            ++i;
    }
}

// The low five bits of each code are its parameter byte count, which fixes how many words a case
// can read: 20C8h has 8 bytes, or four words, and 602Ch has 12, or six. A new case must fit the
// count in its own code.
void runCommand(uint16_t command, const Parameters& p) {
    switch (command) {
        case 0x20C8:  // clip rectangle, y upwards
            state.clip =
                orderedRect(p.word(0), lastRow() - p.word(1), p.word(2), lastRow() - p.word(3));
            break;
        case 0x602C:  // viewport, rows from the top
            state.viewport = orderedRect(p.word(2), p.word(3), p.word(4), p.word(5));
            break;
        case 0x30A2:
            state.viewportMode = static_cast<uint16_t>(p.word(0));
            break;
        case 0x52C2:
            state.fillFlag = static_cast<uint16_t>(p.word(0));
            break;
        case 0x5382:
            // The mask keeps a colour within the 16 palette entries; the fill and text colours are
            // cut the same way.
            state.frameColour = static_cast<uint8_t>(p.word(0) & 0x0F);
            break;
        case 0x52E2:
            state.fillColour = static_cast<uint8_t>(p.word(0) & 0x0F);
            break;
        case 0x51C2:
            state.textColour = static_cast<uint8_t>(p.word(0) & 0x0F);
            break;
        case 0x4168: {  // box, y upwards
            const PixelRect box =
                orderedRect(p.word(0), lastRow() - p.word(1), p.word(2), lastRow() - p.word(3));
            // Only the flag value 1 fills. The outline comes after the fill because both cover the
            // box's edge pixels, and the frame colour has to win there.
            if (state.fillFlag == 1)
                fillPixels(box, state.fillColour, drawingClip());
            outlinePixels(box, state.frameColour, drawingClip());
            break;
        }
        case 0x409E:
            drawText(p);
            break;
        default:
            break;
    }
}

// The first word gives the bytes that follow it, not counting itself, so the list ends at offset
// length + 2. A list with length 10 can hold 20C8h and its 8 parameter bytes: at goes from 2 to 12
// and the loop ends.
void runCommandList(const uint8_t* list) {
    const std::size_t length = readWord(list);
    std::size_t at = 2;
    // A whole command word must remain, so a single byte left at the end is ignored.
    while (at + 2 <= length + 2) {
        const uint16_t command = readWord(list + at);
        const std::size_t count = command & 0x1F;
        // A command that claims more bytes than the list has left gets only those present, and
        // Parameters supplies 0 for the others. The step below still uses the full count, which
        // then ends the loop.
        const std::size_t available = std::min(count, length + 2 - (at + 2));
        runCommand(command, Parameters{std::span<const uint8_t>(list + at + 2, available)});
        at += 2 + count;
    }
}

// The colour code of the standard display sends the upper components with bit 6 inverted;
// the palette shows what the program meant.
uint8_t shownComponent(uint8_t sent) {
    // Flipping bit 6 turns C0h into 80h and 80h into C0h; values below 80h, and everything on a
    // high-resolution model, pass unchanged.
    if (!isHires() && sent >= 0x80)
        return static_cast<uint8_t>(sent ^ 0x40);
    return sent;
}

// The index is the word at offset 2 and the components are bytes 5 to 7, so the caller must hand
// over at least 8 bytes. An index above 15 changes nothing, yet the service still reports success.
void setPalette(const uint8_t* block) {
    const uint16_t index = readWord(block + 2);
    if (index > 15)
        return;
    devices.frame.palette[index] = {shownComponent(block[5]), shownComponent(block[6]),
                                    shownComponent(block[7])};
    ++devices.frame.version;
}

// The block is copied, so the log keeps the request as it was sent even if the program reuses its
// buffer.
void record(uint8_t vector, const Regs& r, const uint8_t* block, std::size_t size) {
    if (!graphicsRequestsRecorded())
        return;
    GraphicsRequest q{vector, false, highByte(r.ax), r.ax, r.bx, r.cx, r.dx, {}};
    if (block)
        q.block.assign(block, block + size);
    logGraphicsRequest(std::move(q));
}

void recordGraphicsRequest(const Regs& r) {
    const uint8_t function = highByte(r.ax);
    if (function == 0x0F && r.dsdi) {
        // The length word does not count its own two bytes, hence the added 2.
        record(0x92, r, r.dsdi, readWord(r.dsdi) + 2u);
    } else if (function == 0x03 && r.dsdi) {
        record(0x92, r, r.dsdi, 8);
    } else {
        record(0x92, r, nullptr, 0);
    }
}

}  // namespace

// This also closes the service, so a program must call function 00h again before any other
// function works.
void resetFmrGraphics() {
    state = FmrGraphics{};
}

void graphicsService(Regs& r) {
    if (!machineFacts().fmrGraphics)
        return;  // no graphics service: the vector holds a bare return
    // Recording comes before the refusal and open checks, so requests that fail either one are
    // logged too.
    recordGraphicsRequest(r);
    const uint8_t function = highByte(r.ax);
    if (const uint16_t refused = refusalFor(0x92, function)) {
        // Function 00h reports its status in the whole of AX; the others use AH alone, which takes
        // the low byte of the status and leaves AL as it was.
        if (function == 0x00) {
            r.ax = refused;
        } else {
            setHighByte(r.ax, static_cast<uint8_t>(refused));
        }
        return;
    }
    if (function != 0x00 && !state.open) {
        setHighByte(r.ax, 0x01);  // not opened
        return;
    }
    switch (function) {
        case 0x00:
            state = FmrGraphics{};
            state.open = true;
            state.clip = state.viewport = wholeFrame();
            r.ax = 0;
            return;
        case 0x03:
            if (r.dsdi)
                setPalette(r.dsdi);
            break;
        case 0x04:
            clearFrame();
            break;
        case 0x0F:
            if (r.dsdi)
                runCommandList(r.dsdi);
            break;
        case 0x79:  // screen mode: the display this model has
            setUpFrame(machineFacts().frameWidth, machineFacts().frameHeight);
            // Clip and viewport start over with the mode, so rectangles set by earlier lists no
            // longer limit drawing; colours and the fill flag stay.
            state.clip = state.viewport = wholeFrame();
            break;
        case 0x80:
            // Only the flag changes here; the other settings are reset when function 00h opens the
            // service again.
            state.open = false;
            break;
        default:
            setHighByte(r.ax, 0x02);
            return;  // no such function
    }
    setHighByte(r.ax, 0);
}

void systemInfoService(Regs& r) {
    if (!machineFacts().fmrBios)
        return;
    record(0xAF, r, nullptr, 0);
    const uint8_t function = highByte(r.ax);
    if (const uint16_t refused = refusalFor(0xAF, function)) {
        setHighByte(r.ax, static_cast<uint8_t>(refused));
        return;
    }
    if (function != 0x05 || !r.dsdi) {
        setHighByte(r.ax, 0x02);
        return;
    }
    // The caller's block must hold 16 bytes. All are cleared first, so every byte except number 3
    // answers 0.
    for (int i = 0; i < 16; ++i) r.dsdi[i] = 0;
    r.dsdi[3] = isHires() ? 2 : 1;  // display type in the low four bits
    setHighByte(r.ax, 0);
}
