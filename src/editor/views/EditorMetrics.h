#pragma once

// The width of the editor column, measured by the centre view at every layout
// pass and handed by value to the toolbars, the work surface and the
// reference pane. 760 points is the one breakpoint of the editor views: a
// column exactly 760 wide is regular.
struct EditorMetrics {
    static constexpr double kCompactBelow = 760;

    double width = kCompactBelow;

    bool isCompact() const { return width < kCompactBelow; }
    friend bool operator==(const EditorMetrics &, const EditorMetrics &) = default;
};
