// SPDX-License-Identifier: GPL-2.0-or-later
#include "editor/note_grid.h"

#include <algorithm>

#include "editor/editor_state.h"
#include "platform/console/console.h"
#include "platform/graphics/graphics_screen.h"

namespace {

void copyCell(int16_t to, int16_t from) {
    NoteBuffer& b = noteBuffer;
    b.octave[to] = b.octave[from];
    b.step[to] = b.step[from];
    b.accidental[to] = b.accidental[from];
    b.length[to] = b.length[from];
    b.dot[to] = b.dot[from];
    b.tie[to] = b.tie[from];
}

char accidentalMarkOf(int16_t accidental) {
    if (accidental == -1)
        return '-';
    if (accidental == 1)
        return '+';
    return ' ';
}

char noteLetterOf(int16_t step) {
    return step >= 1 && step <= restStep ? editorState.noteLetters[step] : ' ';
}

// The octave line of a note: "O" and the absolute octave, no padding.
std::string octaveText(int32_t absoluteOctave) {
    return "O" + std::to_string(absoluteOctave);
}

// What the three lines of a cell show, in the layout all the ways of showing a cell share.
struct CellText {
    std::string octave;  // line q, colour 6: "O" and the absolute octave, or two blanks
    std::string letter;  // line q + 1, colour 4: the letter and the accidental mark
    std::string length;  // line q + 2, column p, colour 4
    bool dot = false;    // "." at column p + 1 of line q + 2
};

void writeCell(int16_t p, int16_t q, const CellText& cell) {
    locateCursor(p, q);
    setTextColour(6);
    writeText(cell.octave);
    locateCursor(p, static_cast<int16_t>(q + 1));
    setTextColour(4);
    writeText(cell.letter);
    locateCursor(p, static_cast<int16_t>(q + 2));
    writeText(cell.length);
    if (cell.dot) {
        locateCursor(static_cast<int16_t>(p + 1), static_cast<int16_t>(q + 2));
        writeText(".");
    }
    setTextColour(7);
}

// A recorded note, from the piano's pending note: the length is the base length compared
// unsigned, so a negative one shows "?"; the cell's dot is not written.
CellText recordedCellText() {
    const EditorState& s = editorState;
    const bool rest = s.pendingStep == restStep;
    return {rest ? "  " : octaveText(s.pendingOctave),
            std::string{noteLetterOf(s.pendingStep), s.accidentalMark},
            std::string(1, lengthCharacter(s.baseLength)), false};
}

// A redrawn cell, from the buffer: a rest's mark is always blank, and the length is compared
// signed, so a negative one is written as its number with the minus sign; the dot is not written.
CellText redrawnCellText(int16_t k) {
    const int16_t step = noteBuffer.step[k];
    const bool rest = step == restStep;
    const int16_t length = noteBuffer.length[k];
    return {
        rest ? "  " : octaveText(noteBuffer.octave[k] + editorState.leftOctave - 1),
        std::string{noteLetterOf(step), rest ? ' ' : accidentalMarkOf(noteBuffer.accidental[k])},
        length < 10 ? std::to_string(length)
                    : std::string(1, lengthCharacter(static_cast<uint16_t>(length))),
        false};
}

// A loaded cell, from the buffer: the mark follows the accidental even on a rest, the length is
// compared unsigned, and, unlike the other two, the dot is written when it is set.
CellText loadedCellText(int16_t k) {
    const int16_t step = noteBuffer.step[k];
    return {step == restStep ? "  " : octaveText(noteBuffer.octave[k] + editorState.leftOctave - 1),
            std::string{noteLetterOf(step), accidentalMarkOf(noteBuffer.accidental[k])},
            std::string(1, lengthCharacter(static_cast<uint16_t>(noteBuffer.length[k]))),
            noteBuffer.dot[k] == 1};
}

// Moves the cursor on from the cell just written: to the next cell, from the last column of the
// upper grid row to the first of the lower one; on cell 76, the last, it stays. False when it
// stayed.
bool advanceGridCursor() {
    EditorState& s = editorState;
    drawGridCursor(0);
    s.gridCol = static_cast<int16_t>(s.gridCol + cellColumns);
    bool moved = true;
    if (s.gridCol <= gridLastColumn) {
        ++s.cursorIndex;
    } else if (s.gridRow < gridLowerRow) {
        s.gridRow = gridLowerRow;
        s.gridCol = gridFirstColumn;
        ++s.cursorIndex;
    } else {
        s.gridCol = static_cast<int16_t>(s.gridCol - cellColumns);
        moved = false;
    }
    drawGridCursor(1);
    return moved;
}

}  // namespace

int16_t cellColumn(int16_t k) {
    return static_cast<int16_t>(gridFirstColumn + cellColumns * ((k - 1) % cellsPerGridRow));
}
int16_t cellRow(int16_t k) {
    return k <= cellsPerGridRow ? gridUpperRow : gridLowerRow;
}

char lengthCharacter(uint16_t length) {
    if (length < 10)
        return static_cast<char>('0' + length);
    if (length <= 16)
        return static_cast<char>('A' + (length - 10));
    if (length == 32)
        return 'H';
    return '?';
}

void resetCells(int16_t first, int16_t last) {
    NoteBuffer& b = noteBuffer;
    for (int16_t k = std::max<int16_t>(first, 1); k <= std::min<int16_t>(last, noteBufferCells);
         ++k) {
        b.octave[k] = 0;
        b.step[k] = 0;
        b.accidental[k] = 0;
        b.length[k] = 4;
        b.dot[k] = 0;
        b.tie[k] = 0;
    }
}

