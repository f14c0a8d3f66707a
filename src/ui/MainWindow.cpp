#include "ui/MainWindow.h"

#include <QMenuBar>

#include "app/AppModel.h"
#include "editor/views/RichTextEditor.h"
#include "ui/ContentView.h"
#include "ui/NORVELLECommands.h"
#include "vault/views/FileTreeSidebar.h"
#include "ui/WindowStateBridge.h"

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
}
