#pragma once

#include <QMainWindow>

class AppModel;
class ContentView;
class NORVELLECommands;

// The one window of the application: the content view and the menu commands,
// at least 980 × 620, first shown at 1440 × 860.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{980, 620};
    static constexpr QSize kDefaultSize{1440, 860};

    explicit MainWindow(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(MainWindow)

    ContentView *contentView() const { return m_content; }
    NORVELLECommands *commands() const { return m_commands; }

private:
    ContentView *m_content = nullptr;
    NORVELLECommands *m_commands = nullptr;
};
