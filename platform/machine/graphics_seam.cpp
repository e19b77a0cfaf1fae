// SPDX-License-Identifier: GPL-2.0-or-later
// What the graphics services were asked and which functions they are told to refuse, and the
// reset of the graphics side when a machine is configured.
#include <algorithm>

#include "platform/machine/devices.h"
#include "platform/machine/graphics_device.h"
#include "platform/machine/machine.h"
#include "platform/machine/services.h"

namespace {

// refuseGraphicsFunction keeps at most one entry for a vector and function, and none with status
// 0, so refusalFor can return 0 to mean that the request is accepted.
struct Refusal {
    uint8_t vector;
    uint8_t function;
    uint16_t status;
};

bool recording = false;
std::vector<GraphicsRequest> requests;
std::vector<Refusal> refusals;

}  // namespace

void recordGraphicsRequests(bool on) {
    recording = on;
}
const std::vector<GraphicsRequest>& graphicsRequests() {
    return requests;
}
void clearGraphicsRequests() {
    requests.clear();
}
bool graphicsRequestsRecorded() {
    return recording;
}

// The request comes by value so that its block can be moved into the log; while recording is off
// it is dropped.
void logGraphicsRequest(GraphicsRequest request) {
    if (recording)
        requests.push_back(std::move(request));
}

void refuseGraphicsFunction(uint8_t vector, uint8_t function, uint16_t status) {
    // Erasing first lets a second call replace the old status, and lets status 0 simply remove the
    // entry.
    std::erase_if(refusals,
                  [&](const Refusal& r) { return r.vector == vector && r.function == function; });
    if (status != 0)
        refusals.push_back({vector, function, status});
}

uint16_t refusalFor(uint8_t vector, uint8_t function) {
    for (const Refusal& r : refusals)
        if (r.vector == vector && r.function == function)
            return r.status;
    return 0;
}

void resetGraphicsDevices() {
    recording = false;
    requests.clear();
    refusals.clear();
    // The size comes from the selected model, so configureMachine must choose the model before it
    // calls this reset.
    devices.frame.resize(machineFacts().frameWidth, machineFacts().frameHeight);
    resetFmrGraphics();
    resetResidentDriver();
}
