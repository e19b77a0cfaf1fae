// SPDX-License-Identifier: GPL-2.0-or-later
// The machine as a program finds it: each model's names, ROM word, the services that answer on
// each vector and the frame buffer it sets up; and a configuration that resets every device.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/machine/devices.h"
#include "platform/machine/machine.h"

namespace {

struct ModelCase {
    MachineModel model;
    std::string name;
    uint16_t romWord;
    bool graphics92, mouse99, info0AF, driver0CD, mouse33, bios18;
    int width, height;
};

const std::array<ModelCase, 7> models{{
    {MachineModel::fmr, "fmr", 0xFC00, true, true, true, false, false, false, 640, 400},
    {MachineModel::fmrHires, "fmr-hires", 0xFC00, true, true, true, false, false, false, 1120, 750},
    {MachineModel::type16, "type16", 0xFD80, false, false, false, true, true, true, 640, 400},
    {MachineModel::type16Hires, "type16-hires", 0xFD80, false, false, false, true, true, true, 1120,
     750},
    {MachineModel::unsupported, "unsupported", 0xFC01, false, false, false, false, false, false,
     640, 400},
    // The graphics service alone is missing: mouse and system information still answer.
    {MachineModel::noDriver, "nodriver", 0xFC00, false, true, true, false, false, false, 640, 400},
    {MachineModel::terminal, "", 0xFC01, false, false, false, false, false, false, 640, 400},
}};

// The first word of the handler behind a vector, as DOS function 35h shows it.
uint16_t handlerWord(uint8_t vector) {
    Regs r;
    setHighByte(r.ax, 0x35);
    setLowByte(r.ax, vector);
    interrupt(0x21, r);
    return r.esbx ? readWord(r.esbx) : 0;
}

// A request a missing service leaves as it was: the function number stays in AH.
bool answersInAh(uint8_t vector, uint8_t function, uint8_t* block) {
    Regs r;
    setHighByte(r.ax, function);
    r.dsdi = block;
    r.esbx = block;
    interrupt(vector, r);
    return highByte(r.ax) != function;
}

TEST(MachineModels, EachModelAnswersAsItsFactsSay) {
    for (const ModelCase& c : models) {
        SCOPED_TRACE(static_cast<int>(c.model));
        configureMachine(c.model);
        EXPECT_EQ(machineModel(), c.model);
        EXPECT_EQ(machineFacts().name, c.name);
        EXPECT_EQ(readMachineWord(0xFFFF, 0x0003), c.romWord);
        EXPECT_EQ(devices.frame.width, c.width);
        EXPECT_EQ(devices.frame.height, c.height);
        EXPECT_EQ(machineFacts().terminal, c.model == MachineModel::terminal);

        EXPECT_EQ(handlerWord(0x92) == 0x55FA, c.graphics92);
        EXPECT_EQ(handlerWord(0xCD) == 0x3DFB, c.driver0CD);
        std::array<uint8_t, 1026> block{};
        writeWord(block.data(), 1024);
        Regs open;
        open.ax = 0x0055;  // AH 00h, open; a missing service leaves AL as it was
        open.esbx = block.data();
        interrupt(0x92, open);
        EXPECT_EQ(open.ax == 0, c.graphics92);
        EXPECT_EQ(answersInAh(0x99, 0x03, nullptr), c.mouse99);
        EXPECT_EQ(answersInAh(0xAF, 0x05, block.data()), c.info0AF);
        Regs table;
        table.ax = 0;
        table.dsbx = nullptr;
        interrupt(0xCD, table);
        EXPECT_EQ(table.ax == 0xFFFF, c.driver0CD);
        Regs reset;
        reset.ax = 0;
        interrupt(0x33, reset);
        EXPECT_EQ(reset.ax == 0xFFFF, c.mouse33);
        Regs cursor;
        setHighByte(cursor.ax, 0x11);
        interrupt(0x18, cursor);
        EXPECT_EQ(devices.text.cursorVisible, c.bios18);
    }
}

TEST(MachineModels, NamesChooseTheirModelAndTheTerminalHasNone) {
    for (const ModelCase& c : models) {
        if (c.name.empty())
            continue;
        EXPECT_EQ(machineModelNamed(c.name), c.model) << c.name;
    }
    EXPECT_EQ(machineModelNamed(""), std::nullopt);
    EXPECT_EQ(machineModelNamed("FMR"), std::nullopt);
    EXPECT_EQ(machineModelNamed("terminal"), std::nullopt);
    EXPECT_EQ(machineModels().front().model, defaultMachineModel);
    EXPECT_EQ(machineModels().size(), models.size());
}

void dosOutput(uint8_t byte) {
    Regs r;
    setHighByte(r.ax, 0x02);
    setLowByte(r.dx, byte);
    interrupt(0x21, r);
}

TEST(MachineModels, ConfiguringForgetsAnEscapeSequenceBegun) {
    configureMachine(MachineModel::fmr);
    dosOutput(0x1B);
    configureMachine(MachineModel::fmr);
    // Without the escape before it, "*" is a character like any other.
    dosOutput('*');
    EXPECT_EQ(devices.text.at(1, 1).byte, '*');
    EXPECT_EQ(devices.text.column, 2);

    dosOutput('A');
    dosOutput(0x1B);
    dosOutput('*');
    EXPECT_EQ(devices.text.at(1, 1).byte, ' ');
}

}  // namespace
