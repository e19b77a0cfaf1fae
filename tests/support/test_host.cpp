// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/test_host.h"

#include <cstdlib>

#include "platform/machine/devices.h"

namespace {

// Drives the machine's services from one static host whose clock moves only by waits and poll
// costs. The bound callbacks feed keys in and log tones out, and the screen readers return what
// was drawn.
TestHost host;

void poll() {
    host.now += host.pollCost;
    if (host.onPoll)
        host.onPoll(host.now);
}

void wait(uint32_t microseconds) {
    host.now += microseconds;
    if (host.onPoll)
        host.onPoll(host.now);
}

void awaitInput() {
    ++host.awaitCount;
    // Input is handed over only here, one key per call.
    if (host.pendingKeys.empty()) {
        // A test that runs out of keys would wait for ever; fail loudly instead.
        std::abort();
    }
    devices.keyboard.push_back(host.pendingKeys.front());
    host.pendingKeys.pop_front();
}

void toneChanged() {
    host.tones.push_back({host.now, devices.tone.sounding, devices.tone.frequency});
}

}  // namespace

TestHost& installTestHost(MachineModel model) {
    configureMachine(model);
    // Resets the same object in place, so references from earlier calls see the fresh state too.
    host = TestHost{};
    bindHost({poll, wait, awaitInput, toneChanged});
    return host;
}

std::string screenRow(int row) {
    std::string s;
    for (int col = 1; col <= textColumns; ++col)
        s.push_back(static_cast<char>(devices.text.at(col, row).byte));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string screenColours(int row) {
    std::string s;
    // One character per cell, so colours 0 to 9 read as digits.
    for (int col = 1; col <= textColumns; ++col)
        s.push_back(static_cast<char>('0' + devices.text.at(col, row).colour));
    return s;
}
