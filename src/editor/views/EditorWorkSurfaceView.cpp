/*
 * Shows one editing or preview surface at a time for the open document, with a reference pane
 * beside it when there is room. refresh() is the hub: it picks the surface from the editor topic,
 * has it made on first use, feeds the previews and raises its page in the stack. Topic changes
 * that can alter this choice go back through refresh(), while changes of content go straight to a
 * push method. The web-based surfaces need the web engine, so until they can be made a shared
 * placeholder page stands in, which calls refresh() once the engine's start has ended.
 */
#include "editor/views/EditorWorkSurfaceView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorReferencePane.h"
#include "editor/views/RichTextEditor.h"
#include "intelligence/IntelligenceTopic.h"
#include "platform/widgets/WebEngineStart.h"
#include "platform/widgets/WebSurfaces.h"
#include "typst/TypstTopic.h"
#include "ui/DesignComponents.h"
#include "ui/Theme.h"
#include "vault/PreferencesTopic.h"

namespace {

QWidget *captionLabel(const QString &symbol, const QString &text, bool semibold, QWidget *parent)
{
    auto *item = new QWidget(parent);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(symbolLabel(symbol, ToneColor::secondary, 14, item));
    row->addWidget(toneLabel(text, ToneColor::secondary, 0, semibold, item));
    return item;
}

} // namespace

EditorWorkSurfaceView::EditorWorkSurfaceView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("editorWorkSurface"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("referenceSplit"));
    m_split->setChildrenCollapsible(false);
    m_stack = new QStackedWidget(m_split);
    m_stack->setMinimumWidth(kSurfaceMinimumWidth);
    m_reference = new EditorReferencePane(model, m_split);
    // Extra width goes to the surface when the window grows, and the reference pane keeps the
    // width it has.
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    layout->addWidget(m_split);

    connect(&model.editor(), &Topic::changed, this, &EditorWorkSurfaceView::onEditorChanged);
    // One signal serves the whole topic and its pointer tells which property changed, so
    // properties are matched by address. The push does not ask which surface is current: a Typst
    // preview made earlier stays up to date behind another page.
    connect(&model.typst(), &Topic::changed, this, [this](const PublishedBase *property) {
        const TypstTopic &typst = m_model.typst();
        if (property == &typst.typstPreviewURL || property == &typst.typstCompileStatus ||
            property == &typst.typstCompilerStatus || property == &typst.typstCompileRevision)
            pushTypstPreview();
    });
    connect(&model.preferences(), &Topic::changed, this, [this](const PublishedBase *property) {
        const PreferencesTopic &preferences = m_model.preferences();
        if (property == &preferences.markdownPreviewMode || property == &preferences.appearanceMode)
            pushMarkdownPreview();
    });
    // Comes last because refresh() uses the stack and the reference pane made above.
    refresh();
}

EditorWorkSurfaceView::~EditorWorkSurfaceView() = default;

// Takes the content over by reparenting it into a new frame. The frame is a child of the stack but
// not yet one of its pages: the caller adds it, either to the stack or, for the rich text preview,
// to that page's column.
SurfaceFrame *EditorWorkSurfaceView::card(QWidget *content, bool preview)
{
    auto *frame = new SurfaceFrame(m_stack);
    frame->setSurface(preview ? NORVELLEDesignTokens::canvas() : NORVELLEDesignTokens::paper(),
                      NORVELLEDesignTokens::fieldRadius, NORVELLEDesignTokens::hairline(), 1, 1);
    auto *box = new QVBoxLayout(frame);
    box->setContentsMargins(1, 1, 1, 1);
    content->setParent(frame);
    box->addWidget(content);
    return frame;
}

// All three conditions must hold. With a pinned reference in a roomy view, switching from edit to
// preview hides the pane, and so does narrowing to compact; the pin itself is untouched, so the
// pane returns when the condition does.
bool EditorWorkSurfaceView::showsReferencePane(bool referencePinned, NORVELLEEditorMetrics metrics, RichEditorMode mode)
{
    return referencePinned && !metrics.isCompact() && mode == RichEditorMode::edit;
}

