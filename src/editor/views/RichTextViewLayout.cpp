/*
 * Lays out and paints a document as one column, holding a height and a state per paragraph and
 * finding each top by summing the heights above it. documentChanged() keeps those arrays in step
 * with the document's blocks, settle() replaces a guessed height with a real one, and topOf() sums
 * again from the first stale entry. Painting, hit tests and geometry queries settle what they
 * need, while a zero-interval timer settles the rest in short slices. The const queries change
 * this cached state too, so a size change they cause is announced later from the event loop.
 */
#include "editor/views/RichTextViewLayout.h"

#include <algorithm>
#include <cmath>

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>

namespace {

// A change of more paragraphs than this is laid out by the steps (and as far
// as the screen needs), not all at once.
constexpr int kLayoutAtOnce = 400;
// The longest step of the layout between events.
constexpr qint64 kStepMs = 8;
// Stands for an unbounded extent: the right edge when there is no page width, and repaints that
// reach down to the end.
constexpr qreal kEverywhere = 1e9;

// What a paragraph's recorded height is.
enum : char {
    kEstimated, // never laid out: from its length
    kLaidOut,   // its layout's height
    kOutdated,  // laid out before its last change
};

// Turns a leading or trailing alignment into a physical side. Without AlignAbsolute, AlignLeft
// means the leading side, so right-to-left text with AlignLeft comes out as AlignRight with
// AlignAbsolute; the absolute flag marks the side as already resolved. Centred and justified text
// passes through unchanged.
Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    if (!(alignment & Qt::AlignHorizontal_Mask))
        alignment |= Qt::AlignLeft;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft)
            alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

// The factor from 96 dpi to the device's own resolution: 144 dpi gives 1.5. No device counts as 96
// dpi.
qreal dpiScaling(const QPaintDevice *device)
{
    constexpr int kDefaultDpi = 96;
    return device && device->logicalDpiY() != kDefaultDpi ? qreal(device->logicalDpiY()) / kDefaultDpi : 1;
}

} // namespace

RichTextViewLayout::RichTextViewLayout(QTextDocument *document)
    : QAbstractTextDocumentLayout(document)
{
    m_steps.setSingleShot(true);
    // A zero interval fires on the next pass of the event loop, so input and paint events get
    // their turn between slices.
    m_steps.setInterval(0);
    connect(&m_steps, &QTimer::timeout, this, &RichTextViewLayout::step);
    m_sizeReport.setSingleShot(true);
    m_sizeReport.setInterval(0);
    connect(&m_sizeReport, &QTimer::timeout, this, [this] { reportSize(true); });
}

// Zero or less means there is no page width: lines are then not wrapped, and the document is as
// wide as its widest line.
qreal RichTextViewLayout::pageWidth() const
{
    return document()->pageSize().width();
}

// Taken once per change and handed to each estimatedHeight() call, so the font is not measured
// again for every paragraph. The advance is kept at 1 or more because it scales the line count.
RichTextViewLayout::Estimate RichTextViewLayout::estimate() const
{
    const QFontMetricsF metrics(document()->defaultFont(), paintDevice());
    return Estimate{std::max(metrics.horizontalAdvance(QChar(0x5B57)), qreal(1)), std::ceil(metrics.height()),
                    pageWidth() - 2 * document()->documentMargin(), dpiScaling(paintDevice())};
}

qreal RichTextViewLayout::estimatedHeight(const QTextBlock &block, const Estimate &estimate) const
{
    if (!block.isVisible())
        return 0;
    const QTextBlockFormat format = block.blockFormat();
    const qreal width = estimate.width - format.leftMargin() - format.rightMargin();
    // 250 characters with an advance of 16 in a column of 800 take 4000 / 800 = 5 lines. A column
    // no wider than one character, or a negative one for want of a page width, counts as one line
    // and is never divided by.
    const qreal lines =
        width > estimate.advance ? std::max(std::ceil(block.length() * estimate.advance / width), qreal(1)) : 1;
    return lines * format.lineHeight(estimate.lineHeight, estimate.scaling) + format.topMargin() +
           format.bottomMargin();
}

