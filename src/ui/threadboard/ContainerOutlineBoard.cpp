/*
 * Shows a container's chapter cards as a table that is painted and clicked without the view's own
 * selection or editing. setInputs hands cards, resolver and snapshot data to the model and indexes
 * the movable cards; the model then derives each row's presentation on demand and keeps it until
 * the rows or the manuscript sections change. The delegate draws from the model's roles and asks
 * the board about selection and allowed moves. Mouse presses reach the board through an event
 * filter on the table's viewport, tested against the same button rectangles the delegate paints,
 * and leave as signals or as a file opened in the editor.
 */
#include "ui/threadboard/ContainerOutlineBoard.h"

#include <algorithm>
#include <utility>

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/threadboard/ContainerCardsBoard.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"

using namespace Qt::StringLiterals;

namespace {

using Model = ContainerOutlineModel;

struct ColumnSpec {
    QString title;
    int width; // 0: the rest
};

// Does no range check, so the column must lie in 0 to columns - 1; columnWidth and headerData test
// theirs before calling.
const ColumnSpec &columnSpec(int column)
{
    // The entries stand in the order of Model::Column, since the enum value is the index. A column
    // added to the enum without an entry at the same place would shift the titles after it, and
    // leave the last entry with no title and width 0, which reads as "the rest".
    static const ColumnSpec specs[Model::columns] = {
        {u"顺序"_s, 72}, {u"章节"_s, 220},  {u"打开"_s, 46},    {u"字数"_s, 66},      {u"状态"_s, 70},
        {u"成书"_s, 92}, {u"POV"_s, 88},    {u"AI"_s, 72},      {u"快照"_s, 82},      {u"细纲"_s, 58},
        {u"交接"_s, 58}, {u"Memory"_s, 98}, {u"下一步"_s, 124}, {u"更新时间"_s, 118}, {u"摘要"_s, 0},
    };
    return specs[column];
}

// A cell's text fitted to its width: shaping Chinese text is the dearest
// part of a row's paint, and the same texts come back on every scroll step.
QString fittedText(const QFont &font, const QString &text, Qt::TextElideMode mode, int width)
{
    // Lives as long as the program and is shared by all the boards. It has no lock: its callers
    // are paint functions, which run on the GUI thread.
    static QHash<QString, QString> fitted;
    // What the fitted result depends on goes into the key: text, width, elide mode, and the font's
    // size, weight and family. The separators keep neighbours apart: without them the text "a1" at
    // width 2 and the text "a" at width 12 would both begin "a12".
    const QString key = text + u'\x1f' + QString::number(width) + u'\x1f' + QString::number(int(mode)) + u'\x1f' +
                        QString::number(font.pointSizeF(), 'f', 2) + u'\x1f' + QString::number(font.weight()) +
                        u'\x1f' + font.family();
    if (const auto found = fitted.constFind(key); found != fitted.cend())
        return *found;
    // Emptied whole rather than entry by entry: the table holds at most 20,001 texts, and the next
    // miss starts it afresh. The cost is one slower paint while the visible texts are fitted
    // again.
    if (fitted.size() > 20000)
        fitted.clear();
    const QString result = QFontMetrics(font).elidedText(text, mode, width);
    fitted.insert(key, result);
    return result;
}

const QString kRowHelp = u"单击选中查看章节检查器，双击打开正文"_s;

QFont sized(const QFont &base, double factor, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

} // namespace

// ---------------------------------------------------------------- model

ContainerOutlineModel::ContainerOutlineModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

int ContainerOutlineModel::columnWidth(int column)
{
    // An unknown column gives 0, the same answer as the summary column, so 0 means "no fixed
    // width" to a caller.
    return column >= 0 && column < columns ? columnSpec(column).width : 0;
}

// The summary adds 0, so this is the width of the other fourteen columns: 1,264 with the present
// table. fitSummaryColumn subtracts it from the room there is.
int ContainerOutlineModel::fixedColumnsWidth()
{
    int sum = 0;
    for (int column = 0; column < columns; ++column)
        sum += columnSpec(column).width;
    return sum;
}

int ContainerOutlineModel::rowCount(const QModelIndex &parent) const
{
    // A table has no children below its cells; answering 0 for a valid parent is what Qt expects
    // of a flat model.
    return parent.isValid() ? 0 : int(m_cards.size());
}

int ContainerOutlineModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns);
}

