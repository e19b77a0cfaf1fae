// SPDX-License-Identifier: GPL-2.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/machine/devices.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;

// These tests call the console services and then read what they left behind: cells, cursor and
// tone state in devices, and virtual time and tone changes in the test host. Before each test the
// fixture installs a new test host, then resets and initialises the console. Typed input comes
// from keys queued in the host before the call, and disk checks use a temporary folder. Rows and
// columns count from 1.
class ConsoleSeam : public ::testing::Test {
  protected:
    void SetUp() override {
        host = &installTestHost();
        resetConsole();
        consoleInit();
    }
    // The text stops at column 79, so a test that needs column 80 filled sets that cell itself.
    void fillRow(int row, char c) {
        locateCursor(1, static_cast<int16_t>(row));
        writeText(std::string(79, c));
    }
    TestHost* host = nullptr;
};

// Cut to a byte first, 300 would become 44 and pass as a valid column, and -1 would become 255 and
// clamp to 80 instead of 1.
TEST_F(ConsoleSeam, LocateCursorClampsToTheScreen) {
    struct Case {
        int16_t column, row;
        int expectColumn, expectRow;
    };
    // 300 and -1 do not fit a byte: they show whether the clamp comes before the request.
    const std::vector<Case> cases = {{0, 0, 1, 1},       {100, 30, 80, 25}, {-1, -1, 1, 1},
                                     {300, 281, 80, 25}, {80, 25, 80, 25},  {17, 9, 17, 9}};
    for (const auto& c : cases) {
        locateCursor(c.column, c.row);
        EXPECT_EQ(devices.text.column, c.expectColumn) << c.column;
        EXPECT_EQ(devices.text.row, c.expectRow) << c.row;
    }
}

TEST_F(ConsoleSeam, SetTextColourMapsCodesToColourAndAttribute) {
    struct Case {
        int16_t code;
        int colour, attribute;
    };
    // Codes 0 to 7 are the colour itself with attribute 0. From 10 to 17 the colour is the code
    // less 10 and the attribute is 8, so 12 gives colour 2. Codes outside both ranges fall back to
    // colour 7: 8, 9 and -3 with attribute 0, 18 with attribute 8.
    const std::vector<Case> cases = {{12, 2, 8}, {8, 7, 0},  {9, 7, 0},  {0, 0, 0},  {7, 7, 0},
                                     {10, 0, 8}, {17, 7, 8}, {18, 7, 8}, {-3, 7, 0}, {4, 4, 0}};
    for (const auto& c : cases) {
        setTextColour(c.code);
        EXPECT_EQ(devices.text.colour, c.colour) << c.code;
        EXPECT_EQ(devices.text.attribute, c.attribute) << c.code;
    }
    // Text written afterwards takes the colour.
    setTextColour(15);
    writeAt(1, 2, 15, "x");
    // Code 15 is split as above: 15 - 10 = 5, with attribute 8.
    EXPECT_EQ(devices.text.at(1, 2).colour, 5);
    EXPECT_EQ(devices.text.at(1, 2).attribute, 8);
}

TEST_F(ConsoleSeam, ClearToLineEndBlanksToColumn80AndPutsTheCursorBack) {
    for (int row = 2; row <= 4; ++row) fillRow(row, 'x');
    // fillRow leaves column 80 blank, so it is set here; otherwise a clear that stopped one column
    // short would go unnoticed.
    devices.text.at(80, 3).byte = 'x';
    devices.text.at(80, 4).byte = 'x';

    locateCursor(80, 3);
    clearToLineEnd();
    // screenRow drops trailing blanks, so 79 letters mean that the one cell at column 80 was
    // blanked and nothing to its left.
    EXPECT_EQ(screenRow(3), std::string(79, 'x'));
    EXPECT_EQ(devices.text.column, 80);
    EXPECT_EQ(devices.text.row, 3);

    locateCursor(3, 4);
    clearToLineEnd();
    EXPECT_EQ(screenRow(4), "xx");
    EXPECT_EQ(devices.text.column, 3);
    EXPECT_EQ(devices.text.row, 4);
    // 78 blanks end exactly at column 80: nothing spills into the next row.
    EXPECT_EQ(screenRow(5), "");
    // The row above the cleared ones must keep its text.
    EXPECT_EQ(screenRow(2), std::string(79, 'x'));
}

