#include "editor/editor_state.h"

EditorState editorState;
NoteBuffer noteBuffer;

void resetEditorRecords() {
    editorState = EditorState{};
    noteBuffer = NoteBuffer{};
}
