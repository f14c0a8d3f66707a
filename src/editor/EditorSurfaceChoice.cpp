/*
 * Chooses the editor surface from the renderer, the mode and the document kind; a missing renderer
 * and an automatic one both lead to the rich-text surfaces.
 */
#include "editor/EditorSurfaceChoice.h"

EditorSurface chooseEditorSurface(std::optional<EditorPreviewRenderer> renderer, RichEditorMode mode,
                                  EditorPreviewRenderer rendererOverride, EditorDocumentKind kind)
{
    const bool preview = mode == RichEditorMode::preview;
    if (!renderer || *renderer == EditorPreviewRenderer::automatic)
        return preview ? EditorSurface::richTextPreview : EditorSurface::richTextEditor;
    const bool markdown = *renderer == EditorPreviewRenderer::markdown;
    const EditorSurface rendered = markdown ? EditorSurface::markdownPreview : EditorSurface::typstPreview;
    if (preview)
        return rendered;
    if (rendererOverride == EditorPreviewRenderer::automatic)
        return EditorSurface::sourceEditor;
    const EditorDocumentKind own = markdown ? EditorDocumentKind::markdown : EditorDocumentKind::typst;
    // Typst forced onto a Markdown file gives typstPreview even in an editing mode; forced onto a
    // Typst file it gives sourceEditor.
    return kind == own ? EditorSurface::sourceEditor : rendered;
}
