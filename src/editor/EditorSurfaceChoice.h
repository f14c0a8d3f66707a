#pragma once

#include <optional>

#include "app/SessionRecords.h"
#include "editor/EditorRecords.h"

// The one surface the editor column shows for the open document.
enum class EditorSurface {
    sourceEditor,    // the web source editor (Markdown or Typst source)
    markdownPreview, // the rendered Markdown, read-only
    typstPreview,    // the book preview PDF, read-only
    richTextEditor,  // the rich-text editor of plain-text and RTF documents
    richTextPreview, // the rich-text editor's read-only preview layout
};

// A renderer forced onto a file of another kind shows that renderer's
// preview of the file's text; the source editor appears only when the
// renderer matches the file or was chosen automatically.
EditorSurface chooseEditorSurface(std::optional<EditorPreviewRenderer> renderer, RichEditorMode mode,
                                  EditorPreviewRenderer rendererOverride, EditorDocumentKind kind);
