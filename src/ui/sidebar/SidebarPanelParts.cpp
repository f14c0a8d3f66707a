/*
 * Builds the small widgets that sidebar panels share and carries out the opening of a research
 * item. The menu button draws its title through a child label, so its size hints and resize
 * handling work from that label and not from the button's own text. Opening an item looks it up,
 * selects it, then shows the right panel.
 */
#include "ui/sidebar/SidebarPanelParts.h"

#include <optional>

#include <QLabel>
#include <QMenu>
#include <QResizeEvent>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "research/ResearchTopic.h"
#include "ui/DesignComponents.h"

namespace {

constexpr int kMenuHeight = 24;
constexpr int kMenuPadding = 8;

} // namespace

QLabel *sidebarStatusLine(const QString &text, QWidget *parent, const QString &name)
{
    auto *label = new TwoLineLabel(text, parent);
    label->setObjectName(name);
    styleText(label, ToneColor::secondary, -1);
    return label;
}

SidebarMoreMenu::SidebarMoreMenu(const QString &title, const QString &help, const QList<Entry> &entries,
                                 QWidget *parent)
    : QToolButton(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("sidebar.menu.") + title);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAccessibleName(title);
    setToolTip(help.isEmpty() ? title : help);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_label = new NORVELLECommandTextLabel(title, std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, this);
    QFont font = m_label->font();
    font.setPointSizeF(font.pointSizeF() - 1);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    // The label lies over the button, so mouse events must pass through it for a click to open the
    // menu.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_menu = new QMenu(this);
    // Each connection holds its own copy of the action, so the caller's list may go away after
    // construction.
    for (const Entry &entry : entries)
        connect(m_menu->addAction(entry.title), &QAction::triggered, this, [action = entry.action] { action(); });
    setMenu(m_menu);
}

// Matches the text exactly; with duplicate titles the first one wins, and an unknown title gives
// null.
QAction *SidebarMoreMenu::entry(const QString &title) const
{
    for (QAction *action : m_menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Padding on both sides plus 16 for the arrow: a label of 50 × 18 gives 82 × 26.
QSize SidebarMoreMenu::sizeHint() const
{
    return {m_label->sizeHint().width() + 2 * kMenuPadding + 16, qMax(kMenuHeight, m_label->sizeHint().height() + 8)};
}

// Leaves out the label's width, so a narrow sidebar can shrink the button to 32 × 24, where the
// label gets no width.
QSize SidebarMoreMenu::minimumSizeHint() const
{
    return {2 * kMenuPadding + 16, kMenuHeight};
}

void SidebarMoreMenu::resizeEvent(QResizeEvent *event)
{
    QToolButton::resizeEvent(event);
    // The label leaves room for the menu's arrow at the trailing end.
    m_label->setGeometry(kMenuPadding, 0, qMax(0, width() - 2 * kMenuPadding - 16), height());
}

bool openResearchItemInPanel(AppModel &model, const QString &itemID)
{
    ResearchTopic &research = model.research();
    std::optional<ResearchItem> found;
    for (const ResearchItem &item : research.researchLibrary().items)
        if (item.id == itemID) {
            // A copy: the selection saves the previous draft, which replaces the library.
            found = item;
            break;
        }
    // An unknown id leaves both the selection and the right panel as they were.
    if (!found)
        return false;
    // A draft that could not be saved keeps its card selected: the page
    // opens on it without claiming the new one.
    if (!research.selectResearchItem(*found)) {
        model.shell().showRightPanel(RightPanelMode::research, QString());
        return false;
    }
    model.shell().showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
    return true;
}
