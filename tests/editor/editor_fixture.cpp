// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/editor/editor_fixture.h"

#include <cstdlib>

#include "commands/command_panel.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/note_grid.h"
#include "editor/piano_panel.h"
#include "music/mml_reader.h"
#include "platform/console/console.h"
#include "platform/graphics/graphics_driver.h"
#include "platform/machine/devices.h"
#include "platform/machine/font.h"

// Starts an editor on a test host inside a temporary folder, and gives tests shortcuts for
// entering record mode, recording a key and reading the screen. The resets run before runStartUp,
// so the state that start-up builds is the state a test begins with.
void EditorTest::SetUp() {
    folder = TempFolder("editor");
    workDir = folder.path();
    inFolder.emplace(workDir);
    if (!fontLoaded()) {
        std::string error;
        ASSERT_TRUE(loadFont(EDITOR_FONT_FILE, error)) << error;
    }
    host = &installTestHost();
    host->pollCost = 500;
    resetEditorRecords();
    resetCommandPanel();
    resetMusicReading();
    resetGraphicsDriver();
    resetConsole();
    runStartUp();
}

void EditorTest::TearDown() {
    // Ends the CurrentFolder object while the folder it was made from still exists.
    inFolder.reset();
}

void EditorTest::enterRecordMode() {
    editorState.recordMode = 2;
    editorState.cursorIndex = 1;
    editorState.endIndex = 1;
    editorState.gridCol = 3;
    editorState.gridRow = 17;
    drawGridCursor(1);
}

void EditorTest::recordKey(int16_t row, int16_t k) {
    editorState.hitRow = row;
    editorState.hitKey = k;
    soundKey();
    recordNote();
    releaseKeys();
}

std::string sjis(const char* utf8) {
    return toSjis(utf8);
}

std::string screenText(int column, int row, int count) {
    std::string s;
    // Stops at the last text column, so near the right edge the result is shorter than count.
    for (int c = column; c < column + count && c <= textColumns; ++c)
        s.push_back(static_cast<char>(devices.text.at(c, row).byte));
    return s;
}
