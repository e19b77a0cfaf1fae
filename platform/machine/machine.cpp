#include "platform/machine/machine.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/machine/devices.h"
#include "platform/machine/services.h"

Devices devices;

namespace {
MachineModel currentModel = MachineModel::fmr;
MachineHost currentHost;
}  // namespace

std::optional<MachineModel> machineModelNamed(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, MachineModel>, 6> names{{
        {"fmr", MachineModel::fmr},
        {"fmr-hires", MachineModel::fmrHires},
        {"type16", MachineModel::type16},
        {"type16-hires", MachineModel::type16Hires},
        {"unsupported", MachineModel::unsupported},
        {"nodriver", MachineModel::noDriver},
    }};
    for (const auto& [n, m] : names)
        if (n == name)
            return m;
    return std::nullopt;
}

void configureMachine(MachineModel model) {
    currentModel = model;
    devices.text = TextScreen{};
    devices.keyboard.clear();
    devices.mouse = MouseDevice{};
    devices.tone = ToneDevice{};
    devices.frame = FrameBuffer{};
    resetGraphicsDevices();
}

MachineModel machineModel() {
    return currentModel;
}

void bindHost(const MachineHost& host) {
    currentHost = host;
}
const MachineHost& boundHost() {
    return currentHost;
}

void hostPoll() {
    if (currentHost.poll)
        currentHost.poll();
}
void hostWait(uint32_t microseconds) {
    if (currentHost.wait)
        currentHost.wait(microseconds);
}
void hostAwaitInput() {
    if (currentHost.awaitInput)
        currentHost.awaitInput();
}
void hostToneChanged() {
    if (currentHost.toneChanged)
        currentHost.toneChanged();
}

void interrupt(uint8_t vector, Regs& r) {
    switch (vector) {
        case 0x18:
            biosService18(r);
            break;
        case 0x21:
            dosService(r);
            break;
        case 0x33:
            mouseDriverService(r);
            break;
        case 0x90:
            keyboardService(r);
            break;
        case 0x91:
            consoleService(r);
            break;
        case 0x92:
            graphicsService(r);
            break;
        case 0x99:
            mouseService(r);
            break;
        case 0x9E:
            toneService(r);
            break;
        case 0xAF:
            systemInfoService(r);
            break;
        case 0xCD:
            residentDriverService(r);
            break;
        case 0xFD:
            timerService(r);
            break;
        default:
            break;  // an empty vector: the request returns with the registers unchanged
    }
}

namespace {
void (*programEndHook)(int) = nullptr;
}

void setProgramEndHook(void (*finish)(int exitCode)) {
    programEndHook = finish;
}

void terminateProgram(int exitCode) {
    if (programEndHook)
        programEndHook(exitCode);
    std::fflush(nullptr);
    std::exit(exitCode);
}
