/*
 * Decides when the preview page is rebuilt and keeps the last result. The setters store their
 * value and, where a render is due, call schedule, which replaces the task in progress, waits,
 * builds the page on the pool and stores it back on the object.
 */
#include "editor/MarkdownPreviewRenderer.h"

#include "app/TaskStarter.h"
#include "editor/MarkdownPreviewPage.h"

MarkdownPreviewRenderer::MarkdownPreviewRenderer(QObject *parent)
    : QObject(parent)
{}

MarkdownPreviewRenderer::~MarkdownPreviewRenderer()
{
    m_task.cancel();
}

void MarkdownPreviewRenderer::appear()
{
    m_appeared = true;
    schedule(true);
}

// The last page is kept, so appearing again announces a change only if the new page differs.
void MarkdownPreviewRenderer::disappear()
{
    m_appeared = false;
    m_task.cancel();
    m_task = {};
}

void MarkdownPreviewRenderer::setText(const QString &text)
{
    if (text == m_text)
        return;
    // Stored even when no render follows, so the next appear or refresh uses the latest text.
    m_text = text;
    if (!m_appeared || showsRefreshButton())
        return;
    schedule(false);
}

void MarkdownPreviewRenderer::setMode(MarkdownPreviewMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT refreshButtonChanged();
    if (m_appeared && !showsRefreshButton())
        schedule(true);
}

// Colours are part of the page, so this renders in manual mode too.
void MarkdownPreviewRenderer::setAppearanceMode(NORVELLEAppearanceMode mode)
{
    if (mode == m_appearance)
        return;
    m_appearance = mode;
    if (m_appeared)
        schedule(true);
}

void MarkdownPreviewRenderer::setShowsManualRefresh(bool shows)
{
    if (shows == m_showsManualRefresh)
        return;
    m_showsManualRefresh = shows;
    Q_EMIT refreshButtonChanged();
}

void MarkdownPreviewRenderer::refresh()
{
    schedule(true);
}

void MarkdownPreviewRenderer::schedule(bool immediately)
{
    m_task.cancel();
    const std::chrono::milliseconds delay =
        immediately ? std::chrono::milliseconds(0) : (m_text.size() > kLongTextUnits ? kLongDelay : kShortDelay);
    // Copies, because the builder runs off the main thread and must not read members that setters
    // may change.
    const QString text = m_text;
    const NORVELLEAppearanceMode appearance = m_appearance;
    // The wait is the main-thread part; once it is over the page is built on
    // the pool under the same handle, so one cancel stops either stage.
    auto state = std::make_shared<TaskHandle::State>();
    const TaskHandle handle(state);
    m_task = handle;
    startDelayedTask(this, delay, [this, handle, text, appearance] {
        if (handle.isCancelled())
            return;
        startDetachedTask<QString>(
            this, [text, appearance](const TaskHandle &) { return buildPreviewPage(text, appearance); },
            [this, handle](QString page) {
                handle.state()->finished.store(true);
                if (handle.isCancelled())
                    return;
                // An unchanged page emits nothing, which spares listeners a needless reload.
                if (page == m_renderedHTML)
                    return;
                m_renderedHTML = std::move(page);
                Q_EMIT renderedHTMLChanged();
            },
            TaskPriority::utility);
    });
}
