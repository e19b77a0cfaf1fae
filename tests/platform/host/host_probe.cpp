// SPDX-License-Identifier: GPL-2.0-or-later
// A small program for the host tests: it binds a host as tonvera does and answers keys.
//   t: a 1000 Hz tone of 100 ms       w: a tone held by one 500 ms wait, then whether the left
//   s: a typed line, then a 1 ms tone     button is still down ("held"/"released") on row 3
//   q: ends with exit code 0          a click: a 262 Hz tone while the left button is down
#include <cstdlib>
#include <string_view>

#include "platform/console/console.h"
#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/machine.h"

namespace {

void drawScreen() {
    FrameBuffer& frame = devices.frame;
    frame.palette[1] = {0, 0, 170};
    frame.palette[2] = {200, 0, 0};
    for (int y = 0; y < frame.height / 2; ++y)
        for (int x = 0; x < frame.width / 4; ++x) frame.at(x, y) = 1;
    for (int y = frame.height / 2; y < frame.height; ++y)
        for (int x = frame.width / 2; x < frame.width; ++x) frame.at(x, y) = 2;
    ++frame.version;
    consoleInit();
    clearScreen();
    writeAt(1, 1, 7, "Probe ready");
    writeAt(10, 2, 14, toSjis("音符 ｶﾅ"));
    fillAttributes(1, 5, 6, 2, 10);
    devices.mouse.cursorShown = true;
}

void typedLine() {
    locateCursor(1, 4);
    const std::string line = readTypedLine();
    writeAt(1, 6, 7, line);
    toneOn(1000);
    waitUnits(1);
    toneOff();
}

void heldWait() {
    toneOn(880);
    Regs r;
    r.cx = 50000;  // one request of 500 ms
    interrupt(0xFD, r);
    toneOff();
    writeAt(1, 3, 7, devices.mouse.left ? "held" : "released");
}

}  // namespace

int main() {
    const MachineModel model =
        std::getenv("PROBE_HIRES") ? MachineModel::fmrHires : MachineModel::fmr;
    configureMachine(model);
    if (model == MachineModel::fmrHires)
        devices.frame.resize(1120, 750);
    const char* hostName = std::getenv("TONVERA_HOST");
    const int status =
        hostName && std::string_view(hostName) == "headless" ? startHeadlessHost() : startSdlHost();
    if (status != 0)
        return status;
    drawScreen();
    bool sounding = false;
    for (;;) {
        if (keyAvailable()) {
            switch (readKeyNoWait()) {
                case 'q':
                    endProgram(0);
                case 't':
                    toneOn(1000);
                    waitUnits(100);
                    toneOff();
                    break;
                case 'w':
                    heldWait();
                    break;
                case 's':
                    typedLine();
                    break;
                default:
                    break;
            }
        }
        const bool left = devices.mouse.left;
        if (left && !sounding)
            toneOn(262);
        if (!left && sounding)
            toneOff();
        sounding = left;
    }
}