// Resolved on first use and kept by row number. The reference points into the hash, so it holds
// only until another row's status is inserted or the rows are reset. The row must exist; nothing
// here checks it.
const ChapterMemoryStatus &ContainerOutlineModel::memoryStatus(int row) const
{
    auto found = m_memory.find(row);
    if (found == m_memory.end())
        found = m_memory.insert(row, m_resolver.status(m_cards[row]));
    return *found;
}

// Joins the card, its memory status, its snapshot safety and its manuscript sections into what the
// row shows, once per row. As with memoryStatus, the reference should be used at once: making
// another row's presentation may move the stored ones.
const OutlinerRowPresentation &ContainerOutlineModel::presentation(int row) const
{
    auto found = m_presentations.find(row);
    if (found == m_presentations.end()) {
        const ContainerCard &card = m_cards[row];
        // A card without an entry in the safety table gets the default worked out from the card
        // itself, so the row can still be presented.
        const ContainerChapterSnapshotSafety safety = m_safety.value(card.id, defaultSnapshotSafety(card));
        found = m_presentations.insert(row, outlinerRowPresentation(card, memoryStatus(row), safety.count,
                                                                    safety.tracksWritableFile,
                                                                    m_sections.sectionsFor(card)));
    }
    return *found;
}

QVariant ContainerOutlineModel::data(const QModelIndex &index, int role) const
{
    // The row is tested against the present list, so an index kept from a longer list gives an
    // empty value instead of reading past the end.
    if (!index.isValid() || index.row() >= m_cards.size())
        return {};
    const ContainerCard &card = m_cards[index.row()];
    const int column = index.column();
    if (role == cardIDRole)
        return card.id;
    if (role == identifierRole)
        return QString((column == openColumn ? u"threadboard.outlinerRow.open."_s : u"threadboard.outlinerRow."_s) +
                       card.id);
    if (role == Qt::ToolTipRole) {
        if (column == openColumn)
            return u"打开"_s;
        if (column == orderColumn)
            return u"调整 Binder Order：只改变逻辑顺序，不重命名或移动正文文件"_s;
        return presentation(index.row()).helpText;
    }
    // Has to be asked before the switch on the column: the row's full help text serves as the
    // description of each cell in it.
    if (role == Qt::AccessibleDescriptionRole)
        return presentation(index.row()).helpText;
    // A lambda, so that the row's presentation is made only when a role needs it. Title, words,
    // POV and the other plain columns answer their text from the card alone and leave the caches
    // untouched.
    const auto label = [&]() -> std::optional<OutlinerLabel> {
        const OutlinerRowPresentation &row = presentation(index.row());
        switch (column) {
        case statusColumn:
            return OutlinerLabel{card.status, u"circle.dotted"_s, row.statusTint};
        case compileColumn:
            return row.compileStatus;
        case aiColumn:
            return OutlinerLabel{card.aiReviewState, u"sparkles"_s, row.aiReviewTint};
        case snapshotColumn:
            return row.snapshot;
        case memoryColumn:
            return row.memory;
        case nextStepColumn:
            return row.nextStep;
        default:
            return std::nullopt;
        }
    };
    switch (role) {
    case labelCellRole:
        // The same six columns that the lambda above gives a label for. The two lists must change
        // together: a column named only here would be painted as a label with no symbol and no
        // text. Answering by column number also avoids making a presentation just to ask.
        return column == statusColumn || column == compileColumn || column == aiColumn || column == snapshotColumn ||
               column == memoryColumn || column == nextStepColumn;
    case symbolRole:
        if (column == openColumn)
            return u"arrow.up.forward.square"_s;
        if (auto cell = label())
            return cell->symbol;
        return {};
    case toneRole:
        if (auto cell = label())
            return int(cell->tint);
        return {};
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (column) {
        case orderColumn:
            // The order cell shows buttons and no text, so the name goes to accessibility clients
            // alone.
            return role == Qt::AccessibleTextRole ? u"顺序"_s : QString();
        case titleColumn:
            return card.title;
        case openColumn:
            return u"打开"_s;
        case wordsColumn:
            return QString::number(card.wordCount);
        case povColumn:
            return card.pov;
        case outlineColumn:
            return card.hasOutline ? u"有"_s : u"无"_s;
        case handoffColumn:
            return card.hasHandoff ? u"有"_s : u"无"_s;
        case updatedColumn:
            return card.updatedAt;
        case summaryColumn:
            return card.summary;
        default:
            // The label columns end here: their text comes from the same label that supplies
            // symbol and tint.
            if (auto cell = label())
                return cell->text;
            return {};
        }
    default:
        return {};
    }
}

