// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/common/script.h"

#include <array>
#include <charconv>
#include <utility>

#include "platform/machine/regular_file.h"
#include "platform/machine/sjis.h"
#include "platform/visible_text/visible_text.h"

namespace {

// Turns script text into a flat list of timed events. readScript cuts the text into lines and
// passes each to readLine, which appends events and moves a clock shared by the whole script. A
// malformed line empties the list, so no half-read script is left behind. The key table serves
// both directions: readKey turns names into bytes, scriptKeyToken turns a byte back into a name.
constexpr uint64_t longestWait = 1'000'000'000;  // milliseconds; keeps script time far from a wrap
constexpr int largestPosition = 32767;
// Milliseconds a click holds its button unless the line says otherwise, and also the pause added
// after its release.
constexpr uint64_t clickHold = 40;

struct KeyName {
    std::string_view name;
    std::string_view bytes;
};
// V and P are not hex digits, so the \x1b escape ends before them and del and ins are two bytes
// each. A letter from A to F there would be swallowed into the escape.
constexpr std::array<KeyName, 11> keyNames{{
    {"esc", "\x1b"},
    {"enter", "\r"},
    {"space", " "},
    {"bs", "\b"},
    {"left", "\x1d"},
    {"right", "\x1c"},
    {"up", "\x1e"},
    {"down", "\x1f"},
    {"del", "\x1bV"},
    {"ins", "\x1bP"},
    {"tab", "\t"},
}};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The words are views into the line, so they last only as long as the script's text. No word is
// ever empty, which lets callers look at word[0] unchecked.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        // Blanks at the end of the line leave i equal to start; without this test they would add
        // an empty word.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool readNumber(std::string_view word, uint64_t limit, uint64_t& value, std::string& reason) {
    value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The form is checked before the size, so "12x" is called no number, while
    // 99999999999999999999, all digits, goes on to the range check.
    if (word.empty() || word[0] == '+' || word[0] == '-' || ec == std::errc::invalid_argument ||
        end != word.data() + word.size()) {
        reason = "\"" + std::string(word) + "\" is not a whole number";
        return false;
    }
    // On overflow from_chars leaves value at 0, which would pass the limit, so ec has to be tested
    // as well.
    if (ec == std::errc::result_out_of_range || value > limit) {
        reason = std::string(word) + " is larger than " + std::to_string(limit);
        return false;
    }
    return true;
}

// The caller must have checked that words 1 and 2 exist. The event is changed only when both
// numbers are good.
bool readPosition(const std::vector<std::string_view>& words, ScriptEvent& e, std::string& reason) {
    uint64_t x = 0, y = 0;
    if (!readNumber(words[1], largestPosition, x, reason) ||
        !readNumber(words[2], largestPosition, y, reason))
        return false;
    e.x = static_cast<int>(x);
    e.y = static_cast<int>(y);
    return true;
}