void drawGridCursor(int16_t colour) {
    const auto x = static_cast<int16_t>((editorState.gridCol - 1) * 8);
    const auto y = static_cast<int16_t>((editorState.gridRow - 1) * 16);
    drawBox(x, y, static_cast<int16_t>(x + 16), static_cast<int16_t>(y + 48), colour, colour);
}

void gridCursorBack() {
    EditorState& s = editorState;
    if (s.gridCol >= gridFirstColumn + cellColumns) {
        drawGridCursor(0);
        s.gridCol = static_cast<int16_t>(s.gridCol - cellColumns);
        --s.cursorIndex;
        drawGridCursor(1);
    } else if (s.gridRow >= gridLowerRow) {
        drawGridCursor(0);
        s.gridRow = static_cast<int16_t>(s.gridRow - cellRows);
        s.gridCol = gridLastColumn;
        --s.cursorIndex;
        drawGridCursor(1);
    }
}

void gridCursorForward() {
    EditorState& s = editorState;
    drawGridCursor(0);
    s.gridCol = static_cast<int16_t>(s.gridCol + cellColumns);
    ++s.cursorIndex;
    if (s.gridCol > gridLastColumn) {
        s.gridRow = gridLowerRow;
        s.gridCol = gridFirstColumn;
    }
    drawGridCursor(1);
}

void recordNote() {
    EditorState& s = editorState;
    const bool rest = s.pendingStep == restStep;
    s.accidentalMark = accidentalMarkOf(s.pendingAccidental);
    if (rest) {
        s.pendingOctave = 0;
        s.pendingAccidental = 0;
        s.accidentalMark = ' ';
    }
    writeCell(s.gridCol, s.gridRow, recordedCellText());

    const int16_t k = s.cursorIndex;
    noteBuffer.octave[k] = static_cast<int16_t>(s.pendingOctave - s.leftOctave + 1);
    noteBuffer.step[k] = s.pendingStep;
    noteBuffer.accidental[k] = s.pendingAccidental;
    noteBuffer.length[k] = static_cast<int16_t>(s.baseLength);
    // On cell 76 the cursor stays, and the next note overwrites it.
    advanceGridCursor();
    s.pendingStep = 0;
    if (s.cursorIndex > s.endIndex)
        s.endIndex = s.cursorIndex;
}

void clearGrid() {
    drawGridCursor(0);
    setTextColour(7);
    const int16_t last = std::min<int16_t>(editorState.endIndex, shownCells);
    for (int16_t k = 1; k <= last; ++k) {
        for (int16_t line = 0; line < cellRows; ++line) {
            locateCursor(cellColumn(k), static_cast<int16_t>(cellRow(k) + line));
            writeText("  ");
        }
    }
    drawGridCursor(1);
}

void redrawGrid() {
    drawGridCursor(0);
    const int16_t last =
        std::min<int16_t>(static_cast<int16_t>(editorState.endIndex - 1), shownCells);
    for (int16_t k = 1; k <= last; ++k) writeCell(cellColumn(k), cellRow(k), redrawnCellText(k));
    drawGridCursor(1);
}

void blankGridRows() {
    for (int16_t row = gridUpperRow; row <= gridLastTextRow; ++row) {
        locateCursor(gridFirstColumn, row);
        clearToLineEnd();
    }
}

void showLoadedNotes(int32_t noteCount) {
    EditorState& s = editorState;
    for (int32_t n = 0; n < noteCount; ++n) {
        const int16_t k = s.cursorIndex;
        // A loaded rest has no octave, so the note after it is saved with its own.
        if (noteBuffer.step[k] == restStep)
            noteBuffer.octave[k] = 0;
        writeCell(s.gridCol, s.gridRow, loadedCellText(k));
        // On the last cell every further repetition would show the same cell again.
        if (!advanceGridCursor())
            break;
    }
}

void deleteCell() {
    EditorState& s = editorState;
    for (int16_t j = s.cursorIndex; j <= s.endIndex - 1; ++j)
        copyCell(j, static_cast<int16_t>(j + 1));
    cursorOn();
    clearGrid();
    --s.endIndex;
    if (s.endIndex >= 2)
        redrawGrid();
}

void insertCell() {
    EditorState& s = editorState;
    for (int16_t j = static_cast<int16_t>(s.endIndex - 1); j >= s.cursorIndex; --j)
        copyCell(static_cast<int16_t>(j + 1), j);
    cursorOn();
    clearGrid();
    ++s.endIndex;
    redrawGrid();
}

void setCellLength(int16_t value, char shown) {
    EditorState& s = editorState;
    noteBuffer.length[s.cursorIndex] = value;
    locateCursor(s.gridCol, static_cast<int16_t>(s.gridRow + 2));
    setTextColour(4);
    writeText(std::string(1, shown));
    setTextColour(7);
    if (s.cursorIndex < s.endIndex)
        gridCursorForward();
}

void setCellDot(int16_t on) {
    const EditorState& s = editorState;
    noteBuffer.dot[s.cursorIndex] = on;
    locateCursor(static_cast<int16_t>(s.gridCol + 1), static_cast<int16_t>(s.gridRow + 2));
    setTextColour(4);
    writeText(on == 1 ? "." : " ");
    setTextColour(7);
}

void setCellTie(int16_t kind) {
    const EditorState& s = editorState;
    noteBuffer.tie[s.cursorIndex] = kind;
    const uint8_t colour = kind == 2 ? 3 : 4;
    const int16_t attributeKind = kind == 0 ? 0 : 2;
    fillAttributes(static_cast<int16_t>(s.gridCol - 1), static_cast<int16_t>(s.gridRow + 1), colour,
                   attributeKind, 4);
    setTextColour(7);
}
