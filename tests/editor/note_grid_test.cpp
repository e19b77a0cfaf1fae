// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "editor/editor_state.h"
#include "editor/note_grid.h"
#include "editor/piano_panel.h"
#include "platform/machine/devices.h"
#include "tests/editor/editor_fixture.h"

namespace {

// Checks the grid of recorded notes, which shows 76 cells in two rows of 38. Each test starts in
// record mode on an empty grid, fills cells by recording keys or by writing noteBuffer, and then
// edits, moves or redraws. The results are compared in three places that must agree: the cursor
// fields of editorState, the contents of noteBuffer, and the text and cursor box on the screen.
// Cells count from 1, and endIndex normally names the free cell behind the last note.
class NoteGrid : public EditorTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because it resets the editor's records and would undo record
        // mode.
        EditorTest::SetUp();
        enterRecordMode();
    }
    // The three lines of cell k as the grid shows them.
    std::array<std::string, 3> cellText(int16_t k) {
        // From top to bottom: the octave, the note letter with its accidental, and the length with
        // its dot.
        return {screenText(cellColumn(k), cellRow(k), 2),
                screenText(cellColumn(k), cellRow(k) + 1, 2),
                screenText(cellColumn(k), cellRow(k) + 2, 2)};
    }
    std::string steps() {
        std::string s;
        // Stops before endIndex, so the free cell adds no letter.
        for (int16_t k = 1; k < editorState.endIndex; ++k)
            s += editorState.noteLetters[noteBuffer.step[k]];
        return s;
    }
    // Whether the grid cursor's box covers cell k.
    bool cursorBoxOn(int16_t k) {
        // Text positions count from 1, and a character is 8 by 16 pixels. Cell 1 at column 3, row
        // 17 gives x 16 and y 256, and its box is 16 wide and 48 high.
        const int x = (cellColumn(k) - 1) * 8, y = (cellRow(k) - 1) * 16;
        // Inner points only: an edge may land one device pixel off.
        return devices.frame.at(x + 1, y + 1) == 1 && devices.frame.at(x + 15, y + 47) == 1 &&
               devices.frame.at(x + 8, y + 24) == 1;
    }
};

TEST_F(NoteGrid, CellPositionsWrapAfterCell38) {
    // A cell is two columns wide, so cell 38 starts at 3 + 37 * 2 = 77, and cell 39 begins again
    // at column 3, three rows lower.
    EXPECT_EQ(cellColumn(1), 3);
    EXPECT_EQ(cellRow(1), 17);
    EXPECT_EQ(cellColumn(38), 77);
    EXPECT_EQ(cellRow(38), 17);
    EXPECT_EQ(cellColumn(39), 3);
    EXPECT_EQ(cellRow(39), 20);
    EXPECT_EQ(cellColumn(76), 77);
    EXPECT_EQ(cellRow(76), 20);
}

TEST_F(NoteGrid, RecordingFillsRow17ThenRow20AndStopsOnCell76) {
    for (int i = 1; i <= 38; ++i) recordKey(0, 1);
    EXPECT_EQ(editorState.cursorIndex, 39);
    EXPECT_EQ(editorState.gridCol, 3);
    EXPECT_EQ(editorState.gridRow, 20);
    EXPECT_EQ(cellText(38)[1], "C ");
    EXPECT_TRUE(cursorBoxOn(39));
    EXPECT_FALSE(cursorBoxOn(38));

    for (int i = 39; i <= 76; ++i) recordKey(0, 2);
    // On the last cell the cursor has nowhere to go, so here endIndex names a cell that holds a
    // note and not a free one.
    EXPECT_EQ(editorState.cursorIndex, 76);
    EXPECT_EQ(editorState.endIndex, 76);
    EXPECT_EQ(editorState.gridCol, 77);
    EXPECT_EQ(editorState.gridRow, 20);
    EXPECT_TRUE(cursorBoxOn(76));

    // The 77th note replaces the 76th and leaves everything else where it was.
    recordKey(1, 4);
    EXPECT_EQ(editorState.cursorIndex, 76);
    EXPECT_EQ(editorState.endIndex, 76);
    EXPECT_EQ(noteBuffer.step[76], 4);
    EXPECT_EQ(noteBuffer.accidental[76], 1);
    EXPECT_EQ(noteBuffer.step[75], 2);
    EXPECT_EQ(cellText(76)[1], "F+");
    // The buffer goes on past the shown cells, but recording must not spill into it.
    EXPECT_EQ(noteBuffer.step[77], 0);
}

