// SPDX-License-Identifier: GPL-2.0-or-later
// bgx check: one message for each mistake, at its line and column, with its severity and, where
// the fix is known, the fix; nothing on a file as the editor writes it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bgx/check.h"
#include "platform/console/console.h"
#include "tests/support/temp_folder.h"

namespace {

// Writes a small melody to a temporary file, has checkMelody read it and turns each problem found
// into one string of place, severity, message and fix. Most tests here build their text with
// lines, pass it through checkText and compare the whole list, so a missing, extra, reworded or
// misplaced message fails alike. Places count from 1 and columns count bytes. The last test leaves
// files aside and gives showLine one line of bytes, to see what is shown of it and where its caret
// falls.
std::vector<std::string> checkText(const std::string& text, BgxSettings settings = {}) {
    const TempFolder dir("bgx-check");
    const std::string name = (dir / "C.BGX").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before checkMelody opens it. Binary mode keeps CR LF and byte 1Ah as the test gives
    // them.
    std::ofstream(name, std::ios::binary) << text;
    std::vector<CheckProblem> problems;
    std::string reason;
    // An EXPECT and not an ASSERT, since gtest's ASSERT macros return without a value and this
    // function returns one. After a failed reading, the problems gathered so far are still
    // formatted.
    EXPECT_TRUE(checkMelody(name, settings, problems, reason)) << reason;
    std::vector<std::string> found;
    for (const CheckProblem& p : problems)
        found.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) + "+" +
                        std::to_string(p.span) + ": " +
                        (p.severity == CheckSeverity::error ? "error: " : "warning: ") + p.message +
                        (p.fix.empty() ? "" : " [" + p.fix + "]"));
    return found;
}

// Every line gets its CR LF, the last one included, so a case about a phrase that is never closed
// still ends in a complete line. A test that needs a file without a final line end writes its text
// out itself.
std::string lines(std::initializer_list<std::string> text) {
    std::string file;
    for (const std::string& line : text) file += line + "\r\n";
    return file;
}

