// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The terminal machine: its console and character output are the real terminal's.
#include <cstdint>
#include <string_view>

#include "platform/machine/regs.h"

void terminalConsoleService(Regs& r);
// One byte of Shift JIS text; written as UTF-8 when the locale is UTF-8.
void terminalOutput(uint8_t byte);
// Bytes written exactly as they are.
void terminalWriteRaw(std::string_view bytes);
bool terminalLocaleIsUtf8();
// Forgets a lead byte whose character was not completed.
void resetTerminal();
