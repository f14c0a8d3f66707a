/*
 * Picks the column's sizes for a width class, starting from the regular defaults and replacing
 * them when compact, and decides whether the header fits one row.
 */
#include "editor/views/EditorColumnLayout.h"

EditorColumnLayout EditorColumnLayout::forMetrics(NORVELLEEditorMetrics metrics)
{
    EditorColumnLayout layout;
    if (!metrics.isCompact())
        return layout;
    layout.compact = true;
    layout.rowSpacing = 7;
    layout.horizontalPadding = 10;
    layout.verticalPadding = 8;
    layout.iconTileSize = 28;
    layout.iconSymbolScale = 15.0 / 28.0;
    layout.pickerWidth = 186;
    layout.controlSize = ControlSize::mini;
    layout.buttonTitles = false;
    layout.chapterBarPadding = 6;
    return layout;
}

int EditorColumnLayout::oneRowHeaderWidth(const HeaderWidths &widths)
{
    // Tile, title, the flexible space, [Threadboard], picker, badge, save group.
    const int items = widths.threadboardButton > 0 ? 7 : 6;
    // Six items have five gaps. A tile of 32, title of 200, picker of 216, badge of 60 and save
    // group of 100 make 608, plus 50 is 658.
    return widths.iconTile + widths.titleBlock + widths.threadboardButton + widths.picker + widths.badge +
           widths.saveGroup + kHeaderSpacing * (items - 1);
}

EditorColumnLayout::HeaderArrangement EditorColumnLayout::headerArrangement(const HeaderWidths &widths, int available)
{
    return oneRowHeaderWidth(widths) <= available ? HeaderArrangement::oneRow : HeaderArrangement::twoRows;
}