// Some numbers in the messages follow from sizes. Tempo 70000 wraps at 65536, leaving 4464. In the
// phrase of 200 and 100 notes the first line takes 202 of the 255 characters kept, so 53 of the
// second line still fit and the loss starts at 2:54. A double-byte character counts as two
// columns, so 'ど れ' with its space has a span of 5.
TEST(Check, EachMistakeHasOneMessage) {
    const struct {
        std::string text;
        // The full list in the order of places, as one mistake can cause another: 'O4+' sets
        // octave 0, and the C after it then lies outside the keyboard. An empty list means the
        // text must pass without a message, as when only a line end and a second mark follow an
        // end-of-file mark.
        std::vector<std::string> expected;
    } cases[] = {
        {lines({"p:CDEH;"}),
         {"1:6+1: error: 'H' is not a command of this MML: it is not read [B]"}},
        {lines({"p:D4#;"}),
         {"1:3+3: warning: 'D4#' has its sign after the length: it plays as D+4 only because a "
          "length that is no number is read as 4 [D+4]"}},
        {lines({"p:D8#;"}),
         {"1:3+3: error: 'D8#' has its sign after the length: the length is no number, and the "
          "note is read as D+4 [D+8]"}},
        {lines({"p:O4+C;"}),
         {"1:3+3: error: 'O4+': a sign after the number makes it no number: the octave is set "
          "to 0 [O4]",
          "1:6+1: error: note outside the keyboard at left octave 4: sounds nothing"}},
        {lines({"p:[CEG];"}),
         {"1:3+5: error: '[' is not a command of this MML, which has no chords: the notes after "
          "it play one after another"}},
        {lines({"p:CDE,", "EGB;"}),
         {"1:6+1: error: ',' is not a command of this MML: the phrase ends at it",
          "2:1+1: error: line outside any phrase is not read: it ends with ';' as a phrase "
          "does, but no 'p:' opens it"}},
        {lines({"FM1CD,E"}), {"1:6+1: error: ',' is not a command of this MML: it is not read"}},
        {lines({"p:C]D;"}), {"1:4+1: error: ']' is not a command of this MML: it is not read"}},
        {lines({"p:CDE,EGB;"}),
         {"1:6+1: error: ',' is not a command of this MML: the rest of the phrase after it is "
          "not read"}},
        // The top key sounds its C with the note's own sign; a C there sounds as written.
        {lines({"p:O7D+O7DO7D-O7C+O7C-;"}),
         {"1:5+1: error: note above the keyboard at left octave 4: sounds as O7C+, the top key",
          "1:9+1: error: note above the keyboard at left octave 4: sounds as O7C, the top key",
          "1:12+1: error: note above the keyboard at left octave 4: sounds as O6B, the top key"}},
        {lines({"p:O2CDR4E;"}),
         {"1:5+1: error: note outside the keyboard at left octave 4: sounds nothing (this and "
          "the next 2 notes, to 1:9)"}},
        {lines({"p:C;", "\x1A", "p:D;"}),
         {"2:1+1: error: end-of-file mark (Ctrl-Z, byte 1Ah): the reader stops here, and the "
          "text after it, phrases included, is not read"}},
        {lines({"p:C;", "\x1A", "x"}),
         {"2:1+1: warning: end-of-file mark (Ctrl-Z, byte 1Ah): the reader stops here, and the "
          "text after it is not read"}},
        {"p:C;\r\n\x1A\r\n\x1A", {}},
        {lines({"p:C", "D\x1A;", "p:E;"}),
         {"2:2+1: error: end-of-file mark (Ctrl-Z, byte 1Ah): the reader stops here, inside the "
          "phrase that starts at 1:1, which is not read, and the text after it, phrases "
          "included, is not read"}},
        {lines({"p:H4C;"}),
         {"1:3+2: error: 'H4' is not a command of this MML: it is not read [B4]"}},
        {lines({"p:CDE; x", "p:EFG;"}),
         {"1:6+1: error: ';' ends no phrase here: only a ';' at the end of a line does, so the "
          "phrase goes on into the next line",
          "1:8+1: error: 'x' is not a command of this MML: it is not read"}},
        {lines({"p:CDE", "p:EFG;"}),
         {"2:1+2: error: 'p:' inside a phrase starts no new one: the phrase before it has no ';' "
          "at the end of a line, so both are read as one"}},
        {lines({"p:CDE; x"}),
         {"1:1+2: error: phrase never closed: the ';' at 1:6 is not the last character of its "
          "line, and only such a ';' ends a phrase; none of its notes are read"}},
        {lines({"p:CDE"}),
         {"1:1+2: error: phrase never closed: no line ending in ';' follows; none of its notes "
          "are read"}},
        {lines({"p:C" + toSjis("ト") + "D;"}),
         {"1:4+2: error: 'ト' inside a phrase is not MML: the reader takes its bytes for "
          "commands and reads 1 note from them"}},
        {lines({"p:C " + toSjis("ど れ") + " D;"}),
         {"1:5+5: error: 'ど れ' inside a phrase is not MML: the reader takes its bytes for "
          "commands"}},
        {lines({"p:O8CD;"}),
         {"1:5+1: error: note outside the keyboard at left octave 4: sounds nothing (this and "
          "the next note, at 1:6)"}},
        {lines({"p:C" + toSjis("どれ") + ";"}),
         {"1:4+4: error: 'どれ' inside a phrase is not MML: the reader takes its bytes for "
          "commands"}},
        {lines({"p:C4.&;"}),
         {"1:3+4: error: '&' after '.' hides the dot: 'C4.&' is read without its dot, and '&' "
          "(a tie) is not read [C4.]"}},
        {lines({"p:D.4;"}),
         {"1:3+3: error: '.' is not the last character of its note: no dot [D4.]"}},
        {lines({"p:E4&;"}),
         {"1:5+1: warning: '&' (a tie) is not read: the note is not tied to the next"}},
        {lines({"p:@1V8C;"}),
         {"1:3+2: warning: '@1' (an instrument) is not read by this MML: it is skipped",
          "1:5+2: warning: 'V8' (a volume) is not read by this MML: it is skipped"}},
        {lines({"p:C123456789012;"}),
         {"1:3+13: error: 'C123456789012' is longer than 10 characters: the reader keeps only "
          "'C123456789', and its length 123456789 is read as 4 (a length is 1 to 32767)"}},
        {lines({"p:L0;"}), {"1:3+2: error: length 0 is read as 4 ('L' takes 1 to 100)"}},
        {lines({"p:C^200;"}), {"1:4+4: error: length 200 is read as 4 ('^' takes 1 to 100)"}},
        {lines({"p:O8>;"}),
         {"1:5+1: error: '>' at octave 8 does nothing: the reader goes no higher"}},
        {lines({"p:O4>2;"}), {"1:5+2: error: '>' takes no number: '>2' moves one octave [>>]"}},
        {lines({"p:O;"}), {"1:3+1: warning: 'O' without a number does nothing"}},
        {lines({"p:T70000;"}),
         {"1:3+6: error: tempo 70000 is read as 4464 (a tempo is 0 to 65535)"}},
        {lines({"p:T120;", "p:T90;"}),
         {"1:3+1: error: tempo 120 has no effect: the last tempo of the file, 90 at 2:3, times "
          "the whole melody"}},
        {lines({"p:T0;"}), {"1:3+1: warning: tempo 0 is timed as 60"}},
        {lines({"p:^;"}), {"1:3+1: error: '^' with no note before it to repeat: no note"}},
        {lines({"p:C+-4;"}),
         {"1:5+1: error: '-' is not read here: a note takes one sign, right after its letter"}},
        {lines({"xp:CD;"}), {"1:1+1: warning: text before the phrase's start is not read"}},
        {lines({"a comment"}), {"1:1+1: warning: line outside any phrase is not read"}},
        {lines({"CDE;"}),
         {"1:1+1: error: line outside any phrase is not read: it ends with ';' as a phrase "
          "does, but no 'p:' opens it"}},
        {lines({std::string(300, 'x')}),
         {"1:1+1: warning: line outside any phrase is not read",
          "1:256+1: error: line longer than 255 bytes: the rest is not read"}},
        {lines({"p:" + std::string(200, 'C'), std::string(100, 'C') + ";", "p:CDE;"}),
         {"1:1+2: error: phrase never closed: its lines joined are longer than the 255 "
          "characters the reader keeps of a phrase, from 2:54 on, so its ';' is lost; none of "
          "its notes are read"}},
        {lines({"xFM1O4CDE"}),
         {"1:1+1: warning: text before the phrase's start is not read",
          "1:4+1: error: '1' is not a command of this MML: it is not read"}},
    };
    for (const auto& c : cases) EXPECT_EQ(checkText(c.text), c.expected) << c.text;
}

