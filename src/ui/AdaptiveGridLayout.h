#pragma once

#include <QLayout>
#include <QList>

// Cells in as many equal columns as fit the width, each at least
// `minimumCellWidth` wide, with `spacing` between columns and rows; a row is
// as high as its tallest cell. Items stay in order, left to right, then down.
// Its height follows from the width (heightForWidth). With a maximum cell
// width the cells stop growing there and the row keeps its left edge; with
// top alignment each cell keeps its own height at the top of its row
// instead of filling the row. A fixed column count keeps that many columns
// whatever the width, none narrower than the least cell width.
class AdaptiveGridLayout final : public QLayout
{
public:
    explicit AdaptiveGridLayout(int minimumCellWidth, int spacing = 8, QWidget *parent = nullptr);
    ~AdaptiveGridLayout() override;
    Q_DISABLE_COPY_MOVE(AdaptiveGridLayout)

    // The number of columns at a content width (at least one).
    int columnCount(int width) const;
    // The width of a cell at a content width.
    int cellWidth(int width) const;
    void setMaximumCellWidth(int width);
    void setTopAligned(bool topAligned);
    void setFixedColumnCount(int count);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_minimumCellWidth;
    int m_spacing;
    int m_maximumCellWidth = 0;
    bool m_topAligned = false;
    int m_fixedColumnCount = 0;
};
