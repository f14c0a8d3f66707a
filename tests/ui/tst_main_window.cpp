#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "ai/AIRunsTopic.h"
#include "ai/gateway/ModelClient.h"
#include "ai/views/SettingsAIConfigPanel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorView.h"
#include "editor/views/SplitResizeHandle.h"
#include "platform/widgets/SafeWebView.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "tasks/views/TaskCenterPanel.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/Theme.h"
#include "vault/PreferencesTopic.h"
#include "vault/views/FileTreeSidebar.h"

using namespace Qt::StringLiterals;

namespace {

// Starts the real program headless with `home` as its home; it prints its
// shown-window line and quits `exitAfterMs` after the window came up.
void startRealExecutable(QProcess &process, const QTemporaryDir &home, int exitAfterMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u".config"_s));
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u".local/share"_s));
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"NORVELLE_EXIT_AFTER_SHOWN_MS"_s, QString::number(exitAfterMs));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(NORVELLE_BINARY_DIR "/norvelle"), {});
}

// A drag on a divider as the pointer delivers it: press, one move, release.
void drag(NORVELLESplitResizeHandle *handle, int dx, bool *activeWhileDragging = nullptr)
{
    const QPointF local(6, 100);
    const QPointF global = handle->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &press);
    QMouseEvent move(QEvent::MouseMove, local + QPointF(dx, 0), global + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(handle, &move);
    if (activeWhileDragging)
        *activeWhileDragging = handle->isActive() && handle->isHighlighted();
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(dx, 0), global + QPointF(dx, 0), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(handle, &release);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void firstLaunchSizes()
    {
        TestApp app;
        MainWindow window(app.model());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(1440, 860));
        QCOMPARE(window.minimumSize(), QSize(980, 620));
        window.resize(600, 400);
        QCOMPARE(window.size(), QSize(980, 620));
        QVERIFY(!window.menuBar()->actions().isEmpty());
    }

    void vaultCommandsAndTheFileTreeAreInPlace()
    {
        TestApp app;
        MainWindow window(app.model());
        auto *fileMenu = window.menuBar()->findChild<QMenu *>(u"fileMenu"_s);
        QVERIFY(fileMenu);
        QStringList titles;
        for (QAction *action : fileMenu->actions()) {
            if (!action->isSeparator())
                titles.append(action->text());
        }
        QCOMPARE(titles,
                 (QStringList{u"新建小说 Vault…"_s, u"打开已有 Vault…"_s, u"快速试用 Vault"_s, u"退出 Norvelle"_s}));
        QVERIFY(window.contentView()->findChild<FileTreeSidebar *>());

        // The open command asks for a folder; cancelling it changes nothing.
        app.prompt().answerOpen(std::nullopt);
        fileMenu->actions().at(1)->trigger();
        QCOMPARE(app.prompt().asked().size(), 1);
        QCOMPARE(app.prompt().asked().first().message, u"选择当前小说项目文件夹"_s);
        QCOMPARE(app->shell().statusText(), u"就绪"_s);
    }

    // Coming back to the app checks the open document against the disk and
    // reloads it when the editor holds no unsaved edits.
    void returningToTheAppChecksTheDisk()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"旧的正文"_s));
        MainWindow window(vault.model());
        window.show();
        window.activateWindow();
        QTRY_COMPARE(qApp->applicationState(), Qt::ApplicationActive);

        // Another program takes the focus and changes the file. The offscreen
        // platform has no other programs, so the application's state change
        // is announced as the platform would.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        vault.writeText(u"01_正文卷/第1章.md"_s, u"别的程序改过的正文"_s);
        QCOMPARE(vault.editor().editorText(), u"旧的正文"_s);

        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(vault.editor().editorText(), u"别的程序改过的正文"_s);
        QCOMPARE(vault.editor().currentFileDiskStatus(), u"已重新加载磁盘版本"_s);
    }

    // The side columns' borders are dividers the writer drags and resets;
    // the centre column holds the editor.
    void columnDividersDragAndReset()
    {
        TestApp app;
        MainWindow window(app.model());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *view = window.contentView();
        QVERIFY(view->findChild<EditorView *>());
        NORVELLESplitResizeHandle *left = view->sidebarHandle();
        NORVELLESplitResizeHandle *right = view->rightPanelHandle();
        QCOMPARE(left->helpText(), u"拖动调整左侧项目栏宽度。双击或右键菜单可恢复默认宽度。"_s);
        QCOMPARE(right->helpText(), u"拖动调整右侧 AI 面板宽度。双击或右键菜单可恢复默认宽度。"_s);
        QCOMPARE(view->sidebarWidth(), ContentView::kSidebarDefaultWidth);
        QCOMPARE(view->rightPanelWidth(), ContentView::kRightPanelDefaultWidth);

        bool active = false;
        drag(left, 60, &active);
        QVERIFY(active);
        QVERIFY(!left->isActive());
        QCOMPARE(view->sidebarWidth(), 340);
        drag(left, -500);
        QCOMPARE(view->sidebarWidth(), ContentView::kSidebarMinimumWidth);
        QTest::mouseDClick(left, Qt::LeftButton, {}, QPoint(6, 100));
        QCOMPARE(view->sidebarWidth(), ContentView::kSidebarDefaultWidth);

        // The right panel grows to the left, and never squeezes the centre below its minimum.
        drag(right, -40);
        QCOMPARE(view->rightPanelWidth(), 340);
        drag(right, -2000);
        QCOMPARE(view->rightPanelWidth(), window.contentView()->width() - view->sidebarWidth() -
                                              2 * NORVELLESplitResizeHandle::kThickness -
                                              ContentView::kCenterMinimumWidth);
        QTest::mouseDClick(right, Qt::LeftButton, {}, QPoint(6, 100));
        QCOMPARE(view->rightPanelWidth(), ContentView::kRightPanelDefaultWidth);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void statusLineFollowsTheModel()
    {
        TestApp app;
        MainWindow window(app.model());
        QCOMPARE(window.contentView()->statusLineText(), u"就绪"_s);
        app->shell().statusText = u"已保存"_s;
        QCOMPARE(window.contentView()->statusLineText(), u"已保存"_s);
    }

    void theStatusBarShowsTheAIRuntime()
    {
        TestApp app;
        MainWindow window(app.model());
        QCOMPARE(window.contentView()->runtimeLineText(), u"就绪"_s);
        AIRunsTopic &runs = app->aiRuns();
        QVERIFY(runs.admitAIModelRequest(AIModelRuntimePurpose::quickChat, u"AI 对话"_s));
        QVERIFY(runs.prepareAIModelRequest(u"sk-a"_s, AIModelRuntimePurpose::quickChat, u"AI 对话"_s, false));
        QCOMPARE(window.contentView()->runtimeLineText(), u"AI 对话 · chat · 运行中"_s);
        runs.finishActiveAIModelRequest(AIModelRuntimeRequestStatus::completed, QString());
        runs.activeAIOperationName = u"生成提案"_s;
        runs.isGenerating = true;
        QCOMPARE(window.contentView()->runtimeLineText(), u"生成提案 · 运行中"_s);
    }

    void theTaskCenterAndTheAISettingsHaveTheirPlaces()
    {
        TestApp app;
        MainWindow window(app.model());
        auto *right = window.contentView()->findChild<QStackedWidget *>(u"rightPanelArea"_s);
        auto *tasksMenu = window.menuBar()->findChild<QMenu *>(u"tasksMenu"_s);
        QVERIFY(tasksMenu);
        tasksMenu->actions().constFirst()->trigger();
        QCOMPARE(app->shell().rightPanelMode(), RightPanelMode::tasks);
        QCOMPARE(right->currentWidget()->objectName(), u"taskCenterScroll"_s);
        QVERIFY(right->currentWidget()->findChild<TaskCenterPanel *>());

        auto *center = window.contentView()->findChild<QStackedWidget *>(u"centerArea"_s);
        QWidget *before = center->currentWidget();
        app->shell().settingsWorkspacePage = SettingsPage::ai;
        app->shell().isSettingsWorkspaceVisible = true;
        QCOMPARE(center->currentWidget()->objectName(), u"settingsView"_s);
        QVERIFY(center->currentWidget()->findChild<SettingsAIConfigPanel *>()->isVisibleTo(center->currentWidget()));
        app->shell().isSettingsWorkspaceVisible = false;
        QCOMPARE(center->currentWidget(), before);
    }

    void accentTintFollowsTheTheme()
    {
        TestApp app;
        MainWindow window(app.model());
        ContentView *view = window.contentView();
        QCOMPARE(view->palette().color(QPalette::Highlight), Theme::accent(NORVELLEAccentTheme::orange));
        app->preferences().accentTheme = NORVELLEAccentTheme::teal;
        QCOMPARE(view->palette().color(QPalette::Highlight), Theme::accent(NORVELLEAccentTheme::teal));
    }

    void realExecutableShowsItsWindow()
    {
        QProcess process;
        QTemporaryDir home;
        startRealExecutable(process, home, 200);
        QVERIFY2(process.waitForFinished(30000), "norvelle did not finish");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(process.readAllStandardOutput().contains("norvelle-window-shown 1 1440 860"),
                 process.readAllStandardError().constData());
    }

    // The program starts without the web views and loads their module once
    // its window is up and a chapter needs the writing editor.
    void realExecutableLoadsTheWebViews()
    {
        QTemporaryDir home;
        const QString vault = home.filePath(u"书"_s);
        QVERIFY(QDir().mkpath(vault + u"/01_正文卷"_s));
        QFile chapter(vault + u"/01_正文卷/第1章_开端_正文.md"_s);
        QVERIFY(chapter.open(QIODevice::WriteOnly));
        chapter.write(u"开端。\n"_s.toUtf8());
        chapter.close();
        QVERIFY(QDir().mkpath(home.filePath(u".config/Norvelle"_s)));
        QSettings preferences(home.filePath(u".config/Norvelle/preferences.ini"_s), QSettings::IniFormat);
        preferences.setValue(u"tovi.projectRoot"_s, vault);
        preferences.setValue(u"tovi.betaOnboardingCompleted"_s, true);
        preferences.sync();

        QProcess process;
        startRealExecutable(process, home, 60000);
        QVERIFY(process.waitForStarted(10000));
        const QString maps = u"/proc/%1/maps"_s.arg(process.processId());
        const auto mapped = [&maps](const QByteArray &library) {
            QFile file(maps);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(library);
        };
        // The module and the web engine it needs (mapped by the same load, one after the other).
        QVERIFY(QTest::qWaitFor([&] { return mapped("norvelle-web.so") && mapped("libQt6WebEngineCore"); }, 30000));
        process.kill();
        process.waitForFinished(10000);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
