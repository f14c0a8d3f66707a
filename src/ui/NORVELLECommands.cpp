#include "ui/NORVELLECommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "app/AppModel.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

NORVELLECommands::NORVELLECommands(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{}

void NORVELLECommands::install(QMenuBar *menuBar)
{
    QMenu *file = menuBar->addMenu(QStringLiteral("文件"));
    file->setObjectName(QStringLiteral("fileMenu"));
    VaultTopic &vault = m_model.vault();
    connect(file->addAction(QStringLiteral("新建小说 Vault…")), &QAction::triggered, &vault,
            [&vault] { vault.createNewVault(); });
    connect(file->addAction(QStringLiteral("打开已有 Vault…")), &QAction::triggered, &vault,
            [&vault] { vault.openVault(); });
    connect(file->addAction(QStringLiteral("快速试用 Vault")), &QAction::triggered, &vault,
            [&vault] { vault.createQuickTryOutVault(); });
    file->addSeparator();
    QAction *quit = file->addAction(QStringLiteral("退出 Norvelle"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu *tasks = menuBar->addMenu(QStringLiteral("任务"));
    tasks->setObjectName(QStringLiteral("tasksMenu"));
    TaskCenterTopic &center = m_model.taskCenter();
    connect(tasks->addAction(QStringLiteral("打开任务中心")), &QAction::triggered, &center,
            [&center] { center.openTaskCenter(true); });
}