QVariant ContainerOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return columnSpec(section).title;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void ContainerOutlineModel::setRows(const QList<ContainerCard> &cards, const ChapterMemoryStatusResolver &resolver,
                                    const QHash<QString, ContainerChapterSnapshotSafety> &safety)
{
    // The caches are keyed by row number, so they have to be emptied together with the change of
    // cards: row 3 may now be another chapter. All of it happens between begin and end, so that
    // views ask again only when cards, caches and index agree.
    beginResetModel();
    m_cards = cards;
    m_resolver = resolver;
    m_safety = safety;
    m_presentations.clear();
    m_memory.clear();
    m_rowOfID.clear();
    m_rowOfID.reserve(m_cards.size());
    // Read through a const list: the cards stay shared with the workspace's.
    for (int row = int(m_cards.size()) - 1; row >= 0; --row)
        m_rowOfID.insert(m_cards.at(row).id, row);
    // Walked from the last row to the first, so with a repeated id the first row wins: ids a, b, a
    // store a at 2, then b at 1, then a at 0.
    endResetModel();
}

void ContainerOutlineModel::setSections(const QList<ManuscriptAssemblySection> &sections)
{
    m_sections = ManuscriptSectionIndex(sections);
    // The memory statuses stay, as they depend on card and resolver and not on the sections. The
    // presentations are made again as the view asks for the changed cells.
    m_presentations.clear();
    // With no rows there is no valid last index to report, so the signal is left out.
    if (!m_cards.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_cards.size()) - 1, columns - 1));
}

// ---------------------------------------------------------------- delegate

ContainerOutlineDelegate::ContainerOutlineDelegate(ContainerOutlineBoard &board)
    : QStyledItemDelegate(&board)
    , m_board(board)
{}

// The three rectangles serve both painting and hit-testing, so a button moved here moves its click
// area too. In the 72-wide order cell the up button covers 8 to 31 and the down button 36 to 59,
// counted from the cell's left edge.
QRect ContainerOutlineDelegate::upButtonRect(const QRect &cell)
{
    return QRect(cell.left() + 8, cell.center().y() - 11, 24, 22);
}

QRect ContainerOutlineDelegate::downButtonRect(const QRect &cell)
{
    return QRect(cell.left() + 36, cell.center().y() - 11, 24, 22);
}

QRect ContainerOutlineDelegate::openButtonRect(const QRect &cell)
{
    return QRect(cell.center().x() - 12, cell.center().y() - 10, 24, 20);
}

namespace {

void paintButton(QPainter &painter, const QRect &box, const QString &symbol, bool enabled)
{
    painter.setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
    painter.setBrush(NORVELLEDesignTokens::controlBackground());
    // The half-pixel inset puts the 1-wide outline on pixel centres and keeps it inside the box.
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    const QColor tint = enabled ? toneColor(ToneColor::primary) : withOpacity(toneColor(ToneColor::secondary), 0.5);
    // The insets leave 12 by 12 for the symbol in a move button (24 by 22) and 12 by 10 in the
    // open button (24 by 20).
    symbolIcon(symbol, tint).paint(&painter, box.adjusted(6, 5, -6, -5));
}

// Symbol and text in the tint; the text shrinks to 72 % before it is cut at its end.
void paintLabel(QPainter &painter, const QRect &box, const QString &symbol, const QString &text, const QColor &tint,
                const QFont &base)
{
    constexpr int iconSize = 12;
    symbolIcon(symbol, tint).paint(&painter, QRect(box.left(), box.center().y() - iconSize / 2, iconSize, iconSize));
    const QRect textBox(box.left() + iconSize + 4, box.top(), box.width() - iconSize - 4, box.height());
    QFont font = sized(base, 0.85, QFont::Medium);
    const int natural = QFontMetrics(font).horizontalAdvance(text);
    // For a text 100 wide in a box of 80 the factor is 0.8 and it roughly fits; at 200 wide the
    // factor would be 0.4, is held at 0.72, and fittedText cuts the rest. The size is part of that
    // cache's key, so a shrunk text has its own entry.
    if (natural > textBox.width() && natural > 0)
        font.setPointSizeF(font.pointSizeF() * std::max(0.72, double(textBox.width()) / natural));
    painter.setFont(font);
    painter.setPen(tint);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     fittedText(font, text, Qt::ElideRight, textBox.width()));
}

} // namespace