TEST(Check, TheEditorsThousandNotes) {
    std::string text;
    for (int i = 0; i < 5; ++i) text += "p:" + std::string(250, 'C') + ";\r\n";
    EXPECT_EQ(checkText(text),
              std::vector<std::string>{"5:3+1: warning: notes from here on are beyond the 1000 "
                                       "the editor loads; bgx plays them"});
}

// Three messages that become known in another order than they stand in the file. In the second
// line 'H' is byte 5 and ',' byte 6, so the expected order is 1:3, 2:5, 2:6.
TEST(Check, MessagesComeInTheOrderOfTheirPlaces) {
    // The ',' is found when the line is scanned, before its notes are read; the first tempo's
    // message only when the last one is known.
    EXPECT_EQ(checkText(lines({"p:T120;", "p:CDH,E;", "p:T90;"})),
              (std::vector<std::string>{
                  "1:3+1: error: tempo 120 has no effect: the last tempo of the file, 90 at 3:3, "
                  "times the whole melody",
                  "2:5+1: error: 'H' is not a command of this MML: it is not read [B]",
                  "2:6+1: error: ',' is not a command of this MML: the rest of the phrase after "
                  "it is not read"}));
}

// Here "p:" and ";" stand on lines of their own, and the ';' still closes its phrase as the last
// character of its line. The single tempo has no later one to override it, and the '^' has a note
// before it to repeat. An empty file gives no message either.
TEST(Check, AFileAsTheEditorWritesItIsClean) {
    EXPECT_TRUE(checkText("p:\r\nT120\r\n;\r\np:\r\nO4C4D4.E+8^R4O5G8\r\n;\r\n").empty());
    EXPECT_TRUE(checkText("").empty());
}

