#pragma once

#include <QtGlobal>

// The width of the editor column, measured by the centre editor view at every
// layout pass and handed by value to the toolbars, the work surface and the
// reference pane. Below 760 the column is compact; exactly 760 is regular.
// This is the only breakpoint of the editor views.
struct NORVELLEEditorMetrics {
    static constexpr qreal kCompactBreakpoint = 760;

    qreal width = 0;

    bool isCompact() const { return width < kCompactBreakpoint; }
    friend bool operator==(const NORVELLEEditorMetrics &, const NORVELLEEditorMetrics &) = default;
};