// Draws the whole cell itself and never calls the base class, so the style's own selection, focus
// and text drawing do not appear. The left inset of 8 matches the header sheet's padding, which
// lines titles up with cell texts.
void ContainerOutlineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const ContainerOutlineModel &model = *m_board.outlineModel();
    // Leaves before save(), so each save below meets its restore.
    if (!index.isValid() || index.row() >= model.rowCount())
        return;
    const ContainerCard &card = model.card(index.row());
    const int column = index.column();
    const QRect cell = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The table runs with NoSelection, so option.state says nothing useful here; the board holds
    // the selected id, and each cell of that row fills its own part of the tint.
    if (m_board.isSelected(card))
        painter->fillRect(cell, withOpacity(toneColor(ToneColor::accent), 0.10));
    painter->setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());

    const QRect box = cell.adjusted(8, 0, -6, 0);
    if (column == ContainerOutlineModel::orderColumn) {
        // eventFilter tests the same flag before hit-testing the move buttons; a change to one
        // needs the other.
        if (m_board.inputs().manuscript) {
            paintButton(*painter, upButtonRect(cell), u"chevron.up"_s, m_board.canMove(card, false));
            paintButton(*painter, downButtonRect(cell), u"chevron.down"_s, m_board.canMove(card, true));
        }
    } else if (column == ContainerOutlineModel::openColumn) {
        // The button is still drawn, but dimmed, for a card without a body file; openChapter does
        // nothing for it.
        paintButton(*painter, openButtonRect(cell), u"arrow.up.forward.square"_s, !card.primaryURL.isEmpty());
    } else if (index.data(ContainerOutlineModel::labelCellRole).toBool()) {
        const QString text = index.data(Qt::DisplayRole).toString();
        const auto tone = ToneColor(index.data(ContainerOutlineModel::toneRole).toInt());
        paintLabel(*painter, box, index.data(ContainerOutlineModel::symbolRole).toString(), text, toneColor(tone),
                   option.font);
    } else {
        const QString text = index.data(Qt::DisplayRole).toString();
        const bool summary = column == ContainerOutlineModel::summaryColumn;
        const QFont font =
            sized(option.font, 0.85, column == ContainerOutlineModel::titleColumn ? QFont::Medium : QFont::Normal);
        painter->setFont(font);
        painter->setPen(toneColor(summary ? ToneColor::secondary : ToneColor::primary));
        // simplified() folds line breaks and runs of spaces, so a summary of several paragraphs
        // fits on one line. Summaries lose their end; the other texts are cut in the middle, so
        // that both the start and the end of a long title stay readable.
        painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                          fittedText(font, summary ? text.simplified() : text,
                                     summary ? Qt::ElideRight : Qt::ElideMiddle, box.width()));
    }
    painter->restore();
}

// ---------------------------------------------------------------- board

