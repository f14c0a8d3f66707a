#pragma once

#include <chrono>
#include <functional>

#include <QString>
#include <QVariantMap>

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

    // Shows `mode` in the right panel beside the editor, leaving the settings
    // workspace or the Storygraph (each a workspace transition); sets the
    // status line unless `status` is empty. Returns whether anything had to change.
    bool showRightPanel(RightPanelMode mode, const QString &status);
    // The same, but the primary area keeps showing the Storygraph when it does.
    bool selectRightPanelMode(RightPanelMode mode, const QString &status);
    // Runs `action` on the main thread after one turn of the queue and `delay`,
    // unless another workspace transition happened meanwhile; `workspaceChanged`
    // (what showRightPanel returned) counts as a transition itself.
    void scheduleAfterWorkspaceTransition(bool workspaceChanged, std::chrono::milliseconds delay,
                                          std::function<void()> action);
    // Runs `action` now only while the editor shows `mode` in the right panel
    // and the settings workspace is hidden.
    void performIfRightPanelVisible(RightPanelMode mode, const std::function<void()> &action);
    // Back from another program: the selected AI profile is read again (the
    // settings may have changed meanwhile), then the open file is checked
    // for changes on disk.
    void returnToForeground();
    // Asks the right panel for the assistant ("tab": "assistant"), the
    // assistant on the current chapter ("chapter") or the research view
    // ("library"); anything else does nothing. Heard only while a panel is shown.
    void requestOpenTakeoverTab(const QVariantMap &userInfo) { Q_EMIT openTakeoverTabRequested(userInfo); }

Q_SIGNALS:
    void openTakeoverTabRequested(const QVariantMap &userInfo);

public:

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
    // The 同步与迁移 sheet (the settings' project and backup pages), opened
    // at `cloudWorkbenchPage` (the project page unless an entry asks for the
    // backup page; each showing uses it once).
    NV_PUBLISHED(bool, showingCloudWorkbench);
    // The 规则库 sheet (the settings' rules and style page alone), opened
    // from the sidebar's skills panel.
    NV_PUBLISHED(bool, showingSkillsWorkbench);

    // Plain working state: caches, signatures, counters and task handles.
    QString appInstanceID = newUpperUuidString();
    bool hasRestoredWindowFrameThisLaunch{};
    QString lastPersistedWindowFrameSignature{};
    bool shouldResetWindowFrameForLayoutMigration{};
    SettingsPage cloudWorkbenchPage = SettingsPage::project;
};
