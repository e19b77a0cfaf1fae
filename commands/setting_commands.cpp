// SPDX-License-Identifier: GPL-2.0-or-later
// The commands of button groups 1 and 2: the settings typed at a prompt, the mode switch and
// playing the buffer.
#include "commands/setting_commands.h"

#include <charconv>
#include <limits>
#include <string>

#include "commands/command_panel.h"
#include "editor/editor_state.h"
#include "editor/note_grid.h"
#include "editor/piano_panel.h"
#include "music/playback.h"
#include "music/tuning.h"
#include "platform/console/console.h"
#include "platform/graphics/graphics_screen.h"

namespace {

// Carries out the commands of the first two button groups, prompting at the button's value column
// and keeping the result in editorState. runGroup1Command and runGroup2Command ignore a disabled
// button, show its help, run the command and then erase the help. The base frequency, sound time,
// tempo and base length share promptUnsigned, which reads through readNumber and parseNumberLine.
// The left octave has a loop of its own because it accepts only 3 to 6.
constexpr std::size_t fileNameBytes = 14;

std::string blanks(int count) {
    return std::string(static_cast<std::size_t>(count), ' ');
}

std::string unsignedValue(uint16_t value) {
    return rightAligned(static_cast<long>(value), 5);
}

// Reads lines until one holds a number; only its low 16 bits are kept.
uint16_t readNumber() {
    // A number is the only way out; an empty or unreadable line is simply read again, with no new
    // prompt. The cut to 16 bits turns -1 into 65535 and 65536 into 0.
    for (;;) {
        const std::optional<int32_t> number = parseNumberLine(readTypedLine());
        if (number)
            return static_cast<uint16_t>(static_cast<uint32_t>(*number) & 0xFFFFu);
    }
}

// The shared prompt of the unsigned settings: old value and "=>", the typed number, a typed 0
// replaced by zeroBecomes (itself 0 where the field has no such rule), and the new value.
void promptUnsigned(uint16_t& field, int16_t column, int16_t row, int blankWidth,
                    uint16_t zeroBecomes) {
    locateCursor(column, row);
    writeText(unsignedValue(field));
    writeText("=>");
    cursorOn();
    field = readNumber();
    // Tested after the cut to 16 bits, so a typed 65536 counts as 0 as well.
    if (field == 0)
        field = zeroBecomes;
    // The blanks wipe the old value, the "=>" and the typed digits: 5 + 2 + 5 columns make the 12
    // that group 1 passes.
    locateCursor(column, row);
    writeText(blanks(blankWidth));
    locateCursor(column, row);
    writeText(unsignedValue(field));
}

void setBaseFrequency() {
    promptUnsigned(editorState.baseFrequency, 15, 4, 12, 0);
    buildTuning(editorState.baseFrequency);
    loadKeyboardOctaves();
}

void setLeftOctave() {
    // Kept because each typed number is stored before it is checked, and a refused one has to be
    // put back for the next prompt.
    const int16_t old = editorState.leftOctave;
    for (;;) {
        locateCursor(15, 6);
        writeText(rightAligned(static_cast<long>(editorState.leftOctave), 5));
        writeText("=>");
        cursorOn();
        editorState.leftOctave = static_cast<int16_t>(readNumber());
        locateCursor(15, 6);
        writeText(blanks(12));
        locateCursor(15, 6);
        writeText(rightAligned(static_cast<long>(editorState.leftOctave), 5));
        // The number was cast to a signed type, so a typed 65535 arrives as -1 and fails the lower
        // bound.
        if (editorState.leftOctave >= 3 && editorState.leftOctave <= 6)
            break;
        // Refused: the prompt comes back showing the old value.
        locateCursor(15, 6);
        writeText(blanks(12));
        editorState.leftOctave = old;
    }
    locateCursor(15, 6);
    writeText(rightAligned(static_cast<long>(editorState.leftOctave), 5));
    drawOctaveLabels();
    loadKeyboardOctaves();
}

void switchMode() {
    blankGridRows();
    // Switches between the two modes: 1 % 2 + 1 is 2, and 2 % 2 + 1 is 1.
    editorState.recordMode = static_cast<int16_t>(editorState.recordMode % 2 + 1);
    locateCursor(15, 7);
    writeText(blanks(12));
    locateCursor(15, 7);
    writeText(rightAligned(editorState.modeNames[editorState.recordMode == 2 ? 2 : 1], 5));
    if (editorState.recordMode == 2) {
        editorState.gridCol = gridFirstColumn;
        editorState.gridRow = gridUpperRow;
        setTextColour(7);
        // The counter and the name are set before the groups are drawn, because drawCommandGroup
        // writes both as button values.
        editorState.saveCounter = 0;
        editorState.fileName = "MeloFile";
        hideMouseCursor();
        drawCommandGroup(2);
        drawCommandGroup(3);
        showMouseCursor();
        editorState.cursorIndex = 1;
        editorState.endIndex = 1;
        drawGridCursor(1);
    } else {
        drawGridCursor(0);
        // These are the outlines of groups 2 and 3, from the top of button 1 at 48 to the bottom
        // of button 4 at 112. They must follow the group columns and button heights in the command
        // panel.
        drawBox(208, 48, 304, 112, 0, 0);
        drawBox(464, 48, 560, 112, 0, 0);
        // Rows 4 to 7 hold the button texts. Clearing from column 28, where group 2's labels
        // begin, takes in group 3 and leaves group 1 standing.
        for (int16_t row = 4; row <= 7; ++row) {
            locateCursor(28, row);
            clearToLineEnd();
        }
        resetCells(1, noteBufferCells);
    }
    // The main loop repeats a command while its button is held, so this fifth of a second keeps
    // one press from flipping the mode on pass after pass.
    waitUnits(static_cast<int16_t>(editorState.unitsPerSecond / 5));
}

void setFileName() {
    locateCursor(40, 4);
    writeText(rightAligned(editorState.fileName, 8));
    writeText("=>");
    cursorOn();
    // The first 14 bytes, blanks included; a line of blanks is a name of blanks.
    editorState.fileName = readTypedLine().substr(0, fileNameBytes);
    // Only an empty line brings the default name back.
    if (editorState.fileName.empty())
        editorState.fileName = "MeloFile";
    locateCursor(40, 4);
    writeText(blanks(18));
    locateCursor(40, 4);
    writeText(rightAligned(editorState.fileName, 8));
}

void playStart() {
    locateCursor(40, 7);
    writeText("Play!");
    playBuffer();
    // Comes before the status text and the wait, so no tone is left sounding through them.
    toneOff();
    locateCursor(40, 7);
    writeText(blanks(5));
    locateCursor(40, 7);
    writeText("_Wait");
    waitUnits(static_cast<int16_t>(editorState.unitsPerSecond / 3));
}

}  // namespace

