#include "ui/AdaptiveGridLayout.h"

#include <QWidget>

AdaptiveGridLayout::AdaptiveGridLayout(int minimumCellWidth, int spacing, QWidget *parent)
    : QLayout(parent)
    , m_minimumCellWidth(qMax(1, minimumCellWidth))
    , m_spacing(qMax(0, spacing))
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    qDeleteAll(m_items);
}

int AdaptiveGridLayout::columnCount(int width) const
{
    return qMax(1, (width + m_spacing) / (m_minimumCellWidth + m_spacing));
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
    return {m_minimumCellWidth + m.left() + m.right(), heightForWidth(m_minimumCellWidth + m.left() + m.right())};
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

int AdaptiveGridLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columns = columnCount(area.width());
    const int cellWidth = qMax(1, (area.width() - (columns - 1) * m_spacing) / columns);
    int y = area.y();
    for (qsizetype rowStart = 0; rowStart < m_items.size(); rowStart += columns) {
        const qsizetype rowEnd = qMin<qsizetype>(rowStart + columns, m_items.size());
        int rowHeight = 0;
        for (qsizetype i = rowStart; i < rowEnd; ++i) {
            const QLayoutItem *item = m_items.at(i);
            const int height = item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : item->sizeHint().height();
            rowHeight = qMax(rowHeight, qMax(height, item->minimumSize().height()));
        }
        if (apply) {
            for (qsizetype i = rowStart; i < rowEnd; ++i) {
                const int column = int(i - rowStart);
                m_items.at(i)->setGeometry(
                    QRect(area.x() + column * (cellWidth + m_spacing), y, cellWidth, rowHeight));
            }
        }
        y += rowHeight + (rowEnd < m_items.size() ? m_spacing : 0);
    }
    return y - area.y() + contentsMargins().top() + contentsMargins().bottom();
}
