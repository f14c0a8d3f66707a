/*
 * Builds the main window's three columns and status bar, and keeps them in step with the model.
 * Changes arrive through the topics' changed signal, which names the property that changed; the
 * handlers compare its address and refresh just the matching part. Column widths exist twice: the
 * chosen widths in m_sidebarWidth and m_rightWidth, and the widths laid out, which
 * applyColumnWidths derives from them at each change or resize. Dragging a divider is handled in
 * eventFilter, which feeds the width setters. Each area is a stack of pages, so showing another
 * page keeps the earlier ones alive.
 */
#include "ui/ContentView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ai/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/views/SplitResizeHandle.h"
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

    // Sidebar | divider | centre | divider | right panel. The side columns
    // keep their width; the centre takes the rest. The dividers are dragged here.
    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    m_sidebarArea = new QStackedWidget(this);
    m_sidebarArea->setObjectName(QStringLiteral("sidebarArea"));
    m_centerArea = new QStackedWidget(this);
    m_centerArea->setObjectName(QStringLiteral("centerArea"));
    m_centerArea->setMinimumWidth(kCenterMinimumWidth);
    m_rightArea = new QStackedWidget(this);
    m_rightArea->setObjectName(QStringLiteral("rightPanelArea"));
    // The callback puts the column back to its default width through the same setter as a drag, so
    // the limits hold there too.
    m_sidebarHandle = new NORVELLESplitResizeHandle(
        true, QStringLiteral("拖动调整左侧项目栏宽度"), true, [this] { setSidebarWidth(kSidebarDefaultWidth); }, this);
    m_sidebarHandle->setObjectName(QStringLiteral("sidebarResizeHandle"));
    m_rightHandle = new NORVELLESplitResizeHandle(
        true, QStringLiteral("拖动调整右侧 AI 面板宽度"), true, [this] { setRightPanelWidth(kRightPanelDefaultWidth); },
        this);
    m_rightHandle->setObjectName(QStringLiteral("rightPanelResizeHandle"));
    // The filter sees the dividers' mouse events before they do, which lets this view run the
    // drag.
    m_sidebarHandle->installEventFilter(this);
    m_rightHandle->installEventFilter(this);
    m_sidebarArea->addWidget(placeholder(QStringLiteral("请选择或创建 vault"), m_sidebarArea));
    m_centerArea->addWidget(placeholder(QStringLiteral("打开一个文件开始写作"), m_centerArea));
    m_rightPlaceholder = placeholder(QString(), m_rightArea);
    m_rightArea->addWidget(m_rightPlaceholder);
    columns->addWidget(m_sidebarArea);
    columns->addWidget(m_sidebarHandle);
    columns->addWidget(m_centerArea, 1);
    columns->addWidget(m_rightHandle);
    columns->addWidget(m_rightArea);
    // The setters read and size both side areas, so they can run only after the areas exist.
    setSidebarWidth(kSidebarDefaultWidth);
    setRightPanelWidth(kRightPanelDefaultWidth);
    layout->addLayout(columns, 1);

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
    // The topic reports changes to its other properties as well; the line is rebuilt only for the
    // two tested here.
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
    // The signal tells of later changes only, so the present status and accent are fetched once
    // here.
    m_statusLine->setText(m_model.shell().statusText());
    applyAccent();
}

// applyColumnWidths sets a fixed width, which changes the minimum width at once, whereas width()
// follows only when the layout next runs. Reading the minimum therefore gives the current value
// even right after a change.
int ContentView::sidebarWidth() const
{
    return m_sidebarArea->minimumWidth();
}

int ContentView::rightPanelWidth() const
{
    return m_rightArea->minimumWidth();
}

// `room` is what remains for the sidebar beside the right panel as laid out, both dividers and the
// centre's minimum. In a view 1000 wide with a right panel of 300 and dividers of t each, that is
// 340 - 2t, and a larger wish is cut to it. If the room is below the sidebar's own minimum, the
// wish is stored uncut and applyColumnWidths does the shrinking.
void ContentView::setSidebarWidth(int width)
{
    // A drag stops where the centre would go below its minimum.
    const int room =
        this->width() - rightPanelWidth() - 2 * NORVELLESplitResizeHandle::kThickness - kCenterMinimumWidth;
    m_sidebarWidth = qMax(kSidebarMinimumWidth, room >= kSidebarMinimumWidth ? qMin(width, room) : width);
    applyColumnWidths();
}

