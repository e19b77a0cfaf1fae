// SPDX-License-Identifier: GPL-2.0-or-later
// INT 90h (keyboard), INT 9Eh (tone generator) and INT FDh (timer wait).
#include "platform/machine/devices.h"
#include "platform/machine/services.h"

void keyboardService(Regs& r) {
    if (r.ax == 0x0600) {  // empty the keyboard buffer
        devices.keyboard.clear();
        setHighByte(r.ax, 0);
        return;
    }
    setHighByte(r.ax, 0xFF);
}

void toneService(Regs& r) {
    ToneDevice& tone = devices.tone;
    switch (highByte(r.ax)) {
        case 0x05:  // start a tone of DX hertz (BX is the request's fixed 500)
            tone.sounding = true;
            tone.frequency = r.dx;
            hostToneChanged();
            setHighByte(r.ax, 0);
            break;
        case 0x06:  // status: AL 1 while a tone sounds
            setLowByte(r.ax, tone.sounding ? 1 : 0);
            setHighByte(r.ax, 0);
            break;
        case 0x01:  // stop
            if (tone.sounding) {
                tone.sounding = false;
                hostToneChanged();
            }
            setHighByte(r.ax, 0);
            break;
        default:
            setHighByte(r.ax, 0xFF);
            break;
    }
}

void timerService(Regs& r) {
    // CX counts 10-microsecond ticks.
    hostWait(static_cast<uint32_t>(r.cx) * 10u);
    setHighByte(r.ax, 0);
}
