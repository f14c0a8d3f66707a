/*
 * Lays out items in a grid whose column count follows the width, unless a fixed count is set.
 * columnCount and cellWidth turn a content width, margins already taken off, into the grid's
 * measures, and arrange walks the rows with them. The same walk serves heightForWidth, which only
 * measures, and setGeometry, which also places the items, so both agree on the height. The setters
 * invalidate the layout so that Qt asks for its sizes again.
 */
#include "ui/AdaptiveGridLayout.h"

#include <QVarLengthArray>
#include <QWidget>

// The lower bounds keep the divisor in columnCount at 1 or more.
AdaptiveGridLayout::AdaptiveGridLayout(int minimumCellWidth, int spacing, QWidget *parent)
    : QLayout(parent)
    , m_minimumCellWidth(qMax(1, minimumCellWidth))
    , m_spacing(qMax(0, spacing))
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items until takeAt hands one to the caller.
AdaptiveGridLayout::~AdaptiveGridLayout()
{
    qDeleteAll(m_items);
}

int AdaptiveGridLayout::columnCount(int width) const
{
    if (m_fixedColumnCount > 0)
        return m_fixedColumnCount;
    // n columns need n cells but only n - 1 gaps, so one gap is added to the width before
    // dividing. With cells of 200 and a spacing of 8, width 616 gives 624 / 208 = 3 columns, and
    // 615 gives 2.
    return qMax(1, (width + m_spacing) / (m_minimumCellWidth + m_spacing));
}

int AdaptiveGridLayout::cellWidth(int width) const
{
    const int columns = columnCount(width);
    // A fixed count holds cells at their least width even if the row then runs past the area: 3
    // columns of at least 200 in a width of 500 stay 200 wide, not 161. Without one, a lone column
    // may shrink below that width to fit a narrow area.
    const int shared =
        qMax(m_fixedColumnCount > 0 ? m_minimumCellWidth : 1, (width - (columns - 1) * m_spacing) / columns);
    return m_maximumCellWidth > 0 ? qMin(shared, m_maximumCellWidth) : shared;
}

void AdaptiveGridLayout::setMaximumCellWidth(int width)
{
    // Zero or less lifts the limit; a limit below the least cell width is raised to it.
    m_maximumCellWidth = width > 0 ? qMax(width, m_minimumCellWidth) : 0;
    invalidate();
}

void AdaptiveGridLayout::setTopAligned(bool topAligned)
{
    m_topAligned = topAligned;
    invalidate();
}

void AdaptiveGridLayout::setFixedColumnCount(int count)
{
    m_fixedColumnCount = qMax(0, count);
    invalidate();
}

void AdaptiveGridLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int AdaptiveGridLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *AdaptiveGridLayout::itemAt(int index) const
{
    // Qt walks a layout until it gets a null item, so an index past the end must give null.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *AdaptiveGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations AdaptiveGridLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

bool AdaptiveGridLayout::hasHeightForWidth() const
{
    return true;
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize AdaptiveGridLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    // Without a fixed count the grid can fold down to one column, so one cell's width is the
    // minimum.
    const int columns = qMax(1, m_fixedColumnCount);
    const int width = columns * m_minimumCellWidth + (columns - 1) * m_spacing + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize AdaptiveGridLayout::sizeHint() const
{
    // Every cell side by side at its least width.
    const QMargins m = contentsMargins();
    const int cells = qMax(1, count());
    const int width = cells * m_minimumCellWidth + (cells - 1) * m_spacing + m.left() + m.right();
    return {width, heightForWidth(width)};
}

void AdaptiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the height including the margins and reads no height from `rect`, which is why
// heightForWidth can pass 0. Items are moved only when `apply` is set.
int AdaptiveGridLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columns = columnCount(area.width());
    const int cellWidth = this->cellWidth(area.width());
    int y = area.y();
    for (qsizetype rowStart = 0; rowStart < m_items.size(); rowStart += columns) {
        const qsizetype rowEnd = qMin<qsizetype>(rowStart + columns, m_items.size());
        int rowHeight = 0;
        QVarLengthArray<int, 8> heights;
        for (qsizetype i = rowStart; i < rowEnd; ++i) {
            const QLayoutItem *item = m_items.at(i);
            // Items such as wrapped labels get taller as the cell gets narrower, so they are asked
            // at the real cell width.
            const int height = item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : item->sizeHint().height();
            heights.append(qMax(height, item->minimumSize().height()));
            rowHeight = qMax(rowHeight, heights.back());
        }
        if (apply) {
            for (qsizetype i = rowStart; i < rowEnd; ++i) {
                const int column = int(i - rowStart);
                const int height = m_topAligned ? heights.at(column) : rowHeight;
                m_items.at(i)->setGeometry(QRect(area.x() + column * (cellWidth + m_spacing), y, cellWidth, height));
            }
        }
        // The gap is added between rows but not after the last: rows of 40 and 60 with spacing 8
        // make 108 plus margins.
        y += rowHeight + (rowEnd < m_items.size() ? m_spacing : 0);
    }
    return y - area.y() + contentsMargins().top() + contentsMargins().bottom();
}
