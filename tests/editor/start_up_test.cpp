// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "commands/command_panel.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/piano_panel.h"
#include "platform/machine/devices.h"
#include "tests/editor/editor_fixture.h"

namespace {

// Checks what stands in editorState, on the text screen and in the drawing once the fixture has
// started the editor, then changes a setting or a button definition and redraws the piece
// concerned. The text is read with screenText and colours, the drawing from devices.frame, the
// button boxes from buttonRect. Drawing reads the current editorState, so a test sets its values
// first and draws afterwards.
class StartUp : public EditorTest {
  protected:
    // Gives one character per cell, '0' plus the colour, so a whole run compares as one string:
    // colour 6 becomes '6'.
    std::string colours(int column, int row, int count) {
        std::string s;
        for (int c = column; c < column + count; ++c)
            s.push_back(static_cast<char>('0' + devices.text.at(c, row).colour));
        return s;
    }
};

TEST_F(StartUp, SettingsAndStateAfterStartUp) {
    const EditorState& s = editorState;
    EXPECT_EQ(s.baseFrequency, 110);
    EXPECT_EQ(s.soundTime, 5);
    EXPECT_EQ(s.leftOctave, 4);
    EXPECT_EQ(s.recordMode, 1);
    EXPECT_EQ(s.baseLength, 4);
    EXPECT_EQ(s.tempo, 120);
    EXPECT_EQ(s.fileName, "");
    EXPECT_EQ(s.unitsPerSecond, 1000);
    EXPECT_EQ(s.cursorIndex, 1);
    EXPECT_EQ(s.endIndex, 1);
    EXPECT_EQ(s.gridCol, 3);
    EXPECT_EQ(s.gridRow, 17);
    // Row 2 with key 24 is the hit test's answer for no key.
    EXPECT_EQ(s.hitRow, 2);
    EXPECT_EQ(s.hitKey, 24);
    EXPECT_EQ(s.buttonColour, 9);
    EXPECT_EQ(s.blackKeyColour, 8);
    EXPECT_FALSE(s.quitRequested);
    // Cells count from 1, and all 80 hold the base length 4 before a note is recorded. ASSERT
    // stops at the first wrong cell.
    for (int16_t k = 1; k <= 80; ++k) ASSERT_EQ(noteBuffer.length[k], 4) << k;
    // No grid cursor yet.
    EXPECT_EQ(devices.frame.at(20, 16 * 16 + 8), 0);
    EXPECT_TRUE(devices.mouse.cursorShown);
}

TEST_F(StartUp, TitleLineInItsTwoColours) {
    EXPECT_EQ(screenText(6, 1, 40), "Tonvera[FMR]  ver 1.12   ...  1995.11.12");
    // The colour changes after 24 cells, within the blanks that follow "1.12"; 24 and 16 make up
    // the 40 cells read.
    EXPECT_EQ(colours(6, 1, 40), std::string(24, '6') + std::string(16, '5'));
    // The current colour must be back at 7, or text drawn later would take the title's.
    EXPECT_EQ(devices.text.colour, 7);
}

TEST_F(StartUp, GroupOneOnlyWithItsValues) {
    EXPECT_EQ(screenText(4, 4, 10), "Base_Freq ");
    EXPECT_EQ(screenText(15, 4, 5), "  110");
    EXPECT_EQ(screenText(4, 5, 9), "Melo_Time");
    EXPECT_EQ(screenText(15, 5, 5), "    5");
    EXPECT_EQ(screenText(4, 6, 10), sjis("ｵｸﾀ-ﾌﾞ_set"));
    EXPECT_EQ(screenText(15, 6, 5), "    4");
    EXPECT_EQ(screenText(4, 7, 9), "Play_Mode");
    // A full-width character takes two cells, so one blank and four characters fill nine.
    EXPECT_EQ(screenText(15, 7, 9), sjis(" 記録なし"));
    // Columns 28 to 80 are the place of the other groups, which are still blank.
    for (int row = 4; row <= 7; ++row)
        EXPECT_EQ(screenText(28, row, 53), std::string(53, ' ')) << row;
    // Boxes framed in 6 and filled in the button colour; neighbours share their boundary row.
    EXPECT_EQ(devices.frame.at(16, 48), 6);
    EXPECT_EQ(devices.frame.at(112, 112), 6);
    EXPECT_EQ(devices.frame.at(60, 64), 6);
    EXPECT_EQ(devices.frame.at(60, 56), 9);
    EXPECT_EQ(devices.frame.at(250, 56), 0);
    EXPECT_EQ(buttonRect[1][2].top, 64);
    EXPECT_EQ(buttonRect[1][1].bottom, 64);
    // A button that has not been drawn keeps a rectangle of zeros.
    EXPECT_EQ(buttonRect[2][1].right, 0);
}

TEST_F(StartUp, OctaveLabelsFollowTheLeftOctave) {
    // The pixels of the octave label of white key i ("Ｏ" and a digit, lower edge at y 236).
    const auto label = [](int i) {
        // The strip is 32 pixels wide and a key 28, so it reaches a little into the next key.
        std::vector<uint8_t> pixels;
        for (int y = 221; y <= 236; ++y)
            for (int x = i * 28 + 10; x < i * 28 + 42; ++x)
                pixels.push_back(devices.frame.at(x, y));
        return pixels;
    };
    const auto inkOf = [](const std::vector<uint8_t>& pixels) {
        return std::count(pixels.begin(), pixels.end(), uint8_t{7});
    };
    const std::vector<uint8_t> lowAt4 = label(0), topAt4 = label(21);
    EXPECT_GT(inkOf(label(0)), inkOf(label(3)));  // the F key has no octave label
    editorState.leftOctave = 6;
    drawPianoPanel();
    EXPECT_NE(label(0), lowAt4);
    EXPECT_NE(label(21), topAt4);
    const std::vector<uint8_t> lowAt6 = label(0);
    editorState.leftOctave = 4;
    drawPianoPanel();
    // Equal pixels after going to 6 and back show that drawPianoPanel paints the keys afresh
    // beneath the labels.
    EXPECT_EQ(label(0), lowAt4);
    // Drawn over whatever stands there: the new digit is added to the old one.
    editorState.leftOctave = 6;
    drawOctaveLabels();
    // The old digit's pixels remain, so there can be no less ink than the new digit has alone.
    EXPECT_GE(inkOf(label(0)), inkOf(lowAt6));
}

TEST_F(StartUp, DisabledButtonsLeaveTheirPlaceEmpty) {
    { std::ofstream("panel.def", std::ios::binary) << "* two buttons\r\n12\r\n24\r\n"; }
    readPanelDef();
    // Of the two codes 12 and 24 in the file, 24 belongs to this group, so button 4 appears by
    // itself, in its usual row.
    drawCommandGroup(2);
    EXPECT_EQ(screenText(28, 4, 10), std::string(10, ' '));
    EXPECT_EQ(screenText(28, 7, 10), "Play_Start");
    EXPECT_EQ(screenText(40, 7, 5), "_Wait");
    EXPECT_EQ(devices.frame.at(250, 56), 0);
    EXPECT_EQ(devices.frame.at(250, 104), 9);
    EXPECT_EQ(buttonRect[2][1].bottom, 0);
    // Tops go down in steps of 16 from 48: button 4 has 48 + 3 * 16 = 96.
    EXPECT_EQ(buttonRect[2][4].top, 96);
}

TEST_F(StartUp, HelpLinesWithTheirMarksAndColours) {
    const auto expectHelp = [](const std::string& shown) {
        // The size in Shift JIS bytes is also the width in cells, as a two-byte character takes
        // two. The blanks checked after it, up to column 80, show that a longer help text before
        // it is gone.
        EXPECT_EQ(screenText(3, 3, static_cast<int>(shown.size())), shown);
        const int end = 3 + static_cast<int>(shown.size());
        EXPECT_EQ(screenText(end, 3, 81 - end),
                  std::string(static_cast<std::size_t>(81 - end), ' '));
    };
    showCommandHelp(1, 1);
    expectHelp(sjis("□基準音 [= A = ﾗ] の周波数をセットします。キ－入力して下さい。  "));
    EXPECT_EQ(devices.text.at(3, 3).colour, 5);
    showCommandHelp(3, 4);
    expectHelp(sjis("□ 現在のバッファの内容を初期化します"));
    EXPECT_EQ(devices.text.at(5, 3).colour, 6);
    showCommandHelp(2, 3);
    expectHelp(sjis("□基準音符長をセットして下さい。[default=４分音符]"));
    EXPECT_EQ(devices.text.colour, 7);
    // Button 0 stands for no button and clears the line.
    showCommandHelp(3, 0);
    EXPECT_EQ(screenText(3, 3, 78), std::string(78, ' '));
}

TEST_F(StartUp, ButtonValuesAsThePanelShowsThem) {
    editorState.fileName = "ABC";
    editorState.saveCounter = -3;
    // The largest 16-bit tempo fills its five cells exactly and must not come out as -1.
    editorState.tempo = 65535;
    drawButtonValue(2, 1);
    drawButtonValue(3, 2);
    drawButtonValue(2, 2);
    EXPECT_EQ(screenText(40, 4, 8), "     ABC");
    EXPECT_EQ(screenText(72, 5, 5), "   -3");
    EXPECT_EQ(screenText(40, 5, 5), "65535");
    editorState.recordMode = 2;
    drawButtonValue(1, 4);
    EXPECT_EQ(screenText(15, 7, 10), sjis(" 編集&記録"));
}

}  // namespace
