/*
 * Fills the column beside the rail: a header describing the selected item and, in a second widget,
 * that item's panel. Panels come from buildSidebarPanel and go into one of two hosts, a scroll
 * area for panels of natural height or a plain widget for those that scroll themselves; placing a
 * panel shows its host and hides the other. showPanel and clear share m_current, the record of the
 * placed panel, and showPanel clears the old panel before it builds the next.
 */
#include "ui/sidebar/SidebarPanelSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/DesignComponents.h"
#include "ui/sidebar/SidebarRail.h"

SidebarPanelHeader::SidebarPanelHeader(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebarPanelHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    m_mark = new NORVELLEShapeMark(NORVELLEShapeMarkStyle::workflow, QStringLiteral("book.closed"), 28,
                                   toneColor(ToneColor::accent), this);
    m_mark->setFixedSize(28, 28);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    m_title = toneLabel(QString(), ToneColor::primary, 1, true, this, QStringLiteral("sidebarPanelTitle"));
    // One line that ends in "…" when the column is too narrow for it.
    auto *subtitle = new NORVELLECommandTextLabel(QString(), std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, this);
    subtitle->setMinimumScale(1.0);
    subtitle->setObjectName(QStringLiteral("sidebarPanelSubtitle"));
    styleText(subtitle, ToneColor::secondary, -1, false);
    m_subtitle = subtitle;
    // Ignored lets the row squeeze both texts below their natural width, so a long title cannot
    // widen the column; fitVaultName still reads that natural width from their size hints.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    row->addLayout(column, 1);
    m_vault = new MiddleElidedLabel(this);
    m_vault->setObjectName(QStringLiteral("sidebarPanelVaultName"));
    styleText(m_vault, ToneColor::accent, 0, false);
    QFont font = m_vault->font();
    font.setWeight(QFont::Medium);
    m_vault->setFont(font);
    m_vault->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_vault, 0, Qt::AlignVCenter);
}

void SidebarPanelHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitVaultName();
}

void SidebarPanelHeader::fitVaultName()
{
    if (!m_vault->isVisibleTo(this))
        return;
    // The title and subtitle keep their room; the name takes what is left,
    // but never less than two fifths of the row.
    const int rest = width() - 28 - 9 - 9;
    // The 46 taken off above is the 28 mark and the two gaps of 9. With a width of 246, rest is
    // 200; texts of 150 leave 50, so room rises to the two fifths, 80, and a name that wants 60
    // gets 60.
    const int texts = qMax(m_title->sizeHint().width(), m_subtitle->sizeHint().width());
    const int room = qMax(rest - texts, rest * 2 / 5);
    m_vault->setFixedWidth(qMax(0, qMin(m_vault->sizeHint().width(), room)));
}

void SidebarPanelHeader::setItem(SidebarView::RailItem item, const QString &vaultName)
{
    const RailItemPresentation look = railItemPresentation(item);
    m_mark->setSystemImage(look.symbol);
    m_title->setText(look.title);
    m_subtitle->setText(look.subtitle);
    const bool project = item == SidebarView::RailItem::project;
    m_vault->setFullText(project ? (vaultName.isEmpty() ? QStringLiteral("未选择小说项目") : vaultName) : QString());
    m_vault->setVisible(project);
    // New texts change the size hints without resizing the header, so the fit is redone here. It
    // comes after setVisible because it returns early for a hidden name.
    fitVaultName();
}

QString SidebarPanelHeader::title() const
{
    return m_title->text();
}

QString SidebarPanelHeader::subtitle() const
{
    return m_subtitle->text();
}

QString SidebarPanelHeader::vaultName() const
{
    return m_vault->isVisibleTo(this) ? m_vault->fullText() : QString();
}

SidebarPanelSwitch::SidebarPanelSwitch(SidebarView &sidebar, QWidget *parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    setObjectName(QStringLiteral("sidebarPanelSwitch"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sidebarPanelScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);
    m_plain = new QWidget(this);
    m_plain->setObjectName(QStringLiteral("sidebarPanelPlain"));
    auto *plainLayout = new QVBoxLayout(m_plain);
    // The panel that fills the height pads its own right side: its scroll
    // bar takes that room while it shows (see ProjectPanel).
    plainLayout->setContentsMargins(12, 12, 0, 12);
    plainLayout->setSpacing(0);
    layout->addWidget(m_plain, 1);
    m_plain->hide();
}

SidebarPanelSwitch::~SidebarPanelSwitch() = default;

void SidebarPanelSwitch::clear(Removal removal)
{
    // m_current is emptied before the disappear action runs, so that code already sees no current
    // panel and a nested clear returns at once.
    SidebarPanelContent left = std::exchange(m_current, {});
    if (!left.widget)
        return;
    if (left.disappear)
        left.disappear();
    left.widget->hide();
    QWidget *gone = left.widget;
    // A panel in the scroll area sits on a padded page; takeWidget hands that page back and the
    // panel goes with it. A panel in the plain host has no page and is detached alone.
    if (m_scroll->widget() && m_scroll->widget()->isAncestorOf(left.widget)) {
        gone = m_scroll->takeWidget();
        gone->hide();
    } else {
        m_plain->layout()->removeWidget(left.widget);
        left.widget->setParent(nullptr);
    }
    if (removal == Removal::now)
        delete gone;
    else
        gone->deleteLater();
}

void SidebarPanelSwitch::showPanel(SidebarView::RailItem item)
{
    if (m_current.widget && m_item == item)
        return;
    clear();
    m_item = item;
    // The scroll area's page: the panel padded 12, at the top.
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("sidebarPanelPage"));
    auto *page = new QVBoxLayout(holder);
    page->setContentsMargins(12, 12, 12, 12);
    page->setSpacing(10);
    SidebarPanelContent content = buildSidebarPanel(item, m_sidebar, holder);
    // m_item already names the new item here, but with no current panel the next showPanel for it
    // builds again instead of returning early.
    if (!content.widget) {
        delete holder;
        return;
    }
    if (content.fillsHeight) {
        // The panel may be a child of holder and would be deleted with it, so it moves to the
        // plain host first. Changing the parent also hides it, hence the show() further down.
        content.widget->setParent(m_plain);
        delete holder;
        m_plain->layout()->addWidget(content.widget);
        m_scroll->hide();
        m_plain->show();
    } else {
        page->addWidget(content.widget);
        page->addStretch(1);
        m_scroll->setWidget(holder);
        m_plain->hide();
        m_scroll->show();
    }
    content.widget->show();
    // Recorded before appear runs, so the action finds its own panel through currentPanel().
    m_current = content;
    if (m_current.appear)
        m_current.appear();
}