// Line positions are relative to the paragraph's own top, so a paragraph that merely moves needs
// no new layout: draw() and hitTest() add topOf() themselves. The space above the first line is
// part of the returned height.
qreal RichTextViewLayout::layoutBlock(const QTextBlock &block) const
{
    QTextLayout *layout = block.layout();
    // A hidden paragraph loses its lines and takes no height, so its top equals the next
    // paragraph's.
    if (!block.isVisible()) {
        layout->clearLayout();
        return 0;
    }
    const QTextDocument *doc = document();
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(direction);
    option.setAlignment(visualAlignment(direction, format.alignment()));
    const qreal page = pageWidth();
    // Manual wrapping breaks only at explicit line separators, which lets lines run to their
    // natural width.
    if (format.nonBreakableLines() || page <= 0)
        option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);

    const qreal scaling = dpiScaling(paintDevice());
    const qreal margin = doc->documentMargin();
    int indentSteps = format.indent();
    // A list adds its own indent to the block's: a block indent of 1 in a list of indent 1, with
    // an indent width of 40, starts the text 80 in.
    if (const QTextList *list = block.textList())
        indentSteps += list->format().indent();
    const qreal indent = indentSteps * doc->indentWidth();
    qreal left = margin + format.leftMargin();
    qreal right = (page > 0 ? page : kEverywhere) - margin - format.rightMargin();
    if (direction == Qt::RightToLeft)
        right -= indent;
    else
        left += indent;

    // The space above: the larger of this paragraph's top margin and the
    // previous paragraph's bottom margin; none above the first paragraph
    // and below the last, where the document margin stands.
    qreal y = 0;
    // A bottom margin of 8 above a top margin of 12 leaves 12, not 20. As the gap belongs to the
    // lower paragraph's height, a changed bottom margin also makes the next paragraph's height
    // stale, which documentChanged() allows for.
    const QTextBlock previous = block.previous();
    if (previous.isValid())
        y = std::max(format.topMargin(), previous.blockFormat().bottomMargin()) * scaling;

    // Lines can be created only between beginLayout() and endLayout(), and each needs its width
    // before the next is created, since the width decides where the next line's text starts. An
    // invalid line means the text is used up.
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        // Has to come before the heights are read below, because it adds the font's positive
        // leading to line.height().
        line.setLeadingIncluded(true);
        qreal lineLeft = left;
        qreal lineRight = right;
        // The text indent applies to the first line alone, from the side where reading starts; a
        // negative one hangs that line out beyond the others.
        if (line.lineNumber() == 0) {
            if (direction == Qt::RightToLeft)
                lineRight -= format.textIndent();
            else
                lineLeft += format.textIndent();
        }
        // Margins and indents wider than the page would give a negative width, so it stops at
        // zero.
        line.setLineWidth(std::max(lineRight - lineLeft, qreal(0)));
        // A proportional line height multiplies the font's own height (its
        // leading counted even when negative); the others start from the line's.
        const qreal lineHeight =
            format.lineHeightType() == QTextBlockFormat::ProportionalHeight
                ? format.lineHeight(std::ceil(line.ascent() + line.descent() + line.leading()), scaling)
                : format.lineHeight(line.height(), scaling);
        // How far the line is lifted from y. With FixedHeight the baseline lands four fifths down:
        // an ascent of 16, no leading and a height of 30 give 16 - 24 = -8, so the line sits 8
        // lower and its baseline at 24. With MinimumHeight the extra space goes above: a 20 high
        // line in 30 gives -10.
        qreal adjustment = 0;
        if (format.lineHeightType() == QTextBlockFormat::FixedHeight)
            adjustment = line.ascent() + std::max(line.leading(), qreal(0)) - lineHeight * 4 / 5;
        else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight)
            adjustment = line.height() - lineHeight;
        line.setPosition(QPointF(lineLeft, y - adjustment));
        // Advances by the paragraph's line height, not by the line's own, so a fixed height
        // smaller than the font makes lines overlap.
        y += lineHeight;
    }
    layout->endLayout();
    return y;
}

