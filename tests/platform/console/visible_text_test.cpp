// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/visible_text/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VisibleText, ControlsInCaretNotationCharactersAsTheyAre) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"MELO.BGX", "MELO.BGX"},
        {"\x1b[2J", "^[[2J"},
        {"\x1b]52;c;SGk=\x07", "^[]52;c;SGk=^G"},
        {std::string("a\0b", 3), "a^@b"},
        {"\t\r\n\x7f", "^I^M^J^?"},
        {"メロディ.BGX", "メロディ.BGX"},  // characters of UTF-8, three bytes each
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},
        {"\xc2\x9b"
         "2J",
         "M-BM-^[2J"},             // the C1 control CSI, encoded in UTF-8
        {"\xc2\xa0", "\xc2\xa0"},  // the first character after the C1 controls
        {"\x9b"
         "2J",
         "M-^[2J"},  // CSI as a byte of its own
        {"\xff\xfe", "M-^?M-~"},
        {"\xe3\x81", "M-cM-^A"},         // a character cut short
        {"\xc0\xaf", "M-@M-/"},          // an overlong form of "/"
        {"\xed\xa0\x80", "M-mM- M-^@"},  // a surrogate
        {"\x83\x81", "M-^CM-^A"},        // Shift JIS bytes are no UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(visibleText(c.text), c.shown);
        // What is shown is shown again unchanged: no byte of it is a control.
        EXPECT_EQ(visibleText(c.shown), c.shown);
    }
}

}  // namespace
