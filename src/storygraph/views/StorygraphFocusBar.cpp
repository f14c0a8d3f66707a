/*
 * Provides the search field, clear button and hit chips, and keeps them in step with the workspace
 * shell, which owns the query and the selection. Typing, Enter and clicks go straight to the
 * shell; the results come back by two paths, followFocus() for the query and selection and
 * showFrame() for the hits of a computed frame. Chip buttons are pooled and reused from frame to
 * frame. Two layout decisions depend on measured widths and are made again on resize: whether the
 * clear button keeps its label, and whether the chips sit beside the count or under it.
 */
#include "storygraph/views/StorygraphFocusBar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "storygraph/views/StorygraphWorkspaceContent.h"
#include "storygraph/views/StorygraphWorkspaceView.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

// Widest the chip area may get, in logical pixels; wider content scrolls sideways. showFrame() and
// arrangeHits() must use the same limit, or the row would be arranged for a width the area does
// not take.
constexpr int kFocusBarChipScrollWidth = 620;

// A dot of `color`, `side` across.
QIcon storygraphDotIcon(const QColor &color, int side)
{
    // Twice the pixels at a device pixel ratio of 2 keeps the dot sharp on dense screens. For a
    // side of 6 the pixmap is 12 by 12 pixels, while the painter still works in 6 by 6 logical
    // units.
    QPixmap picture(side * 2, side * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, side, side));
    return QIcon(picture);
}

} // namespace