void RichTextViewLayout::settle(int index, const QTextBlock &block) const
{
    const qreal height = layoutBlock(block);
    // The right end is needed only when no page width sets the document's width.
    if (pageWidth() <= 0)
        m_widest = std::max(m_widest, block.layout()->boundingRect().right());
    // An unchanged height leaves all the tops valid. Otherwise this paragraph's own top still
    // holds, as it depends only on the heights before it, and those after it are summed again on
    // demand.
    if (height != m_heights[size_t(index)]) {
        m_heights[size_t(index)] = height;
        m_topsValid = std::min(m_topsValid, index);
    }
    m_settled[size_t(index)] = kLaidOut;
}

// With a margin of 4 and heights 30, 20 and 25 the tops are 4, 34, 54 and 79, the last being the
// end of the text. Only entries past m_topsValid are computed, so repeated calls cost nothing
// until a height changes.
qreal RichTextViewLayout::topOf(int index) const
{
    // Before the first documentChanged() there are no entries at all, not even the one for the
    // end.
    if (m_tops.empty())
        return document()->documentMargin();
    index = std::clamp(index, 0, int(m_heights.size()));
    // The first top has no height before it to build on, so it is read afresh from the margin
    // whenever the sums restart.
    if (m_topsValid == 0)
        m_tops[0] = document()->documentMargin();
    for (int i = m_topsValid; i < index; ++i)
        m_tops[size_t(i) + 1] = m_tops[size_t(i)] + m_heights[size_t(i)];
    m_topsValid = std::max(m_topsValid, index);
    return m_tops[size_t(index)];
}

// Moves the prefix over paragraphs that were laid out out of turn or kept their layout through an
// edit below which the prefix had fallen back.
void RichTextViewLayout::skipSettled() const
{
    const int count = int(m_heights.size());
    while (m_settledPrefix < count && m_settled[size_t(m_settledPrefix)] == kLaidOut)
        ++m_settledPrefix;
}

// Every height above the prefix is real, so its top is exact. The loop asks for the top again on
// each pass because settling one paragraph moves the next.
void RichTextViewLayout::settleDownTo(qreal y) const
{
    const int count = int(m_heights.size());
    skipSettled();
    if (m_settledPrefix >= count || topOf(m_settledPrefix) > y)
        return;
    // The size is compared across the whole run, so many corrected heights lead to at most one
    // report, and that one is deferred because the caller may be painting.
    const QSizeF before = documentSize();
    QTextBlock block = document()->findBlockByNumber(m_settledPrefix);
    while (m_settledPrefix < count && block.isValid() && topOf(m_settledPrefix) <= y) {
        if (m_settled[size_t(m_settledPrefix)] != kLaidOut)
            settle(m_settledPrefix, block);
        ++m_settledPrefix;
        block = block.next();
    }
    skipSettled();
    if (documentSize() != before)
        reportSize(false);
}

// Includes `index` itself; an index already inside the prefix returns without work.
void RichTextViewLayout::settleThrough(int index) const
{
    skipSettled();
    if (index < m_settledPrefix)
        return;
    const QSizeF before = documentSize();
    QTextBlock block = document()->findBlockByNumber(m_settledPrefix);
    while (m_settledPrefix <= index && block.isValid()) {
        if (m_settled[size_t(m_settledPrefix)] != kLaidOut)
            settle(m_settledPrefix, block);
        ++m_settledPrefix;
        block = block.next();
    }
    skipSettled();
    if (documentSize() != before)
        reportSize(false);
}

// Returns -1 only for a layout without paragraphs. A `y` above the first top gives the first
// paragraph and one below the end gives the last.
int RichTextViewLayout::blockIndexAt(qreal y) const
{
    settleDownTo(y);
    const int count = int(m_heights.size());
    if (count == 0)
        return -1;
    // The tops are known down to the settled paragraphs; past them they are
    // extended as far as `y`.
    int upper = m_topsValid;
    // Extends the sums 64 paragraphs at a time until a top lies past `y`, rather than through the
    // whole document.
    while (upper < count && topOf(upper) <= y)
        upper = std::min(count, upper + 64);
    topOf(upper);
    const auto begin = m_tops.begin();
    // Finds the last top not greater than `y`: with tops 4, 34, 54, 79 and y = 40 it stops at 54,
    // and one back is paragraph 1. Where a hidden paragraph shares its top with the next, the
    // later one is chosen.
    const auto found = std::upper_bound(begin, begin + upper + 1, y);
    return std::clamp(int(found - begin) - 1, 0, count - 1);
}

