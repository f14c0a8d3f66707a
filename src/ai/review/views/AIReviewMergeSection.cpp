/*
 * Lists the paragraph differences of the chosen candidate inside a collapsible section and turns
 * clicks into calls on the review topic. refresh() reads the topic's store, hands rows and ticked
 * paragraph indexes to the list model, and the delegate paints them from there. A click on a row's
 * mark travels back as toggleRequested to the topic, so the ticks belong to the store and the
 * model holds a copy that the next refresh() replaces. Row heights come from text widths measured
 * in setRows(), and measure() serves size hints, painting and the list's fitted height alike, so
 * the three must keep using it.
 */
#include "ai/review/views/AIReviewMergeSection.h"

#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/ReviewPanelPresentation.h"
#include "ai/review/views/ReviewViewParts.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"

namespace {

// Used twice over: as the inset of the content inside a row and as the inset of the text inside
// each column.
constexpr int kPadding = 8;
constexpr int kSpacing = 8;
constexpr int kColumnGap = 10;
constexpr int kBodyLines = 6;

QFont fontAt(int sizeStep, bool semibold)
{
    QFont font = QApplication::font();
    // pointSizeF() is not positive when the application font was set in pixels, so 10 stands in.
    // Every step is then lowered by one point: with a 10 point base, fontAt(0, …) gives 9 and
    // fontAt(-1, …) gives 8.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(base + sizeStep - 1.0);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

ToneColor kindTone(AIParagraphDiffKind kind)
{
    switch (kind) {
    case AIParagraphDiffKind::added:
        return ToneColor::green;
    case AIParagraphDiffKind::removed:
        return ToneColor::red;
    case AIParagraphDiffKind::changed:
        return ToneColor::orange;
    // Unchanged leaves the switch for the neutral tone below. With no default label, a compiler
    // can warn when a new kind is not handled here.
    case AIParagraphDiffKind::unchanged:
        break;
    }
    return ToneColor::secondary;
}

// The fonts' measures the row heights are made of, taken once.
struct RowFonts {
    // Height of the semibold font at step 0, which paints both the kind in the header and the
    // column titles.
    int captionHeight;
    int bodyLineSpacing;
};

const RowFonts &rowFonts()
{
    // Built on the first call, which needs a running QApplication because font metrics depend on
    // it. The two fonts must stay the ones paint() and paintColumn() set, or rows get heights that
    // do not match their text.
    static const RowFonts fonts{QFontMetrics(fontAt(0, true)).height(),
                                QFontMetrics(fontAt(-1, false)).lineSpacing()};
    return fonts;
}

QString columnBody(const QString &text)
{
    // Blank text becomes a placeholder. Both lineWidths() and paintColumn() go through here, so
    // the measured text is the one that gets drawn.
    return TextUnits::trimmed(text).isEmpty() ? QStringLiteral("无对应段落") : text;
}

// The measures of one row at a width.
struct RowGeometry {
    bool sideBySide = true;
    int headerHeight = 0;
    int titleHeight = 0;
    QRect left, right; // the column surfaces, relative to the row's top left
    // Body heights in pixels, already capped by bodyHeight(). paint() passes them on to
    // paintColumn() as the room for the text.
    int leftBody = 0, rightBody = 0;
    int height = 0;
};

QList<int> lineWidths(const QString &text)
{
    const QFontMetrics metrics(fontAt(-1, false));
    QList<int> widths;
    // Each line is measured unwrapped, so the result holds for any column width. An empty line in
    // the middle of a text yields 0, which bodyHeight() still counts as one line.
    for (const QStringView line : QStringView(columnBody(text)).split(u'\n'))
        widths.append(metrics.horizontalAdvance(line.toString()));
    return widths;
}

// The body's height at a width: each line wraps into as many lines as its
// width needs, at most six in all.
int bodyHeight(const QList<int> &widths, int width)
{
    const int lineSpacing = rowFonts().bodyLineSpacing;
    // Keeps the division below from dividing by zero or by a negative width.
    const int available = qMax(1, width);
    int lines = 0;
    for (const int w : widths) {
        // Division rounded up. At 100 pixels, widths of 250, 0 and 90 take 3, 1 and 1 lines, five
        // in all.
        lines += qMax(1, (w + available - 1) / available);
        if (lines >= kBodyLines)
            return kBodyLines * lineSpacing;
    }
    return qMax(1, lines) * lineSpacing;
}

RowGeometry measure(const AIReviewDiffListModel::TextWidths &widths, int width)
{
    RowGeometry g;
    g.headerHeight = qMax(18, rowFonts().captionHeight);
    g.titleHeight = rowFonts().captionHeight;
    // The floor of 40 leaves 24 pixels for text in a stacked column even when the view is almost
    // without width.
    const int inner = qMax(40, width - 2 * kPadding);
    // The threshold is held against the width inside the row's padding, so columns stand side by
    // side from a row width of 376. A row of 400 has 384 inside, giving two columns of 187 with
    // 171 for text; a row of 320 has 304 inside and stacks.
    g.sideBySide = inner >= AIReviewDiffDelegate::kColumnsSideBySideWidth;
    const int columnWidth = g.sideBySide ? (inner - kColumnGap) / 2 : inner;
    const int textWidth = columnWidth - 2 * kPadding;
    g.leftBody = bodyHeight(widths.left, textWidth);
    g.rightBody = bodyHeight(widths.right, textWidth);
    // Padding above and below, the title, a gap of 4 and the body. paintColumn() lays its text out
    // with the same gap, so a change here must be made there too.
    const int leftHeight = 2 * kPadding + g.titleHeight + 4 + g.leftBody;
    const int rightHeight = 2 * kPadding + g.titleHeight + 4 + g.rightBody;
    const int top = kPadding + g.headerHeight + kSpacing;
    if (g.sideBySide) {
        // Both surfaces take the taller height, so a short paragraph beside a long one still ends
        // level with it.
        const int h = qMax(leftHeight, rightHeight);
        g.left = QRect(kPadding, top, columnWidth, h);
        g.right = QRect(kPadding + columnWidth + kColumnGap, top, columnWidth, h);
        g.height = top + h + kPadding;
    } else {
        g.left = QRect(kPadding, top, columnWidth, leftHeight);
        g.right = QRect(kPadding, top + leftHeight + kSpacing, columnWidth, rightHeight);
        // QRect::bottom() is the last pixel inside the rectangle, one less than top plus height,
        // hence the + 1.
        g.height = g.right.bottom() + 1 + kPadding;
    }
    return g;
}

void paintColumn(QPainter *painter, const QRect &rect, const QString &title, const QString &text, int bodyHeight,
                 int titleHeight)
{
    // Without this the surface would be outlined with whatever pen the caller used last.
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(toneColor(ToneColor::secondary), 0.045));
    painter->drawRoundedRect(rect, 6, 6);
    const QRect inner = rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    painter->setFont(fontAt(0, true));
    painter->setPen(toneColor(ToneColor::secondary));
    painter->drawText(QRect(inner.left(), inner.top(), inner.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      title);
    painter->setFont(fontAt(-1, false));
    painter->setPen(toneColor(ToneColor::primary));
    // drawText() clips to the rectangle it is given, since Qt::TextDontClip is not set. That is
    // what cuts a long paragraph off after the six lines bodyHeight() allows.
    painter->drawText(QRect(inner.left(), inner.top() + titleHeight + 4, inner.width(), bodyHeight),
                      Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, columnBody(text));
}

} // namespace

void clearAIReviewParagraphSelection(AppModel &model)
{
    AIReviewTopic &review = model.aiReview();
    // Only the store's indexes are emptied here. The list model keeps its own set, which follows
    // when refresh() next hands it the store's selection.
    review.aiReview.modify([](AIGenerationReviewStore &store) { store.selectedParagraphIndexes.clear(); });
    review.aiReviewStatus = QStringLiteral("已清空局部合并选择");
}

// --- the list model

void AIReviewDiffListModel::setRows(const QList<AIParagraphDiffRow> &rows, const QList<int> &selectedIndexes)
{
    const int old = int(m_rows.size());
    const int count = int(rows.size());
    // Texts that stay in their row keep their measured widths.
    QList<TextWidths> widths;
    widths.reserve(count);
    for (int i = 0; i < count; ++i) {
        const AIParagraphDiffRow &row = rows.at(i);
        const AIParagraphDiffRow *was = i < old ? &m_rows.at(i) : nullptr;
        TextWidths w;
        // Rows are compared by position, and this must happen while m_rows still holds the old
        // ones. If one paragraph is inserted near the top, the rows after it shift and are
        // measured again unless their text happens to match.
        w.left = was && was->leftText == row.leftText ? m_widths.at(i).left : lineWidths(row.leftText);
        w.right = was && was->rightText == row.rightText ? m_widths.at(i).right : lineWidths(row.rightText);
        widths.append(std::move(w));
    }
    // Set before the row signals go out, so a view that reads inserted rows at once sees their new
    // marks.
    m_selected = QSet<int>(selectedIndexes.cbegin(), selectedIndexes.cend());
    // Only the tail is announced as removed or inserted. Going from 5 rows to 3 removes rows 3 and
    // 4 and reports rows 0 to 2 as changed; a full model reset would lose the scroll position.
    if (count < old) {
        beginRemoveRows(QModelIndex(), count, old - 1);
        m_rows.erase(m_rows.begin() + count, m_rows.end());
        m_widths.erase(m_widths.begin() + count, m_widths.end());
        endRemoveRows();
    } else if (count > old) {
        beginInsertRows(QModelIndex(), old, count - 1);
        m_rows.append(rows.mid(old));
        // Must grow before endInsertRows(), because views may ask for size hints at that signal
        // and textWidths() reads m_widths without a range check. The two lists keep the same
        // length whenever a view can look.
        m_widths.append(widths.mid(old));
        endInsertRows();
    }
    // Replaces the kept rows as well, whose texts, kinds and ids may all differ. The dataChanged
    // below names no roles, which tells views that anything in those rows may have changed.
    m_rows = rows;
    m_widths = std::move(widths);
    const int kept = qMin(old, count);
    if (kept > 0)
        Q_EMIT dataChanged(index(0), index(kept - 1));
}

void AIReviewDiffListModel::setSelectedIndexes(const QList<int> &selectedIndexes)
{
    const QSet<int> selected(selectedIndexes.cbegin(), selectedIndexes.cend());
    if (selected == m_selected)
        return;
    const QSet<int> was = std::exchange(m_selected, selected);
    const QList<int> roles{SelectedRole};
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const std::optional<int> &paragraph = m_rows.at(i).rightParagraphIndex;
        // The set holds paragraph indexes of the candidate, not row numbers. Going from {2, 5} to
        // {5, 7}, the rows for paragraphs 2 and 7 are reported and the one for 5 is left alone.
        if (paragraph && was.contains(*paragraph) != m_selected.contains(*paragraph))
            Q_EMIT dataChanged(index(i), index(i), roles);
    }
}

int AIReviewDiffListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a question about a row's children, and a flat list has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

bool AIReviewDiffListModel::isSelectable(const AIParagraphDiffRow &row)
{
    // One test for the role, the painted symbol and the click handler, so a row drawn without a
    // circle cannot be ticked either. The index is checked as well as the kind because toggling
    // needs a paragraph to name.
    return (row.kind == AIParagraphDiffKind::added || row.kind == AIParagraphDiffKind::changed) &&
           row.rightParagraphIndex.has_value();
}

bool AIReviewDiffListModel::isSelected(const AIParagraphDiffRow &row) const
{
    return row.rightParagraphIndex && m_selected.contains(*row.rightParagraphIndex);
}

QVariant AIReviewDiffListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const AIParagraphDiffRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The explicit QString matters where + builds a QStringBuilder expression, which a
        // QVariant cannot take.
        return QString(rawValue(row.kind) + u' ' + paragraphPositionLabel(row));
    case SelectableRole:
        return isSelectable(row);
    case SelectedRole:
        return isSelected(row);
    case KindLabelRole:
        return rawValue(row.kind);
    case PositionRole:
        return paragraphPositionLabel(row);
    default:
        return {};
    }
}

// --- the delegate

QRect AIReviewDiffDelegate::buttonRect(const QRect &rowRect)
{
    // The same header height as in measure(). Painting and hit testing both call this function, so
    // the clickable area stays on the drawn mark.
    const int header = qMax(18, rowFonts().captionHeight);
    return QRect(rowRect.left() + kPadding, rowRect.top() + kPadding, 18, header);
}

