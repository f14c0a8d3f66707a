#pragma once

#include <QString>

#include "app/Published.h"
#include "app/SessionRecords.h"
#include "app/Uuid.h"
#include "settings/WorkspaceModes.h"

// The window shell: status line, prompt box, right panel, workspace and onboarding state.
class ShellTopic final : public Topic
{
    Q_OBJECT

public:
    explicit ShellTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(ShellTopic)

    NV_PUBLISHED(QString, statusText, QStringLiteral("就绪"));
    NV_PUBLISHED(QString, promptText);
    NV_PUBLISHED(RightPanelMode, rightPanelMode, RightPanelMode::takeover);
    NV_PUBLISHED(bool, isRightPanelCollapsed);
    NV_PUBLISHED(bool, isSettingsWorkspaceVisible);
    NV_PUBLISHED(SettingsPage, settingsWorkspacePage, SettingsPage::general);
    NV_PUBLISHED(bool, pendingAIConfigurationReturnToAssistant);
    NV_PUBLISHED(PrimaryWorkspaceMode, primaryWorkspaceMode, PrimaryWorkspaceMode::editor);
    NV_PUBLISHED(bool, showingHelpCenter);
    NV_PUBLISHED(bool, shouldShowBetaOnboarding);

    // Plain working state: caches, signatures, counters and task handles.
    QString appInstanceID = newUpperUuidString();
    bool hasRestoredWindowFrameThisLaunch{};
    QString lastPersistedWindowFrameSignature{};
    bool shouldResetWindowFrameForLayoutMigration{};
};
