/*
 * Shows the research library in the sidebar: a card of library actions with a status line, and
 * below it a card for each of the first few items. The model holds the items and the selection,
 * and the panel listens to the research topic and redraws the part that changed. A library change
 * replaces the item cards, while a selection change only switches their highlight. A card keeps
 * just its item's id and goes back to the model with it when clicked or when its menu is used.
 */
#include "ui/sidebar/LibrarySidebarPanel.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "research/ResearchTopic.h"
#include "ui/DesignComponents.h"
#include "ui/NORVELLECommands.h"
#include "ui/sidebar/SidebarPanelParts.h"
#include "ui/sidebar/SidebarRows.h"

namespace {

// heightForWidth() and resizeEvent() both build on these three values. They have to add up the
// same in both, or the labels would no longer fit the height the layout grants.
constexpr int kPadX = 6;
constexpr int kPadY = 5;
constexpr int kSpacing = 3;

QString cardSummary(const ResearchItem &item)
{
    // A summary of blanks is still the writer's summary; only an empty one gives the source's word.
    return item.oneLineSummary.isEmpty() ? rawValue(item.sourceType) : item.oneLineSummary;
}

} // namespace

// The title and summary are a snapshot of the item. There is no update path, since the panel makes
// new cards when the library changes.
RecentResearchCard::RecentResearchCard(AppModel &model, const ResearchItem &item, QWidget *parent)
    : QAbstractButton(parent)
    , m_model(model)
    , m_id(item.id)
{
    setObjectName(QStringLiteral("research.card.") + item.id);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(item.title);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The summary may wrap to a second line, so the height depends on the width; this makes the
    // layout ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    styleText(m_title, ToneColor::primary, -1, true);
    // Presses on the label go through to the button below, which would otherwise not see them as
    // its own.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // resizeEvent() overwrites the label's text with a shortened one. The full title is kept here,
    // so that a wider card can show the cut letters again.
    m_title->setProperty("fullText", item.title);
    m_summary = new TwoLineLabel(cardSummary(item), this);
    styleText(m_summary, ToneColor::secondary, -2);
    m_summary->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setText(item.title);
    connect(this, &QAbstractButton::clicked, this, [this] { openResearchItemInPanel(m_model, m_id); });
}

QString RecentResearchCard::summaryText() const
{
    return m_summary->text();
}

// Called for each card on a selection change; the early return spares a repaint where the state
// stays the same.
void RecentResearchCard::setSelectedCard(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// A width of 200 leaves 188 for the text, and the height is 10 of padding, one title line, a gap
// of 3 and the summary's height at 188. Widths of 12 or less are taken as 1, so the summary is not
// asked about zero or less.
int RecentResearchCard::heightForWidth(int width) const
{
    const int inner = qMax(1, width - 2 * kPadX);
    return kPadY * 2 + m_title->fontMetrics().height() + kSpacing + m_summary->heightForWidth(inner);
}

QSize RecentResearchCard::sizeHint() const
{
    return {200, heightForWidth(200)};
}

// The card may shrink to 40 wide, but its least height is still that of a 200 wide card.
QSize RecentResearchCard::minimumSizeHint() const
{
    return {40, heightForWidth(200)};
}

// Places the labels by hand with the same sums as heightForWidth(); the card has no layout of its
// own.
void RecentResearchCard::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    const int inner = qMax(1, width() - 2 * kPadX);
    const int titleHeight = m_title->fontMetrics().height();
    const QString full = m_title->property("fullText").toString();
    m_title->setText(m_title->fontMetrics().elidedText(full, Qt::ElideRight, inner));
    m_title->setGeometry(kPadX, kPadY, inner, titleHeight);
    m_summary->setGeometry(kPadX, kPadY + titleHeight + kSpacing, inner, m_summary->heightForWidth(inner));
}

void RecentResearchCard::paintEvent(QPaintEvent *)
{
    // The labels paint themselves as children, so an unselected card has nothing to draw.
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The outline is 1 wide and centred on its path. Pulling the path in by half a pixel keeps the
    // whole stroke inside the card.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    const QColor accent = toneColor(ToneColor::accent);
    painter.fillPath(shape, withOpacity(accent, 0.12));
    painter.setPen(QPen(withOpacity(accent, 0.22), 1));
    painter.drawPath(shape);
}

// The order matters: contextMenuEvent() takes the entries by index. The texts double as the keys
// that runContextEntry() compares, and any other text does nothing there.
QStringList RecentResearchCard::contextMenuTitles()
{
    return {QStringLiteral("打开资料面板"), QStringLiteral("删除资料")};
}

void RecentResearchCard::runContextEntry(const QString &title)
{
    if (title == QStringLiteral("打开资料面板")) {
        openResearchItemInPanel(m_model, m_id);
        return;
    }
    if (title != QStringLiteral("删除资料"))
        return;
    ResearchTopic &research = m_model.research();
    // The item is looked up afresh by id. If it has left the library meanwhile, the loop ends and
    // nothing is deleted.
    for (const ResearchItem &item : research.researchLibrary().items) {
        if (item.id == m_id) {
            // It asks first; "取消" leaves the library as it was.
            const ResearchItem chosen = item;
            // Works on a copy, because the deletion may change the list that the loop's reference
            // points into. For the same reason the loop is left right after the call.
            research.confirmAndDeleteResearchItem(chosen);
            return;
        }
    }
}