QSize AIReviewDiffDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Widths are reached through the concrete model. With a proxy model in between the cast gives
    // null, the default size is used, and paint() draws nothing.
    const auto *model = qobject_cast<const AIReviewDiffListModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    // Before the view has a width, 320 stands in, which gives the stacked layout.
    const int width = option.rect.width() > 0 ? option.rect.width() : 320;
    return {width, measure(model->textWidths(index.row()), width).height};
}

void AIReviewDiffDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const AIReviewDiffListModel *>(index.model());
    if (!model)
        return;
    const AIParagraphDiffRow &row = model->rows().at(index.row());
    const bool selectable = AIReviewDiffListModel::isSelectable(row);
    const bool selected = model->isSelected(row);
    const QRect r = option.rect;
    const RowGeometry g = measure(model->textWidths(index.row()), r.width());
    // The painter is shared with the other rows, so the pen, brush, font and antialiasing set
    // below are undone by restore().
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accent = toneColor(ToneColor::accent);
    painter->setPen(QPen(selected ? withOpacity(accent, 0.22) : NORVELLEDesignTokens::hairline(), 1));
    painter->setBrush(selected ? withOpacity(accent, 0.075) : NORVELLEDesignTokens::rowBackground());
    // Half a pixel inwards puts the one pixel border on pixel centres, which keeps its straight
    // edges sharp under antialiasing.
    painter->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const QRect button = buttonRect(r);
    const QString symbol = selected ? QStringLiteral("checkmark.circle.fill")
                                    : (selectable ? QStringLiteral("circle") : QStringLiteral("minus.circle"));
    const QIcon icon = symbolIcon(symbol, toneColor(selected ? ToneColor::accent : ToneColor::secondary));
    icon.paint(painter, button.adjusted(1, (button.height() - 16) / 2, -1, 0).intersected(button),
               Qt::AlignCenter, selectable ? QIcon::Normal : QIcon::Disabled);

    // The kind and the position tag share this rectangle, aligned to opposite ends. In a row of
    // 400 pixels starting at 0 the button ends at 25, the header runs from 34 to 391, and 391 is
    // also where the right column ends.
    const QRect header(button.right() + 1 + kSpacing, button.top(), r.right() - kPadding - button.right() - kSpacing,
                       button.height());
    painter->setFont(fontAt(0, true));
    painter->setPen(toneColor(kindTone(row.kind)));
    painter->drawText(header, Qt::AlignLeft | Qt::AlignVCenter, rawValue(row.kind));
    QFont mono = fontAt(-1, false);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    painter->setFont(mono);
    painter->setPen(toneColor(ToneColor::secondary));
    painter->drawText(header, Qt::AlignRight | Qt::AlignVCenter, paragraphPositionLabel(row));

    // The column rectangles are relative to the row, so they are moved to where the view placed
    // it.
    paintColumn(painter, g.left.translated(r.topLeft()), QStringLiteral("当前正文"), row.leftText, g.leftBody,
                g.titleHeight);
    paintColumn(painter, g.right.translated(r.topLeft()), QStringLiteral("提案版本"), row.rightText, g.rightBody,
                g.titleHeight);
    painter->restore();
}

