// The graphics driver: machine detection, the open and close of the back-end, the scalings
// between virtual and device coordinates, and the dispatch of every drawing and mouse call.
#include "platform/graphics/graphics_driver.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/console/console.h"
#include "platform/graphics/graphics_backends.h"
#include "platform/machine/machine.h"

GraphicsDriverState driverState;

namespace {

bool isFmr() {
    return driverState.machineType == machineTypeFmr;
}
bool isResident() {
    return driverState.machineType == machineTypeResident;
}
bool hasBackEnd() {
    return isFmr() || isResident();
}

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

double virtualYFromX() {
    return driverState.virtXmaxReal / driverState.devXmax * driverState.devYmax *
           driverState.aspectFactor;
}

void setVirtualLimits(uint16_t xmax) {
    driverState.virtXmax = xmax;
    driverState.virtXmaxReal = xmax;
    driverState.virtYmax = static_cast<uint16_t>(roundToWord(virtualYFromX()));
    driverState.virtYmaxReal = driverState.virtYmax;
}

int16_t backEndViewport(int16_t left, int16_t bottom, int16_t right, int16_t top) {
    return isFmr() ? fmrViewport(left, bottom, right, top)
                   : residentViewport(left, bottom, right, top);
}

int16_t backEndBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
                   int16_t fillColour) {
    return isFmr() ? fmrBox(x1, y1, x2, y2, frameColour, fillColour)
                   : residentBox(x1, y1, x2, y2, frameColour, fillColour);
}

int16_t backEndTerminate() {
    if (!hasBackEnd())
        return -1;
    return isFmr() ? fmrTerminate() : residentTerminate();
}

}  // namespace

int16_t roundToWord(double value) {
    return static_cast<int16_t>(std::llround(value));
}

int16_t deviceX(int16_t v) {
    return roundToWord(v * driverState.devXmax / driverState.virtXmaxReal);
}
int16_t deviceY(int16_t v) {
    return roundToWord(v * driverState.devYmax / driverState.virtYmaxReal);
}
int16_t virtualX(int16_t d) {
    return roundToWord(d * (driverState.virtXmaxReal / driverState.devXmax));
}
int16_t virtualY(int16_t d) {
    return roundToWord(d * (driverState.virtYmaxReal / driverState.devYmax));
}

int16_t detectMachine() {
    const uint16_t rom = readMachineWord(0xFFFF, 0x0003);
    if (rom == 0xFC00) {
        driverState.machineType = machineTypeFmr;
    } else if (rom == 0xFD80 || rom == 0xF800) {
        driverState.machineType = machineTypeResident;
    } else {
        driverState.machineType = machineUnsupported;
        return machineUnsupported;
    }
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
    if (isResident())
        residentLoadDefaults();
    return driverState.machineType;
}

int16_t openDriver(uint16_t size) {
    const uint16_t blockSize = size == 0 ? 1026 : static_cast<uint16_t>(size + 2);
    // A block too small for its own size word still gets that word.
    driverState.workArea.assign(std::max<std::size_t>(blockSize, 2), 0);
    writeWord(driverState.workArea.data(), static_cast<uint16_t>(blockSize - 2));
    const int16_t opened = !hasBackEnd() ? int16_t{-1} : isFmr() ? fmrOpen() : residentOpen();
    if (opened != 0) {
        driverState.workArea = {};
        return opened;
    }
    if ((isFmr() ? fmrSetUp() : residentSetUp()) != 0) {
        closeDriver(0);
        return 2;
    }
    driverState.aspectFactor = driverState.aspect / 256.0;
    setVirtualLimits(8191);
    driverState.viewportLeft = 0;
    driverState.viewportBottom = 0;
    driverState.viewportRight = static_cast<int16_t>(driverState.devXmax);
    driverState.viewportTop = static_cast<int16_t>(driverState.devYmax);
    return 0;
}

int16_t closeDriver(int16_t keepBackEnd) {
    driverState.workArea = {};
    if (keepBackEnd == 0)
        return backEndTerminate();
    return 0;
}

bool driverStart() {
    if (detectMachine() == machineUnsupported) {
        writeLine(toSjis(" このマシンでは実行できません!"));
        return false;
    }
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
    setTextCursor(1, 0);
    clearTextScreen();
    return true;
}

