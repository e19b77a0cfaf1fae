// SPDX-License-Identifier: GPL-2.0-or-later
#include "editor/piano_panel.h"

#include "editor/editor_state.h"
#include "music/tuning.h"
#include "platform/console/console.h"
#include "platform/graphics/graphics_screen.h"

namespace {

constexpr int16_t restLeft = 596, restTop = 112, restRight = 624, restBottom = 168;

// Keys count from 1 and both ends are inclusive. With a keyboardLeft of 10, a keyWidth of 24 and a
// keyGap of 2, key 2 covers x 36 to 58 and key 3 starts at 60, so 59 hits neither.
bool whiteKeyContains(int16_t k, int16_t x) {
    const EditorState& s = editorState;
    return (k - 1) * s.keyWidth + s.keyboardLeft + s.keyGap <= x &&
           x <= k * s.keyWidth + s.keyboardLeft;
}

bool blackKeyContains(int16_t k, int16_t x) {
    const EditorState& s = editorState;
    return (k - 1) * s.keyWidth + s.blackKeyLeft + s.keyGap <= x &&
           x <= k * s.keyWidth + s.blackKeyLeft;
}

}  // namespace

// A black key has the number of the white key on its left, so the gaps at 3, 7, 10, 14 and 17 are
// the places after E and B.
bool blackKeyExists(int16_t k) {
    switch (k) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
        case 11:
        case 12:
        case 13:
        case 15:
        case 16:
        case 18:
        case 19:
        case 20:
            return true;
        default:
            return false;
    }
}

bool onRestKey(int16_t x, int16_t y) {
    return restLeft <= x && x <= restRight && restTop <= y && y <= restBottom;
}

void drawOctaveLabels() {
    const EditorState& s = editorState;
    // i steps over the four C keys, white keys 1, 8, 15 and 22; with leftOctave 4 they are
    // labelled 4, 5, 6 and 7.
    for (int16_t i = 0; i <= 21; i = static_cast<int16_t>(i + 7)) {
        const auto x = static_cast<int16_t>(i * s.keyWidth + s.keyboardLeft + s.keyGap + 1);
        const auto y = static_cast<int16_t>(s.keyboardTop + 2 * s.keyHeight + s.keyWidth + 16);
        drawLabel(x, y, s.octaveMark, 7);
        const int digit = s.leftOctave + i / 7;
        // The octave command keeps leftOctave at 3..6, so the digit is 3..9.
        if (digit >= 1 && digit <= 9)
            drawLabel(static_cast<int16_t>(x + 16), y, s.octaveDigits[digit], 7);
    }
}

void drawPianoPanel() {
    EditorState& s = editorState;
    const auto whiteTop = static_cast<int16_t>(s.keyboardTop + 2 * s.keyHeight);
    const auto whiteBottom = static_cast<int16_t>(s.keyboardTop + 3 * s.keyHeight - s.keyGap);
    for (int16_t i = 0; i <= 21; ++i) {
        const auto left = static_cast<int16_t>(i * s.keyWidth + s.keyboardLeft + s.keyGap);
        drawBox(left, whiteTop, static_cast<int16_t>((i + 1) * s.keyWidth + s.keyboardLeft),
                whiteBottom, 7, static_cast<int16_t>(8 + i % 7));
        const bool fKey = i % 7 == 3;
        s.labelOffset = fKey ? 1 : 6;
        const auto x = static_cast<int16_t>(left + s.labelOffset);
        const auto y = static_cast<int16_t>(whiteTop + s.keyWidth);
        // Gives C colour 7 and D to B colours 1 to 6: for D, i is 1 and (1 + 6) % 7 + 1 is 1.
        const auto colour = static_cast<int16_t>((i + 6) % 7 + 1);
        drawLabel(x, y, s.noteLabels[i % 7 + 1], colour);
        if (fKey)
            drawLabel(static_cast<int16_t>(x + 16), y, s.secondFLabel, colour);
    }
    s.labelOffset = 6;
    s.blackKeyLeft = static_cast<int16_t>(s.keyboardLeft + s.keyWidth / 2);
    const auto blackTop = static_cast<int16_t>(s.keyboardTop + s.keyHeight);
    const auto blackBottom = static_cast<int16_t>(s.keyboardTop + 2 * s.keyHeight - s.keyGap);
    for (int16_t i = 0; i <= 19; ++i) {
        if (!blackKeyExists(static_cast<int16_t>(i + 1)))
            continue;
        drawBox(static_cast<int16_t>(i * s.keyWidth + s.blackKeyLeft + s.keyGap), blackTop,
                static_cast<int16_t>((i + 1) * s.keyWidth + s.blackKeyLeft), blackBottom, 7,
                s.blackKeyColour);
    }
    drawOctaveLabels();
    drawBox(restLeft, restTop, restRight, restBottom, 7, 0);
    drawLabel(602, 140, s.restLabel, 7);
}