bool AIReviewDiffDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    // Reacts to the release of the left button over the mark and only reports the row; the tick
    // appears once the store has changed and the section refreshes. Other events, and clicks on
    // rows that cannot be ticked, go to the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint()) &&
            index.data(AIReviewDiffListModel::SelectableRole).toBool()) {
            Q_EMIT toggleRequested(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// --- the list view

AIReviewDiffListView::AIReviewDiffListView(QWidget *parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("paragraphDiffList"));
    setResizeMode(QListView::Adjust);
    setSpacing(3);
    // The ticks are the model's own state, so Qt's item selection is switched off to keep a
    // second, unrelated highlight away.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
}

QSize AIReviewDiffListView::sizeHint() const
{
    // fitToRows() fixes the height, which also sets minimumHeight(), so layouts are told the
    // fitted height instead of QListView's default.
    return {QListView::sizeHint().width(), minimumHeight()};
}

QSize AIReviewDiffListView::minimumSizeHint() const
{
    return {80, minimumHeight()};
}

void AIReviewDiffListView::fitToRows()
{
    // As tall as its rows, up to a screenful; beyond that the list scrolls itself.
    constexpr int cap = 560;
    const int width = qMax(1, viewport()->width() > 1 ? viewport()->width() : this->width());
    // Stored before the height is set, because setFixedHeight() can lead to a resizeEvent(). That
    // event finds the same width and stops there instead of fitting again.
    m_fittedWidth = width;
    int total = 0;
    const auto *rows = qobject_cast<const AIReviewDiffListModel *>(model());
    if (rows) {
        for (int i = 0; i < rows->rowCount(); ++i) {
            // The spacing lies on both sides of an item, so it narrows the row and adds to its
            // height. Three rows of 100 at a spacing of 3 come to 3 × 106, and the 2 added below
            // makes 320. Once the cap is reached the remaining rows need no measuring.
            total += measure(rows->textWidths(i), width - 2 * spacing()).height + 2 * spacing();
            if (total >= cap)
                break;
        }
    }
    setFixedHeight(qMin(cap, total + 2));
    // Has the view lay its items out again, so the delegate is asked for row heights at the new
    // width.
    scheduleDelayedItemsLayout();
}

void AIReviewDiffListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Row heights depend on the width alone, so a change of height is ignored. A scroll bar that
    // appears or goes changes the viewport's width and does lead to a new fit.
    if (viewport()->width() != m_fittedWidth)
        fitToRows();
}

