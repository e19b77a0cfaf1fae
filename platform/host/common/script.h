// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Input scripts: one event a line, at a script time advanced only by "wait".
//
//   wait MS | mouse X Y | down left|right | up left|right | click X Y [MS] | rclick X Y [MS]
//   key K ... (a printable character, esc enter space bs left right up down del ins tab, or #N)
//   type TEXT | snapshot NAME | # comment
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class ScriptAction { mouse, press, release, keys, snapshot };

struct ScriptEvent {
    uint64_t atMilliseconds = 0;
    ScriptAction action = ScriptAction::mouse;
    int x = 0;  // mouse: device pixels from the top-left
    int y = 0;
    bool right = false;  // press, release: which button
    std::string bytes;   // keys: Shift JIS bytes; snapshot: the dump name
    friend bool operator==(const ScriptEvent&, const ScriptEvent&) = default;
};

// Reads a whole script. A malformed line gives false and "FILE:LINE: reason" in error.
bool readScript(std::string_view text, std::string_view fileName, std::vector<ScriptEvent>& events,
                std::string& error);
bool readScriptFile(const std::string& path, std::vector<ScriptEvent>& events, std::string& error);

// The "key" token that gives this byte back when read: a name, the character itself, or #N.
std::string scriptKeyToken(uint8_t byte);
