// SPDX-License-Identifier: GPL-2.0-or-later
// Any text given as a script is read or refused with a line number; read events replay as keys.
// A script reads as its lines one after another, and the lines of the pointer events (wait,
// mouse, down, up, click, rclick, comments and blanks) read as a plain statement of their rule
// below says.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/common/script.h"

namespace {

// The rule of the pointer events, written once more in its plainest form. A line is words
// separated by spaces and tabs; numbers are plain decimal digits; script time moves only by
// wait and by the two holds of a click.
struct LineMeaning {
    bool good = false;
    uint64_t advance = 0;             // milliseconds the line moves script time on
    std::vector<ScriptEvent> events;  // at times relative to the line's start
};

std::vector<std::string> wordsOf(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

std::optional<uint64_t> plainNumber(const std::string& word, uint64_t largest) {
    if (word.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > largest)
            return std::nullopt;
    }
    return value;
}

ScriptEvent eventAt(uint64_t ms, ScriptAction action) {
    ScriptEvent e;
    e.atMilliseconds = ms;
    e.action = action;
    return e;
}

// Empty when the line is not one of the pointer events (key, type, snapshot, or unknown).
std::optional<LineMeaning> meaningOf(std::string_view line) {
    constexpr uint64_t longestWait = 1'000'000'000;
    constexpr uint64_t largestPosition = 32767;
    LineMeaning m;
    if (line.find('\0') != std::string_view::npos)
        return m;
    const std::vector<std::string> w = wordsOf(line);
    if (w.empty() || w[0][0] == '#') {
        m.good = true;
        return m;
    }
    const std::string& verb = w[0];
    if (verb == "wait") {
        const auto ms = w.size() == 2 ? plainNumber(w[1], longestWait) : std::nullopt;
        m.good = ms.has_value();
        m.advance = ms.value_or(0);
        return m;
    }
    if (verb == "mouse" || verb == "click" || verb == "rclick") {
        const bool click = verb != "mouse";
        if (w.size() != 3 && !(click && w.size() == 4))
            return m;
        const auto x = plainNumber(w[1], largestPosition);
        const auto y = plainNumber(w[2], largestPosition);
        const auto hold = w.size() == 4 ? plainNumber(w[3], longestWait) : uint64_t{40};
        if (!x || !y || !hold)
            return m;
        ScriptEvent move = eventAt(0, ScriptAction::mouse);
        move.x = static_cast<int>(*x);
        move.y = static_cast<int>(*y);
        m.events.push_back(move);
        if (click) {
            ScriptEvent press = eventAt(0, ScriptAction::press);
            press.right = verb == "rclick";
            ScriptEvent release = eventAt(*hold, ScriptAction::release);
            release.right = press.right;
            m.events.push_back(press);
            m.events.push_back(release);
            m.advance = *hold + 40;
        }
        m.good = true;
        return m;
    }
    if (verb == "down" || verb == "up") {
        if (w.size() != 2 || (w[1] != "left" && w[1] != "right"))
            return m;
        ScriptEvent e = eventAt(0, verb == "down" ? ScriptAction::press : ScriptAction::release);
        e.right = w[1] == "right";
        m.events.push_back(e);
        m.good = true;
        return m;
    }
    return std::nullopt;
}

// The lines as they stand in the text, a CR before the LF still on them.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

void checkKeysReplay(const ScriptEvent& e) {
    std::string tokens = "key";
    for (char c : e.bytes) tokens += " " + scriptKeyToken(static_cast<uint8_t>(c));
    std::vector<ScriptEvent> again;
    std::string error;
    if (!readScript(tokens, "f", again, error) || again.size() != 1 || again[0].bytes != e.bytes)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptEvent> events;
    std::string error;
    const bool good = readScript(text, "f", events, error);
    if (!good && (error.rfind("f:", 0) != 0 || !events.empty()))
        std::abort();

    // The same text line by line: each line alone, with a mouse move behind it whose time shows
    // how far the line moved script time on.
    std::vector<ScriptEvent> joined;
    uint64_t now = 0;
    bool allGood = true;
    std::size_t lineNumber = 0;
    for (const std::string_view line : linesOf(text)) {
        ++lineNumber;
        std::vector<ScriptEvent> lineEvents;
        std::string lineError;
        const bool lineGood =
            readScript(std::string(line) + "\nmouse 0 0", "f", lineEvents, lineError);
        std::string_view bare = line;
        if (!bare.empty() && bare.back() == '\r')
            bare.remove_suffix(1);
        if (const std::optional<LineMeaning> meaning = meaningOf(bare)) {
            if (lineGood != meaning->good)
                std::abort();
            if (lineGood) {
                if (lineEvents.size() != meaning->events.size() + 1 ||
                    lineEvents.back().atMilliseconds != meaning->advance)
                    std::abort();
                for (std::size_t i = 0; i < meaning->events.size(); ++i)
                    if (lineEvents[i] != meaning->events[i])
                        std::abort();
            }
        }
        if (!lineGood) {
            // The whole script is refused at its first bad line, with that line's number.
            if (allGood && (good || error.rfind("f:" + std::to_string(lineNumber) + ":", 0) != 0))
                std::abort();
            allGood = false;
            continue;
        }
        for (std::size_t i = 0; i + 1 < lineEvents.size(); ++i) {
            ScriptEvent e = lineEvents[i];
            e.atMilliseconds += now;
            joined.push_back(e);
        }
        now += lineEvents.back().atMilliseconds;
    }
    if (good != allGood || (good && joined != events))
        std::abort();

    uint64_t last = 0;
    for (const ScriptEvent& e : events) {
        if (e.atMilliseconds < last)
            std::abort();  // script time never goes back
        last = e.atMilliseconds;
        if (e.action == ScriptAction::keys)
            checkKeysReplay(e);
    }
    return 0;
}
