#pragma once

#include <optional>

#include <QWidget>

class AppModel;
class NORVELLESplitResizeHandle;
class PublishedBase;
class RightPanelView;
class WorkspacePrimaryArea;

// The settings workspace: the settings view in the editor's place, with a
// done action that brings back the screen shown before.
class SettingsWorkspacePane final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsWorkspacePane(AppModel &model, QWidget *parent = nullptr);
    // Back to the Storygraph or the editor (a workspace transition).
    static void done(AppModel &model);

Q_SIGNALS:
    // "完成" was chosen; sent before the workspace closes.
    void doneChosen();
};

// Beside the sidebar: the primary area (settings workspace, Storygraph
// workspace or the editor) and the right panel with its divider. The right
// panel keeps its width, the primary area takes the rest; collapsed, the
// panel and its divider are gone.
class WorkspaceSplitView final : public QWidget
{
    Q_OBJECT

public:
    WorkspaceSplitView(AppModel &model, QWidget *editorSlot, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(WorkspaceSplitView)

    int rightPanelWidth() const;
    std::optional<int> chosenRightPanelWidth() const { return m_chosenWidth; }
    int primaryMinimumWidth() const;
    QWidget *primaryArea() const;
    RightPanelView *rightPanel() const { return m_rightPanel; }
    NORVELLESplitResizeHandle *rightPanelHandle() const { return m_handle; }
    // Back to the default width, as when the split is built again.
    void resetRightPanelWidth();
    // A new right panel (its back stack empty), as after expanding it.
    void rebuildRightPanel();
    // The primary area is about to change screens (the settings workspace in
    // or out): until it does, a new size is not passed to the screen that is
    // leaving, which would be laid out at it for nothing.
    void holdPrimaryUntilSwitch();

Q_SIGNALS:
    // The settings workspace's "完成", just before it closes.
    void settingsDoneChosen();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onShellChanged(const PublishedBase *property);
    // The panel shown is hidden and deleted later; none is shown after.
    void retireRightPanel();
    void showPrimary();
    void relayout();

    AppModel &m_model;
    WorkspacePrimaryArea *m_primary = nullptr;
    QWidget *m_editorSlot = nullptr;
    QWidget *m_storygraph = nullptr;
    SettingsWorkspacePane *m_settings = nullptr;
    NORVELLESplitResizeHandle *m_handle = nullptr;
    RightPanelView *m_rightPanel = nullptr;
    std::optional<int> m_chosenWidth;
};