std::optional<int32_t> parseNumberLine(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    std::string_view word = line.substr(start);
    // Only the first word counts: "120 abc" gives 120. Without a further blank, find returns npos
    // and the whole rest is the word.
    word = word.substr(0, word.find(' '));

    bool negative = false;
    if (word.front() == '+' || word.front() == '-') {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    int base = 10;
    // The sign comes before the $, so "-$10" is -16 and "$-10" is refused.
    if (!word.empty() && word.front() == '$') {
        base = 16;
        word.remove_prefix(1);
    }
    if (word.empty())
        return std::nullopt;
    // A hexadecimal number is the 32-bit pattern as written, so $FFFFFFFF is -1.
    uint64_t magnitude = 0;
    // The target is unsigned, so from_chars takes no sign itself and "--5" fails. It stops at the
    // first character that is no digit, which is why the end is compared as well: "12a" would
    // otherwise pass as 12.
    const auto [end, error] =
        std::from_chars(word.data(), word.data() + word.size(), magnitude, base);
    if (error != std::errc{} || end != word.data() + word.size())
        return std::nullopt;
    // Decimal follows the range of int32_t: -2147483648 is accepted and 2147483648 is refused.
    // Hexadecimal may use all 32 bits.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull
                           : negative ? 0x80000000ull
                                      : static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (magnitude > limit)
        return std::nullopt;
    // Negating in unsigned arithmetic also works for -2147483648, whose magnitude has no positive
    // int32_t. For -5 the pattern is 0xFFFFFFFB.
    const uint32_t pattern = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    return static_cast<int32_t>(pattern);
}

void runGroup1Command(int16_t button) {
    // The range is tested first because the number then serves as an index.
    if (button < 1 || button > 4 || !buttonEnabled[1][button])
        return;
    showCommandHelp(1, button);
    switch (button) {
        case 1:
            setBaseFrequency();
            break;
        case 2:
            promptUnsigned(editorState.soundTime, 15, 5, 12, 0);
            break;
        case 3:
            setLeftOctave();
            break;
        default:
            switchMode();
            break;
    }
    showCommandHelp(1, 0);
}

void runGroup2Command(int16_t button) {
    if (button < 1 || button > 4 || !buttonEnabled[2][button])
        return;
    showCommandHelp(2, button);
    switch (button) {
        case 1:
            setFileName();
            break;
        case 2:
            // Column 40 and row 5 are where drawButtonValue shows the tempo, and the two must stay
            // the same. A typed 0 becomes 60 here, and 4 for the base length.
            promptUnsigned(editorState.tempo, 40, 5, 14, 60);
            break;
        case 3:
            promptUnsigned(editorState.baseLength, 40, 6, 14, 4);
            break;
        default:
            playStart();
            break;
    }
    showCommandHelp(2, 0);
}
