/*
 * Shows the page a renderer makes from the document's Markdown and turns the page's selection
 * messages into assistant actions. Text, mode and appearance go straight to the renderer, whose
 * change signal leads to showRenderedPage, where the web view is given its page. Showing and
 * hiding the pane is passed on to the renderer, and the first hide also ends the redraw done after
 * page loads. A message from the page is checked for its handler, field types and action name
 * before a task locates the selected text and runs one of three actions.
 */
#include "editor/views/MarkdownPreviewPane.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/chat/AIChatScope.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "editor/MarkdownPreviewPage.h"
#include "editor/MarkdownPreviewRenderer.h"
#include "platform/widgets/SafeWebView.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

namespace {

const QString kPreviewHandler = QStringLiteral("markdownPreview");
// After a page of the pane's first showing has loaded.
constexpr int kFirstShowRedrawDelayMs = 250;

} // namespace

MarkdownPreviewPane::MarkdownPreviewPane(AppModel &model, QWidget *parent)
    : MarkdownPreviewSurface(parent)
    , m_model(model)
    , m_renderer(new MarkdownPreviewRenderer(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 10);
    auto *title = new QLabel(QStringLiteral("Markdown 预览"), this);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::DemiBold);
    title->setFont(caption);
    QPalette secondary = title->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    title->setPalette(secondary);
    m_refresh = new QPushButton(symbolIcon(QStringLiteral("arrow.clockwise")), QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setProperty("symbol", QStringLiteral("arrow.clockwise"));
    auto *titleSymbol = symbolLabel(QStringLiteral("eye"), ToneColor::secondary, 16, this);
    titleSymbol->setObjectName(QStringLiteral("titleSymbol"));
    header->setSpacing(4);
    header->addWidget(titleSymbol);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_refresh);
    column->addLayout(header);

    m_webView = new SafeWebView({kPreviewHandler}, this);
    column->addWidget(m_webView, 1);

    connect(m_refresh, &QPushButton::clicked, m_renderer, &MarkdownPreviewRenderer::refresh);
    connect(m_renderer, &MarkdownPreviewRenderer::renderedHTMLChanged, this, &MarkdownPreviewPane::showRenderedPage);
    connect(m_renderer, &MarkdownPreviewRenderer::refreshButtonChanged, this,
            [this] { m_refresh->setVisible(m_renderer->showsRefreshButton()); });
    connect(m_webView, &SafeWebView::messageReceived, this, &MarkdownPreviewPane::handleMessage);
    // In the pane's first showing the web engine's first frame of a page
    // could miss the screen: the page stayed blank until the window was
    // resized or the pane shown again. A moment after each page of that
    // showing has loaded, the widget the engine draws into is shown anew,
    // which makes the engine draw the page again.
    connect(m_webView, &QWebEngineView::loadFinished, this, [this] {
        if (m_firstShowingOver || !isVisible())
            return;
        // The pane is the timer's context, so a pane destroyed within the delay takes the callback
        // with it. If the pane is hidden in that time, its children no longer count as visible and
        // the loop passes over them.
        QTimer::singleShot(kFirstShowRedrawDelayMs, this, [this] {
            for (QWidget *surface : m_webView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (!surface->isVisible())
                    continue;
                surface->hide();
                surface->show();
            }
        });
    });
    // The connections above report later changes only, so the button and the page are brought up
    // to the renderer's present state by hand.
    m_refresh->setVisible(m_renderer->showsRefreshButton());
    showRenderedPage();
}

MarkdownPreviewPane::~MarkdownPreviewPane() = default;

void MarkdownPreviewPane::setText(const QString &text)
{
    m_renderer->setText(text);
}

void MarkdownPreviewPane::setMode(MarkdownPreviewMode mode)
{
    m_renderer->setMode(mode);
}

void MarkdownPreviewPane::setAppearanceMode(NORVELLEAppearanceMode mode)
{
    m_renderer->setAppearanceMode(mode);
}

void MarkdownPreviewPane::setShowsManualRefresh(bool shows)
{
    m_renderer->setShowsManualRefresh(shows);
}

void MarkdownPreviewPane::showEvent(QShowEvent *event)
{
    MarkdownPreviewSurface::showEvent(event);
    m_renderer->appear();
}

void MarkdownPreviewPane::hideEvent(QHideEvent *event)
{
    MarkdownPreviewSurface::hideEvent(event);
    // Nothing in the pane clears this again, so page loads in later showings skip the redraw.
    m_firstShowingOver = true;
    m_renderer->disappear();
}

// Reads the renderer's current state and takes nothing from the signal, which lets the constructor
// call it directly too.
void MarkdownPreviewPane::showRenderedPage()
{
    // Until the first render the page of an empty text; an unchanged page is
    // not reloaded, so it keeps its scroll position.
    const QString page = m_renderer->renderedHTML().isEmpty()
                             ? buildPreviewPage(QString(), m_renderer->appearanceMode())
                             : m_renderer->renderedHTML();
    if (page == m_lastHTML)
        return;
    m_lastHTML = page;
    m_webView->showPage(page);
}

void MarkdownPreviewPane::handleMessage(const QString &handler, const QJsonObject &body)
{
    // The types are tested before reading because toString() gives an empty string for a number or
    // a missing field, which could not be told from real empty text.
    if (handler != kPreviewHandler || !body.value(u"type").isString() || !body.value(u"selectedText").isString())
        return;
    const QString type = body.value(u"type").toString();
    // Only these three names pass, so the last else in the task below can only mean
    // rewriteSelectionToReview.
    if (type != u"sendSelectionToAIChat" && type != u"askSelectionInWorkbench" && type != u"rewriteSelectionToReview")
        return;
    const QString selected = body.value(u"selectedText").toString();
    // The type and the text are copied into the task, since body is only a reference to the
    // caller's object.
    startTask(this, [this, type, selected] {
        // The actions below are given the model and not the text, so the selection has to be
        // located first; when that fails, none of them runs.
        if (!locateExternalSelection(m_model, selected, QStringLiteral("预览选区")))
            return;
        if (type == u"sendSelectionToAIChat")
            sendSelectionToAIChat(m_model);
        else if (type == u"askSelectionInWorkbench")
            askAboutSelectionInAIChat(m_model);
        else
            aiRewriteCurrentSelection(m_model);
    });
}
