// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// An in-process host for tests at the service seam: a virtual clock that advances by every wait,
// a log of tone changes, and keys and mouse states handed in ahead of time.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

struct ToneEvent {
    uint64_t atMicroseconds;
    bool on;
    uint16_t frequency;
};

struct TestHost {
    uint64_t now = 0;       // virtual microseconds
    uint64_t pollCost = 0;  // added by every poll
    std::vector<ToneEvent> tones;
    std::deque<uint8_t> pendingKeys;  // delivered one per awaitInput
    // Called at every poll with the clock, to change the mouse or the keyboard at set times.
    std::function<void(uint64_t now)> onPoll;
    int awaitCount = 0;
};

// Configures the machine as model and binds the test host to it; the host lives until the next
// call.
TestHost& installTestHost(MachineModel model = MachineModel::fmr);
// The text of a row of the text screen, Shift JIS bytes as written, trailing blanks removed.
std::string screenRow(int row);
// The colour digit of each cell of a row.
std::string screenColours(int row);
