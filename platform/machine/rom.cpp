// SPDX-License-Identifier: GPL-2.0-or-later
// What the machine's memory shows a program that looks outside itself: the BIOS ROM's
// identification word and the first bytes of the handlers behind the interrupt vectors.
#include <array>

#include "platform/machine/machine.h"
#include "platform/machine/services.h"

namespace {

// The opening bytes of each handler, as its code would begin.
std::array<uint8_t, 2> graphicsHandler{0xFA, 0x55};  // cli; push bp  -> word 55FAh
std::array<uint8_t, 2> residentHandler{0xFB, 0x3D};  // word 3DFBh
std::array<uint8_t, 2> emptyHandler{0xCF, 0x00};     // iret

}  // namespace

uint8_t* interruptHandlerCode(uint8_t vector) {
    const MachineFacts& m = machineFacts();
    if (vector == 0x92 && m.fmrGraphics)
        return graphicsHandler.data();
    if (vector == 0xCD && m.type16Bios)
        return residentHandler.data();
    return emptyHandler.data();
}

uint16_t readMachineWord(uint16_t segment, uint16_t offset) {
    if (segment == 0xFFFF && offset == 0x0003)
        return machineFacts().romWord;
    return 0;
}
