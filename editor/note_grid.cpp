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
    return step >= 1 && step <= 9 ? editorState.noteLetters[step] : ' ';
}

// The octave line of a note: "O" and the absolute octave, no padding.
std::string octaveText(int32_t absoluteOctave) {
    return "O" + std::to_string(absoluteOctave);
}

}  // namespace

int16_t cellColumn(int16_t k) {
    return static_cast<int16_t>(3 + 2 * ((k - 1) % 38));
}
int16_t cellRow(int16_t k) {
    return static_cast<int16_t>(k <= 38 ? 17 : 20);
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
    if (s.gridCol >= 5) {
        drawGridCursor(0);
        s.gridCol = static_cast<int16_t>(s.gridCol - 2);
        --s.cursorIndex;
        drawGridCursor(1);
    } else if (s.gridRow >= 20) {
        drawGridCursor(0);
        s.gridRow = static_cast<int16_t>(s.gridRow - 3);
        s.gridCol = 77;
        --s.cursorIndex;
        drawGridCursor(1);
    }
}

void gridCursorForward() {
    EditorState& s = editorState;
    drawGridCursor(0);
    s.gridCol = static_cast<int16_t>(s.gridCol + 2);
    ++s.cursorIndex;
    if (s.gridCol > 77) {
        s.gridRow = 20;
        s.gridCol = 3;
    }
    drawGridCursor(1);
}

void recordNote() {
    EditorState& s = editorState;
    const int16_t p = s.gridCol;
    const int16_t q = s.gridRow;
    const bool rest = s.pendingStep == 9;

    locateCursor(p, q);
    setTextColour(6);
    if (rest) {
        s.pendingOctave = 0;
        writeText("  ");
    } else {
        writeText(octaveText(s.pendingOctave));
    }

    locateCursor(p, static_cast<int16_t>(q + 1));
    setTextColour(4);
    s.accidentalMark = accidentalMarkOf(s.pendingAccidental);
    if (rest) {
        s.pendingAccidental = 0;
        s.accidentalMark = ' ';
    }
    writeText(std::string{noteLetterOf(s.pendingStep), s.accidentalMark});

    // The length is compared unsigned here, so a negative base length shows "?".
    locateCursor(p, static_cast<int16_t>(q + 2));
    writeText(std::string(1, lengthCharacter(s.baseLength)));

    setTextColour(7);
    drawGridCursor(0);
    s.gridCol = static_cast<int16_t>(s.gridCol + 2);

    const int16_t k = s.cursorIndex;
    noteBuffer.octave[k] = static_cast<int16_t>(s.pendingOctave - s.leftOctave + 1);
    noteBuffer.step[k] = s.pendingStep;
    noteBuffer.accidental[k] = s.pendingAccidental;
    noteBuffer.length[k] = static_cast<int16_t>(s.baseLength);

    if (s.gridCol <= 77) {
        ++s.cursorIndex;
    } else if (s.gridRow < 20) {
        s.gridRow = static_cast<int16_t>(s.gridRow + 3);
        s.gridCol = 3;
        ++s.cursorIndex;
    } else {
        // Cell 76 is the last: the cursor stays on it and the next note overwrites it.
        s.gridCol = static_cast<int16_t>(s.gridCol - 2);
    }
    drawGridCursor(1);
    s.pendingStep = 0;
    if (s.cursorIndex > s.endIndex)
        s.endIndex = s.cursorIndex;
}

void clearGrid() {
    drawGridCursor(0);
    setTextColour(7);
    const int16_t last = std::min<int16_t>(editorState.endIndex, shownCells);
    for (int16_t k = 1; k <= last; ++k) {
        for (int16_t line = 0; line < 3; ++line) {
            locateCursor(cellColumn(k), static_cast<int16_t>(cellRow(k) + line));
            writeText("  ");
        }
    }
    drawGridCursor(1);
}

void redrawGrid() {
    const EditorState& s = editorState;
    drawGridCursor(0);
    const int16_t last = std::min<int16_t>(static_cast<int16_t>(s.endIndex - 1), shownCells);
    for (int16_t k = 1; k <= last; ++k) {
        const int16_t p = cellColumn(k);
        const int16_t q = cellRow(k);
        const int16_t step = noteBuffer.step[k];
        locateCursor(p, q);
        setTextColour(6);
        if (step == 9) {
            writeText("  ");
        } else {
            writeText(octaveText(noteBuffer.octave[k] + s.leftOctave - 1));
        }
        locateCursor(p, static_cast<int16_t>(q + 1));
        setTextColour(4);
        const char mark = step == 9 ? ' ' : accidentalMarkOf(noteBuffer.accidental[k]);
        writeText(std::string{noteLetterOf(step), mark});
        // Compared signed here: a negative length is written as its number with the minus sign.
        locateCursor(p, static_cast<int16_t>(q + 2));
        const int16_t length = noteBuffer.length[k];
        writeText(length < 10 ? std::to_string(length)
                              : std::string(1, lengthCharacter(static_cast<uint16_t>(length))));
        setTextColour(7);
    }
    drawGridCursor(1);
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
