/*
 * Shows which story elements occur in which chapters, as a scrolling table whose first row and
 * column hold the titles. Data enters through the view's setMatrix, which resets the model. The
 * model sorts each index into a kind, and both the delegate that paints and the handler that takes
 * clicks branch on that kind. Because row and column 0 are titles, positions shift by one between
 * the table and the matrix lists. The focus bar reads the topic's focus property and is refreshed
 * when the topic reports that property changed.
 */
#include "storygraph/views/StorygraphChapterMatrixView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/views/StorygraphComponentViews.h"
#include "storygraph/views/StorygraphWorkspaceContent.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

using namespace Qt::StringLiterals;

namespace {

// The gaps are part of the table sections: a column is 92 + 8 = 100 wide and a row 28 + 8 = 36
// high. The delegate takes the gaps off again when it paints, so both sides must use the same
// constants.
constexpr int kTitleColumnWidth = 180;
constexpr int kCellWidth = 92;
constexpr int kCellHeight = 28;
constexpr int kRowSpacing = 8;
constexpr int kColumnSpacing = 8;

// Falls back to the title when the subtitle is empty, so a chapter without a subtitle still gets a
// heading.
QString chapterTitleOf(const StorygraphNode &chapter)
{
    return chapter.subtitle.isEmpty() ? chapter.title : chapter.subtitle;
}

// Paints every cell of the grid: the corner, the titles and the boxes; only
// the cells in view are asked for.
class MatrixCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws by the kind the model gives the index. The view uses one painter for many cells, so
    // its state is saved first and restored after the switch; a case has to leave by break, not
    // return, or its pen, brush and font would carry over to the next cell.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cast is unchecked: the grid must show the matrix model itself, since a proxy model
        // in between would make this pointer wrong.
        const auto *model = static_cast<const StorygraphChapterMatrixModel *>(index.model());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Takes the gaps out of the section: a cell of 100 by 36 leaves an area of 92 by 28, with
        // 4 free above and below and 8 free on the right.
        const QRectF area = QRectF(option.rect).adjusted(0, kRowSpacing / 2.0, -kColumnSpacing, -kRowSpacing / 2.0);
        const QColor secondary = toneColor(ToneColor::secondary);
        QFont font = QApplication::font();
        switch (model->cellKind(index)) {
        case StorygraphChapterMatrixModel::CellKind::corner:
            font.setPixelSize(12);
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(secondary);
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
            break;
        case StorygraphChapterMatrixModel::CellKind::columnTitle:
            font.setPixelSize(11);
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(toneColor(ToneColor::primary));
            // The text may wrap, so it is elided to about two lines' worth of width: an area 92
            // wide gives 92 * 2 - 8 = 176. The 8 held back is slack for room lost where the first
            // line breaks.
            painter->drawText(
                area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere,
                QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, int(area.width()) * 2 - 8));
            break;
        case StorygraphChapterMatrixModel::CellKind::rowTitle: {
            const QColor tint = index.data(Qt::DecorationRole).value<QColor>();
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint);
            // The dot is 7 high, so going up 3.5 from the middle centres it. The text starts at
            // 13, which is 6 past the dot.
            painter->drawEllipse(QRectF(area.left(), area.center().y() - 3.5, 7, 7));
            font.setPixelSize(12);
            painter->setFont(font);
            painter->setPen(toneColor(ToneColor::primary));
            const QRectF text = area.adjusted(13, 0, 0, 0);
            painter->drawText(
                text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere,
                QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, int(text.width()) * 2 - 8));
            break;
        }
        case StorygraphChapterMatrixModel::CellKind::cell: {
            const QColor tint = index.data(Qt::DecorationRole).value<QColor>();
            const QRectF box(area.left(), area.center().y() - kCellHeight / 2.0, kCellWidth, kCellHeight);
            if (model->isHit(index)) {
                painter->setBrush(withOpacity(tint, 0.2));
                painter->setPen(QPen(withOpacity(tint, 0.42), 1));
                // The half-pixel inset puts the middle of the 1 wide outline inside the box, so
                // the stroke ends at the box edge instead of spilling over it.
                painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
                symbolIcon(u"checkmark"_s, tint)
                    .paint(painter, QRectF(box.center().x() - 7, box.center().y() - 7, 14, 14).toRect());
            } else {
                painter->setPen(Qt::NoPen);
                painter->setBrush(withOpacity(secondary, 0.06));
                painter->drawRoundedRect(box, 5, 5);
            }
            break;
        }
        }
        painter->restore();
    }

    // Gives the same sizes as the fixed sections set by the view: 180 or 100 wide, 36 high.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return {index.column() == 0 ? kTitleColumnWidth : kCellWidth + kColumnSpacing, kCellHeight + kRowSpacing};
    }
};

} // namespace

// ---------------------------------------------------------------- model

void StorygraphChapterMatrixModel::setMatrix(const StorygraphMatrixData &data)
{
    // The reset brackets the assignment because the row and column counts change with the data;
    // views then drop old indexes that could point past the new lists.
    beginResetModel();
    m_data = data;
    endResetModel();
}