void RecentResearchCard::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *open = menu.addAction(symbolIcon(QStringLiteral("sidebar.right")), contextMenuTitles().at(0));
    menu.addSeparator();
    QAction *remove = menu.addAction(symbolIcon(QStringLiteral("trash")), contextMenuTitles().at(1));
    // Blocks until the menu closes and gives null when it is dismissed, which matches neither
    // action below.
    QAction *chosen = menu.exec(event->globalPos());
    event->accept();
    // The card may go with the deletion: its id is taken before.
    if (chosen == open)
        runContextEntry(open->text());
    else if (chosen == remove)
        runContextEntry(remove->text());
}

LibrarySidebarPanel::LibrarySidebarPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("librarySidebarPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    AppModel *m = &model;
    ResearchTopic &research = model.research();

    QVBoxLayout *library = nullptr;
    SurfaceFrame *libraryCard =
        sidebarPanelCard(QStringLiteral("books.vertical"), QStringLiteral("资料库"), this, &library);
    m_status = sidebarStatusLine(research.researchStatus(), libraryCard, QStringLiteral("researchStatus"));
    library->addWidget(m_status);
    library->addWidget(new SidebarActionButton(
        QStringLiteral("打开资料库工作台"), [m] { openResearchWorkbench(*m); }, libraryCard));
    m_import = new SidebarMoreMenu(
        QStringLiteral("导入资料"), QStringLiteral("导入资料来源：文件、剪贴板、网页、联网检索"),
        {
            {QStringLiteral("导入文件 / PDF / 图片"), [m] { m->research().importResearchFilesWithPanel(); }},
            {QStringLiteral("从剪贴板导入"), [m] { m->research().importResearchFromClipboard(); }},
            {QStringLiteral("网页资料"), [m] { importResearchWebPageOrAskForIt(*m); }},
            {QStringLiteral("联网补资料"), [m] { openResearchWorkbenchForWebSearch(*m); }},
        },
        libraryCard);
    library->addWidget(m_import);
    library->addWidget(new SidebarActionButton(
        QStringLiteral("更新资料总汇"), [m] { m->research().updateResearchDigest(true); }, libraryCard));
    layout->addWidget(libraryCard);

    SurfaceFrame *recentCard = sidebarPanelCard(QStringLiteral("clock"), QStringLiteral("最近资料"), this, &m_recent);
    recentCard->setObjectName(QStringLiteral("recentResearch"));
    layout->addWidget(recentCard);
    // Needs m_recent, which the card just above has set.
    rebuildCards();
    connect(&research, &Topic::changed, this, &LibrarySidebarPanel::onResearchChanged);
}

void LibrarySidebarPanel::onResearchChanged(const PublishedBase *property)
{
    ResearchTopic &research = m_model.research();
    if (property == &research.researchStatus)
        m_status->setText(research.researchStatus());
    else if (property == &research.researchLibrary)
        rebuildCards();
    else if (property == &research.selectedResearchID)
        refreshSelection();
}

void LibrarySidebarPanel::rebuildCards()
{
    QWidget *card = m_recent->parentWidget();
    // Deleted later and not at once: a deletion chosen in a card's own menu can lead here while
    // that card's handler is still running.
    for (RecentResearchCard *c : std::as_const(m_cards))
        c->deleteLater();
    m_cards.clear();
    // Set back to null as well, since emptyText() reports by null that cards are shown.
    if (m_empty) {
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    const QList<ResearchItem> &items = m_model.research().researchLibrary().items;
    if (items.isEmpty()) {
        m_empty = new QLabel(QStringLiteral("暂无资料。导入后会显示最近的资料卡。"), card);
        m_empty->setTextFormat(Qt::PlainText);
        m_empty->setWordWrap(true);
        styleText(m_empty, ToneColor::secondary, -1);
        m_recent->addWidget(m_empty);
        return;
    }
    // A library of 3 items gives 3 cards, one of 20 gives the first 8.
    for (qsizetype i = 0; i < qMin<qsizetype>(items.size(), kRecentCards); ++i) {
        auto *c = new RecentResearchCard(m_model, items.at(i), card);
        m_recent->addWidget(c);
        m_cards.append(c);
    }
    // New cards start unselected, so the highlight has to be put back after each rebuild.
    refreshSelection();
}

void LibrarySidebarPanel::refreshSelection()
{
    // Without a selection no card matches, and any earlier highlight is cleared.
    const std::optional<QString> &selected = m_model.research().selectedResearchID();
    for (RecentResearchCard *c : std::as_const(m_cards))
        c->setSelectedCard(selected && *selected == c->itemID());
}
