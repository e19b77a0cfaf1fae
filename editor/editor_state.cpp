// SPDX-License-Identifier: GPL-2.0-or-later
#include "editor/editor_state.h"

EditorState editorState;
NoteBuffer noteBuffer;

void resetEditorRecords() {
    editorState = EditorState{};
    noteBuffer = NoteBuffer{};
}
