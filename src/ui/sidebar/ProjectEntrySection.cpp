/*
 * Offers the ways to get a book when none is open: a button for templates, a menu for creating,
 * opening and importing, and a note. The template button works through the sidebar, switching its
 * rail item and then scheduling the load, while the menu entries call the vault and backup topics
 * directly.
 */
#include "ui/sidebar/ProjectEntrySection.h"

#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "backup/BackupTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/WrappedLabel.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"
#include "vault/VaultTopic.h"

using namespace std::chrono_literals;

ProjectEntrySection::ProjectEntrySection(SidebarView &sidebar, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("projectEntrySection"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *layout = nullptr;
    SurfaceFrame *card =
        sidebarPanelCard(QStringLiteral("folder.badge.gearshape"), QStringLiteral("项目入口"), this, &layout);
    outer->addWidget(card);
    // Plain pointers for the lambdas to copy; the sidebar and its model have to outlive this
    // section.
    SidebarView *view = &sidebar;
    AppModel *m = &sidebar.model();

    auto *fromTemplate = new QPushButton(QStringLiteral("从模板新建"), card);
    fromTemplate->setObjectName(QStringLiteral("project.entry.template"));
    fromTemplate->setDefault(false);
    // Inside a dialog, Return could otherwise press this button.
    fromTemplate->setAutoDefault(false);
    layout->addWidget(fromTemplate);
    connect(fromTemplate, &QPushButton::clicked, this, [view] {
        // Only the panel changes here; the window stays where it is.
        view->showRailItem(SidebarView::RailItem::templates);
        // Scheduled after the switch, so that the delayed load is tied to a panel that is already
        // the chosen one.
        view->scheduleRailAction(SidebarView::RailItem::templates, 80ms,
                                 [view] { view->refreshes().loadNovelTemplates(); });
    });

    m_more = new QToolButton(card);
    m_more->setObjectName(QStringLiteral("project.entry.more"));
    m_more->setText(QStringLiteral("更多入口"));
    m_more->setToolTip(QStringLiteral("收纳新建、打开、外部导入和旧稿导入；日常优先通过模板或 AI 建书。"));
    // The button has no action of its own, so a press anywhere on it opens the menu.
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *menu = new QMenu(m_more);
    // The model is the context object of the connection, which therefore ends if the model is
    // destroyed before the menu.
    menu->addAction(symbolIcon(QStringLiteral("folder.badge.plus")), QStringLiteral("新建"), m,
                    [m] { m->vault().createNewVault(); });
    menu->addAction(symbolIcon(QStringLiteral("folder")), QStringLiteral("打开"), m, [m] { m->vault().openVault(); });
    menu->addSeparator();
    menu->addAction(symbolIcon(QStringLiteral("tray.and.arrow.down")), QStringLiteral("导入外部"), m,
                    [m] { m->backup().importExternalVault(); });
    menu->addAction(symbolIcon(QStringLiteral("square.and.arrow.down.on.square")), QStringLiteral("旧稿导入"), m,
                    [m] { m->backup().beginLegacyImport(); });
    // setMenu() does not take ownership; the menu goes with the button because it was created as
    // its child.
    m_more->setMenu(menu);
    layout->addWidget(m_more);

    auto *note = new WrappedLabel(
        QStringLiteral("选择一本书后，这里会切换成当前书首页：书名、简介、封面、作者、设定、构建成稿和章节导航。"),
        card);
    note->setWordWrap(true);
    styleText(note, ToneColor::secondary, -1);
    layout->addWidget(note);
}