TEST_F(ConsoleSeam, FillAttributesSetsCellsAndLeavesCharacters) {
    // Kinds 1, 2 and 3 give the single bits 1, 8 and 16, and 4 to 7 combine them: 4 is 1 + 8 = 9,
    // 7 is 1 + 8 + 16 = 25. A kind outside 1 to 7 gives 0.
    const std::vector<std::pair<int16_t, uint8_t>> kinds = {
        {1, 1}, {2, 8}, {3, 16}, {4, 9}, {5, 17}, {6, 24}, {7, 25}, {0, 0}, {8, 0}, {-1, 0}};
    for (const auto& [kind, attribute] : kinds) {
        fillRow(6, 'k');
        // The whole row starts with attribute 1, so a kind that writes 0 shows as a change, and
        // columns 9 and 14 show whether the fill ran past its ends.
        for (int col = 1; col <= 80; ++col) devices.text.at(col, 6).attribute = 1;
        fillAttributes(10, 6, 3, kind, 4);
        // A count of 4 from column 10 covers columns 10 to 13.
        for (int col = 10; col < 14; ++col) {
            EXPECT_EQ(devices.text.at(col, 6).attribute, attribute) << kind;
            EXPECT_EQ(devices.text.at(col, 6).colour, 3) << kind;
        }
        EXPECT_EQ(devices.text.at(9, 6).attribute, 1) << kind;
        EXPECT_EQ(devices.text.at(14, 6).attribute, 1) << kind;
        EXPECT_EQ(screenRow(6), std::string(79, 'k'));
    }
    // A count of zero or less must touch no cell. Kind 2 would leave attribute 8 behind if even
    // one cell were written.
    for (const int16_t count : {int16_t{0}, int16_t{-5}}) {
        fillAttributes(1, 7, 2, 2, count);
        for (int col = 1; col <= 80; ++col) EXPECT_EQ(devices.text.at(col, 7).attribute, 0);
    }
}

// One unit is a millisecond while the host counts microseconds, so 250 units add 250000. Zero and
// negative waits return without moving the clock.
TEST_F(ConsoleSeam, WaitUnitsCountsMillisecondsOfVirtualTime) {
    waitUnits(0);
    waitUnits(-7);
    EXPECT_EQ(host->now, 0u);
    waitUnits(250);
    EXPECT_EQ(host->now, 250000u);
}

// Switching off a silent tone records nothing, before the first tone as well as after the last.
// That leaves two entries: on at 0, and off after 100 units, at 100000 microseconds.
TEST_F(ConsoleSeam, ToneSoundsFromToneOnToToneOff) {
    toneOff();
    EXPECT_TRUE(host->tones.empty());
    toneOn(440);
    waitUnits(100);
    toneOff();
    toneOff();
    ASSERT_EQ(host->tones.size(), 2u);
    EXPECT_TRUE(host->tones[0].on);
    EXPECT_EQ(host->tones[0].frequency, 440);
    EXPECT_EQ(host->tones[0].atMicroseconds, 0u);
    EXPECT_FALSE(host->tones[1].on);
    EXPECT_EQ(host->tones[1].atMicroseconds, 100000u);
    EXPECT_FALSE(devices.tone.sounding);
}

TEST_F(ConsoleSeam, StringServicesWorkOnBytes) {
    // Trail bytes in a..z change too: the service knows nothing of double-byte characters.
    EXPECT_EQ(upperCase("ab\x83\x61z\x82\xa0!"), "AB\x83\x41Z\x82\xa0!");
    // Each turn adds six bytes, so the line ends at 102: longer than a screen row, and it must
    // come back neither cut nor padded.
    std::string line;
    while (line.size() < 100)
        line +=
            "\x82\xa0"
            "abc ";
    const std::string upper = upperCase(line);
    EXPECT_EQ(upper.size(), line.size());
    EXPECT_EQ(upper.find_first_of("abc"), std::string::npos);

    // Only the space character is removed; the tab stays.
    EXPECT_EQ(removeSpaces("      "), "");
    EXPECT_EQ(removeSpaces(" a b  c\t "), "abc\t");
    EXPECT_EQ(removeChar(";cde;;f;", ';'), "cdef");
}