// The only place that starts the step timer. step() ends by calling it, so the chain of slices
// stops by itself once the prefix reaches the end.
void RichTextViewLayout::scheduleSteps() const
{
    skipSettled();
    if (m_settledPrefix < int(m_heights.size()) && !m_steps.isActive())
        m_steps.start();
}

void RichTextViewLayout::step()
{
    QElapsedTimer timer;
    timer.start();
    skipSettled();
    const int count = int(m_heights.size());
    if (m_settledPrefix >= count)
        return;
    // Kept for the repaint: everything from this paragraph down may have moved, while what lies
    // above it has not.
    const int first = m_settledPrefix;
    QTextBlock block = document()->findBlockByNumber(m_settledPrefix);
    // The clock is read between paragraphs, so a single very long one can run past the limit.
    while (m_settledPrefix < count && block.isValid() && timer.elapsed() < kStepMs) {
        if (m_settled[size_t(m_settledPrefix)] != kLaidOut)
            settle(m_settledPrefix, block);
        ++m_settledPrefix;
        block = block.next();
    }
    skipSettled();
    emit update(QRectF(0, topOf(first), kEverywhere, kEverywhere));
    reportSize(true);
    scheduleSteps();
}

void RichTextViewLayout::finishLayout()
{
    m_steps.stop();
    // With no paragraphs the index is -1, which settleThrough() turns away at once.
    settleThrough(int(m_heights.size()) - 1);
    reportSize(true);
}

bool RichTextViewLayout::isLayoutFinished() const
{
    skipSettled();
    return m_settledPrefix >= int(m_heights.size());
}

// The signal is not const while the callers are, hence the cast. Deferred reports merge into one,
// since a timer already running is left alone.
void RichTextViewLayout::reportSize(bool now) const
{
    auto *self = const_cast<RichTextViewLayout *>(this);
    if (!now) {
        if (!m_sizeReport.isActive())
            m_sizeReport.start();
        return;
    }
    // An immediate report makes a pending one needless.
    m_sizeReport.stop();
    const QSizeF size = documentSize();
    if (size != m_reportedSize) {
        // Stored before the signal, so a slot that leads back here finds the size already reported
        // and does not emit it again.
        m_reportedSize = size;
        emit self->documentSizeChanged(size);
    }
}

