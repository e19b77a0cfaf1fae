// SPDX-License-Identifier: GPL-2.0-or-later
// bgx check: every silent change of the reader at its line and column, and nothing on a clean
// file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bgx/check.h"
#include "tests/support/temp_folder.h"

namespace {

std::vector<std::string> found;

void collect(const CheckProblem& p) {
    found.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + p.message);
}

std::vector<std::string> checkText(const std::string& text, BgxSettings settings = {}) {
    const TempFolder dir("bgx-check");
    const std::string name = (dir / "C.BGX").string();
    std::ofstream(name, std::ios::binary) << text;
    found.clear();
    std::string reason;
    EXPECT_TRUE(checkMelody(name, settings, collect, reason)) << reason;
    return found;
}

TEST(Check, OneOfEachProblemAtItsLineAndColumn) {
    std::string text;
    const auto line = [&](const std::string& l) { text += l + "\r\n"; };
    line("p:");                                                            // 1
    line("T120");                                                          // 2
    line(";");                                                             // 3
    line("p:^;");                                                          // 4
    line("p:CDE,EGB;");                                                    // 5
    line("xp:CD;");                                                        // 6
    line("a comment");                                                     // 7
    line(std::string(300, 'x'));                                           // 8
    line("p:C4x;");                                                        // 9
    line("p:D.4;");                                                        // 10
    line("p:E4&;");                                                        // 11
    line("p:F4+;");                                                        // 12
    line("p:@1;");                                                         // 13
    line("p:C123456789012;");                                              // 14
    line("p:L0;");                                                         // 15
    line("p:O9C;");                                                        // 16
    line("p:O8>;");                                                        // 17
    line("p:O4>2;");                                                       // 18
    line("p:O;");                                                          // 19
    line("p:T70000;");                                                     // 20
    line("p:O7D;");                                                        // 21
    line("xFM1O4CDE");                                                     // 22
    line("p:C^200;");                                                      // 23
    line("p:C+-4;");                                                       // 24
    for (int i = 0; i < 4; ++i) line("p:" + std::string(250, 'C') + ";");  // 25..28
    line("p:" + std::string(200, 'C'));                                    // 29: pending
    line(std::string(100, 'C') + ";");  // 30: the join is cut, the ";" lost
    line("p:CDE;");                     // 31: swallowed by the open phrase
    const std::vector<std::string> expected = {
        "4:3: '^' with no note before it to repeat: no note",
        "5:6: a second voice after ',' is not read",
        "6:1: text before the phrase's start is not read",
        "7:1: line outside any phrase: not read",
        "8:1: line outside any phrase: not read",
        "8:256: line longer than 255 bytes: the rest is not read",
        "9:5: 'X' means nothing here and is absorbed",
        "10:4: '.' not at the end of its note: no dot",
        "11:5: '&' (tie) is not read",
        "12:4: not a number (a sign after its digits): read as 0",
        "12:3: length 0 is read as 4",
        "13:3: '@' is no command: skipped with what follows it",
        "14:13: command longer than 10 characters: the rest is not read",
        "14:3: length 123456789 is read as 4",
        "15:3: length 0 is read as 4",
        "16:3: octave 9 is outside 3..8",
        "16:5: note outside the keyboard at left octave 4: sounds nothing",
        "17:5: '>' beyond octave 8 does nothing",
        "18:6: a number after '>' is ignored",
        "19:3: 'O' without a number does nothing",
        "2:1: tempo 120 is overridden by a later one: one tempo, the last, times the whole file",
        "20:3: tempo 70000 is read as 4464",
        "21:5: note above the keyboard at left octave 4: sounds as its top C",
        "22:1: text before the phrase's start is not read",
        "22:4: '1' is no command: skipped with what follows it",
        "23:4: length 200 is read as 4",
        "24:5: '-' means nothing here and is absorbed",
        "28:235: notes from here on are beyond the editor's 1000: it does not load them",
        "30:54: phrase longer than 255 characters once its lines are joined: the rest is not read",
        "29:1: phrase never closed: none of its notes are read",
    };
    EXPECT_EQ(checkText(text), expected);
}

TEST(Check, AFileAsTheEditorWritesItIsClean) {
    EXPECT_TRUE(checkText("p:\r\nT120\r\n;\r\np:\r\nO4C4D4.E+8^R4O5G8\r\n;\r\n").empty());
    EXPECT_TRUE(checkText("").empty());
}

TEST(Check, TheKeyboardFollowsTheLeftOctave) {
    BgxSettings settings;
    settings.leftOctave = 5;
    EXPECT_EQ(checkText("p:O4C O5C;\r\n", settings),
              std::vector<std::string>{
                  "1:5: note outside the keyboard at left octave 5: sounds nothing"});
}

}  // namespace