// --- the section

AIReviewMergeSection::AIReviewMergeSection(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("paragraphMergeSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto *label = new QWidget(this);
    auto *labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(8);
    m_disclosure = new QToolButton(label);
    m_disclosure->setObjectName(QStringLiteral("mergeDisclosure"));
    m_disclosure->setCheckable(true);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setAccessibleName(QStringLiteral("段落级合并"));
    labelRow->addWidget(m_disclosure);
    auto *title = new SymbolTextLine(2, true, -1, label);
    title->setContent(QStringLiteral("square.split.diagonal.2x2"), QStringLiteral("段落级合并"), ToneColor::primary);
    labelRow->addWidget(title);
    labelRow->addStretch(1);
    m_headerCount = ReviewParts::plainLabel(QString(), ToneColor::secondary, -1, false, label,
                                            QStringLiteral("mergeHeaderCount"));
    labelRow->addWidget(m_headerCount);
    layout->addWidget(label);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("mergeContent"));
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 8, 0, 0);
    content->setSpacing(8);
    content->addWidget(ReviewParts::plainLabel(
        QStringLiteral("按段落差异重组并替换正文。整章初稿优先直接接受提案；局部修补时再打开这里。"),
        ToneColor::secondary, -1, false, m_content, QStringLiteral("mergeExplanation"), true));

    auto *filterRow = new NORVELLEAdaptiveButtonGroup(12, m_content);
    filterRow->setObjectName(QStringLiteral("mergeFilterRow"));
    m_filter = new QCheckBox(QStringLiteral("仅看变更段落"), filterRow);
    m_filter->setObjectName(QStringLiteral("onlyChangedToggle"));
    // Checked before the signal is connected, so no refresh() runs during construction. It must
    // agree with the initial value of m_onlyChanged.
    m_filter->setChecked(true);
    filterRow->addControl(m_filter);
    m_filterCount = ReviewParts::plainLabel(QString(), ToneColor::secondary, 0, false, filterRow,
                                            QStringLiteral("mergeFilterCount"));
    filterRow->addControl(m_filterCount);
    content->addWidget(filterRow);

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, m_content);
    buttons->setObjectName(QStringLiteral("mergeButtonRow"));
    QPushButton *all = ReviewParts::commandButton(QStringLiteral("全选变更"), QStringLiteral("checkmark.circle"), false,
                                                  buttons, QStringLiteral("mergeSelectAll"));
    QPushButton *clear = ReviewParts::commandButton(QStringLiteral("清空"), QStringLiteral("xmark.circle"), false,
                                                    buttons, QStringLiteral("mergeClear"));
    m_merge = ReviewParts::commandButton(QStringLiteral("合并替换"), QStringLiteral("square.and.arrow.down"), true,
                                         buttons, QStringLiteral("mergeReplace"));
    m_merge->setToolTip(QStringLiteral("按已选差异重组整篇正文并替换当前文件正文；会先备份。"));
    buttons->addButton(all);
    buttons->addButton(clear);
    buttons->addButton(m_merge);
    content->addWidget(buttons);

    m_listModel = new AIReviewDiffListModel(this);
    m_list = new AIReviewDiffListView(m_content);
    // A view does not take ownership of its delegate, so the list is given as the parent to have
    // it deleted.
    m_delegate = new AIReviewDiffDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_listModel);
    content->addWidget(m_list);
    m_empty = ReviewParts::plainLabel(QStringLiteral("没有可显示的段落差异。"), ToneColor::secondary, 0, false,
                                      m_content, QStringLiteral("mergeEmpty"));
    content->addWidget(m_empty);
    m_candidate = ReviewParts::plainLabel(QString(), ToneColor::secondary, 0, false, m_content,
                                          QStringLiteral("mergeCandidate"), true);
    content->addWidget(m_candidate);
    layout->addWidget(m_content);
    // Starts collapsed, matching the unchecked disclosure button; setExpanded() relies on the two
    // agreeing.
    m_content->hide();

    AIReviewTopic &review = m_model.aiReview();
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool on) { setExpanded(on); });
    connect(m_filter, &QCheckBox::toggled, this, [this](bool on) {
        // Stored first, because refresh() reads it both to compare the source and to ask for rows.
        m_onlyChanged = on;
        refresh();
    });
    // Captures the topic itself by reference, as the merge button does, so the model must outlive
    // this section.
    connect(all, &QPushButton::clicked, this, [&review] { review.selectAllChangedAIReviewParagraphs(); });
    connect(clear, &QPushButton::clicked, this, [this] { clearAIReviewParagraphSelection(m_model); });
    connect(m_merge, &QPushButton::clicked, this, [&review] { review.applyAIReviewDiffMerge(); });
    connect(m_delegate, &AIReviewDiffDelegate::toggleRequested, this, [this, &review](int row) {
        if (row < 0 || row >= m_listModel->rows().size())
            return;
        const AIParagraphDiffRow &diff = m_listModel->rows().at(row);
        // Translates a row number into the candidate's paragraph index, which is what the store
        // keeps. The two differ as soon as some paragraphs are not listed: row 0 may stand for
        // paragraph 12.
        if (AIReviewDiffListModel::isSelectable(diff) && diff.rightParagraphIndex)
            review.toggleAIReviewParagraphSelection(*diff.rightParagraphIndex);
    });
}

