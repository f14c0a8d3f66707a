/*
 * Pure arithmetic on widths, with nothing stored: the chosen width, or the default when there is
 * none, is clamped between bounds worked out from the space at hand. Each upper bound is kept at
 * or above its lower one, so the clamps have a valid range even in a very narrow window.
 */
#include "ui/shell/ShellLayout.h"

#include <algorithm>

#include "ui/DesignComponents.h"

using namespace NORVELLEDesignTokens;

int ShellLayout::defaultSidebarWidth(int windowWidth)
{
    return windowWidth >= kWideWindowThreshold ? sidebarPanelWidth + railExpandedWidth : kSidebarMinimumWidth;
}

int ShellLayout::sidebarUpperBound(int windowWidth)
{
    // A window 1200 wide gives 300; at 1000 the remaining 100 is raised to 270.
    return std::max(std::min(windowWidth - kSidebarReservedForWorkspace, kSidebarMaximumCap), kSidebarMinimumWidth);
}

int ShellLayout::resolvedSidebarWidth(std::optional<int> chosen, int windowWidth, bool settingsWorkspaceVisible)
{
    if (settingsWorkspaceVisible)
        return railCompactWidth;
    const int width = chosen.value_or(defaultSidebarWidth(windowWidth));
    return std::min(std::max(width, kSidebarMinimumWidth), sidebarUpperBound(windowWidth));
}

int ShellLayout::rightPanelLowerBound(int splitWidth)
{
    const int room = splitWidth - primaryColumnMinWidth - splitHandleThickness;
    return std::max(std::min(room, rightPanelMinWidth), kRightPanelFloor);
}

int ShellLayout::rightPanelUpperBound(int splitWidth)
{
    const int room = splitWidth - primaryColumnMinWidth - splitHandleThickness;
    return std::max(std::min(room, rightPanelMaxWidth), rightPanelLowerBound(splitWidth));
}

int ShellLayout::defaultRightPanelWidth(int splitWidth)
{
    const double share = std::min(kRightPanelDefaultRatio * splitWidth, double(rightPanelIdealWidth));
    // A split of 1010 gives 343.4, cut to 343, unless the ideal width caps it sooner.
    return std::max(int(share), rightPanelLowerBound(splitWidth));
}

int ShellLayout::resolvedRightPanelWidth(std::optional<int> chosen, int splitWidth)
{
    const int width = chosen.value_or(defaultRightPanelWidth(splitWidth));
    return std::min(std::max(width, rightPanelLowerBound(splitWidth)), rightPanelUpperBound(splitWidth));
}

int ShellLayout::primaryMinimumWidth(int splitWidth, int panelWidth, bool rightPanelCollapsed)
{
    const int reserved = rightPanelCollapsed ? 0 : panelWidth + splitHandleThickness;
    // The cap is applied last, so a wide split does not raise the minimum past it.
    return std::min(std::max(splitWidth - reserved, primaryColumnMinWidth), primaryColumnMinWidthCap);
}
