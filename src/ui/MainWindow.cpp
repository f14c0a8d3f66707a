#include "ui/MainWindow.h"

#include <memory>
#include <utility>

#include <QGuiApplication>
#include <QMenuBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorView.h"
#include "prompts/views/PromptDraftPanel.h"
#include "tasks/views/TaskCenterPanel.h"
#include "ui/ContentView.h"
#include "ui/NORVELLECommands.h"
#include "ui/SettingsView.h"
#include "ui/WindowStateBridge.h"
#include "vault/views/FileTreeSidebar.h"

namespace {

// A right-panel page: an empty vertical scroll view for its content.
QScrollArea *scrolledPage(const QString &name, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// The task center, 14 points from every edge.
QWidget *taskCenterPage(AppModel &model, QWidget *parent)
{
    QScrollArea *scroll = scrolledPage(QStringLiteral("taskCenterScroll"), parent);
    auto *panel = new TaskCenterPanel(model, scroll);
    panel->setContentsMargins(14, 14, 14, 14);
    scroll->setWidget(panel);
    return scroll;
}

// The prompt box, 12 points from every edge.
QWidget *promptsPage(AppModel &model, QWidget *parent)
{
    QScrollArea *scroll = scrolledPage(QStringLiteral("promptsScroll"), parent);
    auto *holder = new QWidget(scroll);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(new PromptDraftPanel(model, holder));
    layout->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

} // namespace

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
    m_content->setCenter(new EditorView(model, m_content));
    m_content->setRightPanelPage(RightPanelMode::tasks, taskCenterPage(model, m_content));
    m_content->setRightPanelPage(RightPanelMode::prompts, promptsPage(model, m_content));
    m_content->setSettingsView(new SettingsView(model, m_content));
    setCentralWidget(m_content);
    m_commands = new NORVELLECommands(model, this);
    m_commands->install(menuBar());
    new WindowStateBridge(model, this);

    // Back from another program: the AI settings and the open document may
    // have changed meanwhile. The first activation after the start is not a return.
    auto wasActive = std::make_shared<bool>(QGuiApplication::applicationState() == Qt::ApplicationActive);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [&model, wasActive](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        if (std::exchange(*wasActive, true))
            model.shell().returnToForeground();
    });
}
