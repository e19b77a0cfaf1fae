// SPDX-License-Identifier: GPL-2.0-or-later
// The graphics driver: machine detection, the open and close of the back-end, the scalings
// between virtual and device coordinates, and the dispatch of every drawing and mouse call.
#include "platform/graphics/graphics_driver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/console/console.h"
#include "platform/graphics/graphics_backends.h"
#include "platform/machine/machine.h"

// The one record that this dispatcher and the back-ends share. detectMachine must run first to
// choose the back-end and set the device limits. openDriver then allocates the work area, lets the
// back-end adjust those limits and derives the virtual ones from them; the scalings divide by both
// sets. driverStart makes these calls in that order, and driverStop undoes them.
GraphicsDriverState driverState;

namespace {

// The back-end of a machine that has none: every operation answers -1.
const GraphicsBackEnd absentBackEnd{
    .machineType = machineUnsupported,
    .reset = [] {},
    .open = [] { return int16_t{-1}; },
    .setUp = [] { return int16_t{-1}; },
    .clear = [] { return int16_t{-1}; },
    .terminate = [] { return int16_t{-1}; },
    .viewport = [](int16_t, int16_t, int16_t, int16_t) { return int16_t{-1}; },
    .fillFlag = [](int16_t) { return int16_t{-1}; },
    .box = [](int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) { return int16_t{-1}; },
    .text = [](int16_t, int16_t, int16_t, std::string_view) { return int16_t{-1}; },
    .palette = [](int16_t, uint8_t, uint8_t, uint8_t) { return int16_t{-1}; },
    .mouseInit = [] { return int16_t{-1}; },
    .mouseEnd = [] { return int16_t{-1}; },
    .mouseCursor = [](int16_t) { return int16_t{-1}; },
    .mouseButtons = [] { return int16_t{-1}; },
    .textCursor = [](int16_t, int16_t) { return int16_t{-1}; },
};

// The machines the ROM word names, with their back-ends.
struct RomWordBackEnd {
    uint16_t romWord;
    const GraphicsBackEnd* backEnd;
};
// Two ROM words lead to the same back-end, so detectMachine takes the machine type from the
// back-end's table and not from this one.
constexpr std::array<RomWordBackEnd, 3> backEndOfRomWord{{
    {0xFC00, &fmrBackEnd},
    {0xFD80, &residentBackEnd},
    {0xF800, &residentBackEnd},
}};

// Lets the calls below dispatch without testing for null: before a machine is known, they reach
// the table that answers -1.
const GraphicsBackEnd& chosenBackEnd() {
    return driverState.backEnd != nullptr ? *driverState.backEnd : absentBackEnd;
}

// DOS function 02h writes the one character in DL, so a two-byte character takes two calls.
void dosOutput(uint8_t byte) {
    Regs r;
    setHighByte(r.ax, 0x02);
    setLowByte(r.dx, byte);
    interrupt(0x21, r);
}

// A message of its own line on the standard output.
void writeLine(std::string_view sjis) {
    for (char c : sjis) dosOutput(static_cast<uint8_t>(c));
    dosOutput('\r');
    dosOutput('\n');
}

// Gives the virtual height that keeps the device's proportions. With xmax 8191 on a 639 by 399
// device and aspect factor 1 it is 5114.57, which setVirtualLimits rounds to 5115.
double virtualYFromX() {
    return driverState.virtXmaxReal / driverState.devXmax * driverState.devYmax *
           driverState.aspectFactor;
}

void setVirtualLimits(uint16_t xmax) {
    driverState.virtXmax = xmax;
    driverState.virtXmaxReal = xmax;
    // The rounded value passes through a signed word, and the cast to unsigned restores heights
    // above 32767. The real copy is taken from the rounded limit, so that both stay equal.
    driverState.virtYmax = static_cast<uint16_t>(roundToWord(virtualYFromX()));
    driverState.virtYmaxReal = driverState.virtYmax;
}

}  // namespace

