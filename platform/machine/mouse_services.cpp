// SPDX-License-Identifier: GPL-2.0-or-later
// INT 99h, the FMR mouse service, and INT 33h, the mouse driver of machine type 16. Both report
// the mouse device's position in device pixels, rows counted from the top.
#include <algorithm>

#include "platform/machine/devices.h"
#include "platform/machine/far_memory.h"
#include "platform/machine/graphics_device.h"
#include "platform/machine/machine.h"
#include "platform/machine/services.h"

namespace {

uint16_t mouseColumn(const MouseState& s) {
    return static_cast<uint16_t>(std::clamp(s.x, 0, devices.frame.width - 1));
}
uint16_t mouseRow(const MouseState& s) {
    return static_cast<uint16_t>(std::clamp(s.y, 0, devices.frame.height - 1));
}

void record(uint8_t vector, uint8_t function, const Regs& r) {
    if (graphicsRequestsRecorded())
        logGraphicsRequest({vector, false, function, r.ax, r.bx, r.cx, r.dx, {}});
}

void setCursorShape(const uint8_t* shape) {
    for (std::size_t row = 0; row < devices.mouse.cursorShape.size(); ++row)
        devices.mouse.cursorShape[row] = makeWord(shape[2 * row], shape[2 * row + 1]);
}

// Clicks a user can make while the program does not read the mouse, as two states each; beyond
// them a click is forgotten.
constexpr std::size_t unreadLimit = 64;

}  // namespace

void setMouseButton(bool right, bool down) {
    MouseDevice& mouse = devices.mouse;
    bool& button = right ? mouse.right : mouse.left;
    if (button == down)
        return;
    button = down;
    const std::size_t which = right ? 1 : 0;
    const MouseState now{mouse.left, mouse.right, mouse.x, mouse.y};
    if (down) {
        mouse.pressSeen[which] = false;
        mouse.pressedAs[which] = now;
    } else if (!mouse.pressSeen[which] && mouse.unread.size() + 2 <= unreadLimit) {
        mouse.unread.push_back(mouse.pressedAs[which]);
        mouse.unread.push_back(now);
    }
}

MouseState takeMouseState() {
    MouseDevice& mouse = devices.mouse;
    if (!mouse.unread.empty()) {
        const MouseState oldest = mouse.unread.front();
        mouse.unread.pop_front();
        // The last state waiting shows the buttons held since: their presses are seen now.
        if (mouse.unread.empty()) {
            mouse.pressSeen[0] = mouse.pressSeen[0] || (oldest.left && mouse.left);
            mouse.pressSeen[1] = mouse.pressSeen[1] || (oldest.right && mouse.right);
        }
        return oldest;
    }
    mouse.pressSeen[0] = mouse.pressSeen[0] || mouse.left;
    mouse.pressSeen[1] = mouse.pressSeen[1] || mouse.right;
    return {mouse.left, mouse.right, mouse.x, mouse.y};
}

void mouseService(Regs& r) {
    if (!machineFacts().fmrBios)
        return;
    const uint8_t function = highByte(r.ax);
    record(0x99, function, r);
    if (const uint16_t refused = refusalFor(0x99, function)) {
        setHighByte(r.ax, static_cast<uint8_t>(refused));
        return;
    }
    switch (function) {
        case 0x00:  // a reset forgets the clicks made before it
            devices.mouse.cursorShown = false;
            devices.mouse.unread.clear();
            break;
        case 0x01:
            devices.mouse.cursorShown = false;
            break;
        case 0x02:
            devices.mouse.cursorShown = lowByte(r.ax) == 0;
            break;
        case 0x03: {
            hostPoll();
            const MouseState s = takeMouseState();
            r.cx =
                makeWord(static_cast<uint8_t>((s.left ? 1 : 0) | (s.right ? 2 : 0)), lowByte(r.cx));
            r.dx = mouseColumn(s);
            r.bx = mouseRow(s);
            break;
        }
        default:
            setHighByte(r.ax, 0x02);
            return;
    }
    setHighByte(r.ax, 0);
}

void mouseDriverService(Regs& r) {
    if (!machineFacts().type16Bios)
        return;
    record(0x33, lowByte(r.ax), r);
    if (const uint16_t refused = refusalFor(0x33, lowByte(r.ax))) {
        r.ax = refused;
        return;
    }
    switch (r.ax) {
        case 0x0000:  // reset: the driver is there, two buttons, cursor hidden, no old clicks
            devices.mouse.cursorShown = false;
            devices.mouse.unread.clear();
            r.ax = 0xFFFF;
            r.bx = 2;
            break;
        case 0x0001:
            devices.mouse.cursorShown = true;
            break;
        case 0x0002:
            devices.mouse.cursorShown = false;
            break;
        case 0x0003: {  // each button as a flag word: FFFFh while down
            hostPoll();
            const MouseState s = takeMouseState();
            r.ax = s.left ? 0xFFFF : 0;
            r.bx = s.right ? 0xFFFF : 0;
            r.cx = mouseColumn(s);
            r.dx = mouseRow(s);
            break;
        }
        case 0x0009:  // cursor shape: 16 rows, then 16 words the picture does not use
            if (r.esdx)
                setCursorShape(r.esdx);
            break;
        default:
            break;
    }
}
