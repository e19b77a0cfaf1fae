// SPDX-License-Identifier: GPL-2.0-or-later
#include "commands/command_panel.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "editor/editor_state.h"
#include "platform/console/console.h"
#include "platform/graphics/graphics_screen.h"

// Keeps which command buttons are enabled and where they were drawn, and draws the groups, their
// values and the help line. readPanelDef sets the flags, drawCommandGroup draws the enabled
// buttons and records their rectangles, and buttonContains tests a point against those. A line of
// panel.def names a button as group times ten plus button, so 23 is button 3 of group 2. Index 0
// of the tables is a spare place, so group and button numbers index them directly.
std::array<std::array<bool, 5>, 4> buttonEnabled{};
std::array<std::array<ButtonRect, 5>, 4> buttonRect{};

void resetCommandPanel() {
    buttonEnabled = {};
    buttonRect = {};
}

namespace {

// left and right are graphics coordinates for drawBox, while the other two are text columns for
// locateCursor, so moving a group means changing both kinds.
struct GroupColumns {
    int16_t left, right, labelColumn, valueColumn;
};
constexpr std::array<GroupColumns, 4> groupColumns{{
    {0, 0, 0, 0},
    {16, 112, 4, 15},
    {208, 304, 28, 40},
    {464, 560, 60, 72},
}};

constexpr std::array<std::array<std::string_view, 5>, 4> buttonLabels{{
    {},
    {"", "Base_Freq ", "Melo_Time", "ｵｸﾀ-ﾌﾞ_set", "Play_Mode"},
    {"", "File_name ", "PlayTempo", "基準音符長", "Play_Start"},
    {"", "ﾌｧｲﾙ_Load ", "ﾌｧｲﾙ_Save ", "MsDos     ", "Buf_Clear "},
}};

constexpr std::array<std::array<std::string_view, 5>, 4> helpTexts{{
    {},
    {"", "基準音 [= A = ﾗ] の周波数をセットします。キ－入力して下さい。  ",
     "Ｄｅｌａｙ時間をセットします。( Default=5 ) キ－入力して下さい。",
     "オクタ－ブで周波数をセットします。左端のオクタ－ブを入力して下さい。",
     "記録しないモ－ドと記録するモ－ドを切り替えます"},
    {"", "ＭＭＬデ－タの保存ファイル名を入力して下さい。[default=MeloFile]",
     "演奏のテンポを指定して下さい。[default=T120]",
     "基準音符長をセットして下さい。[default=４分音符]", "入力したＭＭＬコ－ドを演奏してみます"},
    {"", "現在のバッファにファイルから読みだします", "現在のバッファの内容をファイルに保存します",
     "チャイルドプロセスを起動します", "現在のバッファの内容を初期化します"},
}};

// Keeps numbers from panel.def and from callers within the tables, and off their spare index 0.
bool validButton(int16_t group, int16_t button) {
    return group >= 1 && group <= 3 && button >= 1 && button <= 4;
}

int16_t hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<int16_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int16_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int16_t>(c - 'a' + 10);
    return -1;
}

// Code 32 enables button 2 of group 3. Codes such as 0, 15 and 41 fail the check and are ignored,
// and so is a negative code, since division and remainder then give nothing above zero.
void enableCode(int16_t code) {
    const int16_t group = static_cast<int16_t>(code / 10);
    const int16_t button = static_cast<int16_t>(code % 10);
    if (validButton(group, button))
        buttonEnabled[group][button] = true;
}

void takeLine(const std::string& line) {
    enableCode(panelDefValue(line));
}

}  // namespace

// Takes an optional sign, an optional $ for hexadecimal, then digits up to the end: "23" and "$17"
// both give 23, and "23x" gives 0. Returning 0 serves as refusal because no button has that code.
int16_t panelDefValue(std::string_view line) {
    if (!line.empty() && line.front() == '*')
        return 0;
    const std::string text = removeSpaces(line);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const bool hex = i < text.size() && text[i] == '$';
    if (hex)
        ++i;
    // A line that is empty, or holds just a sign or a $, has no digits to read.
    if (i == text.size())
        return 0;
    // The number must fit 32 bits; its low 16 bits are the code.
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int16_t digit =
            hex ? hexDigit(text[i])
                : (text[i] >= '0' && text[i] <= '9' ? static_cast<int16_t>(text[i] - '0')
                                                    : int16_t{-1});
        if (digit < 0)
            return 0;
        magnitude = magnitude * (hex ? 16U : 10U) + static_cast<uint64_t>(digit);
        // Tested after each digit, so the value entering the next multiplication fits 32 bits and
        // the 64-bit result cannot overflow, however many digits the line has.
        if (magnitude > 0xFFFFFFFFULL)
            return 0;
    }
    // Negation wraps in 64 bits before the low 16 are taken, so 65559 and -65513 both end as 23.
    const uint64_t value = negative ? (~magnitude + 1) : magnitude;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFU));
}

