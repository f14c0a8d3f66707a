#include "ui/ContentView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ai/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "ui/Theme.h"
#include "vault/PreferencesTopic.h"

namespace {

QWidget *placeholder(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

ContentView::ContentView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("contentView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_sidebarArea = new QStackedWidget(m_split);
    m_sidebarArea->setObjectName(QStringLiteral("sidebarArea"));
    m_sidebarArea->setMinimumWidth(200);
    m_centerArea = new QStackedWidget(m_split);
    m_centerArea->setObjectName(QStringLiteral("centerArea"));
    m_rightArea = new QStackedWidget(m_split);
    m_rightArea->setObjectName(QStringLiteral("rightPanelArea"));
    m_rightArea->setMinimumWidth(260);
    m_sidebarArea->addWidget(placeholder(QStringLiteral("请选择或创建 vault"), m_sidebarArea));
    m_centerArea->addWidget(placeholder(QStringLiteral("打开一个文件开始写作"), m_centerArea));
    m_rightPlaceholder = placeholder(QString(), m_rightArea);
    m_rightArea->addWidget(m_rightPlaceholder);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setStretchFactor(2, 0);
    m_split->setSizes({280, 860, 300});
    layout->addWidget(m_split, 1);

    auto *statusBar = new QHBoxLayout;
    statusBar->setContentsMargins(12, 4, 12, 4);
    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar->addWidget(m_statusLine, 1);
    m_runtimeLine = new QLabel(this);
    m_runtimeLine->setObjectName(QStringLiteral("aiRuntimeLine"));
    m_runtimeLine->setForegroundRole(QPalette::PlaceholderText);
    statusBar->addWidget(m_runtimeLine);
    layout->addLayout(statusBar);

    connect(&m_model.shell(), &Topic::changed, this, &ContentView::onShellChanged);
    connect(&m_model.aiRuns(), &Topic::changed, this, [this](const PublishedBase *property) {
        const AIRunsTopic &runs = m_model.aiRuns();
        if (property == &runs.aiModelRuntimeState || property == &runs.isGenerating)
            refreshRuntimeLine();
    });
    refreshRuntimeLine();
    connect(&m_model.preferences(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.preferences().accentTheme)
            applyAccent();
    });
    m_statusLine->setText(m_model.shell().statusText());
    applyAccent();
}

void ContentView::setSidebar(QWidget *sidebar)
{
    m_sidebarArea->addWidget(sidebar);
    m_sidebarArea->setCurrentWidget(sidebar);
}

void ContentView::setCenter(QWidget *center)
{
    m_centerArea->addWidget(center);
    m_centerArea->setCurrentWidget(center);
}

void ContentView::setRightPanel(QWidget *panel)
{
    m_rightArea->addWidget(panel);
    m_rightArea->setCurrentWidget(panel);
}

void ContentView::setSettingsView(QWidget *view)
{
    m_settingsView = view;
    m_centerArea->addWidget(view);
    showCenterOrSettings();
}

void ContentView::showCenterOrSettings()
{
    if (!m_settingsView)
        return;
    const bool settings = m_model.shell().isSettingsWorkspaceVisible();
    if (settings && m_centerArea->currentWidget() != m_settingsView) {
        m_centerBeforeSettings = m_centerArea->currentWidget();
        m_centerArea->setCurrentWidget(m_settingsView);
    } else if (!settings && m_centerArea->currentWidget() == m_settingsView && m_centerBeforeSettings) {
        m_centerArea->setCurrentWidget(m_centerBeforeSettings);
    }
}

void ContentView::setRightPanelPage(RightPanelMode mode, QWidget *page)
{
    m_rightArea->addWidget(page);
    m_rightPages.insert(mode, page);
    showRightPanelPage();
}

void ContentView::showRightPanelPage()
{
    QWidget *page = m_rightPages.value(m_model.shell().rightPanelMode(), nullptr);
    m_rightArea->setCurrentWidget(page ? page : m_rightPlaceholder);
}

QString ContentView::statusLineText() const
{
    return m_statusLine->text();
}

QString ContentView::runtimeLineText() const
{
    return m_runtimeLine->text();
}

void ContentView::refreshRuntimeLine()
{
    m_runtimeLine->setText(m_model.aiRuns().aiRuntimeStatusLine());
}

void ContentView::applyAccent()
{
    QPalette palette = this->palette();
    const QColor accent = Theme::accent(m_model.preferences().accentTheme());
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::Link, accent);
    setPalette(palette);
}

void ContentView::onShellChanged(const PublishedBase *property)
{
    if (property == &m_model.shell().statusText)
        m_statusLine->setText(m_model.shell().statusText());
    else if (property == &m_model.shell().rightPanelMode)
        showRightPanelPage();
    else if (property == &m_model.shell().isSettingsWorkspaceVisible)
        showCenterOrSettings();
}
