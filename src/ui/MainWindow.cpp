#include "ui/MainWindow.h"

#include <memory>
#include <utility>

#include <QGuiApplication>
#include <QMenuBar>

#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "editor/views/RichTextEditor.h"
#include "ui/ContentView.h"
#include "ui/NORVELLECommands.h"
#include "ui/WindowStateBridge.h"
#include "vault/views/FileTreeSidebar.h"

MainWindow::MainWindow(AppModel &model, QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Norvelle"));
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    setUnifiedTitleAndToolBarOnMac(true);

    m_content = new ContentView(model, this);
    m_content->setSidebar(new FileTreeSidebar(model, m_content));
    m_content->setCenter(new RichTextWorkSurface(model, m_content));
    setCentralWidget(m_content);
    m_commands = new NORVELLECommands(model, this);
    m_commands->install(menuBar());
    new WindowStateBridge(model, this);

    // Back from another program: the open document may have changed on disk
    // meanwhile. The first activation after the start is not a return.
    auto wasActive = std::make_shared<bool>(QGuiApplication::applicationState() == Qt::ApplicationActive);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [&model, wasActive](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        if (std::exchange(*wasActive, true))
            model.editor().checkDiskVersion(true, QStringLiteral("回到应用"));
    });
}
