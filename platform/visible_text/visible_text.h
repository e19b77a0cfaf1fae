// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Names and arguments as a message shows them on a terminal: outside text (a file name, an option's
// value, a script's word) never reaches the terminal as commands to it.
#include <cstdint>
#include <string>
#include <string_view>

// The text with every control byte in caret notation (^[ for ESC, ^? for DEL) and every byte that
// is no part of a UTF-8 character, or part of a C1 control (U+0080 to U+009F), as M- and its low
// seven bits in that notation, as cat -v writes them; the other characters as they are.
std::string visibleText(std::string_view text);
// Appends a byte below 80h in caret notation: the control bytes as ^ and a letter (ESC as ^[, DEL
// as ^?), any other as itself.
void appendCaret(std::string& out, uint8_t b);
