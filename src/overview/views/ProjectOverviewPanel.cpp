#include "overview/views/ProjectOverviewPanel.h"

#include "ui/AdaptiveGridLayout.h"

AdaptiveGridLayout *ProjectOverviewPanel::makeGrid(const GridColumns &grid, QWidget *parent)
{
    auto *layout = new AdaptiveGridLayout(grid.minimumWidth, grid.spacing, parent);
    if (grid.maximumWidth > 0)
        layout->setMaximumCellWidth(grid.maximumWidth);
    if (grid.count > 0)
        layout->setFixedColumnCount(grid.count);
    return layout;
}
