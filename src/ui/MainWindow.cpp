/*
 * Puts the main window together from the content view, the menu commands and a fixed toolbar, all
 * working on a model that the window only refers to and that has to outlive it. Clicks go from the
 * toolbar to the model, and the model's change signals come back to refresh the toolbar's buttons,
 * so the buttons keep no state of their own. A close request has to pass the editor's save
 * question before the window lets it through.
 */
#include "ui/MainWindow.h"

#include <memory>
#include <utility>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QToolBar>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "ui/NORVELLECommands.h"
#include "ui/SymbolIcons.h"
#include "ui/WindowStateBridge.h"
#include "ui/WindowTeardown.h"
#include "ui/shell/ContentView.h"
#include "vault/PreferencesTopic.h"

MainWindow::MainWindow(AppModel &model, QWidget *parent)
    : QMainWindow(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Norvelle"));
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    setUnifiedTitleAndToolBarOnMac(true);

    m_content = new ContentView(model, this);
    setCentralWidget(m_content);
    m_commands = new NORVELLECommands(model, this);
    // install() asks the menu bar for its window and filters keys by it, so it is given the bar
    // that already belongs to this window.
    m_commands->install(menuBar());
    buildToolbar(model);
    new WindowStateBridge(model, this);

    // Back from another program: the AI settings and the open document may
    // have changed meanwhile. The first activation after the start is not a return.
    auto wasActive = std::make_shared<bool>(QGuiApplication::applicationState() == Qt::ApplicationActive);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [&model, wasActive](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        // The flag only ever goes from false to true. Started inactive, the first activation reads
        // false and does nothing, and the second reads true and counts as a return. Started
        // active, the very next activation counts.
        if (std::exchange(*wasActive, true))
            model.shell().returnToForeground();
    });
}

// What the window holds is hidden on the way out: no page commits from that hide.
MainWindow::~MainWindow()
{
    // This body runs before the base classes delete the child widgets, so the mark is already
    // there when they go.
    WindowTeardown::mark(*this);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The rest of the writing state is written when the application quits
    // after its last window (keepWritingStateAtEveryEnding).
    if (!m_model.editor().confirmSaveBeforeQuitting()) {
        // An ignored close event keeps the window open. It also stops 退出 Norvelle, which only asks
        // the windows to close.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::buildToolbar(AppModel &model)
{
    m_toolbar = addToolBar(QStringLiteral("Norvelle"));
    m_toolbar->setObjectName(QStringLiteral("shellToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->setIconSize(QSize(14, 14));
    // The empty widget takes all the spare width and so pushes the buttons after it to the right
    // end.
    auto *spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_rightPanelAction = m_toolbar->addAction(symbolIcon(QStringLiteral("sidebar.right")), QString());
    m_rightPanelAction->setObjectName(QStringLiteral("toolbar.rightPanel"));
    connect(m_rightPanelAction, &QAction::triggered, &model, [&model] { model.preferences().toggleRightPanel(); });
    m_exitFocusAction =
        m_toolbar->addAction(symbolIcon(QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right")),
                             QStringLiteral("退出专注"));
    m_exitFocusAction->setObjectName(QStringLiteral("toolbar.exitFocus"));
    connect(m_exitFocusAction, &QAction::triggered, &model, [&model] { model.editor().toggleFocusMode(); });
    // Both listeners below hold a copy of this closure, so it may outlive this function; they are
    // bound to the toolbar and end with it. The button's text names what a click will do: a
    // collapsed panel reads "展开 AI".
    const auto refresh = [this, &model] {
        const bool focus = model.editor().isFocusModeEnabled();
        const bool collapsed = model.shell().isRightPanelCollapsed();
        m_rightPanelAction->setVisible(!focus);
        m_exitFocusAction->setVisible(focus);
        m_rightPanelAction->setText(collapsed ? QStringLiteral("展开 AI") : QStringLiteral("收起 AI"));
        m_rightPanelAction->setToolTip(collapsed ? QStringLiteral("展开右侧 AI / 写作")
                                                 : QStringLiteral("收起右侧 AI / 写作"));
    };
    // A topic has one signal for its properties and passes the address of the one that changed.
    // Comparing addresses keeps unrelated editor changes from touching the toolbar.
    connect(&model.editor(), &Topic::changed, m_toolbar, [refresh, &model](const PublishedBase *property) {
        if (property == &model.editor().isFocusModeEnabled)
            refresh();
    });
    connect(&model.shell(), &Topic::changed, m_toolbar, [refresh, &model](const PublishedBase *property) {
        if (property == &model.shell().isRightPanelCollapsed)
            refresh();
    });
    // No signal has come yet: without this call both buttons would show, the panel's without text.
    refresh();
}