StorygraphFocusBar::StorygraphFocusBar(StorygraphWorkspaceView &shell, QWidget *parent)
    : QWidget(parent)
    , m_shell(shell)
{
    setObjectName(u"storygraphFocusBar"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    m_searchRow = searchRow;
    auto *fieldFrame = new SurfaceFrame(this);
    fieldFrame->setStaticSurface(NORVELLEDesignTokens::raisedControlBackground(), 8, NORVELLEDesignTokens::hairline(),
                                 1, std::nullopt);
    fieldFrame->setMinimumHeight(30);
    auto *fieldRow = new QHBoxLayout(fieldFrame);
    fieldRow->setContentsMargins(10, 0, 10, 0);
    fieldRow->setSpacing(7);
    fieldRow->addWidget(symbolLabel(u"scope"_s, ToneColor::secondary, 13, fieldFrame));
    m_field = new QLineEdit(fieldFrame);
    m_field->setObjectName(u"storygraph.focusField"_s);
    m_field->setFrame(false);
    m_field->setPlaceholderText(u"搜索人物、伏笔、章节、世界观；回车聚焦第一个命中"_s);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    m_field->setClearButtonEnabled(false);
    fieldRow->addWidget(m_field, 1);
    searchRow->addWidget(fieldFrame, 1);
    m_fieldFrame = fieldFrame;
    m_clear = new QToolButton(this);
    m_clear->setObjectName(u"storygraph.clearFocus"_s);
    m_clear->setText(u"清除聚焦"_s);
    m_clear->setIcon(symbolIcon(u"xmark.circle"_s));
    m_clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clear->setToolTip(u"清除 Storygraph 搜索和节点聚焦"_s);
    m_clear->hide();
    searchRow->addWidget(m_clear);
    column->addLayout(searchRow);

    auto *count = new QWidget(this);
    auto *countRow = new QHBoxLayout(count);
    countRow->setContentsMargins(0, 0, 0, 0);
    countRow->setSpacing(4);
    countRow->addWidget(symbolLabel(u"magnifyingglass"_s, ToneColor::secondary, 11, count));
    m_count = toneLabel(QString(), ToneColor::secondary, -1, false, count, u"storygraph.hitCount"_s);
    countRow->addWidget(m_count);
    m_chipScroll = new QScrollArea(this);
    m_chipScroll->setObjectName(u"storygraph.hitChips"_s);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setMaximumWidth(kFocusBarChipScrollWidth);
    m_chipScroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    m_chipHolder = new QWidget;
    m_chipHolder->setAttribute(Qt::WA_TranslucentBackground);
    auto *chipRow = new QHBoxLayout(m_chipHolder);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    // This stretch stays the last item: showFrame() inserts chips in front of it, which keeps them
    // at the left and makes a chip's layout position equal to its index in m_chips.
    chipRow->addStretch(1);
    m_chipScroll->setWidget(m_chipHolder);
    // A row while the count and every chip fit beside each other, else the
    // chips' scroll area under the count.
    m_hitsRow = new QWidget(this);
    m_hitsLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_hitsRow);
    m_hitsLayout->setContentsMargins(0, 0, 0, 0);
    m_hitsLayout->setSpacing(6);
    count->setParent(m_hitsRow);
    m_chipScroll->setParent(m_hitsRow);
    // The count has to remain item 0 of this layout, because arrangeHits() measures it by that
    // index.
    m_hitsLayout->addWidget(count, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_hitsLayout->addWidget(m_chipScroll, 1);
    m_hitsLayout->addStretch(0);
    // The hits row gets its width from the column layout, so its own resize is watched here; the
    // bar's resizeEvent() deals with the clear button.
    m_hitsRow->installEventFilter(this);
    m_hitsRow->setObjectName(u"storygraph.hitsRow"_s);
    m_hitsRow->hide();
    column->addWidget(m_hitsRow);

    // textEdited fires for the user's edits but not for setText(), so the text written by
    // followFocus() does not come back to the shell as a new query.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_shell.setStorygraphFocusQuery(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_shell.submitStorygraphFocusQuery(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_shell.clearStorygraphFocus(true); });
}

void StorygraphFocusBar::followFocus()
{
    const QString query = m_shell.storygraphFocusQuery();
    // Setting the same text again would move the cursor to the end, which would disturb someone
    // typing in the middle of the query.
    if (m_field->text() != query)
        m_field->setText(query);
    // A query of blanks counts as no query for the button and the hits row, though the field keeps
    // the blanks. A selected node alone is enough to show the clear button.
    const bool hasQuery = !query.trimmed().isEmpty();
    m_clear->setVisible(hasQuery || !m_shell.selectedStorygraphNodeID().isEmpty());
    m_hitsRow->setVisible(hasQuery);
    fitClearLabel();
}

void StorygraphFocusBar::fitClearLabel()
{
    // Width the field's frame needs besides the text: its side margins, the symbol (item 0) and
    // the gap after it. A widget added in front of the symbol would break this sum.
    const int fieldRow = m_fieldFrame->layout()->contentsMargins().left() +
                         m_fieldFrame->layout()->contentsMargins().right() +
                         m_fieldFrame->layout()->itemAt(0)->sizeHint().width() + m_fieldFrame->layout()->spacing();
    const QMargins textMargins = m_field->textMargins();
    // The line edit's own frame and side margins (2 each) around its text.
    const int field = m_field->fontMetrics().horizontalAdvance(m_field->placeholderText()) + textMargins.left() +
                      textMargins.right() + 2 * 2 + 2;
    // sizeHint() follows the current style, so the label is switched on before measuring.
    // Otherwise a button already reduced to its icon would be measured without its text and the
    // choice would flip back and forth.
    m_clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const int labelled = m_clear->sizeHint().width();
    // Say the symbol is 16 wide, the placeholder 300 and the labelled button 90: 10 + 10 + 16 + 7
    // is 43, the field needs 300 + 4 + 2 = 306, and with the gap of 8 the total is 447. A bar 447
    // wide keeps the label, one of 446 shows the icon alone.
    const bool fits = fieldRow + field + m_searchRow->spacing() + labelled <= width();
    m_clear->setToolButtonStyle(fits ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

void StorygraphFocusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitClearLabel();
}

void StorygraphFocusBar::showFrame(const StorygraphWorkspaceFrame &frame)
{
    m_count->setText(QString::number(frame.searchHitCount()) + u" 个命中"_s);
    auto *row = static_cast<QHBoxLayout *>(m_chipHolder->layout());
    // The pool grows to the largest number of chips needed so far and never shrinks; surplus chips
    // are hidden below and used again by a later frame.
    while (m_chips.size() < frame.hitChipNodes.size()) {
        auto *chip = new QToolButton(m_chipHolder);
        chip->setObjectName(u"storygraph.hitChip"_s);
        chip->setAutoRaise(true);
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setIconSize(QSize(6, 6));
        row->insertWidget(int(m_chips.size()), chip);
        m_chips.append(chip);
    }
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        QToolButton *chip = m_chips[i];
        if (i >= frame.hitChipNodes.size()) {
            chip->hide();
            continue;
        }
        // A copy, because the click handler keeps the node after this frame is gone.
        const StorygraphNode node = frame.hitChipNodes[i];
        const bool selected = node.id == m_shell.selectedStorygraphNodeID();
        // A visible chip that already shows this node, title and selection state is left alone,
        // which spares a new icon and connection. While the hits row is hidden isVisible() is
        // false, so its chips are set up again.
        if (chip->isVisible() && chip->property("nodeID").toString() == node.id &&
            chip->property("selected").toBool() == selected && chip->text() == storygraphButtonText(node.title))
            continue;
        chip->setProperty("selected", selected);
        chip->setText(storygraphButtonText(node.title));
        chip->setToolTip(storygraphPlainToolTip(u"聚焦："_s + node.title));
        chip->setProperty("nodeID", node.id);
        chip->setIcon(storygraphDotIcon(storygraphKindColor(node.kind), 6));
        const QColor fore = selected ? toneColor(ToneColor::accent) : toneColor(ToneColor::secondary);
        const QColor back = withOpacity(fore, selected ? 0.12 : 0.08);
        const QString style = u"QToolButton { color: %1; background: %2; border: none; border-radius: 10px; "
                              "padding: 4px 8px; font-size: 11px; font-weight: 500; }"_s.arg(
                                  fore.name(QColor::HexArgb), back.name(QColor::HexArgb));
        if (chip->styleSheet() != style) // a style sheet is parsed again on every assignment
            chip->setStyleSheet(style);
        // A reused chip still has the handler of its former node. Without this disconnect one
        // click would focus the old node as well as the new one.
        chip->disconnect(this);
        connect(chip, &QToolButton::clicked, this, [this, node] { m_shell.focusStorygraphNode(node, true); });
        chip->show();
    }
    // The widths and heights read below come from the holder's size hint, so the layout has to
    // take in the changed chips first.
    m_chipHolder->layout()->invalidate();
    m_chipHolder->adjustSize();
    const int chipsWidth = m_chipHolder->sizeHint().width();
    // The frame width is 0 here. Chips 400 wide cap the area at 400 with no room for a scroll bar;
    // chips 900 wide cap it at 620, and the height grows by the horizontal bar so that it does not
    // cover the chips.
    m_chipScroll->setMaximumWidth(std::min(chipsWidth + 2 * m_chipScroll->frameWidth(), kFocusBarChipScrollWidth));
    const bool overflows = chipsWidth > kFocusBarChipScrollWidth;
    m_chipScroll->setFixedHeight(m_chipHolder->sizeHint().height() +
                                 (overflows ? m_chipScroll->horizontalScrollBar()->sizeHint().height() : 0));
    arrangeHits();
}

void StorygraphFocusBar::arrangeHits()
{
    // The 6 repeats the spacing of m_hitsLayout and must change with it. With a count 80 wide and
    // chips at the limit, 80 + 6 + 620 = 706, so a row of 700 puts the chips under the count.
    const int needed = m_hitsLayout->itemAt(0)->sizeHint().width() + 6 +
                       std::min(m_chipHolder->sizeHint().width(), kFocusBarChipScrollWidth);
    const auto direction = needed <= m_hitsRow->width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_hitsLayout->direction() != direction)
        m_hitsLayout->setDirection(direction);
}

bool StorygraphFocusBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_hitsRow && event->type() == QEvent::Resize)
        arrangeHits();
    return QWidget::eventFilter(watched, event);
}