int StorygraphChapterMatrixModel::rowCount(const QModelIndex &parent) const
{
    // A table has no children, so a valid parent gets 0. The extra row is the title row: 3
    // elements give 4 rows, and an empty matrix still has one row with the corner in it.
    return parent.isValid() ? 0 : int(m_data.rows.size()) + 1;
}

int StorygraphChapterMatrixModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_data.columns.size()) + 1;
}

// Decides by position alone and does not test validity: an invalid index has row and column -1 and
// would count as a cell. Callers must pass a valid index, which data() checks before it asks.
StorygraphChapterMatrixModel::CellKind StorygraphChapterMatrixModel::cellKind(const QModelIndex &index) const
{
    if (index.row() == 0)
        return index.column() == 0 ? CellKind::corner : CellKind::columnTitle;
    return index.column() == 0 ? CellKind::rowTitle : CellKind::cell;
}

bool StorygraphChapterMatrixModel::isHit(const QModelIndex &index) const
{
    // Titles are turned away before the shift by one, as row 0 would read rows[-1]. For the index
    // (2, 3) the question is whether rows[1] lists the id of columns[2].
    if (cellKind(index) != CellKind::cell)
        return false;
    const MatrixRow &row = m_data.rows[index.row() - 1];
    return row.chapterNodeIDs.contains(m_data.columns[index.column() - 1].id);
}

// The two custom roles are answered for each valid index before the switch. The other roles depend
// on the kind and give an empty QVariant where nothing applies.
QVariant StorygraphChapterMatrixModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const CellKind kind = cellKind(index);
    if (role == CellKindRole)
        return int(kind);
    if (role == HitRole)
        return isHit(index);
    switch (kind) {
    case CellKind::corner:
        return role == Qt::DisplayRole ? QVariant(u"元素 / 章节"_s) : QVariant();
    case CellKind::columnTitle: {
        const StorygraphNode &chapter = m_data.columns[index.column() - 1];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return chapterTitleOf(chapter);
        return {};
    }
    case CellKind::rowTitle: {
        const StorygraphNode &node = m_data.rows[index.row() - 1].node;
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return node.title;
        if (role == Qt::ToolTipRole)
            return storygraphPlainToolTip(u"检查："_s + node.title);
        if (role == Qt::DecorationRole)
            return storygraphBoardColor(storygraphKindTint(node.kind));
        return {};
    }
    case CellKind::cell: {
        const StorygraphNode &node = m_data.rows[index.row() - 1].node;
        // The colour is given for a cell whether it is hit or not; the tooltip and the accessible
        // text come after the hit test, so an empty box does not announce a link.
        if (role == Qt::DecorationRole)
            return storygraphBoardColor(storygraphKindTint(node.kind));
        if (!isHit(index))
            return {};
        const StorygraphNode &chapter = m_data.columns[index.column() - 1];
        if (role == Qt::ToolTipRole)
            return storygraphPlainToolTip(u"进入 Threadboard 聚焦："_s + node.title + u" × "_s + chapter.title);
        if (role == Qt::AccessibleTextRole)
            return QString(node.title + u" × "_s + chapter.title);
        return {};
    }
    }
    return {};
}

// ---------------------------------------------------------------- panel

