// SPDX-License-Identifier: GPL-2.0-or-later
#include "commands/command_panel.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/note_grid.h"
#include "editor/piano_panel.h"
#include "music/tuning.h"
#include "platform/console/console.h"
#include "platform/graphics/graphics_screen.h"

// Starts the editor, runs it and takes it down again. startEditor calls the three stages in turn:
// start-up, the main loop, then shutdown, which ends the program. Start-up fills the shared
// editorState from startSettings and fixed values before it draws the panels, and shows the mouse
// cursor last.
void initLabels() {
    EditorState& s = editorState;
    // Entry 0 only pads the table so that notes count from 1: ど is 1 and し is 7.
    constexpr std::array<std::string_view, 8> names{"", "ど", "れ", "み", "ふ", "そ", "ら", "し"};
    for (std::size_t i = 1; i < names.size(); ++i) s.noteLabels[i] = toSjis(names[i]);
    s.secondFLabel = toSjis("ぁ");
    s.octaveMark = toSjis("Ｏ");
    constexpr std::array<std::string_view, 10> digits{"",   "１", "２", "３", "４",
                                                      "５", "６", "７", "８", "９"};
    for (std::size_t i = 1; i < digits.size(); ++i) s.octaveDigits[i] = toSjis(digits[i]);
    s.restLabel = toSjis("休");
    // The leading space takes index 0, so C is 1, B is 7, the C above is 8 and R is 9.
    constexpr std::string_view letters = " CDEFGABCR";
    for (std::size_t i = 1; i < letters.size(); ++i) s.noteLetters[i] = letters[i];
    s.modeNames[1] = toSjis(" 記録なし");
    s.modeNames[2] = toSjis(" 編集&記録");
}

void drawTitle() {
    locateCursor(6, 1);
    setTextColour(6);
    writeText("Tonvera[FMR] ");
    writeText(" ver ");
    writeText("1.12 ");
    writeText(" ");
    setTextColour(5);
    writeText(" ...  ");
    writeText("1995.11.12");
    // Puts the colour back to 7, or later text would keep the 5 set for the date.
    setTextColour(7);
}

void runStartUp() {
    EditorState& s = editorState;
    readPanelDef();
    graphStart();
    graphClear();
    clearScreen();
    s.buttonColour = 9;
    s.blackKeyColour = 8;
    loadPalette();
    mouseReset();
    initLabels();
    s.unitsPerSecond = 1000;
    s.baseFrequency = startSettings.baseFrequency;
    buildTuning(s.baseFrequency);
    s.leftOctave = startSettings.leftOctave;
    loadKeyboardOctaves();
    s.soundTime = startSettings.soundTime;
    // Mode 1 is the one labelled 記録なし, so the editor starts without recording.
    s.recordMode = 1;
    s.pendingStep = 0;
    s.baseLength = startSettings.baseLength;
    s.tempo = startSettings.tempo;
    // Cells count from 1; cursor and end both start on the first.
    s.cursorIndex = 1;
    s.endIndex = 1;
    s.saveCounter = 0;
    resetCells(1, noteBufferCells);
    s.gridCol = gridFirstColumn;
    s.gridRow = gridUpperRow;
    s.keyboardLeft = 8;
    s.keyboardTop = 80;
    s.keyWidth = 28;
    s.keyHeight = 56;
    s.keyGap = 1;
    s.labelOffset = 6;
    drawPianoPanel();
    s.quitRequested = false;
    drawCommandGroup(1);
    drawTitle();
    s.hitRow = 2;
    s.hitKey = 24;
    showMouseCursor();
}

void startEditor() {
    runStartUp();
    mainLoop();
    shutDownEditor();
}

void shutDownEditor() {
    hideMouseCursor();
    clearScreen();
    graphStop();
    endProgram(0);
}