ContainerOutlineBoard::ContainerOutlineBoard(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_app(model)
{
    setObjectName(u"threadboard.outlinerBoard"_s);
    setAccessibleName(u"Threadboard Outliner"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new ThreadboardAXMarker(u"threadboard.outlinerBoard"_s, u"Threadboard Outliner"_s, this));

    m_stack = new QStackedWidget(this);
    m_table = new QTableView(m_stack);
    m_table->setObjectName(u"threadboard.outlinerTable"_s);
    m_table->setAccessibleName(u"Threadboard Outliner"_s);
    // The table's and its header's rules in one sheet: a second sheet on the
    // header would polish the table's widgets once more.
    m_table->setStyleSheet(u"QTableView { background: %1; border: 1px solid %2; border-radius: %3px; }"
                           " QHeaderView::section { color: %4; background: %5; border: none;"
                           " border-bottom: 1px solid %2; padding-left: 8px; }"_s
                               .arg(NORVELLEDesignTokens::floatingCardBackground().name(QColor::HexArgb),
                                    NORVELLEDesignTokens::hairline().name(QColor::HexArgb))
                               .arg(NORVELLEDesignTokens::sectionRadius)
                               .arg(toneColor(ToneColor::secondary).name(QColor::HexArgb),
                                    NORVELLEDesignTokens::sectionBackground().name(QColor::HexArgb)));
    m_model = new ContainerOutlineModel(m_table);
    m_table->setModel(m_model);
    // The view does not take ownership of a delegate; this one is a child of the board and goes
    // with it. It reads the board's model while painting, so m_model is set first.
    m_table->setItemDelegate(new ContainerOutlineDelegate(*this));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setMouseTracking(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Shown at all times, so the vertical bar cannot come and go with the number of rows and
    // change the viewport's width, and with it the summary's.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont headerFont = header->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 0.85);
    headerFont.setWeight(QFont::DemiBold);
    header->setFont(headerFont);
    for (int section = 0; section < ContainerOutlineModel::columns; ++section) {
        // The summary's width is 0 and is skipped here; fitSummaryColumn sets it below.
        if (const int width = ContainerOutlineModel::columnWidth(section))
            header->resizeSection(section, width);
    }
    // The viewport, not the table, receives the mouse events, so the filter for clicks sits there;
    // the one on the table serves its resizes.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
    fitSummaryColumn();
    m_stack->addWidget(m_table);
    m_empty = new ContainerEmptyState(m_stack);
    m_empty->setMinimumHeight(260);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    m_footer = new ContainerCreateChapterFooter(model, this);
    m_footer->hide();
    column->addWidget(m_footer);

    // The sections already published are taken once by hand, as the signal tells only of later
    // changes.
    m_model->setSections(m_app.manuscript().manuscriptBuildPreview().assemblyManifest.sections);
    connect(&m_app.manuscript(), &Topic::changed, this, [this](const PublishedBase *property) {
        // The topic reports changes of its other properties through the same signal; without this
        // test each of them would throw away all the presentations.
        if (property == &m_app.manuscript().manuscriptBuildPreview)
            m_model->setSections(m_app.manuscript().manuscriptBuildPreview().assemblyManifest.sections);
    });
}

// Replaces everything the board shows except the selected id. That id may name a card no longer
// among the rows; then no row is tinted until it comes back or another is chosen.
void ContainerOutlineBoard::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_model->setRows(m_inputs.cards, m_inputs.resolver, m_inputs.snapshotSafety);
    m_movableByID.clear();
    m_movableByPath.clear();
    m_movableByID.reserve(m_inputs.allCards.size());
    m_movableByPath.reserve(m_inputs.allCards.size());
    // The movable cards walked in place (a copy of a whole book's cards is
    // dear), from the last: each key ends with its first place, one look-up
    // a card.
    const QList<ContainerCard> &all = m_inputs.allCards;
    // Counting and walking use the same test, so the places run from count - 1 down to exactly 0.
    // For movable ids a, b, a the count is 3, and a is stored at 2, b at 1, then a again at 0.
    m_movableCount = int(std::count_if(all.cbegin(), all.cend(), &ChaptersTopic::isBinderEligible));
    int place = m_movableCount;
    for (auto card = all.crbegin(); card != all.crend(); ++card) {
        if (!ChaptersTopic::isBinderEligible(*card))
            continue;
        --place;
        m_movableByID.insert(card->id, place);
        m_movableByPath.insert(card->relativePath, place);
    }
    m_stack->setCurrentWidget(m_inputs.cards.isEmpty() ? static_cast<QWidget *>(m_empty) : m_table);
    m_footer->setVisible(m_inputs.manuscript);
    if (m_inputs.manuscript)
        m_footer->setContainer(m_inputs.containerURL, m_inputs.offersBackfill);
}

// Does not emit selectionChanged, so an owner can pass the selection back in without starting a
// loop. The view knows nothing of this selection, hence the explicit repaint.
void ContainerOutlineBoard::setSelectedCardID(const std::optional<QString> &id)
{
    if (m_selected == id)
        return;
    m_selected = id;
    m_table->viewport()->update();
}

bool ContainerOutlineBoard::canMove(const ContainerCard &card, bool down) const
{
    // BinderOrderMoveControls::canMove's rule, the movable list walked once per
    // input rather than once per painted button: the first movable card with
    // the same id or path.
    const auto byID = m_movableByID.constFind(card.id);
    const auto byPath = m_movableByPath.constFind(card.relativePath);
    int place = -1;
    if (byID != m_movableByID.cend())
        place = *byID;
    // Id and path may lead to different cards; the earlier place counts. With 2 by id and 0 by
    // path the card is treated as the first, and cannot move up.
    if (byPath != m_movableByPath.cend() && (place < 0 || *byPath < place))
        place = *byPath;
    if (place < 0)
        return false;
    // With three movable cards, place 0 can only go down, place 1 both ways, place 2 only up. A
    // single card has place 0 and count 1, so neither way is open.
    return down ? place < m_movableCount - 1 : place != 0;
}

// Takes an id, since row numbers change with each setInputs. The rectangle follows the present
// scroll position, so it has to be asked for again after scrolling.
QRect ContainerOutlineBoard::cellRect(const QString &cardID, int column) const
{
    const int row = m_model->rowOfID(cardID);
    return row < 0 ? QRect() : m_table->visualRect(m_model->index(row, column));
}

void ContainerOutlineBoard::openChapter(const ContainerCard &card)
{
    if (card.primaryURL.isEmpty())
        return;
    m_app.editor().openFile(card.primaryURL, m_inputs.containerURL);
}

void ContainerOutlineBoard::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The flag is set before the signal goes out, so a repaint started by a slot cannot emit it a
    // second time.
    if (!std::exchange(m_painted, true))
        emit firstFramePainted();
}