TEST_F(NoteGrid, NoteCellLayoutAndColours) {
    recordKey(1, 8);   // C sharp of the second octave
    recordKey(0, 22);  // the top C
    EXPECT_EQ(cellText(1), (std::array<std::string, 3>{"O5", "C+", "4 "}));
    // Keys count seven to an octave, so 22 is 3 * 7 + 1, yet this C is stored as step 8 of octave
    // 4. With the keyboard's left octave at 4 it shows as 4 + 4 - 1 = 7.
    EXPECT_EQ(cellText(2), (std::array<std::string, 3>{"O7", "C ", "4 "}));
    EXPECT_EQ(noteBuffer.octave[2], 4);
    EXPECT_EQ(noteBuffer.step[2], 8);
    EXPECT_EQ(devices.text.at(3, 17).colour, 6);
    EXPECT_EQ(devices.text.at(4, 18).colour, 4);
    EXPECT_EQ(devices.text.at(3, 19).colour, 4);
    EXPECT_EQ(devices.text.colour, 7);
}

TEST_F(NoteGrid, RestShowsBlanksAndHoldsNoPitch) {
    // The sharp and the octave are set on purpose, to see that recording a rest ignores both.
    editorState.pendingStep = 9;
    editorState.pendingAccidental = 1;
    editorState.pendingOctave = 5;
    recordNote();
    EXPECT_EQ(cellText(1), (std::array<std::string, 3>{"  ", "R ", "4 "}));
    // An octave is stored relative to the left octave, as octave + 1 - 4. A rest counts as octave
    // 0, which gives -3.
    EXPECT_EQ(noteBuffer.octave[1], 1 - 4);
    EXPECT_EQ(noteBuffer.accidental[1], 0);
    EXPECT_EQ(editorState.pendingStep, 0);
}

TEST_F(NoteGrid, LengthCharacters) {
    // 10 to 16 run from A to G, and 32 alone has the letter H. The other lengths above 9 tried
    // here show a question mark, among them 65535, which is -1 as an unsigned number.
    const struct {
        uint16_t length;
        char shown;
    } cases[] = {{1, '1'},  {9, '9'},  {10, 'A'}, {12, 'C'}, {16, 'G'},   {17, '?'},
                 {31, '?'}, {32, 'H'}, {33, '?'}, {64, '?'}, {65535, '?'}};
    for (const auto& c : cases) EXPECT_EQ(lengthCharacter(c.length), c.shown) << c.length;
}

TEST_F(NoteGrid, NegativeLengthIsQuestionMarkWhenRecordedAndSignedWhenRedrawn) {
    // The same bits are read in two ways: recording shows the unsigned 65535 as a question mark,
    // while the buffer holds -1 and a redraw prints that.
    editorState.baseLength = static_cast<uint16_t>(-1);
    recordKey(0, 1);
    editorState.baseLength = 16;
    recordKey(0, 2);
    EXPECT_EQ(cellText(1)[2], "? ");
    EXPECT_EQ(cellText(2)[2], "G ");
    EXPECT_EQ(noteBuffer.length[1], -1);
    redrawGrid();
    EXPECT_EQ(cellText(1)[2], "-1");
    EXPECT_EQ(cellText(2)[2], "G ");
}

TEST_F(NoteGrid, TheSameCellShowsAsRecordedRedrawnAndLoadedEachInItsOwnWay) {
    // A rest that holds a sharp, a dot and a negative length, as a file may load it.
    const auto putRest = [] {
        noteBuffer.step[1] = restStep;
        noteBuffer.octave[1] = 2;
        noteBuffer.accidental[1] = 1;
        noteBuffer.length[1] = -1;
        noteBuffer.dot[1] = 1;
    };
    putRest();
    editorState.cursorIndex = 1;
    showLoadedNotes(1);
    // Loading keeps the sharp and the dot on screen; the redraw and the recording below show
    // neither.
    EXPECT_EQ(cellText(1), (std::array<std::string, 3>{"  ", "R+", "?."}));
    EXPECT_EQ(noteBuffer.octave[1], 0);  // a loaded rest gets no octave
    EXPECT_EQ(editorState.cursorIndex, 2);

    blankGridRows();
    // Loading has set the octave to 0, so the rest is written afresh for the redraw.
    putRest();
    // A redraw covers the cells before endIndex, so it must be 2 for cell 1 to be drawn.
    editorState.endIndex = 2;
    redrawGrid();
    EXPECT_EQ(cellText(1), (std::array<std::string, 3>{"  ", "R ", "-1"}));
    EXPECT_EQ(noteBuffer.octave[1], 2);

    blankGridRows();
    drawGridCursor(0);
    // The column and the index of the cursor are separate fields and must be moved back together.
    editorState.gridCol = gridFirstColumn;
    editorState.cursorIndex = 1;
    editorState.baseLength = static_cast<uint16_t>(-1);
    editorState.pendingStep = restStep;
    editorState.pendingAccidental = 1;
    recordNote();
    EXPECT_EQ(cellText(1), (std::array<std::string, 3>{"  ", "R ", "? "}));
}