int16_t driverStop(int16_t keepBackEnd) {
    setTextCursor(1, 1);
    mouseEnd();
    return closeDriver(keepBackEnd);
}

int16_t driverClear() {
    if (!hasBackEnd())
        return -1;
    return isFmr() ? fmrClear() : residentClear();
}

int16_t setVirtualResolution(int16_t bits) {
    if (bits <= 0)
        return 1;
    setVirtualLimits(static_cast<uint16_t>(bits >= 16 ? bits - 1 : (1 << bits) - 1));
    return 0;
}

int16_t setViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frame,
                    int16_t frameColour) {
    if (!hasBackEnd())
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
    if (backEndViewport(left, bottom, right, top) != 0)
        return 1;
    driverState.viewportLeft = left;
    driverState.viewportBottom = bottom;
    driverState.viewportRight = right;
    driverState.viewportTop = top;
    if (frame <= 0)
        return 0;
    if (backEndBox(left, bottom, right, top, frameColour, 0) != 0)
        return 2;
    const auto inner = [](int16_t v, int d) { return static_cast<int16_t>(v + d); };
    if (backEndViewport(inner(left, 1), inner(bottom, 1), inner(right, -1), inner(top, -1)) != 0)
        return 3;
    driverState.viewportLeft = inner(left, 1);
    driverState.viewportBottom = inner(bottom, 1);
    driverState.viewportRight = inner(right, -1);
    driverState.viewportTop = inner(top, -1);
    return 0;
}

int16_t setFillMode(int16_t flag) {
    if (!hasBackEnd())
        return -1;
    if (flag != 0 && flag != 1)
        return 1;
    driverState.fillFlag = flag;
    return isFmr() ? fmrFillFlag(flag) : residentFillFlag(flag);
}

int16_t setPaletteEntry(int16_t index, int16_t c1, int16_t c2, int16_t c3) {
    if (!hasBackEnd())
        return -1;
    const auto byte = [](int16_t c) { return static_cast<uint8_t>(c); };
    return isFmr() ? fmrPalette(index, byte(c1), byte(c2), byte(c3))
                   : residentPalette(index, byte(c1), byte(c2), byte(c3));
}

int16_t driverBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t frameColour,
                  int16_t fillColour) {
    if (!hasBackEnd())
        return -1;
    return backEndBox(deviceX(x1), deviceY(y1), deviceX(x2), deviceY(y2), frameColour, fillColour);
}

int16_t driverText(int16_t x, int16_t y, int16_t colour, std::string_view text) {
    if (!hasBackEnd())
        return -1;
    const std::string_view shown = text.substr(0, 24);
    return isFmr() ? fmrText(deviceX(x), deviceY(y), colour, shown)
                   : residentText(deviceX(x), deviceY(y), colour, shown);
}

int16_t mouseInit() {
    if (!hasBackEnd())
        return -1;
    return isFmr() ? fmrMouseInit() : residentMouseInit();
}

int16_t mouseEnd() {
    if (!hasBackEnd())
        return -1;
    return isFmr() ? fmrMouseEnd() : residentMouseEnd();
}

int16_t setMouseCursor(int16_t show) {
    if (!hasBackEnd())
        return -1;
    const int16_t s = show != 0 ? 1 : 0;
    return isFmr() ? fmrMouseCursor(s) : residentMouseCursor(s);
}

int16_t mouseButtons() {
    if (!hasBackEnd())
        return -1;
    return isFmr() ? fmrMouseButtons() : residentMouseButtons();
}

int16_t mouseVirtualX() {
    return virtualX(driverState.lastPressX);
}
int16_t mouseVirtualY() {
    return virtualY(driverState.lastPressY);
}

int16_t clearTextScreen() {
    dosOutput(0x1B);
    dosOutput('*');
    return 0;
}

int16_t setTextCursor(int16_t attributeFlag, int16_t visible) {
    if (!hasBackEnd())
        return -1;
    const int16_t a = attributeFlag != 0 ? 1 : 0;
    const int16_t v = visible != 0 ? 1 : 0;
    return isFmr() ? fmrTextCursor(a, v) : residentTextCursor(a, v);
}