void ContainerOutlineBoard::fitSummaryColumn()
{
    // Whichever is larger of the width that fills the table to its minimum and the width left in
    // the viewport. With 1,264 fixed, a viewport of 1,000 gives 216 and scrolls sideways; one of
    // 1,600 gives 336.
    const int rest = std::max(tableMinimumWidth - ContainerOutlineModel::fixedColumnsWidth(),
                              m_table->viewport()->width() - ContainerOutlineModel::fixedColumnsWidth());
    if (m_table->horizontalHeader()->sectionSize(ContainerOutlineModel::summaryColumn) != rest)
        m_table->horizontalHeader()->resizeSection(ContainerOutlineModel::summaryColumn, rest);
}

// Runs before the table sees the event. Returning true ends a left, right or other button press
// here, so the table's own mouse handling never acts on it; resizes are passed on, because the
// table has its own layout to do.
bool ContainerOutlineBoard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table) {
        if (event->type() == QEvent::Resize)
            fitSummaryColumn();
        return QWidget::eventFilter(watched, event);
    }
    if (watched != m_table->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) {
        fitSummaryColumn();
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return true;
    const QPoint point = mouse->position().toPoint();
    const QModelIndex index = m_table->indexAt(point);
    if (!index.isValid())
        return true;
    // A copy, not a reference: a slot of the signals below may call setInputs, which replaces the
    // model's cards while this one is still in use.
    const ContainerCard card = m_model->card(index.row());
    const QRect cell = m_table->visualRect(index);
    if (index.column() == ContainerOutlineModel::orderColumn && m_inputs.manuscript) {
        for (const bool down : {false, true}) {
            const QRect button =
                down ? ContainerOutlineDelegate::downButtonRect(cell) : ContainerOutlineDelegate::upButtonRect(cell);
            if (button.contains(point)) {
                // The second press of a quick pair arrives as a double click. It is swallowed
                // here, so it neither moves the card again nor opens the chapter. A press on a
                // dimmed button is swallowed too and does not select the row.
                if (event->type() == QEvent::MouseButtonPress && canMove(card, down))
                    emit moveRequested(card, down);
                return true;
            }
        }
    }
    if (index.column() == ContainerOutlineModel::openColumn &&
        ContainerOutlineDelegate::openButtonRect(cell).contains(point)) {
        if (event->type() == QEvent::MouseButtonPress)
            openChapter(card);
        return true;
    }
    // Qt sends a plain press before the double click, so by now the row has been selected, and the
    // double click only has to open it.
    if (event->type() == QEvent::MouseButtonDblClick) {
        openChapter(card);
    } else {
        // Stored before the signal, so a slot that reads selectedCardID() sees the new one. The
        // signal also goes out when the row was already selected.
        setSelectedCardID(card.id);
        emit selectionChanged(card.id);
    }
    return true;
}