void readPanelDefFrom(std::FILE* file) {
    // Only the first 255 characters of a line count; one more is kept to see a CR before the LF.
    constexpr std::size_t kept = 256;
    std::string line;
    bool anything = false;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        anything = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > 255)
                line.resize(255);
            takeLine(line);
            line.clear();
            anything = false;
        } else if (line.size() < kept) {
            line.push_back(static_cast<char>(c));
        }
    }
    // A last line without a newline still counts. The flag is cleared at each LF, so a file ending
    // in one adds no empty line.
    if (anything) {
        if (line.size() > 255)
            line.resize(255);
        takeLine(line);
    }
}

void readPanelDef() {
    for (auto& group : buttonEnabled) group.fill(false);
    // A panel.def that can be read counts, even when it is read-only.
    // A FIFO or a device under the name is no panel.def: it could block or never end.
    const int fd = openFileToRead("panel.def");
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (file == nullptr) {
        // fdopen takes over the descriptor only when it succeeds. After a failure it must be
        // closed here, while on success the fclose below closes it along with the stream.
        if (fd >= 0)
            ::close(fd);
        // With no usable panel.def, all the buttons are available.
        for (auto& group : buttonEnabled) group.fill(true);
        return;
    }
    readPanelDefFrom(file);
    std::fclose(file);
}

// The numbers are used as indexes unchecked, so the caller must keep them in range. Neighbouring
// buttons share an edge: button 1 spans y 48 to 64 and button 2 spans 64 to 80, so y = 64 lies in
// both.
bool buttonContains(int16_t group, int16_t button, int16_t x, int16_t y) {
    const ButtonRect& r = buttonRect[group][button];
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

void drawButtonValue(int16_t group, int16_t button) {
    if (!validButton(group, button))
        return;
    const EditorState& s = editorState;
    std::string value;
    // The same numbering as in panel.def: 23 is the base length.
    switch (group * 10 + button) {
        case 11:
            value = rightAligned(static_cast<long>(s.baseFrequency), 5);
            break;
        case 12:
            value = rightAligned(static_cast<long>(s.soundTime), 5);
            break;
        case 13:
            value = rightAligned(static_cast<long>(s.leftOctave), 5);
            break;
        case 14:
            // The mode is used as an index into the names, so any other mode leaves the value
            // empty.
            if (s.recordMode == 1 || s.recordMode == 2)
                value = rightAligned(s.modeNames[s.recordMode], 5);
            break;
        case 21:
            value = rightAligned(s.fileName, 8);
            break;
        case 22:
            value = rightAligned(static_cast<long>(s.tempo), 5);
            break;
        case 23:
            value = rightAligned(static_cast<long>(s.baseLength), 5);
            break;
        case 24:
            value = "_Wait";
            break;
        case 32:
            value = rightAligned(static_cast<long>(s.saveCounter), 5);
            break;
        case 34:
            value = "     ";
            break;
        // Codes 31 and 33 have no value; returning here leaves the text cursor where it was.
        default:
            return;
    }
    locateCursor(groupColumns[group].valueColumn, static_cast<int16_t>(3 + button));
    writeText(value);
}

void drawCommandGroup(int16_t group) {
    if (group < 1 || group > 3)
        return;
    const GroupColumns& g = groupColumns[group];
    // Hidden after the range check, so each hide is matched by the show at the end.
    hideMouseCursor();
    for (int16_t i = 1; i <= 4; ++i) {
        if (!buttonEnabled[group][i])
            continue;
        // Button 1 gets y 48 to 64 and button 4 gets 96 to 112, beside the text rows 4 to 7 used
        // for the labels below.
        buttonRect[group][i] = {g.left, static_cast<int16_t>(32 + 16 * i), g.right,
                                static_cast<int16_t>(48 + 16 * i)};
        const ButtonRect& r = buttonRect[group][i];
        drawBox(r.left, r.top, r.right, r.bottom, 6, editorState.buttonColour);
    }
    // Labels and values come in a second pass, so no box of the group is drawn after its text.
    for (int16_t i = 1; i <= 4; ++i) {
        if (!buttonEnabled[group][i])
            continue;
        locateCursor(g.labelColumn, static_cast<int16_t>(3 + i));
        writeText(toSjis(buttonLabels[group][i]));
        drawButtonValue(group, i);
    }
    showMouseCursor();
}

// The line is cleared before the button is checked, so calling this with button 0 just erases the
// help. The colour goes back to 7 for whatever is written next.
void showCommandHelp(int16_t group, int16_t button) {
    locateCursor(3, 3);
    clearToLineEnd();
    setTextColour(group == 1 ? 5 : 6);
    if (validButton(group, button)) {
        writeText(toSjis(button == 4 ? "□ " : "□"));
        writeText(toSjis(helpTexts[group][button]));
    }
    setTextColour(7);
}
