// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The editor's one global record, and the note buffer beside it.
#include <array>
#include <cstdint>
#include <string>

// The settings the editor starts with. Start-up gives them to the editor, and bgx and the tests
// start their reading of a melody from them.
struct StartSettings {
    uint16_t tempo = 120;
    int16_t leftOctave = 4;
    uint16_t baseLength = 4;
    uint16_t soundTime = 5;
    uint16_t baseFrequency = 110;
};
inline constexpr StartSettings startSettings{};

struct EditorState {
    // Settings.
    uint16_t baseFrequency = 0;
    uint16_t soundTime = 0;
    int16_t leftOctave = 0;
    int16_t recordMode = 0;
    uint16_t baseLength = 0;
    uint16_t tempo = 0;
    std::string fileName;  // Shift JIS bytes as typed, at most 14
    uint16_t unitsPerSecond = 0;
    int16_t saveCounter = 0;

    // Note grid.
    int16_t cursorIndex = 0;
    int16_t endIndex = 0;
    int16_t gridCol = 0;
    int16_t gridRow = 0;

    // Keyboard geometry and colours, in graphics pixels.
    int16_t keyboardLeft = 0;
    int16_t keyboardTop = 0;
    int16_t keyWidth = 0;
    int16_t keyHeight = 0;
    int16_t keyGap = 0;
    int16_t blackKeyLeft = 0;
    int16_t labelOffset = 0;
    int16_t blackKeyColour = 0;
    int16_t buttonColour = 0;

    // Input and piano state.
    int16_t mouseX = 0;
    int16_t mouseY = 0;
    bool leftButton = false;
    bool rightButton = false;
    int16_t hitRow = 0;
    int16_t hitKey = 0;
    int16_t heldRow = 0;
    int16_t heldStep = 0;
    int16_t pendingStep = 0;
    int16_t pendingAccidental = 0;
    int16_t pendingOctave = 0;
    char accidentalMark = ' ';
    uint8_t keyCode = 0;
    bool quitRequested = false;

    // Constant tables, filled by initLabels; Shift JIS, indexed from 1.
    std::array<std::string, 8> noteLabels;  // [1..7] C..B
    std::string secondFLabel;               // the F key's second character
    std::string octaveMark;
    std::array<std::string, 10> octaveDigits;  // [1..9]
    std::string restLabel;
    std::array<char, 10> noteLetters{};    // [1..9]
    std::array<std::string, 3> modeNames;  // [1..2]
};

extern EditorState editorState;

// Six parallel fields of 80 cells, indexed 1..80 (index 0 unused).
inline constexpr int noteBufferCells = 80;
inline constexpr int shownCells = 76;
// The step of a rest; 1..7 are C..B and 8 the C above.
inline constexpr int16_t restStep = 9;

struct NoteBuffer {
    std::array<int16_t, noteBufferCells + 1> octave{};
    std::array<int16_t, noteBufferCells + 1> step{};
    std::array<int16_t, noteBufferCells + 1> accidental{};
    std::array<int16_t, noteBufferCells + 1> length{};
    std::array<int16_t, noteBufferCells + 1> dot{};
    std::array<int16_t, noteBufferCells + 1> tie{};
};

extern NoteBuffer noteBuffer;

// The editor's state and note buffer as the program finds them before its start-up.
void resetEditorRecords();
// Puts the five settings into the editor's state; nothing else changes.
void putSettings(const StartSettings& settings);
