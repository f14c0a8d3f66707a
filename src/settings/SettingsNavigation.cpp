/*
 * Opens the settings workspace by advancing the editor's transition counter, then setting page,
 * return flag, visibility and status text on the shell.
 */
#include "settings/SettingsNavigation.h"

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"

void openSettingsPage(AppModel &model, SettingsPage page)
{
    ++model.editor().workspaceTransitionGeneration;
    ShellTopic &shell = model.shell();
    shell.settingsWorkspacePage = page;
    shell.pendingAIConfigurationReturnToAssistant = false;
    shell.isSettingsWorkspaceVisible = true;
    shell.statusText = QStringLiteral("已打开设置");
}