TEST_F(NoteGrid, LoadedNotesAdvanceLikeRecordedOnesAndStopOnTheLastCell) {
    for (int16_t k = 1; k <= noteBufferCells; ++k) {
        noteBuffer.step[k] = static_cast<int16_t>(1 + k % 7);
        noteBuffer.octave[k] = 1;
    }
    // Starts two cells before the end of the upper row, so loading two notes has to wrap to the
    // lower one.
    editorState.cursorIndex = 37;
    editorState.gridCol = cellColumn(37);
    showLoadedNotes(2);
    EXPECT_EQ(editorState.cursorIndex, 39);
    EXPECT_EQ(editorState.gridCol, gridFirstColumn);
    EXPECT_EQ(editorState.gridRow, gridLowerRow);
    EXPECT_TRUE(cursorBoxOn(39));
    EXPECT_FALSE(cursorBoxOn(38));

    // Only 38 cells are left from cell 39 on, so a count of 100 runs into the end of the grid.
    showLoadedNotes(100);
    EXPECT_EQ(editorState.cursorIndex, shownCells);
    EXPECT_EQ(editorState.gridCol, gridLastColumn);
    EXPECT_EQ(editorState.gridRow, gridLowerRow);
    EXPECT_TRUE(cursorBoxOn(shownCells));
    // 76 % 7 is 6, so cell 76 was given step 7 above.
    EXPECT_EQ(cellText(shownCells)[1], (std::string{editorState.noteLetters[1 + 76 % 7], ' '}));
}

TEST_F(NoteGrid, InsertAndDeleteAtTheCursor) {
    recordKey(0, 1);
    recordKey(0, 2);
    recordKey(0, 3);
    gridCursorBack();
    ASSERT_EQ(editorState.cursorIndex, 3);
    // Inserting doubles the note under the cursor and moves the later ones right; the cursor stays
    // on the first copy.
    insertCell();
    EXPECT_EQ(steps(), "CDEE");
    EXPECT_EQ(editorState.cursorIndex, 3);
    EXPECT_EQ(editorState.endIndex, 5);
    EXPECT_EQ(cellText(4)[1], "E ");
    deleteCell();
    EXPECT_EQ(steps(), "CDE");
    EXPECT_EQ(editorState.cursorIndex, 3);
    EXPECT_EQ(cellText(4)[1], "  ");
    EXPECT_TRUE(cursorBoxOn(3));
    // Deleting the last note before the free cell, then the one before it.
    deleteCell();
    EXPECT_EQ(steps(), "CD");
    gridCursorBack();
    deleteCell();
    deleteCell();
    EXPECT_EQ(editorState.endIndex, 1);
    EXPECT_EQ(cellText(1)[1], "  ");
}

TEST_F(NoteGrid, ClearBlanksTheFreeCellThatRedrawLeavesOut) {
    recordKey(0, 1);
    recordKey(0, 2);
    // Length and dot typed onto the free cell at endIndex show on screen only.
    setCellLength(8, '8');
    setCellDot(1);
    EXPECT_EQ(cellText(3)[2], "8.");
    gridCursorBack();
    gridCursorBack();
    deleteCell();
    // Deleting lowers endIndex from 3 to 2, and a redraw stops before it. Cell 3 becomes blank
    // only because the old cells are cleared first.
    EXPECT_EQ(cellText(3)[2], "  ");
    EXPECT_EQ(cellText(2), (std::array<std::string, 3>{"  ", "  ", "  "}));
    EXPECT_EQ(cellText(1), (std::array<std::string, 3>{"O4", "D ", "4 "}));
}

TEST_F(NoteGrid, FullGridDeleteRedrawsUpTo74) {
    for (int i = 1; i <= 76; ++i) recordKey(0, static_cast<int16_t>(i % 7 + 1));
    gridCursorBack();
    ASSERT_EQ(editorState.cursorIndex, 75);
    deleteCell();
    // With endIndex at 75 the redraw ends at cell 74. That cell keeps its own note, step 74 % 7 +
    // 1 = 5, while 75 and 76 stay blank.
    EXPECT_EQ(editorState.endIndex, 75);
    EXPECT_EQ(cellText(74)[1], std::string(1, editorState.noteLetters[74 % 7 + 1]) + " ");
    EXPECT_EQ(cellText(75)[1], "  ");
    EXPECT_EQ(cellText(76)[1], "  ");
}