// Both back-ends are reset, whichever was in use, because a back-end may keep state outside
// driverState.
void resetGraphicsDriver() {
    driverState = GraphicsDriverState{};
    fmrBackEnd.reset();
    residentBackEnd.reset();
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. A value outside the signed 16-bit
// range keeps only its low 16 bits.
int16_t roundToWord(double value) {
    return static_cast<int16_t>(std::llround(value));
}

// With limits 8191 and 639, v 4096 gives 319.54 and so 320. The real-valued limit makes this a
// floating-point division, which leaves the rounding to roundToWord.
int16_t deviceX(int16_t v) {
    return roundToWord(v * driverState.devXmax / driverState.virtXmaxReal);
}
int16_t deviceY(int16_t v) {
    return roundToWord(v * driverState.devYmax / driverState.virtYmaxReal);
}
// Not an exact inverse of deviceX: device 320 comes back as 4102, although 4096 also maps to 320,
// because one device step spans about 12.8 virtual ones.
int16_t virtualX(int16_t d) {
    return roundToWord(d * (driverState.virtXmaxReal / driverState.devXmax));
}
int16_t virtualY(int16_t d) {
    return roundToWord(d * (driverState.virtYmaxReal / driverState.devYmax));
}

int16_t detectMachine() {
    const uint16_t rom = readMachineWord(0xFFFF, 0x0003);
    // std::find_if, not the ranges form: the web build's C++ library has no std::ranges.
    const auto known =
        std::find_if(backEndOfRomWord.begin(), backEndOfRomWord.end(),
                     [rom](const RomWordBackEnd& entry) { return entry.romWord == rom; });
    // An unknown word clears the back-end, so later calls fail through absentBackEnd rather than
    // reach the one chosen before.
    if (known == backEndOfRomWord.end()) {
        driverState.machineType = machineUnsupported;
        driverState.backEnd = nullptr;
        return machineUnsupported;
    }
    driverState.backEnd = known->backEnd;
    driverState.machineType = chosenBackEnd().machineType;
    // Starting values common to the known machines; the back-end's setUp may replace them once the
    // driver is opened.
    driverState.colourCode = 0x0C;
    driverState.planeCount = 3;
    driverState.displayType = 1;
    driverState.fontHeight = 16;
    driverState.aspect = 256;
    driverState.devXmax = 639;
    driverState.devYmax = 399;
    driverState.drawingMode = 0;
    driverState.fillFlag = 0;
    driverState.lineStyle = 0;
    // Comes last, so the back-end's own reset runs after the shared defaults are in place.
    chosenBackEnd().reset();
    return driverState.machineType;
}

int16_t openDriver(uint16_t size) {
    // Two bytes are added for the size word at the front, which holds the size without them: the
    // default block of 1026 bytes carries 1024.
    const uint16_t blockSize = size == 0 ? 1026 : static_cast<uint16_t>(size + 2);
    // A block too small for its own size word still gets that word.
    driverState.workArea.assign(std::max<std::size_t>(blockSize, 2), 0);
    writeWord(driverState.workArea.data(), static_cast<uint16_t>(blockSize - 2));
    // The work area must exist by now, because the back-end passes its address to the service. An
    // open that fails is not terminated; only the memory is given back.
    const int16_t opened = chosenBackEnd().open();
    if (opened != 0) {
        driverState.workArea = {};
        return opened;
    }
    if (chosenBackEnd().setUp() != 0) {
        // The back-end is already open here, so it has to be terminated as well. The 2 replaces
        // whatever status setUp gave.
        closeDriver(0);
        return 2;
    }
    // Must precede setVirtualLimits, which uses the factor, and both must follow setUp, which may
    // change the device limits.
    driverState.aspectFactor = driverState.aspect / 256.0;
    setVirtualLimits(8191);
    driverState.viewportLeft = 0;
    driverState.viewportBottom = 0;
    driverState.viewportRight = static_cast<int16_t>(driverState.devXmax);
    driverState.viewportTop = static_cast<int16_t>(driverState.devYmax);
    return 0;
}

// A non-zero argument gives back only the work area and leaves the back-end running without a
// terminate call.
int16_t closeDriver(int16_t keepBackEnd) {
    driverState.workArea = {};
    if (keepBackEnd == 0)
        return chosenBackEnd().terminate();
    return 0;
}

bool driverStart() {
    if (detectMachine() == machineUnsupported) {
        writeLine(toSjis(" このマシンでは実行できません!"));
        return false;
    }
    // The -1 means that no driver was found and gets its own message; any other failure is shown
    // with its number.
    const int16_t r = openDriver(0);
    if (r == -1) {
        writeLine(toSjis(" グラフィックドライバが組み込まれていません!"));
        return false;
    }
    if (r != 0) {
        writeLine(toSjis(" グラフィック環境の初期化失敗! ") + std::to_string(r));
        return false;
    }
    // A mouse that does not start leaves the editor without one; the start still succeeds.
    mouseInit();
    // The text cursor is hidden for the time the graphics are in use; driverStop shows it again.
    setTextCursor(1, 0);
    clearTextScreen();
    return true;
}

// The cursor and the mouse are put back while the back-end is still open, so closing comes last,
// and only its status is returned.
int16_t driverStop(int16_t keepBackEnd) {
    setTextCursor(1, 1);
    mouseEnd();
    return closeDriver(keepBackEnd);
}

int16_t driverClear() {
    return chosenBackEnd().clear();
}

int16_t setVirtualResolution(int16_t bits) {
    // A count below 1 leaves the limits as they were. 13 bits give 8191, the same limit openDriver
    // starts with.
    if (bits <= 0)
        return 1;
    setVirtualLimits(static_cast<uint16_t>(bits >= 16 ? bits - 1 : (1 << bits) - 1));
    return 0;
}

// The corners may come in any order. The result tells which step failed: 1 for the viewport, 2 for
// the frame, 3 for the inner viewport. After 2 or 3 the outer viewport remains recorded.
int16_t setViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frame,
                    int16_t frameColour) {
    // Nothing is scaled or clipped for a machine without a back-end.
    if (driverState.backEnd == nullptr)
        return -1;
    int16_t left = deviceX(std::min(x1, x2));
    int16_t right = deviceX(std::max(x1, x2));
    int16_t bottom = deviceY(std::min(y1, y2));
    int16_t top = deviceY(std::max(y1, y2));
    const auto xmax = static_cast<int16_t>(driverState.devXmax);
    const auto ymax = static_cast<int16_t>(driverState.devYmax);
    left = std::max<int16_t>(left, 0);
    bottom = std::max<int16_t>(bottom, 0);
    right = std::min(right, xmax);
    top = std::min(top, ymax);
    if (chosenBackEnd().viewport(left, bottom, right, top) != 0)
        return 1;
    // Recorded only after the back-end has accepted it, so a refused viewport leaves the previous
    // values.
    driverState.viewportLeft = left;
    driverState.viewportBottom = bottom;
    driverState.viewportRight = right;
    driverState.viewportTop = top;
    if (frame <= 0)
        return 0;
    if (chosenBackEnd().box(left, bottom, right, top, frameColour, 0) != 0)
        return 2;
    const auto inner = [](int16_t v, int d) { return static_cast<int16_t>(v + d); };
    // Shrinks the viewport by one device unit on each side, so that later drawing is clipped
    // inside the frame: 0 to 639 becomes 1 to 638.
    if (chosenBackEnd().viewport(inner(left, 1), inner(bottom, 1), inner(right, -1),
                                 inner(top, -1)) != 0)
        return 3;
    driverState.viewportLeft = inner(left, 1);
    driverState.viewportBottom = inner(bottom, 1);
    driverState.viewportRight = inner(right, -1);
    driverState.viewportTop = inner(top, -1);
    return 0;
}

