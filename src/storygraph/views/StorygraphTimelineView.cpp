/*
 * Shows timeline entries as rows on a scrolling, zoomable board, with a header above and notes
 * below. The constructor builds the parts that stay, and setTimeline() matches the rows to new
 * data by node id, reusing, adding and deleting scene items. m_rows finds a row by id, while
 * m_data keeps the entry order that the hash lacks; rows() needs both. A click on a row goes out
 * through the callback given at construction, and the view does not change the selection itself.
 */
#include "storygraph/views/StorygraphTimelineView.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "storygraph/views/StorygraphBoardView.h"
#include "storygraph/views/StorygraphComponentViews.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

// The rows' stack lies 14 below the board's top with 22 of padding above
// them; the axis starts 30 into the stack.
constexpr double kStackTop = 14;
// Row 0 therefore starts at 14 + 22 = 36, and the axis at 14 + 30 = 44, a little below that row's
// top edge.
constexpr double kRowsPadding = 22;
constexpr double kAxisOffset = 30;

} // namespace

StorygraphTimelineView::StorygraphTimelineView(std::function<void(const StorygraphNode &)> select, QWidget *parent)
    : QWidget(parent)
    , m_select(std::move(select))
{
    setObjectName(u"storygraphTimeline"_s);
    // No minimum width: the board scrolls in its own view, so the header and
    // the notes follow the width the workspace offers.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18 + 48, 18, 18); // clear of the zoom strip over the top-leading corner
    layout->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(toneLabel(u"时间线"_s, ToneColor::primary, 2, true, this, u"storygraphTimeline.title"_s));
    titles->addWidget(toneLabel(u"按故事时间或章节顺序纵向排列，事件在主轴左右交替展开。"_s, ToneColor::secondary, 0,
                                false, this, u"storygraphTimeline.subtitle"_s));
    header->addLayout(titles, 1);
    header->addWidget(symbolLabel(u"calendar"_s, ToneColor::secondary, 14, this), 0, Qt::AlignTop);
    m_count = toneLabel(QString(), ToneColor::secondary, 0, false, this, u"storygraphTimeline.count"_s);
    header->addWidget(m_count, 0, Qt::AlignTop);
    layout->addLayout(header);

    m_view = new StorygraphBoardView(true, this);
    m_view->setObjectName(u"storygraphTimeline.board"_s);
    layout->addWidget(m_view, 1);
    m_axis = m_view->boardScene()->addRect(QRectF(), Qt::NoPen, withOpacity(QColor(50, 173, 230), 0.56));
    // Rows and the empty state have the default z value 0, so -1 draws the axis behind them.
    m_axis->setZValue(-1);
    auto *empty = new NORVELLEEmptyState(
        u"暂无时间节点"_s, u"保存章节、整理时间线设定，或让右侧 AI 从正文抽取事件后，这里会自动生成小说时间线。"_s,
        u"calendar.badge.exclamationmark"_s, QColor(50, 173, 230));
    // The width is fixed before adjustSize() so that the height fits the text wrapped at 420. The
    // widget has no parent because addWidget() accepts only top-level widgets; the proxy then owns
    // it.
    empty->setFixedWidth(420);
    empty->adjustSize();
    m_emptyState = m_view->boardScene()->addWidget(empty);
    m_emptyState->setPos((StorygraphTimelineRow::kBoardWidth - 420) / 2, kStackTop + 48);

    QLabel *note =
        toneLabel(u"时间线是只读投影；要改变故事事实，请回到正文、交接记录、Memory Delta 或 Story Bible 提案。"_s,
                  ToneColor::secondary, -1, false, this, u"storygraphTimeline.note"_s);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_capLine = toneLabel(QString(), ToneColor::secondary, -1, false, this, u"storygraphTimeline.capLine"_s);
    m_capLine->setWordWrap(true);
    layout->addWidget(m_capLine);
    // Runs last because it touches every member created above. It leaves a new view in a
    // consistent empty state: count 0, empty message shown.
    setTimeline({}, {});
}

// Can be called again with any data. Rows whose id is still present keep their scene item and get
// new content and position; the others are removed at the end.
void StorygraphTimelineView::setTimeline(const StorygraphTimelineData &data, const QString &selectedID)
{
    m_data = data;
    const double height = data.boardHeight();
    m_view->setBoardSize({StorygraphTimelineRow::kBoardWidth, height});
    // The axis is 2 wide, centred on the board, and ends 14 above its bottom: 44 + (height - 58) =
    // height - 14. A height of 516 gives an axis from 44 to 502.
    m_axis->setRect(QRectF(StorygraphTimelineRow::kBoardWidth / 2 - 1, kStackTop + kAxisOffset, 2, height - 58));

    QSet<QString> kept;
    for (const StorygraphTimelineEntry &entry : data.entries) {
        // The first entry with an id wins. A second one would otherwise overwrite the content and
        // position of the same row.
        if (kept.contains(entry.node.id))
            continue;
        kept.insert(entry.node.id);
        StorygraphTimelineRow *row = m_rows.value(entry.node.id);
        if (!row) {
            row = new StorygraphTimelineRow;
            row->onSelect = [this](const StorygraphNode &node) {
                // Calling an empty std::function throws, so a view made without a callback ignores
                // clicks.
                if (m_select)
                    m_select(node);
            };
            m_view->boardScene()->addItem(row);
            m_rows.insert(entry.node.id, row);
        }
        // The check for an empty selectedID keeps a node with an empty id from being marked when
        // nothing is selected.
        row->setRow(entry.node, entry.isLeft(), entry.dateLine, entry.detailLine, storygraphBoardColor(entry.tint),
                    !selectedID.isEmpty() && entry.node.id == selectedID);
        row->setPos(0, kStackTop + kRowsPadding + StorygraphTimelineRow::kRowHeight * entry.index);
    }
    // Deleting a graphics item also takes it out of its scene. erase() returns the next valid
    // iterator, so the loop steps forward by itself only for the rows it keeps.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_rows.erase(it);
    }
    m_emptyState->setVisible(data.entries.isEmpty());
    m_count->setText(u"%1 个时间节点"_s.arg(data.entries.size()));
    m_capLine->setText(data.capLine());
    m_capLine->setVisible(data.hiddenCount >= 1);
}

void StorygraphTimelineView::setZoom(double zoom)
{
    m_view->setZoom(zoom);
}

// Walks the entries rather than m_rows, whose order is arbitrary. The contains() check lists a row
// once even if its id occurs twice.
QList<StorygraphTimelineRow *> StorygraphTimelineView::rows() const
{
    QList<StorygraphTimelineRow *> shown;
    for (const StorygraphTimelineEntry &entry : m_data.entries) {
        if (StorygraphTimelineRow *row = m_rows.value(entry.node.id); row && !shown.contains(row))
            shown.append(row);
    }
    return shown;
}

QRectF StorygraphTimelineView::axisRect() const
{
    return m_axis->rect();
}

QString StorygraphTimelineView::countText() const
{
    return m_count->text();
}

QString StorygraphTimelineView::capLineText() const
{
    return m_capLine->text();
}

bool StorygraphTimelineView::isCapLineShown() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the window is not yet shown.
    return !m_capLine->isHidden();
}

bool StorygraphTimelineView::isEmptyStateShown() const
{
    return m_emptyState->isVisible();
}