// The same O4C passes in the test above with the default settings; with left octave 5 it falls
// below the keyboard. Only the C at column 5 is reported, while the O5C at column 9 is still
// inside.
TEST(Check, TheKeyboardFollowsTheLeftOctave) {
    BgxSettings settings;
    settings.leftOctave = 5;
    EXPECT_EQ(checkText("p:O4C O5C;\r\n", settings),
              std::vector<std::string>{
                  "1:5+1: error: note outside the keyboard at left octave 5: sounds nothing"});
}

TEST(Check, TheShownLineIsDecodedWithItsCaretUnderThePlace) {
    const struct {
        // The line as it stands in the file, in Shift-JIS where it has Japanese. The \x80 case is
        // split into two literals because the C after it is a hex digit and would otherwise be
        // read as part of the escape.
        std::string bytes;
        // Counted in bytes from 1, as in the messages, while the caret below is counted in shown
        // columns from 0. In the case with the tab, byte 5 is the escape character; "p:^IC" before
        // it fills columns 0 to 4, so the caret stands at 5.
        uint32_t column;
        uint32_t span;
        std::string text;
        std::size_t caret;
        // The width is that of the shown form, not of the bytes: one control byte is marked with
        // two carets, since ^[ takes two columns.
        std::size_t width;
    } cases[] = {
        {"p:CDEH;", 6, 1, "p:CDEH;", 5, 1},
        // A double-byte character takes two columns, as its two bytes do.
        {"p:" + toSjis("どれ") + "H;", 7, 1, "p:どれH;", 6, 1},
        {"p:" + toSjis("ト") + "D;", 3, 2, "p:トD;", 2, 2},
        // Controls are shown as ^X, taking two columns; a byte that is no character as \xNN.
        {"p:\tC\x1B[2J;", 5, 1, "p:^IC^[[2J;", 5, 2},
        {"p:\x80"
         "C;",
         4, 1, "p:\\x80C;", 6, 1},
        {"\x1A", 1, 1, "^Z", 0, 2},
        // A place after the end of the line.
        {"p:C", 5, 1, "p:C", 4, 1},
    };
    for (const auto& c : cases) {
        const ShownLine shown = showLine(c.bytes, c.column, c.span);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.caretColumn, c.caret) << c.text;
        EXPECT_EQ(shown.caretWidth, c.width) << c.text;
    }
    // A long line is shown around its place.
    const ShownLine shown = showLine(std::string(300, 'C') + "H", 301, 1);
    // The line has 301 bytes with its place at the very end, so the start is what gets cut, and
    // the dots stand for it.
    EXPECT_EQ(shown.text.substr(0, 3), "...");
    EXPECT_LT(shown.text.size(), 120u);
    // The caret has to count within the shortened text, dots included, and not within the original
    // line. Indexing the text by the caret works here because every character shown is a single
    // byte.
    EXPECT_EQ(shown.text[shown.caretColumn], 'H');
}

}  // namespace
