// SPDX-License-Identifier: GPL-2.0-or-later
#include "editor/editor_state.h"

EditorState editorState;
NoteBuffer noteBuffer;

// Assigns fresh values, so the five settings fall back to 0 as well; putSettings has to come after
// it, not before.
void resetEditorRecords() {
    editorState = EditorState{};
    noteBuffer = NoteBuffer{};
}

void putSettings(const StartSettings& settings) {
    editorState.tempo = settings.tempo;
    editorState.leftOctave = settings.leftOctave;
    editorState.baseLength = settings.baseLength;
    editorState.soundTime = settings.soundTime;
    editorState.baseFrequency = settings.baseFrequency;
}