TEST_F(ConsoleSeam, FileExistsNeedsAFileOpenForReadingAndWriting) {
    const TempFolder folder("console-files");
    const fs::path& dir = folder.path();
    const std::string plain = (dir / "plain").string();
    std::ofstream(plain) << "x";

    EXPECT_TRUE(fileExists(plain));
    EXPECT_FALSE(fileExists((dir / "missing").string()));
    EXPECT_FALSE(fileExists(dir.string()));
    EXPECT_FALSE(fileReadable(dir.string()));
    EXPECT_FALSE(fileReadable((dir / "missing").string()));

    // Only the first 80 bytes of the name count.
    const std::string prefix = (dir / "").string();
    // A temporary folder with a longer path would leave no room to pad the name to exactly 80
    // bytes.
    ASSERT_LT(prefix.size(), 80u);
    const std::string name80 = prefix + std::string(80 - prefix.size(), 'n');
    std::ofstream(name80) << "x";
    // No file has this longer name. It is found because the name is cut to its first 80 bytes,
    // which are name80.
    EXPECT_TRUE(fileExists(name80 + "-beyond"));

    const std::string readOnly = (dir / "ro").string();
    std::ofstream(readOnly) << "x";
    ::chmod(readOnly.c_str(), 0444);
    // Reading alone is enough here, while fileExists also needs write permission.
    EXPECT_TRUE(fileReadable(readOnly));
    // Root opens a read-only file for writing all the same, so the case holds only for others.
    if (::geteuid() != 0) {
        EXPECT_FALSE(fileExists(readOnly));
    }
}

TEST_F(ConsoleSeam, SaveAndRestoreCoverRows1To24) {
    writeAt(1, 1, 4, "top");
    writeAt(70, 24, 15, "bottom");
    writeAt(1, 25, 6, "status");
    // Kind 3 puts attribute 16 on columns 1 and 2 only, so column 3 must come back with 0. This
    // shows that attributes are saved cell by cell.
    fillAttributes(1, 1, 4, 3, 2);
    saveTextScreen();

    clearScreen();
    writeAt(1, 1, 7, "other");
    writeAt(1, 25, 7, "new status");
    restoreTextScreen();
    EXPECT_EQ(screenRow(1), "top");
    EXPECT_EQ(screenColours(1).substr(0, 3), "444");
    EXPECT_EQ(devices.text.at(1, 1).attribute, 16);
    EXPECT_EQ(devices.text.at(3, 1).attribute, 0);
    EXPECT_EQ(screenRow(24), std::string(69, ' ') + "bottom");
    EXPECT_EQ(devices.text.at(70, 24).colour, 5);
    EXPECT_EQ(devices.text.at(70, 24).attribute, 8);
    // Row 25 is outside the saved area, so it keeps the text written after the save.
    EXPECT_EQ(screenRow(25), "new status");

    // A second save replaces the first.
    saveTextScreen();
    clearScreen();
    restoreTextScreen();
    EXPECT_EQ(screenRow(1), "top");
}

TEST_F(ConsoleSeam, TypedLineEchoesInColourAndBackspaceTakesWholeCharacters) {
    locateCursor(5, 10);
    setTextColour(4);
    // The bytes 82 A0 are one double-byte character, and the single backspace after them must
    // remove both. Removing one would leave a stray lead byte in front of the c.
    host->pendingKeys = {'a', 'b', 0x82, 0xa0, 0x08, 'c', 0x82, 0xa2, 0x0d};
    EXPECT_EQ(readTypedLine(), "abc\x82\xa2");
    // The echo starts at column 5, where the cursor stood, hence four blanks before the text.
    EXPECT_EQ(screenRow(10), "    abc\x82\xa2");
    EXPECT_EQ(screenColours(10).substr(4, 5), "44444");
    // Enter moves the cursor to the first column of the next row.
    EXPECT_EQ(devices.text.column, 1);
    EXPECT_EQ(devices.text.row, 11);

    // Backspace on an empty line does nothing; a lone Enter gives the empty line.
    host->pendingKeys = {0x08, 'x', 0x08, 0x08, 0x0d};
    EXPECT_EQ(readTypedLine(), "");
    EXPECT_EQ(screenRow(11), "");
    // This line was typed on row 11, where the first one left the cursor, so Enter ends on row 12.
    EXPECT_EQ(devices.text.row, 12);
}

}  // namespace