void hitTestPiano() {
    EditorState& s = editorState;
    const int16_t y = s.mouseY;
    const bool inWhiteRow =
        s.keyboardTop + 2 * s.keyHeight <= y && y <= s.keyboardTop + 3 * s.keyHeight - s.keyGap;
    const bool inBlackRow =
        s.keyboardTop + s.keyHeight <= y && y <= s.keyboardTop + 2 * s.keyHeight - s.keyGap;
    // 24 lies beyond the 22 white keys and stands for no key; it survives when the point is in a
    // gap or beside the keys.
    s.hitKey = 24;
    if (inWhiteRow) {
        // The row is also the accidental: soundKey copies 0 for white or 1 for black into
        // pendingAccidental.
        s.hitRow = 0;
        for (int16_t k = 1; k <= 22; ++k)
            if (whiteKeyContains(k, s.mouseX))
                s.hitKey = k;
    } else if (inBlackRow) {
        s.hitRow = 1;
        s.blackKeyLeft = static_cast<int16_t>(s.keyboardLeft + s.keyWidth / 2);
        for (int16_t k = 1; k <= 20; ++k)
            if (blackKeyExists(k) && blackKeyContains(k, s.mouseX))
                s.hitKey = k;
    } else {
        s.hitRow = 2;
    }
}

// Folds the key number into an octave and a step: key 10 gives octave 2, step 3, and key 22 gives
// octave 3, step 8. It replaces hitKey with the step, so hitTestPiano must run again before
// another call.
void soundKey() {
    EditorState& s = editorState;
    const int16_t k = s.hitKey;
    const int16_t octave = k <= 7 ? 1 : (k <= 14 ? 2 : 3);
    const auto step = static_cast<int16_t>(k - 7 * (octave - 1));
    s.hitKey = step;
    // Only the step and the row count: the same key name in another octave does not sound anew.
    if (step != s.heldStep || s.hitRow != s.heldRow) {
        toneOn(static_cast<uint16_t>(frequencyTable.at(octave, s.hitRow, step)));
        waitUnits(static_cast<int16_t>(s.soundTime));
        s.pendingStep = step;
        s.pendingAccidental = s.hitRow;
        // Step 8 is the C above, one octave higher than its group: with leftOctave 4, key 21 is in
        // octave 6 and key 22 in octave 7.
        s.pendingOctave = octave == 3 && step == 8
                              ? static_cast<int16_t>(s.leftOctave + 3)
                              : static_cast<int16_t>(s.leftOctave + octave - 1);
    }
    s.heldRow = s.hitRow;
    s.heldStep = step;
}

void pressRestKey() {
    EditorState& s = editorState;
    toneOff();
    // No key has step 24, so the next key pressed sounds whatever was held before.
    s.heldStep = 24;
    s.heldRow = 2;
    int16_t x = 0, y = 0;
    // left starts true so that the loop reads at least once; waiting for the release makes one
    // press record one rest.
    bool right = false, left = true;
    while (left) readMouse(x, y, right, left);
    waitUnits(static_cast<int16_t>(s.unitsPerSecond / 50));
    s.pendingStep = restStep;
}

// Runs on each pass that finds the left button up. Clearing pendingStep drops a note played
// outside record mode 2, so it cannot be recorded later.
void releaseKeys() {
    EditorState& s = editorState;
    toneOff();
    s.heldStep = 24;
    s.heldRow = 2;
    s.pendingStep = 0;
}
