#pragma once

#include <optional>

#include <QWidget>

class AppModel;
class EditorView;
class NORVELLEBottomStatusBar;
class NORVELLEGlassBackdrop;
class NORVELLESplitResizeHandle;
class PublishedBase;
class ShellSheets;
class SidebarView;
class WorkspaceSplitView;

// The main window's root view: the sidebar (the rail beside the panels), its divider and the workspace
// split in a row above the status bar; in focus mode the row holds the
// editor alone. While the settings workspace is shown the sidebar narrows to
// its rail. It also presents the sheets the model's flags ask for and keeps
// the window's colours on the appearance and accent chosen.
class ContentView final : public QWidget
{
    Q_OBJECT

public:
    explicit ContentView(AppModel &model, QWidget *parent = nullptr);
    ~ContentView() override;
    Q_DISABLE_COPY_MOVE(ContentView)

    AppModel &model() const { return m_model; }

    int sidebarWidth() const;
    std::optional<int> chosenSidebarWidth() const { return m_chosenSidebarWidth; }
    void resetSidebarWidth();
    NORVELLESplitResizeHandle *sidebarHandle() const;
    WorkspaceSplitView *workspaceSplit() const { return m_split; }
    NORVELLEBottomStatusBar *statusBar() const { return m_statusBar; }
    EditorView *editorView() const { return m_editor; }
    QWidget *sidebarArea() const;
    // The sidebar: the rail beside the selected item's panel.
    SidebarView *sidebar() const { return m_sidebar; }
    ShellSheets *sheets() const { return m_sheets; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onShellChanged(const PublishedBase *property);
    void applyFocusMode();
    void relayout();

    AppModel &m_model;
    NORVELLEGlassBackdrop *m_backdrop = nullptr;
    QWidget *m_row = nullptr;
    SidebarView *m_sidebar = nullptr;
    NORVELLESplitResizeHandle *m_sidebarHandle = nullptr;
    NORVELLESplitResizeHandle *m_fixedHandle = nullptr;
    WorkspaceSplitView *m_split = nullptr;
    QWidget *m_editorSlot = nullptr;
    QWidget *m_focusHolder = nullptr;
    EditorView *m_editor = nullptr;
    NORVELLEBottomStatusBar *m_statusBar = nullptr;
    ShellSheets *m_sheets = nullptr;
    std::optional<int> m_chosenSidebarWidth;
    bool m_inFocusLayout = false;
};
