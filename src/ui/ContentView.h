#pragma once

#include <QMap>
#include <QWidget>

#include "settings/WorkspaceModes.h"

class AppModel;
class NORVELLESplitResizeHandle;
class QLabel;
class QStackedWidget;
class PublishedBase;

// The main window's root view: the sidebar on the left, the editor area in
// the middle, the right panel, and the status bar below (the status line
// and the AI runtime's line). Features hand the
// shell their widgets through the three areas; the shell does not know them.
class ContentView final : public QWidget
{
    Q_OBJECT

public:
    explicit ContentView(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContentView)

    AppModel &model() const { return m_model; }

    void setSidebar(QWidget *sidebar);
    void setCenter(QWidget *center);
    void setRightPanel(QWidget *panel);
    // Stands in the middle while the shell shows the settings workspace.
    void setSettingsView(QWidget *view);
    // The right panel's page for one mode; shown while the shell shows that mode.
    void setRightPanelPage(RightPanelMode mode, QWidget *page);

    static constexpr int kSidebarDefaultWidth = 280;
    static constexpr int kSidebarMinimumWidth = 200;
    static constexpr int kRightPanelDefaultWidth = 300;
    static constexpr int kRightPanelMinimumWidth = 260;
    static constexpr int kCenterMinimumWidth = 360;

    // The side columns' widths as laid out now.
    int sidebarWidth() const;
    int rightPanelWidth() const;
    NORVELLESplitResizeHandle *sidebarHandle() const { return m_sidebarHandle; }
    NORVELLESplitResizeHandle *rightPanelHandle() const { return m_rightHandle; }

    QString statusLineText() const;
    // The AI runtime's one-line status at the right of the status bar.
    QString runtimeLineText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setSidebarWidth(int width);
    void setRightPanelWidth(int width);
    void applyColumnWidths();
    void applyAccent();
    void onShellChanged(const PublishedBase *property);
    void refreshRuntimeLine();
    void showRightPanelPage();
    void showCenterOrSettings();

    AppModel &m_model;
    NORVELLESplitResizeHandle *m_sidebarHandle = nullptr;
    NORVELLESplitResizeHandle *m_rightHandle = nullptr;
    int m_sidebarWidth = kSidebarDefaultWidth;
    int m_rightWidth = kRightPanelDefaultWidth;
    // The drag in progress on a border: where it started and the width then.
    NORVELLESplitResizeHandle *m_dragging = nullptr;
    int m_dragStartX = 0;
    int m_dragStartWidth = 0;
    QStackedWidget *m_sidebarArea = nullptr;
    QStackedWidget *m_centerArea = nullptr;
    QStackedWidget *m_rightArea = nullptr;
    QLabel *m_statusLine = nullptr;
    QLabel *m_runtimeLine = nullptr;
    QWidget *m_rightPlaceholder = nullptr;
    QWidget *m_settingsView = nullptr;
    QWidget *m_centerBeforeSettings = nullptr;
    QMap<RightPanelMode, QWidget *> m_rightPages;
};