TEST_F(NoteGrid, DotAndTieOnTheFreeCellAreKeptByRecording) {
    // The dot and the tie are stored in the free cell before it has a note, and recording fills in
    // the note without resetting them.
    setCellDot(1);
    setCellTie(1);
    EXPECT_EQ(editorState.cursorIndex, 1);
    recordKey(0, 5);
    EXPECT_EQ(noteBuffer.dot[1], 1);
    EXPECT_EQ(noteBuffer.tie[1], 1);
    EXPECT_EQ(noteBuffer.step[1], 5);
}

TEST_F(NoteGrid, TieMarksSpanFourCellsFromThePreviousColumn) {
    recordKey(0, 1);
    recordKey(0, 2);
    gridCursorBack();
    // Cell 2 occupies columns 5 and 6; its tie mark also takes column 4 before it and column 7
    // after it. Kind 0 removes the underline and restores colour 4.
    const struct {
        int16_t kind;
        uint8_t colour, attribute;
    } cases[] = {{1, 4, attributeUnderline}, {2, 3, attributeUnderline}, {0, 4, 0}};
    for (const auto& c : cases) {
        setCellTie(c.kind);
        EXPECT_EQ(noteBuffer.tie[2], c.kind);
        for (int col = 4; col <= 7; ++col) {
            EXPECT_EQ(devices.text.at(col, 18).attribute, c.attribute) << c.kind << " col " << col;
            EXPECT_EQ(devices.text.at(col, 18).colour, c.colour) << c.kind << " col " << col;
        }
        EXPECT_EQ(devices.text.at(8, 18).attribute, 0);
        EXPECT_EQ(editorState.cursorIndex, 2);
    }
}

TEST_F(NoteGrid, LengthEditMovesOnOnlyBeforeTheFreeCell) {
    recordKey(0, 1);
    gridCursorBack();
    // From cell 1 the cursor moves on to cell 2, the free one. The next length is stored there,
    // but the cursor stays.
    setCellLength(32, 'H');
    EXPECT_EQ(noteBuffer.length[1], 32);
    EXPECT_EQ(cellText(1)[2], "H ");
    EXPECT_EQ(editorState.cursorIndex, 2);
    setCellLength(16, 'G');
    EXPECT_EQ(editorState.cursorIndex, 2);
    EXPECT_EQ(noteBuffer.length[2], 16);
}

TEST_F(NoteGrid, CursorMovesAcrossTheRowBoundary) {
    // Forty notes leave the cursor on cell 41, well inside the lower row.
    for (int i = 1; i <= 40; ++i) recordKey(0, 1);
    while (editorState.cursorIndex > 39) gridCursorBack();
    gridCursorBack();
    EXPECT_EQ(editorState.cursorIndex, 38);
    EXPECT_EQ(editorState.gridCol, 77);
    EXPECT_EQ(editorState.gridRow, 17);
    EXPECT_TRUE(cursorBoxOn(38));
    EXPECT_FALSE(cursorBoxOn(39));
    gridCursorForward();
    EXPECT_EQ(editorState.cursorIndex, 39);
    EXPECT_EQ(editorState.gridCol, 3);
    EXPECT_EQ(editorState.gridRow, 20);
    while (editorState.cursorIndex > 1) gridCursorBack();
    gridCursorBack();
    EXPECT_EQ(editorState.cursorIndex, 1);
    EXPECT_EQ(editorState.gridCol, 3);
    EXPECT_EQ(editorState.gridRow, 17);
}

TEST_F(NoteGrid, CellsHoldKeyboardOctavesSoARedrawFollowsTheKeyboard) {
    recordKey(0, 1);
    EXPECT_EQ(cellText(1)[0], "O4");
    // The cell still holds octave 1. Only the left octave changes, so the redraw shows 5 + 1 - 1 =
    // 5.
    editorState.leftOctave = 5;
    redrawGrid();
    EXPECT_EQ(cellText(1)[0], "O5");
}

TEST_F(NoteGrid, ResetCellsGivesStartValues) {
    // Cell 80 lies beyond the 76 shown cells, and as the end of the range it shows that the last
    // cell is reset too.
    noteBuffer.step[80] = 3;
    noteBuffer.length[1] = 9;
    noteBuffer.tie[40] = 2;
    resetCells(1, 80);
    for (int16_t k = 1; k <= 80; ++k) {
        EXPECT_EQ(noteBuffer.step[k], 0);
        // An empty cell starts with length 4, not 0.
        EXPECT_EQ(noteBuffer.length[k], 4);
        EXPECT_EQ(noteBuffer.tie[k], 0);
    }
}

}  // namespace
