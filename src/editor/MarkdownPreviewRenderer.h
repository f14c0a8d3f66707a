#pragma once

#include <chrono>

#include <QObject>
#include <QString>

#include "app/SessionRecords.h"
#include "app/TaskHandle.h"

// When the Markdown preview renders: at once on appearing, on a mode or
// appearance change and on the refresh button; 320 ms after the last edit
// (650 ms above 50,000 UTF-16 units) in real-time mode. In manual mode with
// the refresh button, edits wait for the button. The page is built on a
// utility-priority pool task; a render that a newer trigger cancelled never
// replaces the page. Main thread.
class MarkdownPreviewRenderer final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kShortDelay{320};
    static constexpr std::chrono::milliseconds kLongDelay{650};
    static constexpr qsizetype kLongTextUnits = 50'000;

    explicit MarkdownPreviewRenderer(QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(MarkdownPreviewRenderer)
    ~MarkdownPreviewRenderer() override;

    void appear();
    void disappear();
    void setText(const QString &text);
    void setMode(MarkdownPreviewMode mode);
    void setAppearanceMode(NORVELLEAppearanceMode mode);
    void setShowsManualRefresh(bool shows);
    // The refresh button.
    void refresh();

    bool showsRefreshButton() const { return m_mode == MarkdownPreviewMode::manual && m_showsManualRefresh; }
    const QString &renderedHTML() const { return m_renderedHTML; }
    NORVELLEAppearanceMode appearanceMode() const { return m_appearance; }
    bool isRenderPending() const { return m_task.isRunning() && !m_task.isCancelled(); }

Q_SIGNALS:
    void renderedHTMLChanged();
    void refreshButtonChanged();

private:
    void schedule(bool immediately);

    QString m_text;
    MarkdownPreviewMode m_mode = MarkdownPreviewMode::realtime;
    NORVELLEAppearanceMode m_appearance = NORVELLEAppearanceMode::light;
    bool m_showsManualRefresh = true;
    bool m_appeared = false;
    QString m_renderedHTML;
    TaskHandle m_task;
};
