// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The emulated machine: one entry for every service request, as a DOS program calls its BIOS.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/machine/far_memory.h"
#include "platform/machine/regs.h"

enum class MachineModel {
    fmr,          // ROM word FC00h, 640 x 400
    fmrHires,     // display type 2, 1120 x 750
    type16,       // ROM word FD80h, resident graphics driver
    type16Hires,  // resident driver reporting the high-resolution screen
    unsupported,  // ROM word FC01h
    noDriver,     // the graphics service is absent
    terminal,     // console and DOS output go to the real terminal (Relpitch)
};

inline constexpr MachineModel defaultMachineModel = MachineModel::fmr;

// What a model is. The services ask the configured model's facts, never the model itself.
struct MachineFacts {
    MachineModel model;
    std::string_view name;  // as TONVERA_MACHINE spells it; empty for the terminal
    uint16_t romWord;       // the BIOS ROM's identification word at FFFF:0003
    // Which services answer; on the others the vector holds a bare return.
    bool fmrGraphics;  // INT 92h, the FMR graphics service
    bool fmrBios;      // INT 99h, the FMR mouse, and INT AFh, the system information
    bool type16Bios;   // INT CDh, the resident graphics driver; INT 33h, its mouse; INT 18h
    int frameWidth;    // the device frame buffer, in pixels
    int frameHeight;
    bool terminal;  // console and DOS output go to the real terminal

    bool highResolution() const { return frameHeight > 400; }
};

// Every model, the default first.
std::span<const MachineFacts> machineModels();
std::optional<MachineModel> machineModelNamed(std::string_view name);

// Resets every device and selects the model the services answer as.
void configureMachine(MachineModel model);
MachineModel machineModel();
const MachineFacts& machineFacts();

// A service request: the vector's function in AH (or AX), the rest as the caller fills it.
void interrupt(uint8_t vector, Regs& r);

// A far call into resident code: entry is the far address of the routine, block the far pointer
// pushed for it; the routine's AX comes back.
uint16_t farCall(FarPointer entry, FarPointer block);

// A word of the machine's memory outside the program, such as the BIOS ROM.
uint16_t readMachineWord(uint16_t segment, uint16_t offset);

// What the machine asks of the host that presents it. Unset hooks do nothing.
struct MachineHost {
    void (*poll)() = nullptr;                       // the program looks at its keyboard or mouse
    void (*wait)(uint32_t microseconds) = nullptr;  // a timer wait, which blocks
    void (*awaitInput)() = nullptr;                 // the program can go on only after a key
    void (*toneChanged)() = nullptr;                // the tone device changed, now
};
void bindHost(const MachineHost& host);
const MachineHost& boundHost();

// Ends the program: the host finishes its work (dumps, the text left on the screen) first.
[[noreturn]] void terminateProgram(int exitCode);
void setProgramEndHook(void (*finish)(int exitCode));
