#pragma once

#include "app/SessionRecords.h"
#include "platform/widgets/WebSurfaces.h"

class AppModel;
class MarkdownPreviewRenderer;
class QJsonObject;
class QPushButton;
class SafeWebView;

// The rendered Markdown of the open document: a header ("Markdown 预览",
// the refresh button in manual mode) over a web view of the page. A
// selection in the page can go to the assistant through the page's own menu.
class MarkdownPreviewPane final : public MarkdownPreviewSurface
{
    Q_OBJECT

public:
    explicit MarkdownPreviewPane(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(MarkdownPreviewPane)
    ~MarkdownPreviewPane() override;

    void setText(const QString &text) override;
    void setMode(MarkdownPreviewMode mode) override;
    void setAppearanceMode(NORVELLEAppearanceMode mode) override;
    void setShowsManualRefresh(bool shows) override;

    MarkdownPreviewRenderer &renderer() { return *m_renderer; }
    SafeWebView *webView() const { return m_webView; }
    QPushButton *refreshButton() const { return m_refresh; }
    // The page the web view was last given.
    const QString &loadedHTML() const { return m_lastHTML; }

    // A message of the page's selection menu (public for the tests).
    void handleMessage(const QString &handler, const QJsonObject &body);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showRenderedPage();

    AppModel &m_model;
    MarkdownPreviewRenderer *m_renderer = nullptr;
    SafeWebView *m_webView = nullptr;
    QPushButton *m_refresh = nullptr;
    QString m_lastHTML;
    // The pane has been hidden after its first showing.
    bool m_firstShowingOver = false;
};