// Appends to bytes instead of replacing them, so readLine can gather several keys into one string.
bool readKey(std::string_view word, std::string& bytes, std::string& reason) {
    for (const KeyName& k : keyNames) {
        if (k.name == word) {
            bytes += k.bytes;
            return true;
        }
    }
    // A one-character word stands for itself: "5" is the digit and a lone "#" the character, while
    // "#5" below is byte 5.
    if (word.size() == 1 && word[0] > ' ' && word[0] < 0x7F) {
        bytes += word[0];
        return true;
    }
    if (word.size() > 1 && word[0] == '#') {
        uint64_t n = 0;
        if (!readNumber(word.substr(1), 255, n, reason)) {
            reason = "key " + std::string(word) + ": " + reason;
            return false;
        }
        bytes += static_cast<char>(n);
        return true;
    }
    reason = "unknown key \"" + std::string(word) + "\"";
    return false;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// The text after "type" and the one blank that separates it; further blanks are typed.
std::string_view typedText(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    // Skips the four letters of "type"; readLine has already matched the verb, so they are there.
    i += 4;
    if (i < line.size())
        ++i;
    return i < line.size() ? line.substr(i) : std::string_view{};
}

// One line's events at script time now; false with the reason for a malformed line.
bool readLine(std::string_view line, uint64_t& now, std::vector<ScriptEvent>& events,
              std::string& reason) {
    const std::vector<std::string_view> words = splitWords(line);
    // A '#' starts a comment only as the first character of the first word; further on, as in "key
    // #35", it belongs to the event.
    if (words.empty() || words[0][0] == '#')
        return true;
    const std::string_view verb = words[0];
    const std::size_t args = words.size() - 1;
    ScriptEvent e;
    e.atMilliseconds = now;
    // Only a mouse move carries a position, only a button event a button.
    auto add = [&](ScriptAction action) {
        // Each event is a copy of e with the fields foreign to its action reset, so a click can
        // fill e once and add three events. The time is read from now at each call, which gives
        // the release its later moment.
        ScriptEvent& added = events.emplace_back(e);
        added.action = action;
        added.atMilliseconds = now;
        if (action != ScriptAction::mouse)
            added.x = added.y = 0;
        if (action != ScriptAction::press && action != ScriptAction::release)
            added.right = false;
    };
    if (verb == "wait") {
        uint64_t ms = 0;
        if (args != 1) {
            reason = "wait needs one number of milliseconds";
            return false;
        }
        if (!readNumber(words[1], longestWait, ms, reason))
            return false;
        now += ms;
        return true;
    }
    if (verb == "mouse") {
        if (args != 2) {
            reason = "mouse needs X and Y";
            return false;
        }
        if (!readPosition(words, e, reason))
            return false;
        add(ScriptAction::mouse);
        return true;
    }
    if (verb == "down" || verb == "up") {
        if (args != 1 || (words[1] != "left" && words[1] != "right")) {
            reason = std::string(verb) + " needs left or right";
            return false;
        }
        e.right = words[1] == "right";
        add(verb == "down" ? ScriptAction::press : ScriptAction::release);
        return true;
    }
    if (verb == "click" || verb == "rclick") {
        uint64_t hold = clickHold;
        if (args != 2 && args != 3) {
            reason = std::string(verb) + " needs X Y and an optional MS";
            return false;
        }
        if (!readPosition(words, e, reason))
            return false;
        // Checked before anything is added, so a bad hold leaves no press without its release.
        if (args == 3 && !readNumber(words[3], longestWait, hold, reason))
            return false;
        e.right = verb == "rclick";
        add(ScriptAction::mouse);
        add(ScriptAction::press);
        // With the default hold, a click at 1000 ms gives the move and the press at 1000, the
        // release at 1040, and leaves the clock at 1080 for the next line.
        now += hold;
        add(ScriptAction::release);
        now += clickHold;
        return true;
    }
    if (verb == "key") {
        if (args == 0) {
            reason = "key needs at least one key";
            return false;
        }
        // All keys of the line go into one event: "key a enter" gives the two bytes "a\r". One bad
        // word drops the whole line.
        for (std::size_t i = 1; i < words.size(); ++i)
            if (!readKey(words[i], e.bytes, reason))
                return false;
        add(ScriptAction::keys);
        return true;
    }
    if (verb == "type") {
        const std::string_view text = typedText(line);
        if (text.empty()) {
            reason = "type needs a text";
            return false;
        }
        e.bytes = utf8ToSjis(text);
        add(ScriptAction::keys);
        return true;
    }
    if (verb == "snapshot") {
        // A leading dot is refused here and isNameChar admits no slash, so neither ".." nor "a/b"
        // passes as a name.
        bool good = args == 1 && words[1][0] != '.';
        if (good)
            for (char c : words[1]) good = good && isNameChar(c);
        if (!good) {
            reason = "snapshot needs one name of letters, digits, '-', '_' and '.'";
            return false;
        }
        e.bytes = std::string(words[1]);
        add(ScriptAction::snapshot);
        return true;
    }
    reason = "unknown event \"" + std::string(verb) + "\"";
    return false;
}

}  // namespace

bool readScript(std::string_view text, std::string_view fileName, std::vector<ScriptEvent>& events,
                std::string& error) {
    events.clear();
    uint64_t now = 0;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    // A last line without a newline is still read, and a newline at the very end does not open
    // another line.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Lines ending in CR LF lose the CR here; otherwise it would become part of the last word
        // or of the typed text.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++lineNumber;
        std::string reason;
        // The comma expression sets the reason and yields false, so a NUL is refused even in a
        // comment.
        const bool good = line.find('\0') == std::string_view::npos
                              ? readLine(line, now, events, reason)
                              : (reason = "a NUL byte", false);
        if (!good) {
            // The words of the line and the file's name are outside text: shown, never obeyed.
            error = visibleText(std::string(fileName) + ":" + std::to_string(lineNumber) + ": " +
                                reason);
            // Events of the good lines before this one go too.
            events.clear();
            return false;
        }
        pos = end + 1;
    }
    return true;
}

// When the file cannot be read, events keeps what it held; once it is read, readScript clears it
// first.
bool readScriptFile(const std::string& path, std::vector<ScriptEvent>& events, std::string& error) {
    // A directory, a FIFO or a device is no script: it would be empty or never end.
    std::string text;
    if (!readRegularFile(path, text)) {
        error = visibleText(path) + ": cannot open the script";
        return false;
    }
    return readScript(text, path, events, error);
}

// The reverse of readKey for one byte: 0x1B gives "esc", 'a' gives "a", 0x82 gives "#130". Table
// entries of two bytes are passed over, as no single byte matches them.
std::string scriptKeyToken(uint8_t byte) {
    for (const KeyName& k : keyNames)
        if (k.bytes.size() == 1 && static_cast<uint8_t>(k.bytes[0]) == byte)
            return std::string(k.name);
    // Space is left out because the table has already named it; '#' goes out as "#35".
    if (byte > ' ' && byte < 0x7F && byte != '#')
        return std::string(1, static_cast<char>(byte));
    return "#" + std::to_string(byte);
}