bool AIReviewMergeSection::isExpanded() const
{
    return m_disclosure->isChecked();
}

void AIReviewMergeSection::setExpanded(bool expanded)
{
    if (m_disclosure->isChecked() != expanded) {
        m_disclosure->setChecked(expanded); // comes back here through toggled
        return;
    }
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    // isHidden() tells whether the content itself was hidden, whereas isVisible() would also be
    // false while a parent is not shown yet. If it is already in the wanted state, no refresh is
    // spent.
    if (m_content->isHidden() == !expanded)
        return;
    m_content->setVisible(expanded);
    // While collapsed, refresh() stops after the counts, so the rows may be out of date by now.
    if (expanded)
        refresh();
}

void AIReviewMergeSection::refresh()
{
    const AIReviewTopic &topic = m_model.aiReview();
    const AIGenerationReviewStore &review = topic.aiReview();
    const QString count = QString::number(review.selectedParagraphIndexes.size());
    m_headerCount->setText(QStringLiteral("已选 ") + count);
    m_filterCount->setText(QStringLiteral("已选 ") + count + QStringLiteral(" 段"));
    // The diff is asked for only while it can be seen.
    if (!isExpanded())
        return;
    const AIGeneratedVariant *chosen = review.selectedVariant();
    m_candidate->setText(QStringLiteral("当前提案：") + (chosen ? chosen->title : QString()));
    // With no candidate chosen the text is nullopt, which differs from a candidate whose text is
    // empty.
    DiffSource source{review.baseText, chosen ? std::optional(chosen->text) : std::nullopt, m_onlyChanged};
    // An empty m_listed equals no source, so the first refresh while expanded lists the rows.
    // Later, if only the ticks differ, the diff is not computed again and the list keeps its rows.
    if (m_listed == source) {
        m_listModel->setSelectedIndexes(review.selectedParagraphIndexes);
        return;
    }
    m_listed = std::move(source);
    // The filter is passed on inverted: the second argument is true when the box for changed
    // paragraphs only is not ticked.
    const QList<AIParagraphDiffRow> rows = topic.aiReviewParagraphDiffRows(kRowLimit, !m_onlyChanged);
    m_listModel->setRows(rows, review.selectedParagraphIndexes);
    // Exactly one of the list and the empty notice is shown. The fit comes last because it
    // measures the rows just set.
    m_list->setVisible(!rows.isEmpty());
    m_empty->setVisible(rows.isEmpty());
    if (!rows.isEmpty())
        m_list->fitToRows();
}
