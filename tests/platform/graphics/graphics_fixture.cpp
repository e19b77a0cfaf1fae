// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/platform/graphics/graphics_fixture.h"

#include "platform/console/console.h"
#include "platform/graphics/graphics_driver.h"
#include "platform/graphics/graphics_screen.h"
#include "platform/machine/devices.h"
#include "platform/machine/font.h"
#include "tests/support/test_host.h"

// Puts a simulated machine in place for the graphics tests and reads back what the driver did to
// it. The set-up functions replace the host and reset the driver and console; the filters copy
// matching entries out of the shared request record in recorded order, and countPixels reads the
// frame buffer.
void freshMachine(MachineModel model) {
    installTestHost(model);
    resetGraphicsDriver();
    resetConsole();
    // The font outlives a change of machine, so it is loaded once per process.
    if (!fontLoaded()) {
        std::string error;
        ASSERT_TRUE(loadFont(TONVERA_FONT_FILE, error)) << error;
    }
}

void startedMachine(MachineModel model) {
    freshMachine(model);
    // graphStart ends the process on a machine that cannot start, so this suits only models with a
    // working driver.
    graphStart();
    recordGraphicsRequests(true);
}

std::vector<uint8_t> words(std::initializer_list<int> ws) {
    std::vector<uint8_t> bytes;
    for (int w : ws) {
        // Low byte first: 399 is 0x018F and becomes 8F 01. Bits above 16 are dropped.
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
    }
    return bytes;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<GraphicsRequest> requestsTo(uint8_t vector) {
    std::vector<GraphicsRequest> found;
    for (const GraphicsRequest& q : graphicsRequests())
        if (q.vector == vector && !q.tableCall)
            found.push_back(q);
    return found;
}

std::vector<GraphicsRequest> tableCalls() {
    std::vector<GraphicsRequest> found;
    for (const GraphicsRequest& q : graphicsRequests())
        if (q.tableCall)
            found.push_back(q);
    return found;
}

std::vector<std::vector<uint8_t>> commandLists() {
    std::vector<std::vector<uint8_t>> lists;
    for (const GraphicsRequest& q : requestsTo(0x92))
        if (q.function == 0x0F)
            lists.push_back(q.block);
    return lists;
}

// Both ends count, so a rectangle with right below left or bottom below top gives 0.
int countPixels(int left, int top, int right, int bottom, uint8_t colour) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (devices.frame.at(x, y) == colour)
                ++n;
    return n;
}
