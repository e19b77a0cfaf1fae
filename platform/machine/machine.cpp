// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine/machine.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/machine/devices.h"
#include "platform/machine/services.h"
#include "platform/machine/terminal.h"

// The one set of devices that the services read and change; configureMachine puts it back to its
// starting state.
Devices devices;

namespace {

// Model, name, ROM word; graphics service, FMR BIOS, type-16 BIOS; frame width and height;
// terminal. nodriver is an FMR whose graphics service is missing: its mouse and system
// information still answer.
constexpr std::array<MachineFacts, 7> models{{
    {MachineModel::fmr, "fmr", 0xFC00, true, true, false, 640, 400, false},
    {MachineModel::fmrHires, "fmr-hires", 0xFC00, true, true, false, 1120, 750, false},
    {MachineModel::type16, "type16", 0xFD80, false, false, true, 640, 400, false},
    {MachineModel::type16Hires, "type16-hires", 0xFD80, false, false, true, 1120, 750, false},
    {MachineModel::unsupported, "unsupported", 0xFC01, false, false, false, 640, 400, false},
    {MachineModel::noDriver, "nodriver", 0xFC00, false, true, false, 640, 400, false},
    {MachineModel::terminal, "", 0xFC01, false, false, false, 640, 400, true},
}};
// currentModel starts at the first entry, so reordering the table without changing the default
// stops the build here.
static_assert(models[0].model == defaultMachineModel);

// Points into the constant table, so references handed out by machineFacts stay valid, but after
// configureMachine they may describe the former model.
const MachineFacts* currentModel = &models[0];
MachineHost currentHost;

}  // namespace

std::span<const MachineFacts> machineModels() {
    return models;
}

// A model without a name cannot be found here; it is selected by passing its enum value to
// configureMachine.
std::optional<MachineModel> machineModelNamed(std::string_view name) {
    for (const MachineFacts& m : models)
        if (!m.name.empty() && m.name == name)
            return m.model;
    return std::nullopt;
}

// The model is chosen first because resetGraphicsDevices sizes the frame from machineFacts. A
// value that is not in the table leaves the current model in place, but the devices are still
// reset.
void configureMachine(MachineModel model) {
    for (const MachineFacts& m : models)
        if (m.model == model)
            currentModel = &m;
    devices.text = TextScreen{};
    devices.keyboard.clear();
    devices.mouse = MouseDevice{};
    devices.tone = ToneDevice{};
    // The frame must be replaced before resetGraphicsDevices, which gives the new one its size;
    // the other way round that size would be lost.
    devices.frame = FrameBuffer{};
    resetGraphicsDevices();
    resetConsoleDevice();
    resetTerminal();
}

MachineModel machineModel() {
    return currentModel->model;
}
const MachineFacts& machineFacts() {
    return *currentModel;
}

// The hooks are copied, so the caller's struct need not outlive the call. configureMachine leaves
// them bound.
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

// The service answers in the caller's own register block. Vectors are dispatched whatever the
// model: graphicsService, for one, checks the model itself and returns with the registers
// untouched where it is absent.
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

// There is one hook: a later call replaces the earlier one, and null removes it.
void setProgramEndHook(void (*finish)(int exitCode)) {
    programEndHook = finish;
}

// The hook runs first, while the program is still whole, and whatever it writes to C streams is
// then flushed before exit starts its own handlers.
void terminateProgram(int exitCode) {
    if (programEndHook)
        programEndHook(exitCode);
    std::fflush(nullptr);
    std::exit(exitCode);
}