// Runs when the document already has its new text while the arrays still describe the old
// paragraphs. The replaced range is worked out from the difference in paragraph counts.
void RichTextViewLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved)
    const QTextDocument *doc = document();
    const int count = doc->blockCount();
    const int oldCount = int(m_heights.size());
    QTextBlock firstBlock = doc->findBlock(from);
    // A position past the end finds no block; the last paragraph then stands for it.
    if (!firstBlock.isValid())
        firstBlock = doc->lastBlock();
    QTextBlock lastBlock = doc->findBlock(from + charsAdded);
    if (!lastBlock.isValid())
        lastBlock = doc->lastBlock();
    int first = firstBlock.blockNumber();
    int last = std::max(lastBlock.blockNumber(), first);
    const int delta = count - oldCount;
    // Splitting paragraph 3 of 10 gives delta 1, first 3 and last 4, so old entry 3 becomes two.
    // Joining paragraphs 3 and 4 gives delta -1 and last 3, so old entries 3 and 4 become one. An
    // oldLast of first - 1 is an insertion that replaces none.
    int oldLast = last - delta;
    if (oldCount == 0 || oldLast < first - 1 || oldLast >= oldCount) {
        // Not a change this layout can place: everything is laid out anew.
        first = 0;
        last = count - 1;
        oldLast = oldCount - 1;
        firstBlock = doc->begin();
    }
    // The paragraph after a change takes the changed one's bottom margin into its space above.
    if (last + 1 < count && (lastBlock.blockFormat().bottomMargin() > 0 || lastBlock.next().blockFormat().topMargin() > 0))
        ++last, ++oldLast;

    const Estimate guess = estimate();
    const int changed = last - first + 1;
    const int replaced = oldLast - first + 1;
    // Summed before the entries are overwritten; compared with the new sum below to choose how
    // much to repaint.
    qreal oldHeight = 0;
    for (int i = first; i <= oldLast; ++i)
        oldHeight += m_heights[size_t(i)];
    // The replaced paragraphs' entries become the changed ones'; a paragraph
    // kept in place keeps its height as the estimate until it is laid out.
    if (changed != replaced) {
        // Heights and states are cut and refilled at the same place, as both are indexed by
        // paragraph number.
        const auto at = size_t(first);
        m_heights.erase(m_heights.begin() + at, m_heights.begin() + at + size_t(replaced));
        m_settled.erase(m_settled.begin() + at, m_settled.begin() + at + size_t(replaced));
        std::vector<qreal> estimates;
        estimates.reserve(size_t(changed));
        QTextBlock block = firstBlock;
        for (int i = 0; i < changed && block.isValid(); ++i, block = block.next())
            estimates.push_back(estimatedHeight(block, guess));
        // Keeps the count at `changed` even if the blocks ran out early, so the arrays still match
        // the paragraph count.
        estimates.resize(size_t(changed), 0);
        m_heights.insert(m_heights.begin() + at, estimates.begin(), estimates.end());
        m_settled.insert(m_settled.begin() + at, size_t(changed), kEstimated);
    } else {
        // A height laid out before stays as the estimate; one never laid
        // out is estimated again (the width may have arrived since).
        QTextBlock block = firstBlock;
        for (int i = first; i <= last && block.isValid(); ++i, block = block.next()) {
            char &state = m_settled[size_t(i)];
            if (state == kEstimated)
                m_heights[size_t(i)] = estimatedHeight(block, guess);
            else
                state = kOutdated;
        }
    }
    // One entry more than there are paragraphs, for the end of the last one.
    m_tops.resize(size_t(count) + 1);
    m_topsValid = std::min(m_topsValid, first);

    // Paragraphs above the laid-out ones' end are laid out now when there
    // are few of them; the rest wait for the steps (or the screen). A change
    // that reaches past that end (a fresh document's margin or text option
    // set once its first line was asked for) leaves it all to them: laid out
    // at once, a new chapter would hold the turn that loads it.
    const bool atOnce = first < m_settledPrefix && oldLast < m_settledPrefix && changed <= kLayoutAtOnce;
    if (atOnce) {
        QTextBlock block = firstBlock;
        for (int i = first; i <= last && block.isValid(); ++i, block = block.next())
            settle(i, block);
        // The prefix is a count of paragraphs, so it shifts with those added or removed: 8 settled
        // and one of them split makes 9.
        m_settledPrefix = m_settledPrefix > oldLast ? m_settledPrefix + delta : first;
    } else {
        // Paragraphs after the change stay marked as laid out, so the later loops pass over them
        // without laying them out again.
        m_settledPrefix = std::min(m_settledPrefix, first);
    }
    skipSettled();

    qreal newHeight = 0;
    for (int i = first; i <= last; ++i)
        newHeight += m_heights[size_t(i)];
    // Typing a letter that adds no line keeps the height, and only that paragraph's strip is
    // repainted. In any other case what lies below may have moved, so the repaint runs to the end.
    const qreal top = topOf(first);
    if (newHeight == oldHeight && changed == replaced && atOnce)
        emit update(QRectF(0, top, kEverywhere, newHeight));
    else
        emit update(QRectF(0, top, kEverywhere, kEverywhere));
    reportSize(true);
    scheduleSteps();
}

