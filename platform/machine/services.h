// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The service routines behind the machine's vectors, and what they share.
#include <cstdint>

#include "platform/machine/regs.h"

void consoleService(Regs& r);         // INT 91h
void keyboardService(Regs& r);        // INT 90h
void toneService(Regs& r);            // INT 9Eh
void timerService(Regs& r);           // INT FDh
void dosService(Regs& r);             // INT 21h
void graphicsService(Regs& r);        // INT 92h
void mouseService(Regs& r);           // INT 99h
void systemInfoService(Regs& r);      // INT AFh
void residentDriverService(Regs& r);  // INT CDh
void mouseDriverService(Regs& r);     // INT 33h
void biosService18(Regs& r);          // INT 18h

// Reset the services' own state for a newly configured machine: the graphics side, and the
// console's escape sequence begun.
void resetGraphicsDevices();
void resetConsoleDevice();

// Writes one byte to the console at the text cursor, as DOS character output does.
void consoleOutput(uint8_t byte);
void eraseTextCells();

// The first bytes of the handler an interrupt vector points at, or nullptr for an empty vector.
uint8_t* interruptHandlerCode(uint8_t vector);
// A word of the machine's memory outside the program, such as the BIOS ROM.
uint16_t readMachineWord(uint16_t segment, uint16_t offset);

// The host hooks, each safe to call when unset.
void hostPoll();
void hostWait(uint32_t microseconds);
void hostAwaitInput();
void hostToneChanged();