int16_t setFillMode(int16_t flag) {
    // A machine without a back-end keeps its fill flag, whatever the flag asked.
    if (driverState.backEnd == nullptr)
        return -1;
    if (flag != 0 && flag != 1)
        return 1;
    // An accepted flag is stored before the back-end is asked, so it stays stored even when the
    // back-end reports a failure.
    driverState.fillFlag = flag;
    return chosenBackEnd().fillFlag(flag);
}

int16_t setPaletteEntry(int16_t index, int16_t c1, int16_t c2, int16_t c3) {
    // Only the low 8 bits of each component are kept, so 255 passes as 0xFF and 256 becomes 0.
    const auto byte = [](int16_t c) { return static_cast<uint8_t>(c); };
    return chosenBackEnd().palette(index, byte(c1), byte(c2), byte(c3));
}

int16_t driverBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
                  int16_t fillColour) {
    return chosenBackEnd().box(deviceX(x1), deviceY(y1), deviceX(x2), deviceY(y2), frameColour,
                               fillColour);
}

int16_t driverText(int16_t x, int16_t y, int16_t colour, std::string_view text) {
    // Longer text is cut to 24 bytes, not characters, the fixed length of the text field in the
    // FMR command list.
    return chosenBackEnd().text(deviceX(x), deviceY(y), colour, text.substr(0, 24));
}

int16_t mouseInit() {
    return chosenBackEnd().mouseInit();
}

int16_t mouseEnd() {
    return chosenBackEnd().mouseEnd();
}

int16_t setMouseCursor(int16_t show) {
    return chosenBackEnd().mouseCursor(show != 0 ? 1 : 0);
}

int16_t mouseButtons() {
    return chosenBackEnd().mouseButtons();
}

// Answers from the last press that mouseButtons recorded, so mouseButtons has to be called first;
// this does not ask the mouse.
int16_t mouseVirtualX() {
    return virtualX(driverState.lastPressX);
}
int16_t mouseVirtualY() {
    return virtualY(driverState.lastPressY);
}

// Sends ESC and an asterisk through DOS rather than the back-end, so it works without a graphics
// driver and reports 0 whatever happens.
int16_t clearTextScreen() {
    dosOutput(0x1B);
    dosOutput('*');
    return 0;
}

// Both arguments are reduced to 0 or 1, which the back-end relies on when it tests for 1 or
// subtracts from 1.
int16_t setTextCursor(int16_t attributeFlag, int16_t visible) {
    return chosenBackEnd().textCursor(attributeFlag != 0 ? 1 : 0, visible != 0 ? 1 : 0);
}