void RichTextViewLayout::draw(QPainter *painter, const PaintContext &context)
{
    const QRectF clip = context.clip;
    const int count = int(m_heights.size());
    if (count == 0)
        return;
    int first = 0;
    if (clip.isValid()) {
        // Settled down to the bottom edge before anything is painted, so no top moves between one
        // painted paragraph and the next.
        settleDownTo(clip.bottom());
        first = blockIndexAt(clip.top());
    } else {
        // Without a clip the whole document is painted, so all of it has to be laid out.
        finishLayout();
    }
    // Read by name as a property of the layout object; when it is unset or not a number, the
    // cursor is 1 wide.
    const int cursorWidth = [this] {
        bool ok = false;
        const int width = property("cursorWidth").toInt(&ok);
        return ok ? width : 1;
    }();
    painter->save();
    // The default colour for text without its own, and the one drawListMarker() takes for its
    // bullets.
    painter->setPen(context.palette.color(QPalette::Text));
    QTextBlock block = document()->findBlockByNumber(first);
    for (int index = first; index < count && block.isValid(); ++index, block = block.next()) {
        const qreal top = topOf(index);
        // Tops never decrease, so no later paragraph can be inside the clip.
        if (clip.isValid() && top > clip.bottom())
            break;
        if (!block.isVisible())
            continue;
        if (m_settled[size_t(index)] != kLaidOut)
            settle(index, block);
        const qreal height = m_heights[size_t(index)];
        if (clip.isValid() && top + height < clip.top())
            continue;
        QTextLayout *layout = block.layout();
        const QTextBlockFormat format = block.blockFormat();
        const int start = block.position();
        const int length = block.length();
        const QBrush background = format.background();
        if (background.style() != Qt::NoBrush)
            painter->fillRect(QRectF(0, top, pageWidth(), height), background);

        // Document positions become paragraph ones. In a paragraph starting at 100, a selection
        // from 90 to 110 becomes -10 to 10; the part outside the paragraph is left for the text
        // layout to cut off.
        QList<QTextLayout::FormatRange> selections;
        for (const Selection &range : context.selections) {
            const int from = range.cursor.selectionStart() - start;
            const int to = range.cursor.selectionEnd() - start;
            if (from < length && to > 0 && to > from) {
                selections.append(QTextLayout::FormatRange{from, to - from, range.format});
            } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                       block.contains(range.cursor.position())) {
                // A full-width format on a cursor without a selection marks the wrapped line the
                // cursor is in, not the whole paragraph.
                const QTextLine line = layout->lineForTextPosition(range.cursor.position() - start);
                QTextLayout::FormatRange whole{line.textStart(), line.textLength(), range.format};
                // The block's length counts its closing separator. In a block of 20, a line of 7
                // from 12 ends at 19, so it grows to 8 and takes the separator in.
                if (whole.start + whole.length == length - 1)
                    ++whole.length;
                selections.append(whole);
            }
        }
        const QPointF offset(0, top);
        layout->draw(painter, offset, selections, clip.isValid() ? clip : QRectF());
        if (const QTextList *list = block.textList(); list && layout->lineCount() > 0)
            drawListMarker(painter, offset, block, *list);

        const int cursor = context.cursorPosition;
        // A position below -1 encodes a place in the input method's uncommitted text as -(place +
        // 2): -2 is its start and -5 is 3 characters in. Exactly -1 means no cursor.
        const bool preedit = cursor < -1 && !layout->preeditAreaText().isEmpty();
        if ((cursor >= start && cursor < start + length) || preedit) {
            const int at = preedit ? layout->preeditAreaPosition() - (cursor + 2) : cursor - start;
            layout->drawCursor(painter, offset, at, cursorWidth);
        }
    }
    painter->restore();
}

// Places the marker one space's width outside the first line, on the side where reading starts. It
// relies on the paragraph having at least one line, which draw() checks.
void RichTextViewLayout::drawListMarker(QPainter *painter, const QPointF &offset, const QTextBlock &block,
                                        const QTextList &list) const
{
    // The font of the item's first character, as its text shows it.
    const QTextCharFormat format = block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
    const QFont font = format.font().resolve(document()->defaultFont());
    const QFontMetricsF metrics(font, paintDevice());
    const QTextLine line = block.layout()->lineAt(0);
    const qreal gap = metrics.horizontalAdvance(QChar(u' '));
    const bool rightToLeft = block.textDirection() == Qt::RightToLeft;
    const QPointF origin = offset + QPointF(0, line.y());
    painter->save();
    const QTextListFormat::Style style = list.format().style();
    if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
        style == QTextListFormat::ListSquare) {
        // A third of the line spacing in whole units: 20 gives 6. With an ascent of 16 the mark
        // then starts (16 - 6) / 2 + 1 = 6 below the line's top.
        const qreal size = std::floor(metrics.lineSpacing() / 3);
        const qreal x = rightToLeft ? line.x() + line.width() + gap : line.x() - gap - size;
        const QRectF mark(origin + QPointF(x, (metrics.ascent() - size) / 2 + 1), QSizeF(size, size));
        // Read before the pen is switched off for the filled shapes.
        const QColor colour = painter->pen().color();
        painter->setRenderHint(QPainter::Antialiasing);
        if (style == QTextListFormat::ListCircle) {
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(mark);
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            if (style == QTextListFormat::ListDisc)
                painter->drawEllipse(mark);
            else
                painter->drawRect(mark);
        }
    } else {
        const QString marker = list.itemText(block);
        const qreal width = metrics.horizontalAdvance(marker);
        const qreal x = rightToLeft ? line.x() + line.width() + gap : line.x() - gap - width;
        // Set one by one, so the painter does not take its widget's font for them.
        QFont shown = font;
        shown.setFamilies(font.families());
        // A font sized in points reports a pixel size of -1, so only the size that was set is
        // carried over.
        if (font.pixelSize() > 0)
            shown.setPixelSize(font.pixelSize());
        else
            shown.setPointSizeF(font.pointSizeF());
        shown.setWeight(font.weight());
        shown.setItalic(font.italic());
        painter->setFont(shown);
        // drawText() takes the baseline, hence the line's ascent on top of its position.
        painter->drawText(origin + QPointF(x, line.ascent()), marker);
    }
    painter->restore();
}

int RichTextViewLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    const int index = blockIndexAt(point.y());
    if (index < 0)
        return -1;
    QTextBlock block = document()->findBlockByNumber(index);
    if (m_settled[size_t(index)] != kLaidOut)
        settle(index, block);
    const QTextLayout *layout = block.layout();
    // From here on the point is relative to the paragraph, as its lines are.
    const QPointF at = point - QPointF(0, topOf(index));
    // Below the last line, in the space the line height or the margins leave
    // before the next paragraph: the next paragraph's start.
    const QTextBlock next = block.next();
    if (next.isValid() && layout->lineCount() > 0 &&
        layout->lineAt(layout->lineCount() - 1).naturalTextRect().bottom() <= at.y())
        return accuracy == Qt::ExactHit ? -1 : next.position();
    // Lines above the point push the offset to their end, and lines below pull it back to their
    // start. A point in the gap between a line ending at 20 and one starting at 20 gives 20; one
    // above the first line gives 0.
    int offset = 0;
    bool exact = false;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QRectF rect = line.naturalTextRect();
        if (rect.top() > at.y()) {
            offset = std::min(offset, line.textStart());
        } else if (rect.bottom() <= at.y()) {
            offset = std::max(offset, line.textStart() + line.textLength());
        } else {
            // An exact hit has to lie on the text itself, not in the empty space beside it; a
            // fuzzy one takes the nearest place in the line.
            exact = rect.left() <= at.x() && rect.right() >= at.x();
            offset = line.xToCursor(at.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                                     : QTextLine::CursorBetweenCharacters);
            break;
        }
    }
    if (accuracy == Qt::ExactHit && !exact)
        return -1;
    return block.position() + offset;
}

int RichTextViewLayout::pageCount() const
{
    return 1;
}

// Paragraphs not reached yet count with their estimates, so the height can change as the steps go
// on.
QSizeF RichTextViewLayout::documentSize() const
{
    const qreal margin = document()->documentMargin();
    const qreal height = topOf(int(m_heights.size())) + margin;
    const qreal width = pageWidth();
    // The widest right end already includes the left margin, so only the right one is added.
    return QSizeF(width > 0 ? width : m_widest + margin, height);
}

// Only the root frame has a place here; others get an empty rectangle.
QRectF RichTextViewLayout::frameBoundingRect(QTextFrame *frame) const
{
    if (frame == document()->rootFrame())
        return QRectF(QPointF(0, 0), documentSize());
    return QRectF();
}

QRectF RichTextViewLayout::blockBoundingRect(const QTextBlock &block) const
{
    // A block of another document would carry a number that points at the wrong entries.
    if (!block.isValid() || block.document() != document())
        return QRectF();
    const int index = block.blockNumber();
    if (index < 0 || index >= int(m_heights.size()))
        return QRectF();
    // The top depends on every height above, so asking for a paragraph near the end lays out
    // nearly the whole document at once.
    settleThrough(index);
    if (m_settled[size_t(index)] != kLaidOut)
        settle(index, block);
    return QRectF(0, topOf(index), pageWidth(), m_heights[size_t(index)]);
}
