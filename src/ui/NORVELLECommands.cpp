#include "ui/NORVELLECommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

NORVELLECommands::NORVELLECommands(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{}

void NORVELLECommands::install(QMenuBar *menuBar)
{
    QMenu *file = menuBar->addMenu(QStringLiteral("文件"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction *quit = file->addAction(QStringLiteral("退出 Norvelle"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
}
