/*
 * Shows the header above one page and swaps that page when the shell's right panel mode changes.
 * Requests from the header or for a takeover tab go to the shell first, and the view acts on the
 * shell's change signal, so a mode set elsewhere takes the same path. That path is onModeChanged:
 * it records the history, tells the header where back leads, replaces the page and schedules the
 * session save. m_shownMode holds the mode last acted on, and m_isRestoringMode marks a switch
 * made by goBack.
 */
#include "ui/shell/RightPanelView.h"

#include <chrono>
#include <utility>

#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

#include "ai/chat/AssistantLines.h"
#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "ui/DesignComponents.h"
#include "ui/PaintBands.h"
#include "ui/shell/RightPanelHeaderView.h"
#include "ui/shell/RightPanelModes.h"
#include "ui/shell/RightPanelPages.h"

RightPanelView::RightPanelView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_shownMode(model.shell().rightPanelMode())
{
    setObjectName(QStringLiteral("rightPanel"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    auto *headerHolder = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(headerHolder);
    headerLayout->setContentsMargins(8, 6, 8, 6);
    m_header = new RightPanelHeaderView(
        m_model, [this](RightPanelMode mode) { switchMode(mode); }, [this] { goBack(); }, headerHolder);
    headerLayout->addWidget(m_header);
    m_layout->addWidget(headerHolder);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(0,0,0,24); border: none;"));
    m_layout->addWidget(divider);
    // The first page is built directly from m_shownMode, as the connection below reports later
    // changes only.
    showPage();

    connect(&m_model.shell(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property != &m_model.shell().rightPanelMode)
            return;
        const RightPanelMode to = m_model.shell().rightPanelMode();
        // m_shownMode is updated before onModeChanged runs, because showPage builds the page from
        // it and takes no argument.
        const RightPanelMode from = std::exchange(m_shownMode, to);
        onModeChanged(from, to);
    });
    connect(&m_model.shell(), &ShellTopic::openTakeoverTabRequested, this, &RightPanelView::openTakeoverTab);
}

void RightPanelView::switchMode(RightPanelMode mode)
{
    // Cleared here as well as in record: choosing takeover while it is already shown changes no
    // mode, so record would not clear the history.
    if (mode == RightPanelMode::takeover)
        m_backStack.clear();
    m_model.shell().selectRightPanelMode(mode, QStringLiteral("已打开 ") + rightPanelModeTitle(mode));
    m_header->setPreviousMode(m_backStack.isEmpty() ? std::nullopt : std::optional(m_backStack.last()));
}

void RightPanelView::goBack()
{
    const RightPanelMode target = m_backStack.isEmpty() ? RightPanelMode::takeover : m_backStack.takeLast();
    // Set before the select call, whose change signal may run record at once. On tasks with
    // overview on the stack, back pops overview; without the flag record would push tasks, and the
    // next back would return there.
    m_isRestoringMode = true;
    const bool changed = m_model.shell().rightPanelMode() != target;
    m_model.shell().selectRightPanelMode(target, QStringLiteral("已返回 ") + rightPanelModeTitle(target));
    // No change to see: nothing will clear the flag but the next real switch.
    if (!changed)
        m_isRestoringMode = false;
    m_header->setPreviousMode(m_backStack.isEmpty() ? std::nullopt : std::optional(m_backStack.last()));
}

void RightPanelView::record(RightPanelMode from, RightPanelMode to)
{
    if (from == to)
        return;
    // Reading the flag also clears it, so it covers one switch and the next is recorded again.
    if (std::exchange(m_isRestoringMode, false))
        return;
    if (to == RightPanelMode::takeover) {
        m_backStack.clear();
        return;
    }
    // Returning to a mode already on the stack cuts the stack there instead of growing a loop.
    // With takeover, overview, tasks stacked and research shown, a switch to overview finds index
    // 1 and leaves takeover alone.
    const qsizetype found = m_backStack.lastIndexOf(to);
    if (found >= 0) {
        m_backStack.resize(found);
        return;
    }
    if (!m_backStack.isEmpty() && m_backStack.last() == from)
        return;
    m_backStack.append(from);
    while (m_backStack.size() > kBackStackLimit)
        m_backStack.removeFirst();
}

void RightPanelView::onModeChanged(RightPanelMode from, RightPanelMode to)
{
    record(from, to);
    m_header->setPreviousMode(m_backStack.isEmpty() ? std::nullopt : std::optional(m_backStack.last()));
    if (from != to)
        showPage();
    // Once the switch has settled, the editor session records the mode.
    AppModel *model = &m_model;
    // The callback captures the model and not this, so it does not touch the view if that is gone
    // when the delay ends.
    m_model.shell().scheduleAfterWorkspaceTransition(
        false, std::chrono::milliseconds(kSessionSaveDelayMs), [model, to] {
            model->shell().performIfRightPanelVisible(
                to, [model] { model->editor().saveEditorSession(std::nullopt, std::nullopt, std::nullopt, false); });
        });
}

void RightPanelView::showPage()
{
    // The switch may come from inside the old page's own handler (a send
    // whose request opens another mode): the page goes once that handler has
    // returned to the event loop, hidden and out of the layout until then.
    QRect place;
    // On the first call there is no old page: place stays invalid and the size is left to the
    // layout.
    if (m_page) {
        place = m_page->geometry();
        m_layout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = makeRightPanelPage(m_model, m_shownMode, this);
    // In the place of the old one, the new page is laid out once, at its
    // size, when it shows.
    if (place.isValid())
        m_page->setGeometry(place);
    m_layout->addWidget(m_page, 1);
}

void RightPanelView::openTakeoverTab(const QVariantMap &userInfo)
{
    const QVariant tab = userInfo.value(QStringLiteral("tab"));
    // Values of another type, and strings other than the three below, are ignored.
    if (tab.typeId() != QMetaType::QString)
        return;
    const QString value = tab.toString();
    ShellTopic &shell = m_model.shell();
    if (value == u"assistant") {
        shell.showRightPanel(RightPanelMode::takeover, QString());
    } else if (value == u"chapter") {
        // Mode and scope are set before the panel is shown, so a page built by that switch finds
        // them in place.
        m_model.chat().aiSupervisorMode = AISupervisorMode::agent;
        m_model.chat().aiChatScope = AIChatScope::currentChapter;
        shell.showRightPanel(RightPanelMode::takeover, QString());
    } else if (value == u"library") {
        // Its line (no chapter open, say) gives way to the panel's.
        m_model.research().refreshCurrentChapterResearch();
        shell.showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
    }
}

void RightPanelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    fillRectInBands(painter, rect(), NORVELLEDesignTokens::floatingCardBackground());
}
