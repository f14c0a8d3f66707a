#pragma once

#include <QWidget>

#include "editor/EditorSurfaceChoice.h"
#include "editor/views/EditorMetrics.h"

namespace WebSurfaces {
struct Makers;
}

class AppModel;
class EditorReferencePane;
class MarkdownPreviewSurface;
class PublishedBase;
class QLabel;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;
class RichTextNativeView;
class SourceEditorSurface;
class SurfaceFrame;
class TypstPreviewSurface;

// The document area of the editor column: exactly one surface for the open
// document (source editor, Markdown or book preview, rich-text editor or its
// read-only preview), chosen anew from the renderer in force, the renderer
// override, the file's kind and the write/preview switch; beside it the
// pinned reference in a split while one is pinned, the editor writes and the
// column is regular. Each surface is made the first time it is needed and
// kept; a kept surface re-reads the live text when it shows. Until the web
// engine may start (and its module is loaded), a web or PDF surface is an
// empty sheet of paper that gives way to the page as soon as it can. A
// surface not made yet is made only once the view shows: while a board
// covers the column in a shown window, a change waits for the view's show.
class EditorWorkSurfaceView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSurfaceMinimumWidth = 360;
    static constexpr int kReferenceIdealWidth = 340;

    explicit EditorWorkSurfaceView(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(EditorWorkSurfaceView)
    ~EditorWorkSurfaceView() override;

    void setMetrics(NORVELLEEditorMetrics metrics);
    NORVELLEEditorMetrics metrics() const { return m_metrics; }

    static bool showsReferencePane(bool referencePinned, NORVELLEEditorMetrics metrics, RichEditorMode mode);
    bool showsReferencePane() const;
    EditorSurface surface() const { return m_surface; }
    // The widget of the surface on show.
    QWidget *surfaceWidget() const;

    SourceEditorSurface *sourceEditor() const { return m_sourceEditor; }
    MarkdownPreviewSurface *markdownPreview() const { return m_markdownPreview; }
    TypstPreviewSurface *typstPreview() const { return m_typstPreview; }
    RichTextNativeView *richTextEditor() const { return m_richEditor; }
    RichTextNativeView *richTextPreview() const { return m_richPreview; }
    QWidget *richTextPreviewLayout() const { return m_richPreviewLayout; }
    EditorReferencePane *referencePane() const { return m_reference; }

    // Hands the source editor the completion list the editor column keeps.
    void applyReferenceCompletions();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void onEditorChanged(const PublishedBase *property);
    QWidget *ensureSurface(EditorSurface surface);
    bool surfaceIsMade(EditorSurface surface) const;
    void buildRichTextPreview();
    QWidget *webSurfacePlaceholder();
    const WebSurfaces::Makers *webSurfaceMakers();
    void pushMarkdownPreview();
    void pushTypstPreview();
    void applyCompactPaddings();
    SurfaceFrame *card(QWidget *content, bool preview);

    AppModel &m_model;
    NORVELLEEditorMetrics m_metrics;
    EditorSurface m_surface = EditorSurface::richTextEditor;
    QSplitter *m_split = nullptr;
    QStackedWidget *m_stack = nullptr;
    EditorReferencePane *m_reference = nullptr;
    bool m_referenceSized = false;
    // A refresh that found its surface not made while the view was covered.
    bool m_refreshWhenShown = false;

    SourceEditorSurface *m_sourceEditor = nullptr;
    QWidget *m_sourceCard = nullptr;
    MarkdownPreviewSurface *m_markdownPreview = nullptr;
    QWidget *m_markdownFrame = nullptr;
    TypstPreviewSurface *m_typstPreview = nullptr;
    QWidget *m_typstFrame = nullptr;
    RichTextNativeView *m_richEditor = nullptr;
    QWidget *m_richEditorCard = nullptr;
    RichTextNativeView *m_richPreview = nullptr;
    QWidget *m_richPreviewLayout = nullptr;
    QWidget *m_richPreviewHeader = nullptr;
    QVBoxLayout *m_richPreviewColumn = nullptr;
    QWidget *m_richPreviewCard = nullptr;
    SurfaceFrame *m_webPlaceholder = nullptr;
    QLabel *m_webPlaceholderNote = nullptr;
};
