#pragma once

#include <optional>

// The widths of the window's columns: the sidebar beside the workspace
// split, and the right panel beside the primary area. A dragged width is kept
// as the writer left it; the bounds apply each time a width is resolved, so a
// width dragged past a bound on a small window comes back when it grows.
class ShellLayout final
{
public:
    // Sidebar, for the window width.
    static constexpr int kWideWindowThreshold = 1360;
    static constexpr int kSidebarMinimumWidth = 270;
    static constexpr int kSidebarMaximumCap = 400;
    static constexpr int kSidebarReservedForWorkspace = 900;

    static int defaultSidebarWidth(int windowWidth);
    static int sidebarUpperBound(int windowWidth);
    // The width shown: 46 (the rail alone) while the settings workspace is
    // visible, else the chosen (or default) width within the bounds.
    static int resolvedSidebarWidth(std::optional<int> chosen, int windowWidth, bool settingsWorkspaceVisible = false);

    // Right panel, for the split width (the window less the sidebar and its divider).
    static constexpr int kRightPanelFloor = 240;
    static constexpr double kRightPanelDefaultRatio = 0.34;

    static int rightPanelLowerBound(int splitWidth);
    static int rightPanelUpperBound(int splitWidth);
    static int defaultRightPanelWidth(int splitWidth);
    static int resolvedRightPanelWidth(std::optional<int> chosen, int splitWidth);
    // The primary area's minimum width beside a right panel `panelWidth`
    // wide, or beside none while it is collapsed.
    static int primaryMinimumWidth(int splitWidth, int panelWidth, bool rightPanelCollapsed);
};