bool EditorWorkSurfaceView::showsReferencePane() const
{
    // An empty reference URL counts as nothing pinned.
    const EditorTopic &editor = m_model.editor();
    return showsReferencePane(!editor.editorReferenceURL().isEmpty(), m_metrics, editor.editorMode());
}

void EditorWorkSurfaceView::setMetrics(NORVELLEEditorMetrics metrics)
{
    if (metrics == m_metrics)
        return;
    // Compared before m_metrics is overwritten, or the change could no longer be seen.
    const bool compactChanged = metrics.isCompact() != m_metrics.isCompact();
    m_metrics = metrics;
    m_reference->setMetrics(metrics);
    if (compactChanged) {
        applyCompactPaddings();
        // Compactness decides whether the reference pane may show, so crossing that boundary needs
        // a full refresh; other metric changes do not.
        refresh();
    }
}

void EditorWorkSurfaceView::applyCompactPaddings()
{
    // Nothing to pad before the rich text preview is built; buildRichTextPreview() calls this
    // again at its end, so a compact change that came earlier is still honoured.
    if (!m_richPreviewLayout)
        return;
    const bool compact = m_metrics.isCompact();
    m_richPreviewHeader->layout()->setContentsMargins(compact ? 10 : 14, compact ? 8 : 10, compact ? 10 : 14,
                                                      compact ? 8 : 10);
    // The added 1 keeps the content off the frame's outermost pixel. Compact gives side margins of
    // 13 and a bottom of 17; otherwise they are 21 and 23. These surround the header too, whose
    // own side margins of 10 or 14 come on top.
    const int side = compact ? 12 : 20;
    m_richPreviewColumn->setContentsMargins(1 + side, 1, 1 + side, 1 + (compact ? 16 : 22));
}

// Text changes reach the Markdown preview just while it is the current surface. Nothing is lost
// otherwise, since refresh() pushes the text each time it raises that preview. A text change does
// not touch the Typst preview, which follows the compile properties instead.
void EditorWorkSurfaceView::onEditorChanged(const PublishedBase *property)
{
    const EditorTopic &editor = m_model.editor();
    if (property == &editor.editorMode || property == &editor.editorPreviewRendererOverride ||
        property == &editor.selectedURL || property == &editor.editorReferenceURL)
        refresh();
    else if (property == &editor.editorText && m_surface == EditorSurface::markdownPreview)
        pushMarkdownPreview();
}

// Gives the inner widget of the current surface, not the card around it; the rich text preview is
// the exception and gives its whole page, header included. For a web surface not made yet the
// result is the placeholder, or null if there is none either.
QWidget *EditorWorkSurfaceView::surfaceWidget() const
{
    switch (m_surface) {
    case EditorSurface::sourceEditor:
        // The cast gives both branches the common type QWidget.
        return m_sourceEditor ? static_cast<QWidget *>(m_sourceEditor) : m_webPlaceholder;
    case EditorSurface::markdownPreview:
        return m_markdownPreview ? static_cast<QWidget *>(m_markdownPreview) : m_webPlaceholder;
    case EditorSurface::typstPreview:
        return m_typstPreview ? static_cast<QWidget *>(m_typstPreview) : m_webPlaceholder;
    case EditorSurface::richTextEditor:
        return m_richEditor;
    case EditorSurface::richTextPreview:
        return m_richPreviewLayout;
    }
    return nullptr;
}

// A placeholder does not count as made, so a covered view that still shows one defers its refresh
// like a view with no surface at all.
bool EditorWorkSurfaceView::surfaceIsMade(EditorSurface surface) const
{
    switch (surface) {
    case EditorSurface::sourceEditor:
        return m_sourceEditor;
    case EditorSurface::markdownPreview:
        return m_markdownPreview;
    case EditorSurface::typstPreview:
        return m_typstPreview;
    case EditorSurface::richTextEditor:
        return m_richEditor;
    case EditorSurface::richTextPreview:
        return m_richPreview;
    }
    return false;
}

void EditorWorkSurfaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The widget already counts as visible when its show event arrives, so this refresh() does not
    // defer again and clears the flag.
    if (m_refreshWhenShown)
        refresh();
}

// Returns the page to raise in the stack, making it on the first request and reusing it
// afterwards. When a web surface cannot be made yet, its member stays null and the placeholder is
// returned, so the next refresh() tries again.
QWidget *EditorWorkSurfaceView::ensureSurface(EditorSurface surface)
{
    switch (surface) {
    case EditorSurface::sourceEditor:
        if (!m_sourceEditor) {
            const WebSurfaces::Makers *makers = webSurfaceMakers();
            if (!makers)
                return webSurfacePlaceholder();
            m_sourceEditor = makers->sourceEditor(m_model);
            m_sourceCard = card(m_sourceEditor, false);
            m_sourceCard->setObjectName(QStringLiteral("sourceEditorCard"));
            m_stack->addWidget(m_sourceCard);
            // Completions applied before the editor existed were dropped, so a new editor is given
            // the current payload here.
            applyReferenceCompletions();
        }
        return m_sourceCard;
    case EditorSurface::markdownPreview:
        if (!m_markdownPreview) {
            const WebSurfaces::Makers *makers = webSurfaceMakers();
            if (!makers)
                return webSurfacePlaceholder();
            m_markdownPreview = makers->markdownPreview(m_model);
            m_markdownPreview->setShowsManualRefresh(true);
            // Built by hand rather than through card(), because this frame uses the floating
            // card's colour and radius.
            auto *frame = new SurfaceFrame(m_stack);
            frame->setSurface(NORVELLEDesignTokens::floatingCardBackground(), NORVELLEDesignTokens::floatingCardRadius,
                              NORVELLEDesignTokens::hairline(), 1, 1);
            auto *box = new QVBoxLayout(frame);
            box->setContentsMargins(1, 1, 1, 1);
            m_markdownPreview->setParent(frame);
            box->addWidget(m_markdownPreview);
            m_markdownFrame = frame;
            m_stack->addWidget(frame);
        }
        return m_markdownFrame;
    case EditorSurface::typstPreview:
        if (!m_typstPreview) {
            const WebSurfaces::Makers *makers = webSurfaceMakers();
            if (!makers)
                return webSurfacePlaceholder();
            m_typstPreview = makers->typstPreview();
            auto *frame = new SurfaceFrame(m_stack);
            frame->setSurface(NORVELLEDesignTokens::floatingCardBackground(), NORVELLEDesignTokens::floatingCardRadius,
                              NORVELLEDesignTokens::hairline(), 1, 1);
            auto *box = new QVBoxLayout(frame);
            box->setContentsMargins(1, 1, 1, 1);
            m_typstPreview->setParent(frame);
            box->addWidget(m_typstPreview);
            m_typstFrame = frame;
            m_stack->addWidget(frame);
            // The generate button compiles what the editor holds, without saving first.
            connect(m_typstPreview, &TypstPreviewSurface::refreshRequested, this,
                    [this] { m_model.typst().compileBookPreview(false); });
        }
        return m_typstFrame;
    case EditorSurface::richTextEditor:
        if (!m_richEditor) {
            // Needs no web engine, so it is made at once and has no placeholder stage.
            m_richEditor = new RichTextNativeView(m_model, true);
            m_richEditorCard = card(m_richEditor, false);
            m_richEditorCard->setObjectName(QStringLiteral("richTextEditorCard"));
            m_stack->addWidget(m_richEditorCard);
        }
        return m_richEditorCard;
    case EditorSurface::richTextPreview:
        if (!m_richPreview)
            buildRichTextPreview();
        return m_richPreviewLayout;
    }
    return nullptr;
}

