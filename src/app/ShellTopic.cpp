/*
 * Switches the window between its workspaces and right panel modes, and drops delayed work that a
 * later switch has made stale. The link is a generation counter kept by the editor topic: leaving
 * the settings or returning to the editor raises it, and a scheduled action runs only if it has
 * not moved since.
 */
#include "app/ShellTopic.h"

#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "editor/EditorTopic.h"

ShellTopic::ShellTopic(AppModel &model)
    : Topic(model)
{}

bool ShellTopic::showRightPanel(RightPanelMode mode, const QString &status)
{
    const bool showsEditor = primaryWorkspaceMode() == PrimaryWorkspaceMode::editor;
    // Worked out before the assignments below, which would make each of these comparisons false.
    const bool changed = !showsEditor || isSettingsWorkspaceVisible() || rightPanelMode() != mode;
    int &generation = model().editor().workspaceTransitionGeneration;
    if (isSettingsWorkspaceVisible()) {
        ++generation;
        isSettingsWorkspaceVisible = false;
        pendingAIConfigurationReturnToAssistant = false;
    }
    if (!showsEditor) {
        // Leaving the settings and the other workspace in one call raises the counter by two; that
        // is harmless, as it is only compared for equality.
        ++generation;
        primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
    }
    if (rightPanelMode() != mode)
        rightPanelMode = mode;
    if (!status.isEmpty())
        statusText = status;
    return changed;
}

bool ShellTopic::selectRightPanelMode(RightPanelMode mode, const QString &status)
{
    const bool changed = isSettingsWorkspaceVisible() || rightPanelMode() != mode;
    if (isSettingsWorkspaceVisible()) {
        ++model().editor().workspaceTransitionGeneration;
        isSettingsWorkspaceVisible = false;
        pendingAIConfigurationReturnToAssistant = false;
    }
    if (rightPanelMode() != mode)
        rightPanelMode = mode;
    if (!status.isEmpty())
        statusText = status;
    return changed;
}

void ShellTopic::scheduleAfterWorkspaceTransition(bool workspaceChanged, std::chrono::milliseconds delay,
                                                  std::function<void()> action)
{
    int &generation = model().editor().workspaceTransitionGeneration;
    // A change of panel mode alone returns true without raising the counter, so it is raised here;
    // this also drops actions scheduled earlier. Capturing comes after, or the action would cancel
    // itself.
    if (workspaceChanged)
        ++generation;
    const int captured = generation;
    startTask(this, [this, captured, delay, action = std::move(action)]() mutable {
        // The delay starts only once the queued turn is reached, and the counter is compared when
        // it ends, so a transition during either wait drops the action.
        startDelayedTask(this, delay, [this, captured, action = std::move(action)] {
            if (model().editor().workspaceTransitionGeneration == captured)
                action();
        });
    });
}

void ShellTopic::performIfRightPanelVisible(RightPanelMode mode, const std::function<void()> &action)
{
    if (primaryWorkspaceMode() == PrimaryWorkspaceMode::editor && rightPanelMode() == mode &&
        !isSettingsWorkspaceVisible())
        action();
}

void ShellTopic::returnToForeground()
{
    model().aiProvider().restoreSelectedAIProfile();
    model().editor().checkDiskVersion(true, QStringLiteral("回到应用"));
}
