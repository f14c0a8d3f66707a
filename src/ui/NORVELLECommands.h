#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QString>

class AppModel;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// "重建项目总览与健康检查" and the overview's "刷新总览": the overview shown,
// the snapshot refreshed in the background and the book status overview
// rebuilt at once from what is published, whether its inputs changed or not.
void rebuildProjectOverview(AppModel &model);
// "打开项目总览" and "打开资料面板": the panel, then 80 ms later (unless
// another workspace change came first) its refresh while it still shows.
void openProjectOverviewPanel(AppModel &model);
void openResearchPanel(AppModel &model);
// "打开资料库工作台" and "联网补资料" of the sidebar's library panel (no
// menu or command opens the workbench): the workbench opened; the second
// first sets the research status line to the web search's hint.
void openResearchWorkbench(AppModel &model);
void openResearchWorkbenchForWebSearch(AppModel &model);
// "网页资料" of the same panel, which has no address field: the address
// typed in the workbench is read; without one the workbench opens, where
// its field is, with the web page's hint on the status line.
void importResearchWebPageOrAskForIt(AppModel &model);
// "运行编辑性能剖析": the status at once, the run after one turn and a 30 ms
// pause, only for the newest start.
void startEditorPerformanceProfiling(AppModel &model);

// The menu commands of the window: 文件, Norvelle, 导航 and 帮助. Every item
// runs one model operation. An item that runs a command of the command
// center carries that command's id in its "commandId" property.
class NORVELLECommands final : public QObject
{
    Q_OBJECT

public:
    explicit NORVELLECommands(AppModel &model, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(NORVELLECommands)

    AppModel &model() const { return m_model; }
    void install(QMenuBar *menuBar);

    // The key text ("Ctrl+Shift+O") of the first menu item in `window` that
    // runs the command `commandId` with a shortcut; empty when there is none.
    static QString shortcutText(const QWidget *window, const QString &commandId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *add(QMenu *menu, const QString &title, const QString &shortcut, const QString &commandId,
                 std::function<void()> action);
    void refreshDynamicTitles();

    AppModel &m_model;
    // The window's own keys: they open what they open in every focus, also
    // where the focused widget would take them (a text field's Ctrl+K, the
    // writing editor's page that takes every key).
    QWidget *m_window = nullptr;
    QList<QAction *> m_windowKeys;
    QAction *m_rename = nullptr;
    QAction *m_focus = nullptr;
    QAction *m_firstChapter = nullptr;
};
