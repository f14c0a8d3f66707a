/*
 * Builds a two-button switch above a stack of two pages, the file tree and the search panel, and
 * keeps the two in step. A click on either button and a call from other code both go through
 * selectItem(), which updates the buttons, the workspace mode, the visible page and the status
 * text together.
 */
#include "ui/shell/SidebarPanels.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/views/SearchPanel.h"
#include "ui/SymbolIcons.h"
#include "vault/views/FileTreeSidebar.h"

namespace {

// The help text serves both as tooltip and as accessible description. The expanding width lets the
// two buttons share the bar.
QToolButton *switchButton(const QString &symbol, const QString &title, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol));
    button->setText(title);
    button->setToolTip(help);
    button->setAccessibleDescription(help);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

SidebarPanels::SidebarPanels(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("sidebarPanels"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("sidebarSwitch"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 8, 6);
    barLayout->setSpacing(6);
    m_projectButton = switchButton(QStringLiteral("book.closed"), QStringLiteral("项目"),
                                   QStringLiteral("当前正在写作的小说项目"), bar);
    m_projectButton->setObjectName(QStringLiteral("rail.project"));
    m_searchButton = switchButton(QStringLiteral("magnifyingglass"), QStringLiteral("搜索"),
                                  QStringLiteral("全文、设定、资料的统一检索"), bar);
    m_searchButton->setObjectName(QStringLiteral("rail.search"));
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(m_projectButton);
    group->addButton(m_searchButton);
    // Checked before any signal is connected, matching the initial value of m_selected, so
    // building the sidebar changes neither the workspace mode nor the status text.
    m_projectButton->setChecked(true);
    barLayout->addWidget(m_projectButton);
    barLayout->addWidget(m_searchButton);
    layout->addWidget(bar);

    m_stack = new QStackedWidget(this);
    m_fileTree = new FileTreeSidebar(model, m_stack);
    // Added first, so it is page 0, and the search scroll area is page 1; selectItem() relies on
    // these numbers.
    m_stack->addWidget(m_fileTree);
    auto *scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("searchPanelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The panel follows the width of the viewport, so with the horizontal bar off its content has
    // to fit by wrapping or shrinking.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_searchPanel = new SearchPanel(model, scroll);
    scroll->setWidget(m_searchPanel);
    m_stack->addWidget(scroll);
    layout->addWidget(m_stack, 1);

    // The clicked signal also comes when the button is already checked, so choosing search again
    // focuses the field again. It does not come from setChecked(), so selectItem() cannot trigger
    // itself.
    connect(m_projectButton, &QToolButton::clicked, this, [this] { selectItem(Item::project); });
    connect(m_searchButton, &QToolButton::clicked, this, [this] { selectItem(Item::search); });
}

void SidebarPanels::selectItem(Item item)
{
    // Checking one button unchecks the other through the exclusive group.
    m_selected = item;
    (item == Item::search ? m_searchButton : m_projectButton)->setChecked(true);
    ShellTopic &shell = m_model.shell();
    if (shell.primaryWorkspaceMode() != PrimaryWorkspaceMode::editor) {
        // Counted only when the mode really changes, and before it does, so whatever reacts to the
        // new mode already finds the new generation.
        ++m_model.editor().workspaceTransitionGeneration;
        shell.primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
    }
    if (item == Item::search) {
        // The page is switched before the focus is requested, so the field is on the current page
        // when it receives it.
        m_stack->setCurrentIndex(1);
        shell.statusText = QStringLiteral("已打开搜索");
        m_searchPanel->focusQueryField();
    } else {
        m_stack->setCurrentIndex(0);
        shell.statusText = QStringLiteral("已打开项目");
    }
}
