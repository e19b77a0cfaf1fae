// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes as the text of a panel.def: no crash, no read or write out of bounds, and the
// buttons enabled are those a plain statement of the format gives.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/command_panel.h"

namespace {

// The format once more in its plainest form: lines end at LF, a CR before the LF is no part of
// the line, a line counts up to its 255th character, "*" first makes a comment; any other line
// without its spaces is an optional sign and decimal digits, or "$" and hexadecimal digits, of a
// magnitude that fits 32 bits, taken as a 16-bit code; codes 11-14, 21-24 and 31-34 enable.
int codeOfLine(std::string_view line) {
    if (line.size() > 255)
        line = line.substr(0, 255);
    if (!line.empty() && line[0] == '*')
        return 0;
    std::string text;
    for (char c : line)
        if (c != ' ')
            text += c;
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    int base = 10;
    if (!rest.empty() && rest[0] == '$') {
        base = 16;
        rest.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, base);
    if (ec != std::errc{} || end != rest.data() + rest.size() || magnitude > 0xFFFFFFFFU)
        return 0;
    const auto low = static_cast<uint16_t>(negative ? 0x10000U - (magnitude & 0xFFFFU) : magnitude);
    return static_cast<int16_t>(low);
}

std::array<std::array<bool, 5>, 4> enabledByRule(std::string_view text) {
    std::array<std::array<bool, 5>, 4> enabled{};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const int code = codeOfLine(line);
        const int group = code / 10;
        const int button = code % 10;
        if (group >= 1 && group <= 3 && button >= 1 && button <= 4)
            enabled[group][button] = true;
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return enabled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    resetCommandPanel();
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty()) {
        std::FILE* file = fmemopen(text.data(), text.size(), "rb");
        if (file == nullptr)
            return 0;
        readPanelDefFrom(file);
        std::fclose(file);
    }
    if (buttonEnabled != enabledByRule(text))
        std::abort();
    // A comment line never gives a code.
    if (!text.empty() && text.front() == '*' && panelDefValue(text) != 0)
        std::abort();
    return 0;
}