// Mirrors setSidebarWidth, measuring the room against the sidebar as laid out.
void ContentView::setRightPanelWidth(int width)
{
    const int room = this->width() - sidebarWidth() - 2 * NORVELLESplitResizeHandle::kThickness - kCenterMinimumWidth;
    m_rightWidth = qMax(kRightPanelMinimumWidth, room >= kRightPanelMinimumWidth ? qMin(width, room) : width);
    applyColumnWidths();
}

void ContentView::applyColumnWidths()
{
    // A window too narrow for the chosen widths takes from the right panel
    // first, then from the sidebar, down to their minimums; the chosen
    // widths come back when the window widens again.
    int sidebar = m_sidebarWidth;
    int right = m_rightWidth;
    // `over` is how far the two chosen widths exceed the space beside the centre's minimum. With
    // 280 and 300 chosen and 500 available it is 80: the right panel gives 40 and stops at 260,
    // then the sidebar gives the other 40 and ends at 240. Once both are at their minimums, what
    // is left of `over` is not taken from them.
    int over = sidebar + right - (width() - 2 * NORVELLESplitResizeHandle::kThickness - kCenterMinimumWidth);
    if (over > 0) {
        const int fromRight = qMin(over, right - kRightPanelMinimumWidth);
        right -= fromRight;
        over -= fromRight;
        sidebar -= qMin(over, sidebar - kSidebarMinimumWidth);
    }
    m_sidebarArea->setFixedWidth(sidebar);
    m_rightArea->setFixedWidth(right);
}

// A drag runs from a left press on a divider to the release, with m_dragging naming the divider in
// between. Handled events return true and so do not reach the divider itself; the rest go on to
// the base class.
bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    auto *handle = qobject_cast<NORVELLESplitResizeHandle *>(watched);
    if (!handle || (handle != m_sidebarHandle && handle != m_rightHandle))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_dragging = handle;
        // Global coordinates are needed because the divider moves with the drag, which would shift
        // positions measured relative to it.
        m_dragStartX = int(mouse->globalPosition().x());
        // Starts from the chosen width, which can be larger than the one laid out in a narrow
        // window.
        m_dragStartWidth = handle == m_sidebarHandle ? m_sidebarWidth : m_rightWidth;
        handle->setActive(true);
        return true;
    }
    case QEvent::MouseMove: {
        if (m_dragging != handle)
            break;
        // The offset is taken from the press and not from the last move, so limits hit on the way
        // do not add up and the border meets the pointer again when it comes back.
        const int dx = int(static_cast<QMouseEvent *>(event)->globalPosition().x()) - m_dragStartX;
        if (handle == m_sidebarHandle)
            setSidebarWidth(m_dragStartWidth + dx);
        else
            setRightPanelWidth(m_dragStartWidth - dx);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragging != handle)
            break;
        m_dragging = nullptr;
        handle->setActive(false);
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    // The space for the side columns depends on this view's width, so they are fitted again from
    // the chosen widths.
    QWidget::resizeEvent(event);
    applyColumnWidths();
}

// Adding the widget to the stack makes the stack its parent; the placeholder stays behind it.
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
    // The shell may already be showing the settings when the view is handed over, so the state is
    // applied at once.
    showCenterOrSettings();
}

void ContentView::showCenterOrSettings()
{
    if (!m_settingsView)
        return;
    const bool settings = m_model.shell().isSettingsWorkspaceVisible();
    // The test on the current widget matters when this runs twice while the settings show: without
    // it the settings view would be remembered as the page to return to, and leaving the settings
    // would have no effect.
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
    // A second page for the same mode takes over the entry, while the earlier one stays in the
    // stack unshown by mode.
    m_rightPages.insert(mode, page);
    showRightPanelPage();
}

void ContentView::showRightPanelPage()
{
    QWidget *page = m_rightPages.value(m_model.shell().rightPanelMode(), nullptr);
    // A mode that has no page yet shows the empty placeholder, so the previous mode's page does
    // not linger.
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

// Set on this root view's palette, the two colours pass down to child widgets that do not set
// these roles themselves, so selections and links follow the accent.
void ContentView::applyAccent()
{
    QPalette palette = this->palette();
    const QColor accent = Theme::accent(m_model.preferences().accentTheme());
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::Link, accent);
    setPalette(palette);
}

// Properties not compared here are ignored, so a newly shown shell property needs its own branch.
void ContentView::onShellChanged(const PublishedBase *property)
{
    if (property == &m_model.shell().statusText)
        m_statusLine->setText(m_model.shell().statusText());
    else if (property == &m_model.shell().rightPanelMode)
        showRightPanelPage();
    else if (property == &m_model.shell().isSettingsWorkspaceVisible)
        showCenterOrSettings();
}
