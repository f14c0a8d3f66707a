#pragma once

#include <QList>

#include "editor/views/EditorMetrics.h"

// The sizes of the editor column for one width, and the arrangement of its
// header: one row when its ideal width fits, else two rows.
struct EditorColumnLayout {
    enum class ControlSize { mini, small };
    enum class HeaderArrangement { oneRow, twoRows };

    static constexpr int kHeaderSpacing = 10;
    static constexpr int kSaveGroupSpacing = 6;

    bool compact = false;
    int rowSpacing = 8;
    int horizontalPadding = 14;
    int verticalPadding = 10;
    int iconTileSize = 32;
    qreal iconSymbolScale = 17.0 / 32.0;
    int pickerWidth = 216;
    ControlSize controlSize = ControlSize::small;
    // Titles on the Threadboard, save and save-as buttons of the one-row header.
    bool buttonTitles = true;
    int chapterBarPadding = 8;

    static EditorColumnLayout forMetrics(NORVELLEEditorMetrics metrics);

    // The ideal widths of the one-row header's items, left to right (icon
    // tile, title block, Threadboard button when shown, picker, badge, save
    // group); the flexible space between the title and the controls counts
    // as an item of no width.
    struct HeaderWidths {
        int iconTile = 0;
        int titleBlock = 0;
        int threadboardButton = 0; // 0: no button
        int picker = 0;
        int badge = 0;
        int saveGroup = 0;
    };
    static int oneRowHeaderWidth(const HeaderWidths &widths);
    // `available` is the header's width inside the column padding.
    static HeaderArrangement headerArrangement(const HeaderWidths &widths, int available);
};