void EditorWorkSurfaceView::buildRichTextPreview()
{
    // This is the page widget, despite its name; the layout inside it is m_richPreviewColumn.
    m_richPreviewLayout = new SurfaceFrame(m_stack);
    m_richPreviewLayout->setObjectName(QStringLiteral("richTextPreviewLayout"));
    // The cast holds because the object was created as a SurfaceFrame just above.
    static_cast<SurfaceFrame *>(m_richPreviewLayout)
        ->setSurface(NORVELLEDesignTokens::canvas(), 8, NORVELLEDesignTokens::hairline(), 1, 1);
    m_richPreviewColumn = new QVBoxLayout(m_richPreviewLayout);
    m_richPreviewColumn->setSpacing(0);
    m_richPreviewHeader = new QWidget(m_richPreviewLayout);
    m_richPreviewHeader->setObjectName(QStringLiteral("richTextPreviewHeader"));
    auto *header = new QHBoxLayout(m_richPreviewHeader);
    header->addWidget(captionLabel(QStringLiteral("eye"), QStringLiteral("预览模式"), true, m_richPreviewHeader));
    header->addStretch(1);
    header->addWidget(captionLabel(QStringLiteral("book"), QStringLiteral("只读预览"), false, m_richPreviewHeader));
    m_richPreviewColumn->addWidget(m_richPreviewHeader);
    m_richPreview = new RichTextNativeView(m_model, false);
    m_richPreview->setPresentationMode(RichTextPresentationMode::preview);
    m_richPreviewCard = card(m_richPreview, true);
    // The stretch of 1 gives the card all the height left under the header.
    m_richPreviewColumn->addWidget(m_richPreviewCard, 1);
    m_stack->addWidget(m_richPreviewLayout);
    // Needs the header, its layout and the column, so it can run no earlier than this.
    applyCompactPaddings();
}

// Callers answer null by showing the placeholder, whether the engine is not ready, its start has
// not ended or the makers are unavailable.
const WebSurfaces::Makers *EditorWorkSurfaceView::webSurfaceMakers()
{
    if (!WebEngineStart::isReady())
        return nullptr;
    // A view that waited for the engine starts it step by step (below); the
    // surface comes once that start has ended.
    if (m_webPlaceholder && !WebSurfaces::isStarted())
        return nullptr;
    // If the engine was ready at the first request, no placeholder was ever made and this is
    // reached without waiting for isStarted().
    return WebSurfaces::makers();
}

// One placeholder serves all three web surfaces. The engine callback is registered together with
// its creation, so repeated calls do not register it again.
QWidget *EditorWorkSurfaceView::webSurfacePlaceholder()
{
    // Until the web engine may start: an empty sheet of the editor's paper.
    if (!m_webPlaceholder) {
        m_webPlaceholder = new SurfaceFrame(m_stack);
        m_webPlaceholder->setObjectName(QStringLiteral("webSurfacePlaceholder"));
        m_webPlaceholder->setSurface(NORVELLEDesignTokens::paper(), 8, NORVELLEDesignTokens::hairline(), 1, 1);
        auto *box = new QVBoxLayout(m_webPlaceholder);
        m_webPlaceholderNote = toneLabel(QString(), ToneColor::secondary, 0, false, m_webPlaceholder);
        m_webPlaceholderNote->setWordWrap(true);
        m_webPlaceholderNote->setAlignment(Qt::AlignCenter);
        box->addWidget(m_webPlaceholderNote);
        m_stack->addWidget(m_webPlaceholder);
        // Once the engine may start: its module loaded off the main thread,
        // each of its start steps in a turn of its own, then the surface in
        // the turn after, so the window keeps answering meanwhile.
        QPointer<EditorWorkSurfaceView> guard(this);
        WebEngineStart::whenReady(this, [guard] {
            if (guard)
                WebSurfaces::start(guard, [guard] {
                    // Makes whichever surface the model calls for by now, which may differ from
                    // the one first asked for.
                    if (guard)
                        guard->refresh();
                });
        });
    }
    // The engine is ready but its module could not be loaded: say why.
    const QString error = WebEngineStart::isReady() ? WebSurfaces::loadError() : QString();
    // Set on each call, not just at creation: after a failed load, refresh() comes back here and
    // the error replaces the blank sheet.
    m_webPlaceholderNote->setText(error.isEmpty() ? QString() : QStringLiteral("无法载入编辑器页面组件：") + error);
    m_webPlaceholderNote->setVisible(!error.isEmpty());
    return m_webPlaceholder;
}

