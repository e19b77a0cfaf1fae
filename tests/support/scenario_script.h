// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Script pieces for driving the command buttons and the piano of the real editor, the quit
// script, reading the text dumps by screen column, and pairing the tone log into notes.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace scenario_script {

// Clicks the middle of button b (1..4) of a group, held for holdMs.
inline std::string clickButton(int group, int button, int holdMs = 40) {
    static constexpr int middleX[] = {0, 64, 256, 512};
    return "click " + std::to_string(middleX[group]) + " " + std::to_string(40 + 16 * button) +
           " " + std::to_string(holdMs) + "\nwait 100\n";
}

// Clicks white key k (1..22) in its lower half, where no black key reaches.
inline std::string clickWhiteKey(int key) {
    return "click " + std::to_string(22 + 28 * (key - 1)) + " 220\nwait 60\n";
}

// Clicks black key k (1..20), the sharp right of white key k.
inline std::string clickBlackKey(int key) {
    return "click " + std::to_string(36 + 28 * (key - 1)) + " 160\nwait 60\n";
}

inline std::string clickRestKey() {
    return "click 610 140\nwait 60\n";
}

// A line typed at a prompt and ended with Enter.
inline std::string typeLine(const std::string& text) {
    return (text.empty() ? std::string() : "type " + text + "\n") + "key enter\nwait 100\n";
}

// One key, with time for the main loop to take it before the next (it drops what else waits).
inline std::string pressKey(const std::string& key) {
    return "key " + key + "\nwait 30\n";
}

inline std::string enterRecordMode() {
    return clickButton(1, 4) + "wait 300\n";
}

// Esc and the answer yes to the quit question, each given time to be taken.
inline std::string quit() {
    return "wait 100\nkey esc\nwait 100\nkey y\n";
}

// The UTF-8 character at text[at]: its length in bytes and its width on the text screen, where
// ASCII and half-width katakana take one column and other characters two.
struct ScreenCharacter {
    std::size_t bytes = 1;
    int width = 1;
};
inline ScreenCharacter screenCharacterAt(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (bytes == 1)
        return {1, 1};
    uint32_t code = lead & (bytes == 2 ? 0x1Fu : bytes == 3 ? 0x0Fu : 0x07u);
    for (std::size_t i = 1; i < bytes && at + i < text.size(); ++i)
        code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    return {bytes, code >= 0xFF61 && code <= 0xFF9F ? 1 : 2};
}

// The columns a UTF-8 text takes on the text screen.
inline int screenWidth(const std::string& text) {
    int width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const ScreenCharacter c = screenCharacterAt(text, at);
        width += c.width;
        at += c.bytes;
    }
    return width;
}

// Columns first..first+count-1 of a dumped text row (UTF-8).
inline std::string columns(const std::string& row, int first, int count) {
    std::string out;
    int column = 1;
    std::size_t at = 0;
    while (at < row.size() && column < first + count) {
        const ScreenCharacter c = screenCharacterAt(row, at);
        if (column >= first)
            out += row.substr(at, c.bytes);
        column += c.width;
        at += c.bytes;
    }
    // Rows are dumped without their trailing blanks.
    while (column < first + count) {
        if (column >= first)
            out += ' ';
        ++column;
    }
    return out;
}

inline std::string screenText(const ScenarioRun& run, const std::string& snapshot, int column,
                              int row, int count) {
    const std::vector<std::string> rows = dumpLines(run, snapshot + ".txt");
    if (rows.size() < static_cast<std::size_t>(row))
        return "<no row " + std::to_string(row) + ">";
    return columns(rows[static_cast<std::size_t>(row - 1)], column, count);
}

// The tones switched on, in order, with the time each sounded and the silence after it.
struct PlayedTone {
    int frequency = 0;
    double length = 0;
    double silenceAfter = -1;  // -1 after the last tone
    double start = 0;
};

// Each tone lasts until the next change; its silence until the next tone starts.
inline std::vector<PlayedTone> playedTones(const std::vector<LoggedTone>& log) {
    std::vector<PlayedTone> tones;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (!log[i].on)
            continue;
        PlayedTone tone{log[i].frequency, 0, -1, log[i].milliseconds};
        if (i + 1 < log.size()) {
            tone.length = log[i + 1].milliseconds - log[i].milliseconds;
            std::size_t next = i + 1;
            while (next < log.size() && !log[next].on) ++next;
            if (!log[i + 1].on && next < log.size())
                tone.silenceAfter = log[next].milliseconds - log[i + 1].milliseconds;
        }
        tones.push_back(tone);
    }
    return tones;
}

}  // namespace scenario_script
