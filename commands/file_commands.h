// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The commands of button group 3: load, save, the external editor and clearing the buffer.
#include <cstdint>
#include <string>
#include <string_view>

void runGroup3Command(int16_t button);
// Whether a save's failure message holds the help line row: it runs on over the mouse status's
// place, which is not written from the save until the mouse reads otherwise (a press) or a key
// comes.
bool saveFailureHoldsStatus();
// Hands the screen away, to the loader's messages or to another program: the mouse cursor hidden,
// the text screen saved and cleared, the graphics screen closed. rebuildScreen takes it back.
void handScreenAway();
// Restores the whole screen after the graphics screen was closed; loadMark writes "ﾛｰﾄﾞ!".
void rebuildScreen(bool loadMark);

// The melody file's name: the base name cut to its first 10 bytes (never within a double-byte
// character), then ".BGX", so the name holds at most 14 bytes and always its extension.
std::string melodyFileName(std::string_view baseName);
