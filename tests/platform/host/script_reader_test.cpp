// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "platform/host/common/script.h"

namespace {

// Parses script text under the fixed name s.txt, expects success and hands back the events, which
// the tests compare with ones built by the small helpers below. The tests cover each line form
// with its timing, the exact message for malformed lines, and key tokens that must parse back to
// their byte. Malformed text goes to readScript directly, because this helper reports a failed
// parse as a test failure.
std::vector<ScriptEvent> read(std::string_view text) {
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_TRUE(readScript(text, "s.txt", events, error)) << error;
    return events;
}

// The action keeps its default value, which therefore has to be the one a mouse line produces.
ScriptEvent mouseAt(uint64_t ms, int x, int y) {
    ScriptEvent e;
    e.atMilliseconds = ms;
    e.x = x;
    e.y = y;
    return e;
}
// Position stays at its default: a click's press and release carry no coordinates, and the mouse
// event before them sets the place.
ScriptEvent button(uint64_t ms, ScriptAction action, bool right) {
    ScriptEvent e;
    e.atMilliseconds = ms;
    e.action = action;
    e.right = right;
    return e;
}
// The bytes hold the keys for a keys event and the name for a snapshot event.
ScriptEvent withBytes(uint64_t ms, ScriptAction action, std::string bytes) {
    ScriptEvent e;
    e.atMilliseconds = ms;
    e.action = action;
    e.bytes = std::move(bytes);
    return e;
}

TEST(ScriptReader, ReadsEveryLineForm) {
    const auto events = read(
        "# a comment\n"
        "\n"
        "   # an indented comment\n"
        "mouse 10 20\n"
        "wait 5\n"
        "down left\n"
        "down right\n"
        "up left\r\n"
        "up right\n"
        "wait 0\n"
        "click 1 2\n"
        "rclick 3 4 100\n"
        "key a #28 # esc enter space bs left right up down del ins tab\n"
        "type  two  blanks \n"
        "type 音ｶ\n"
        "snapshot after-keys_1.x\n");
    // Times add up along the script. A click without a duration is held 40 ms, and 40 more pass
    // after the release: press at 5, release at 45, next event at 85. With 100 given, the press at
    // 85 is released at 185 and the keys follow at 225. A key line becomes one event, where a lone
    // # is a character and not a comment. Type drops one blank after the word and keeps the
    // others, and its text arrives as Shift-JIS.
    const std::vector<ScriptEvent> expected{
        mouseAt(0, 10, 20),
        button(5, ScriptAction::press, false),
        button(5, ScriptAction::press, true),
        button(5, ScriptAction::release, false),
        button(5, ScriptAction::release, true),
        mouseAt(5, 1, 2),
        button(5, ScriptAction::press, false),
        button(45, ScriptAction::release, false),
        mouseAt(85, 3, 4),
        button(85, ScriptAction::press, true),
        button(185, ScriptAction::release, true),
        withBytes(225, ScriptAction::keys,
                  std::string("a\x1c#\x1b\r \b\x1d\x1c\x1e\x1f\x1bV\x1bP\t")),
        withBytes(225, ScriptAction::keys, " two  blanks "),
        withBytes(225, ScriptAction::keys, "\x89\xb9\xb6"),
        withBytes(225, ScriptAction::snapshot, "after-keys_1.x"),
    };
    // Stops here on a length mismatch, so the loop can't index past the shorter vector.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i], expected[i]) << "event " << i;
}

TEST(ScriptReader, ByteKeysCoverTheWholeRange) {
    const auto events = read("key #0 #255 #");
    ASSERT_EQ(events.size(), 1u);
    // The explicit length 3 keeps the leading NUL, at which a plain C string would end.
    EXPECT_EQ(events[0].bytes, std::string("\0\xff#", 3));
}

TEST(ScriptReader, MalformedLinesNameFileLineAndReason) {
    struct Case {
        // A view with its own length can carry the NUL of the last case: 6 bytes for the first
        // line, 4 for "key " and 1 for the NUL make 11.
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {"jump 1", "s.txt:1: unknown event \"jump\""},
        {"wait", "s.txt:1: wait needs one number of milliseconds"},
        {"wait 1 2", "s.txt:1: wait needs one number of milliseconds"},
        {"wait -5", "s.txt:1: \"-5\" is not a whole number"},
        {"wait +5", "s.txt:1: \"+5\" is not a whole number"},
        {"wait 1.5", "s.txt:1: \"1.5\" is not a whole number"},
        {"wait 99999999999999999999999",
         "s.txt:1: 99999999999999999999999 is larger than 1000000000"},
        {"\n\nmouse 1", "s.txt:3: mouse needs X and Y"},
        {"mouse 1 y", "s.txt:1: \"y\" is not a whole number"},
        {"mouse 40000 1", "s.txt:1: 40000 is larger than 32767"},
        {"down middle", "s.txt:1: down needs left or right"},
        {"up", "s.txt:1: up needs left or right"},
        {"click 1", "s.txt:1: click needs X Y and an optional MS"},
        {"rclick 1 2 3 4", "s.txt:1: rclick needs X Y and an optional MS"},
        {"click 1 2 x", "s.txt:1: \"x\" is not a whole number"},
        {"key", "s.txt:1: key needs at least one key"},
        {"key a bb", "s.txt:1: unknown key \"bb\""},
        {"key #256", "s.txt:1: key #256: 256 is larger than 255"},
        {"key #x", "s.txt:1: key #x: \"x\" is not a whole number"},
        {"type", "s.txt:1: type needs a text"},
        {"type ", "s.txt:1: type needs a text"},
        {"snapshot", "s.txt:1: snapshot needs one name of letters, digits, '-', '_' and '.'"},
        {"snapshot ../x", "s.txt:1: snapshot needs one name of letters, digits, '-', '_' and '.'"},
        {"snapshot a b", "s.txt:1: snapshot needs one name of letters, digits, '-', '_' and '.'"},
        {"snapshot .hidden",
         "s.txt:1: snapshot needs one name of letters, digits, '-', '_' and '.'"},
        {std::string_view("key a\nkey \0", 11), "s.txt:2: a NUL byte"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptEvent> events;
        std::string error;
        EXPECT_FALSE(readScript(c.text, "s.txt", events, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // A failed read leaves no events, even where an earlier line was good, as in the NUL case.
        EXPECT_TRUE(events.empty()) << c.text;
    }
}

TEST(ScriptReader, KeyTokensReadBackAsTheirBytes) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const std::string token = scriptKeyToken(static_cast<uint8_t>(b));
        const auto events = read("key " + token);
        ASSERT_EQ(events.size(), 1u) << token;
        // Building the string from a count and a character keeps byte 0 as one character.
        EXPECT_EQ(events[0].bytes, std::string(1, static_cast<char>(b))) << token;
    }
}

TEST(ScriptReader, MissingFileIsAnError) {
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_FALSE(readScriptFile("/nonexistent/script.txt", events, error));
    // The message has the path but no line number, since no line was read.
    EXPECT_EQ(error, "/nonexistent/script.txt: cannot open the script");
}

}  // namespace