void EditorWorkSurfaceView::refresh()
{
    EditorTopic &editor = m_model.editor();
    const EditorSurface chosen = chooseEditorSurface(editor.effectivePreviewRenderer(), editor.editorMode(),
                                                     editor.editorPreviewRendererOverride(),
                                                     editor.openDocumentFormat());
    // Covered in a shown window (a board over the column): a surface not
    // made yet is made when the view shows, not for a column nobody sees.
    if (!isVisible() && window()->isVisible() && !surfaceIsMade(chosen)) {
        // Until the view shows, m_surface, the raised page and the reference pane all stay as they
        // were. A window that is itself still hidden does not defer, so its surface is made
        // straight away.
        m_refreshWhenShown = true;
        return;
    }
    m_refreshWhenShown = false;
    m_surface = chosen;
    QWidget *page = ensureSurface(m_surface);
    // Fed before the page is raised, so that it does not come up with old content.
    if (m_surface == EditorSurface::markdownPreview)
        pushMarkdownPreview();
    else if (m_surface == EditorSurface::typstPreview)
        pushTypstPreview();
    if (m_stack->currentWidget() != page)
        m_stack->setCurrentWidget(page);

    const bool reference = showsReferencePane();
    // Equal values mean the pane is in the wrong state: hidden but wanted (true, true) or shown
    // but unwanted (false, false). isHidden() reports the pane's own state, even while a parent is
    // off screen.
    if (m_reference->isHidden() == reference) {
        m_reference->setVisible(reference);
        if (reference && !m_referenceSized) {
            // The pane starts at its ideal width; the writer's drag is kept after that.
            m_referenceSized = true;
            // The split may be narrower than both parts together, for instance before its first
            // layout. The lower bound keeps the surface's share from falling below
            // kSurfaceMinimumWidth.
            const int total = qMax(m_split->width(), kSurfaceMinimumWidth + kReferenceIdealWidth);
            m_split->setSizes({total - kReferenceIdealWidth, kReferenceIdealWidth});
        }
    }
}

void EditorWorkSurfaceView::pushMarkdownPreview()
{
    // The preferences signal can arrive before this preview exists; refresh() pushes again once it
    // is made.
    if (!m_markdownPreview)
        return;
    // The live text, not the published one: what was just typed shows at once.
    m_markdownPreview->setText(m_model.editor().liveEditorText);
    m_markdownPreview->setMode(m_model.preferences().markdownPreviewMode());
    m_markdownPreview->setAppearanceMode(m_model.preferences().appearanceMode());
}

void EditorWorkSurfaceView::pushTypstPreview()
{
    if (!m_typstPreview)
        return;
    const TypstTopic &typst = m_model.typst();
    // These four values are the four properties the constructor watches; another input added here
    // needs watching there too, or the preview will miss its changes.
    m_typstPreview->setPreview(typst.typstPreviewURL(), typst.typstCompileStatus(), typst.typstCompilerStatus(),
                               typst.typstCompileRevision());
}

void EditorWorkSurfaceView::applyReferenceCompletions()
{
    if (!m_sourceEditor)
        return;
    m_sourceEditor->setReferenceCompletions(m_model.intelligence().referenceCompletionsPayload());
}