StorygraphChapterMatrixView::StorygraphChapterMatrixView(StorygraphTopic &topic,
                                                         std::function<void(const StorygraphNode &)> select,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_topic(topic)
    , m_select(std::move(select))
{
    setObjectName(u"chapterMatrixPanel"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18 + 48, 18, 18); // clear of the zoom strip over the top-leading corner
    layout->setSpacing(12);
    layout->addWidget(toneLabel(u"章节矩阵"_s, ToneColor::primary, 2, true, this, u"chapterMatrixPanel.title"_s));
    QLabel *description = toneLabel(
        u"横向看章节，纵向看人物、伏笔、情节线和世界规则的分布。命中格子进入全书 Threadboard 聚焦视图；行列标题跳转来源。"_s,
        ToneColor::secondary, 0, false, this, u"chapterMatrixPanel.description"_s);
    description->setWordWrap(true);
    layout->addWidget(description);

    m_focusBar = new SurfaceFrame(this);
    m_focusBar->setObjectName(u"chapterMatrixPanel.focusBar"_s);
    m_focusBar->setSurface(NORVELLEDesignTokens::sectionBackground(), 8, NORVELLEDesignTokens::hairline(), 1,
                           std::nullopt);
    auto *bar = new QHBoxLayout(m_focusBar);
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(8);
    bar->addWidget(symbolLabel(u"scope"_s, ToneColor::secondary, 12, m_focusBar));
    m_focusLabel = new MiddleElidedLabel(m_focusBar, 1);
    m_focusLabel->setObjectName(u"chapterMatrixPanel.focus"_s);
    styleText(m_focusLabel, ToneColor::secondary, 0, false);
    bar->addWidget(m_focusLabel, 1);
    m_clear = new QToolButton(m_focusBar);
    m_clear->setObjectName(u"chapterMatrixPanel.clearFocus"_s);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(symbolIcon(u"xmark.circle"_s, toneColor(ToneColor::secondary)));
    m_clear->setProperty("symbol", u"xmark.circle"_s);
    m_clear->setToolTip(u"清除聚焦"_s);
    m_clear->setAccessibleName(u"清除聚焦"_s);
    bar->addWidget(m_clear);
    layout->addWidget(m_focusBar);
    // Only the topic is changed here. The bar is updated when the change comes back through
    // Topic::changed to showFocus(), so a focus cleared elsewhere takes the same path.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_topic.storygraphMatrixFocus = std::nullopt;
        m_topic.model().shell().statusText = u"已清除 Storygraph 聚焦"_s;
    });

    m_model = new StorygraphChapterMatrixModel(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(u"chapterMatrixPanel.grid"_s);
    m_grid->setModel(m_model);
    // setItemDelegate() does not take ownership, so the grid is made the parent and deletes the
    // delegate with itself.
    m_grid->setItemDelegate(new MatrixCellDelegate(m_grid));
    // The titles are ordinary cells, so the real headers are hidden and the titles scroll with the
    // grid. The hidden headers still decide the section sizes, which is why modes and sizes are
    // set on them below.
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->setShowGrid(false);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_grid->setMouseTracking(true);
    m_grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(kCellHeight + kRowSpacing);
    m_grid->horizontalHeader()->setDefaultSectionSize(kCellWidth + kColumnSpacing);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setStyleSheet(u"QTableView { background: transparent; padding: 14px; }"_s);
    layout->addWidget(m_grid, 1);
    connect(m_grid, &QTableView::clicked, this, &StorygraphChapterMatrixView::clicked);

    m_notice = toneLabel(QString(), ToneColor::secondary, -1, false, this, u"chapterMatrixPanel.notice"_s);
    m_notice->setWordWrap(true);
    layout->addWidget(m_notice);

    // One signal serves the topic's properties, so the address tells which of them changed.
    connect(&m_topic, &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_topic.storygraphMatrixFocus)
            showFocus();
    });
    // The signal reports later changes only, so a focus that is already set has to be shown now.
    // Both calls need the widgets and the model made above.
    showFocus();
    setMatrix({});
}

void StorygraphChapterMatrixView::setMatrix(const StorygraphMatrixData &data)
{
    m_model->setMatrix(data);
    // The default section size is 100 for all columns, so the title column is widened to 180 once
    // the model has its columns.
    m_grid->setColumnWidth(0, kTitleColumnWidth);
    m_notice->setText(data.notice());
    m_notice->setVisible(data.hiddenCount >= 1);
}

void StorygraphChapterMatrixView::clicked(const QModelIndex &index)
{
    const StorygraphMatrixData &data = m_model->matrix();
    switch (m_model->cellKind(index)) {
    case StorygraphChapterMatrixModel::CellKind::corner:
        return;
    case StorygraphChapterMatrixModel::CellKind::columnTitle:
        m_topic.openStorygraphNodeSource(data.columns[index.column() - 1]);
        return;
    case StorygraphChapterMatrixModel::CellKind::rowTitle:
        // The callback may be empty, and calling an empty std::function throws.
        if (m_select)
            m_select(data.rows[index.row() - 1].node);
        return;
    case StorygraphChapterMatrixModel::CellKind::cell:
        if (!m_model->isHit(index))
            return;
        // Copies: the hand-over leaves the Storygraph, which may rebuild this grid.
        const StorygraphNode element = data.rows[index.row() - 1].node;
        const StorygraphNode chapter = data.columns[index.column() - 1];
        m_topic.focusStorygraphNodeInThreadboard(element, chapter);
        return;
    }
}

// Takes one copy of the property, so the visibility and the text come from the same value. Without
// a focus the label is emptied too and keeps no old names.
void StorygraphChapterMatrixView::showFocus()
{
    const std::optional<StorygraphMatrixFocus> focus = m_topic.storygraphMatrixFocus();
    m_focusBar->setVisible(focus.has_value());
    m_focusLabel->setFullText(focus ? u"已聚焦 "_s + focus->nodeTitle + u" × "_s + focus->chapterTitle : QString());
}

QString StorygraphChapterMatrixView::focusText() const
{
    return m_focusLabel->fullText();
}

bool StorygraphChapterMatrixView::isFocusBarShown() const
{
    // isHidden() tells whether the bar itself was hidden; isVisible() would also be false while
    // the window around it is not shown.
    return !m_focusBar->isHidden();
}

QString StorygraphChapterMatrixView::noticeText() const
{
    return m_notice->text();
}

bool StorygraphChapterMatrixView::isNoticeShown() const
{
    return !m_notice->isHidden();
}

QModelIndex StorygraphChapterMatrixView::cellIndex(int elementRow, int chapterColumn) const
{
    // Skips the title row and column: element 0 and chapter 0 are at index (1, 1). Numbers past
    // the end of the matrix give an invalid index.
    return m_model->index(elementRow + 1, chapterColumn + 1);
}
