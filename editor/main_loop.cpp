// SPDX-License-Identifier: GPL-2.0-or-later
#include "commands/command_panel.h"
#include "commands/file_commands.h"
#include "commands/setting_commands.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/note_grid.h"
#include "editor/piano_panel.h"
#include "platform/console/console.h"
#include "platform/graphics/graphics_screen.h"

namespace {

constexpr uint8_t escapeKey = 27;
constexpr uint8_t deleteKey = 123;  // "{", or ESC "V"
constexpr uint8_t insertKey = 125;  // "}", or ESC "P"

uint8_t upperKey(uint8_t key) {
    return static_cast<uint8_t>(upperCase(std::string(1, static_cast<char>(key))).front());
}

std::string truthText(bool value) {
    return rightAligned(value ? "TRUE" : "FALSE", 5);
}

void showQuitQuestion() {
    setTextColour(7);
    locateCursor(3, 3);
    clearToLineEnd();
    setTextColour(5);
    writeText(toSjis("★"));
    writeText(toSjis("プログラムを終了しますか？ [ Yes / No ] ..."));
    cursorOn();
}

void clearQuitQuestion() {
    setTextColour(7);
    locateCursor(3, 3);
    clearToLineEnd();
}

// Compares against capital letters only, so handleKey folds the key first; a lower-case "h" would
// match nothing here. Of the length keys, "A" to "G" give 10 to 16 ("C" is 12) and "H" gives 32.
void editKey(uint8_t key) {
    EditorState& s = editorState;
    if (key == deleteKey) {
        if (s.cursorIndex < s.endIndex)
            deleteCell();
    } else if (key == insertKey) {
        // insertCell shifts cells up by one and raises endIndex, so this bound keeps it within the
        // 76 shown cells: 75 may grow to 76, 76 may not grow.
        if (s.endIndex < shownCells && s.cursorIndex < s.endIndex)
            insertCell();
    } else if (key == 29) {
        if (s.cursorIndex >= 2)
            gridCursorBack();
    } else if (key == 28) {
        if (s.cursorIndex < s.endIndex)
            gridCursorForward();
    } else if (key >= '1' && key <= '9') {
        setCellLength(static_cast<int16_t>(key - '0'), static_cast<char>(key));
    } else if (key >= 'A' && key <= 'G') {
        setCellLength(static_cast<int16_t>(key - 'A' + 10), static_cast<char>(key));
    } else if (key == 'H') {
        setCellLength(32, 'H');
    } else if (key == '.') {
        setCellDot(1);
    } else if (key == ',') {
        setCellDot(0);
    } else if (key == ' ') {
        setCellTie(0);
    } else if (key == '^') {
        setCellTie(1);
    } else if (key == '-') {
        setCellTie(2);
    }
}

}  // namespace

void showMouseStatus() {
    const EditorState& s = editorState;
    locateCursor(48, 3);
    writeText("X=" + rightAligned(static_cast<long>(s.mouseX), 3) +
              " Y=" + rightAligned(static_cast<long>(s.mouseY), 3) +
              " L:" + truthText(s.leftButton) + " R:" + truthText(s.rightButton));
}

void dispatchButtons() {
    EditorState& s = editorState;
    for (int16_t b = 1; b <= 4; ++b)
        if (buttonContains(1, b, s.mouseX, s.mouseY))
            runGroup1Command(b);
    if (s.recordMode != 2)
        return;
    // One press runs at most one command of groups 2 and 3: the first whose rectangle holds the
    // point.
    for (int16_t b = 1; b <= 4; ++b) {
        if (!buttonContains(2, b, s.mouseX, s.mouseY))
            continue;
        if (s.leftButton)
            runGroup2Command(b);
        // Clearing the flag is what stops the remaining rectangles, those of group 3 included;
        // mainLoop reads the button afresh on its next pass.
        s.leftButton = false;
    }
    for (int16_t b = 1; b <= 4; ++b) {
        if (!buttonContains(3, b, s.mouseX, s.mouseY))
            continue;
        if (s.leftButton)
            runGroup3Command(b);
        s.leftButton = false;
    }
}

void askQuitByKeyboard() {
    showQuitQuestion();
    const uint8_t key = waitKey();
    if (upperKey(key) == 'Y' || key == 13) {
        editorState.quitRequested = true;
        return;
    }
    clearQuitQuestion();
    editorState.quitRequested = false;
}

// Polls keyboard and mouse together until one answers: "Y", space or a left click quits, another
// key cancels. The right button is read but ignored, so still holding it from opening the question
// decides nothing.
void askQuitByMouse() {
    showQuitQuestion();
    for (;;) {
        if (keyAvailable()) {
            const uint8_t key = readKeyNoWait();
            editorState.quitRequested = upperKey(key) == 'Y' || key == ' ';
            break;
        }
        int16_t x = 0, y = 0;
        bool right = false, left = false;
        readMouse(x, y, right, left);
        if (left) {
            editorState.quitRequested = true;
            break;
        }
    }
    clearQuitQuestion();
}

void handleKey() {
    EditorState& s = editorState;
    if (!keyAvailable())
        return;
    s.keyCode = readKeyNoWait();
    if (s.keyCode == 0)
        s.keyCode = readKeyNoWait();
    // Only a byte already waiting makes Escape a sequence: 27 then "V" becomes 123. Escape alone
    // stays 27 and brings up the quit question below.
    if (s.keyCode == escapeKey && keyAvailable()) {
        const uint8_t second = readKeyNoWait();
        if (second == 'V')
            s.keyCode = deleteKey;
        if (second == 'P')
            s.keyCode = insertKey;
    }
    // Drops keys queued behind this one, so that none of them answers the waitKey of the quit
    // question.
    flushKeyboard();
    if (s.recordMode == 2) {
        s.keyCode = upperKey(s.keyCode);
        editKey(s.keyCode);
    }
    if (s.keyCode == escapeKey)
        askQuitByKeyboard();
}

// A pass takes the mouse first, then the piano and buttons, then recording, then the keyboard.
// Quitting only sets a flag tested at the end, so the pass is completed.
void mainLoop() {
    EditorState& s = editorState;
    do {
        // Right comes before left in the arguments; both are bool, so a swap would still compile.
        readMouse(s.mouseX, s.mouseY, s.rightButton, s.leftButton);
        cursorOn();
        if (saveFailureHoldsStatus()) {
            // The text cursor where the status line would have left it.
            locateCursor(75, 3);
        } else {
            showMouseStatus();
        }
        if (s.leftButton) {
            // Sets hitRow and hitKey, which soundKey reads below; row 2 or key 24 is a miss and
            // must not reach its table lookup.
            hitTestPiano();
            dispatchButtons();
            if (onRestKey(s.mouseX, s.mouseY))
                pressRestKey();
            if (s.hitRow < 2 && s.hitKey < 24)
                soundKey();
        } else {
            releaseKeys();
        }
        // Has to follow the branch above in the same pass, as releaseKeys clears pendingStep once
        // the button is up. recordNote clears it too, so a held key is recorded once.
        if (s.recordMode == 2 && s.pendingStep >= 1)
            recordNote();
        if (s.rightButton)
            askQuitByMouse();
        handleKey();
    } while (!s.quitRequested);
}
