#pragma once

#include <QMainWindow>

class AppModel;
class ContentView;
class NORVELLECommands;
class QAction;
class QCloseEvent;
class QToolBar;

// The one window of the application: the content view and the menu commands,
// at least 980 × 620, first shown at 1440 × 860. Closing it (the window's
// close button, 退出 Norvelle) with unsaved edits asks first; 取消 keeps it open.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{980, 620};
    static constexpr QSize kDefaultSize{1440, 860};

    explicit MainWindow(AppModel &model, QWidget *parent = nullptr);
    ~MainWindow() override;
    Q_DISABLE_COPY_MOVE(MainWindow)

    ContentView *contentView() const { return m_content; }
    NORVELLECommands *commands() const { return m_commands; }
    // The toolbar's right-panel button ("收起 AI" / "展开 AI") and "退出专注"; one shows at a time.
    QAction *rightPanelToolbarAction() const { return m_rightPanelAction; }
    QAction *exitFocusToolbarAction() const { return m_exitFocusAction; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildToolbar(AppModel &model);

    AppModel &m_model;
    QToolBar *m_toolbar = nullptr;
    QAction *m_rightPanelAction = nullptr;
    QAction *m_exitFocusAction = nullptr;
    ContentView *m_content = nullptr;
    NORVELLECommands *m_commands = nullptr;
};
