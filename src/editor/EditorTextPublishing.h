#pragma once

#include <utility>

#include <QString>

#include "editor/EditorTopic.h"

// Publishes `text` as the editor text with its mirrors (the live text and
// both counts, what the observer of editorText keeps in step) brought up to
// date first: the views redraw on the announcement and read them there.
inline void publishEditorText(EditorTopic &editor, QString text)
{
    editor.liveEditorText = text;
    editor.liveEditorTextUTF16Count = int(text.size());
    editor.editorTextCharacterCount = editor.liveEditorTextUTF16Count;
    editor.editorText = std::move(text);
}
