#pragma once

#include <QObject>

class AppModel;
class QMenuBar;

// The menu commands of the window. Holds the model; features add their
// commands to the menus it builds.
class NORVELLECommands final : public QObject
{
    Q_OBJECT

public:
    explicit NORVELLECommands(AppModel &model, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(NORVELLECommands)

    AppModel &model() const { return m_model; }
    void install(QMenuBar *menuBar);

private:
    AppModel &m_model;
};
