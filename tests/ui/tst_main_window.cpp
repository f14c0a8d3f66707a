/*
 * Checks the main window from its menus down to the started program. Most cases build a TestApp or
 * VaultFixture model, put a MainWindow over it, trigger an action or set a published field, and
 * read the effect back from the model or the widgets. Many effects are compared straight after the
 * trigger, because they happen within the call; delayed or background work is polled with QTRY or
 * qWaitFor. The last two cases run the built executable in a temporary home and judge it by its
 * output and its mapped libraries.
 */
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "BuildPaths.h"
#include "ai/gateway/ModelClient.h"
#include "ai/provider/views/SettingsAIConfigPanel.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorView.h"
#include "editor/views/ElidedLabel.h"
#include "editor/views/SplitResizeHandle.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusOverviewSource.h"
#include "overview/BookStatusTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "prompts/views/PromptDraftPanel.h"
#include "research/ResearchTopic.h"
#include "settings/views/OutlineEnrichmentPreviewDialog.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "tasks/views/TaskCenterPanel.h"
#include "ui/MainWindow.h"
#include "ui/NORVELLECommands.h"
#include "ui/Theme.h"
#include "ui/settings/SettingsBackupPanel.h"
#include "ui/settings/SettingsProjectPanel.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/BottomStatusBar.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/HelpCommandCenterView.h"
#include "ui/shell/RightPanelHeaderView.h"
#include "ui/shell/RightPanelView.h"
#include "ui/shell/ShellSheets.h"
#include "ui/shell/WorkspaceSplitView.h"
#include "ui/sidebar/ProjectEntrySection.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"
#include "vault/views/FileTreeSidebar.h"

using namespace Qt::StringLiterals;

namespace {

// Starts the real program headless with `home` as its home; it prints its
// shown-window line and quits `exitAfterMs` after the window came up.
void startRealExecutable(QProcess &process, const QTemporaryDir &home, int exitAfterMs)
{
    // The child inherits the caller's environment, and then the home and both XDG directories are
    // redirected. Settings and data that follow these variables land in the temporary directory,
    // and the offscreen platform removes the need for a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u".config"_s));
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u".local/share"_s));
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"NORVELLE_EXIT_AFTER_SHOWN_MS"_s, QString::number(exitAfterMs));
    process.setProcessEnvironment(env);
    // The start is asynchronous: it returns before the program runs, and the caller must wait for
    // the started or finished state itself. The two string literals join at compile time into one
    // path.
    process.start(QStringLiteral(NORVELLE_BINARY_DIR "/norvelle"), {});
}

// A model whose first-run page is done, as for every window not about it.
TestApp::Prepare onboardingDone()
{
    // This seeds the stored preference through the hook that TestApp takes. Tests that build a
    // window also clear shouldShowBetaOnboarding in the shell before the window is constructed.
    return [](PreferenceStore &p) { p.setValue(u"tovi.betaOnboardingCompleted"_s, true); };
}

// Separators become "—" in the list, so comparing it with an expected list checks the grouping of
// the entries as well as their names and order.
QStringList menuTitles(QMenu *menu)
{
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->isSeparator() ? u"—"_s : action->text());
    return titles;
}

// Returns the first action whose text matches exactly, or null. Callers mostly dereference the
// result directly, so a title must agree letter for letter, with its "…". Some titles change with
// the state, so look an action up again after such a change instead of using its old name.
QAction *menuAction(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

// The class has no fields: each slot builds its own model and window, so model state does not pass
// from one case to the next. The application object is shared by the whole run, though, and with
// it the palette that the appearance cases change.
class TestMainWindow : public QObject
{
    Q_OBJECT

public:
    // Runs before QTEST_MAIN creates the application, which is the last moment at which web
    // schemes and the OpenGL sharing attribute can take effect.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void firstLaunchSizes()
    {
        // The model is declared before the window in each case, so it is destroyed after it. The
        // window is built on app.model() and must not outlive it.
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(1440, 860));
        QCOMPARE(window.minimumSize(), QSize(980, 620));
        // The request is below the minimum in both directions, so Qt clamps it: 600 by 400 becomes
        // 980 by 620.
        window.resize(600, 400);
        QCOMPARE(window.size(), QSize(980, 620));
        QVERIFY(!window.menuBar()->actions().isEmpty());
    }

    // Up to the first frame the window builds what it shows and nothing
    // more: of the right panel the header and the shown page; no sheet, no
    // command center, no settings or Storygraph workspace, no other page.
    void onlyWhatIsShownIsBuiltBeforeTheFirstFrame()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.menuBar()->actions().isEmpty());
        QVERIFY(window.contentView()->statusBar()->isVisible());
        RightPanelView *panel = window.contentView()->workspaceSplit()->rightPanel();
        QVERIFY(panel->header()->isVisible());
        // The assistant is the first page shown; no other page is built.
        QCOMPARE(panel->page()->objectName(), u"ai.panel"_s);
        // findChildren walks the whole widget tree and counts hidden widgets too. Exactly one hit
        // therefore means that the page was built once, and the zero counts below mean that a
        // widget does not exist, not merely that it is out of sight.
        QCOMPARE(window.findChildren<QWidget *>(u"ai.panel"_s).size(), 1);
        QCOMPARE(window.findChildren<QWidget *>(u"rightPanelEmptyPage"_s).size(), 0);
        QCOMPARE(window.findChildren<QDialog *>().size(), 0);
        QVERIFY(!window.findChild<HelpCommandCenterView *>());
        QVERIFY(!window.findChild<QWidget *>(u"settingsWorkspace"_s));
        QVERIFY(!window.findChild<QWidget *>(u"storygraphWorkspace"_s));
        QVERIFY(!window.findChild<TaskCenterPanel *>());
        QVERIFY(!window.findChild<PromptDraftPanel *>());
    }

    void vaultCommandsAndTheFileTreeAreInPlace()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        // The window is not shown in this case. The menu and the project panel are found right
        // after construction, so they must be built by the constructor.
        auto *fileMenu = window.menuBar()->findChild<QMenu *>(u"fileMenu"_s);
        QVERIFY(fileMenu);
        QCOMPARE(menuTitles(fileMenu),
                 (QStringList{u"新建小说 Vault…"_s, u"打开已有 Vault…"_s, u"导入外部 Vault / 工程化外部项目…"_s,
                              u"导入迁移包…"_s, u"导入旧小说原稿…"_s, u"新建官方主纲要模板"_s, u"选择主纲要…"_s,
                              u"预览并生成项目工程…"_s, u"—"_s, u"快速试用 Vault"_s, u"—"_s, u"退出 Norvelle"_s}));
        // Without a book the project panel offers the ways in; the tree comes with one.
        QVERIFY(window.contentView()->findChild<ProjectEntrySection *>());
        QVERIFY(!window.contentView()->findChild<FileTreeSidebar *>());

        // The open command asks for a folder; cancelling it changes nothing.
        app.prompt().answerOpen(std::nullopt);
        // The answer has to be queued before the trigger, because the command asks for the folder
        // while it runs.
        menuAction(fileMenu, u"打开已有 Vault…"_s)->trigger();
        QCOMPARE(app.prompt().asked().size(), 1);
        QCOMPARE(app.prompt().asked().first().message, u"选择当前小说项目文件夹"_s);
        QCOMPARE(app->shell().statusText(), u"就绪"_s);

        // The legacy import needs a vault first: without one it says so and opens nothing.
        menuAction(fileMenu, u"导入旧小说原稿…"_s)->trigger();
        QCOMPARE(app->shell().statusText(), u"旧稿导入需要先选择 Vault"_s);
        QVERIFY(!app->backup().showingLegacyImportSheet());

        // The migration import asks for the package first; cancelling it changes nothing.
        app.prompt().answerOpen(std::nullopt);
        menuAction(fileMenu, u"导入迁移包…"_s)->trigger();
        QCOMPARE(app.prompt().openPanels().last().title, u"导入 Norvelle 迁移包"_s);
        // The line still holds the text from the legacy import above. A cancelled migration import
        // that wrote any status of its own would replace it and fail here.
        QCOMPARE(app->shell().statusText(), u"旧稿导入需要先选择 Vault"_s);
        QVERIFY(!app->backup().isImportingProjectMigration());
        // While a package is unpacked the window shows a modal progress.
        app->backup().isImportingProjectMigration = true;
        // The dialog is looked up straight after the flag is set, with no wait, so the window has
        // to create it while the field announces its change.
        auto *progress = window.findChild<QProgressDialog *>(u"migrationImportProgress"_s);
        QVERIFY(progress);
        QCOMPARE(progress->windowModality(), Qt::WindowModal);
        app->backup().isImportingProjectMigration = false;
        // Clearing the flag hides the dialog but must leave the object alive at this point, since
        // the same pointer is still read here.
        QVERIFY(progress->isHidden());

        // The project engineering preview runs (without a main outline it
        // says so); a preview that is there opens the sheet over the window.
        menuAction(fileMenu, u"预览并生成项目工程…"_s)->trigger();
        QCOMPARE(app->vault().mainOutlineStatus(), u"请先选择或创建主纲要 md"_s);
        QCOMPARE(app->shell().statusText(), u"缺少主纲要"_s);
        // Without a main outline the command must stop at its message. Finding no dialog here also
        // ensures that the one found after the flag is set comes from the flag.
        QVERIFY(!window.findChild<OutlineEnrichmentPreviewDialog *>());
        app->vault().showingOutlineEnrichmentPreview = true;
        QVERIFY(window.findChild<OutlineEnrichmentPreviewDialog *>());
    }

    void menusTitlesOrderAndShortcuts()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        QStringList menus;
        for (QAction *action : window.menuBar()->actions())
            menus.append(action->text());
        QCOMPARE(menus, (QStringList{u"文件"_s, u"Norvelle"_s, u"导航"_s, u"帮助"_s}));
        auto *appMenu = window.menuBar()->findChild<QMenu *>(u"applicationMenu"_s);
        QCOMPARE(menuTitles(appMenu),
                 (QStringList{u"命令中心…"_s, u"命令中心（Ctrl+Shift+P）…"_s, u"—"_s, u"新建章节稿…"_s, u"—"_s,
                              u"保存当前文件"_s, u"重命名当前文件…"_s, u"另存为…"_s, u"生成书籍预览"_s,
                              u"进入专注写作模式"_s, u"停止当前 AI 请求"_s, u"—"_s, u"刷新项目文件"_s,
                              u"创建第一章文件"_s, u"导入旧小说原稿…"_s, u"重建项目总览与健康检查"_s,
                              u"导出 Markdown 手稿"_s, u"运行编辑性能剖析"_s, u"AI 加速当前文件"_s,
                              u"本地审校当前文本"_s, u"定稿当前章节"_s, u"定稿当前卷记忆"_s, u"定稿全书记忆"_s,
                              u"—"_s, u"设置…"_s,
                              u"本书规则与风格…"_s, u"同步与迁移…"_s}));
        const QList<std::pair<QString, QString>> keys{
            {u"命令中心…"_s, u"Ctrl+K"_s},       {u"新建章节稿…"_s, u"Ctrl+N"_s},
            {u"保存当前文件"_s, u"Ctrl+S"_s},    {u"另存为…"_s, u"Ctrl+Shift+S"_s},
            {u"生成书籍预览"_s, u"Ctrl+Alt+B"_s}, {u"进入专注写作模式"_s, u"Ctrl+Shift+F"_s},
            {u"停止当前 AI 请求"_s, u"Ctrl+."_s}, {u"刷新项目文件"_s, u"Ctrl+R"_s},
            {u"导入旧小说原稿…"_s, u"Ctrl+Shift+O"_s}, {u"设置…"_s, u"Ctrl+,"_s}};
        // The portable text form keeps the comparison the same under different locales and
        // platforms, where the native spelling of a shortcut may differ.
        for (const auto &[title, key] : keys)
            QCOMPARE(menuAction(appMenu, title)->shortcut().toString(QKeySequence::PortableText), key);
        // The Markdown export runs; a book with nothing to deliver pauses before any panel.
        menuAction(appMenu, u"导出 Markdown 手稿"_s)->trigger();
        QCOMPARE(app->manuscript().manuscriptBuildOptions().format, ManuscriptExportFormat::markdown);
        QCOMPARE(app->shell().statusText(), u"先生成成书清单"_s);
        auto *navigation = window.menuBar()->findChild<QMenu *>(u"navigationMenu"_s);
        QCOMPARE(menuTitles(navigation), (QStringList{u"打开写作中枢"_s, u"打开项目总览"_s, u"打开 Storygraph"_s,
                                                      u"打开资料面板"_s, u"打开任务中心"_s}));
        // The shortcut follows the position in the menu: index 0 has Ctrl+Alt+1 and index 4 has
        // Ctrl+Alt+5. Inserting or moving an entry shifts the keys of those behind it.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(navigation->actions().at(i)->shortcut().toString(QKeySequence::PortableText),
                     u"Ctrl+Alt+"_s + QString::number(i + 1));
        auto *help = window.menuBar()->findChild<QMenu *>(u"helpMenu"_s);
        QCOMPARE(menuTitles(help), (QStringList{u"命令中心…"_s, u"—"_s, u"小说工程引导"_s, u"用户手册"_s}));
        QCOMPARE(help->actions().first()->shortcut().toString(QKeySequence::PortableText), u"Ctrl+Shift+9"_s);

        // The three command-center items open the same palette.
        for (QAction *action : {appMenu->actions().at(0), appMenu->actions().at(1), help->actions().first()}) {
            // The flag is cleared before each trigger. Otherwise the second and third actions
            // would pass on the flag that the first one left set.
            app->shell().showingHelpCenter = false;
            action->trigger();
            QVERIFY(app->shell().showingHelpCenter());
        }
        app->shell().showingHelpCenter = false;

        // Navigation, and the dynamic titles and enablement.
        navigation->actions().at(2)->trigger();
        // Index 2 is the Storygraph entry and index 0 the writing hub, in the order checked above.
        // Going there and back shows that the hub command also returns the primary area to the
        // editor.
        QCOMPARE(app->shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::storygraph);
        QCOMPARE(app->shell().statusText(), u"已打开 Storygraph"_s);
        navigation->actions().at(0)->trigger();
        QCOMPARE(app->shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::editor);
        QCOMPARE(app->shell().rightPanelMode(), RightPanelMode::takeover);
        QCOMPARE(app->shell().statusText(), u"已打开写作中枢"_s);
        QVERIFY(!menuAction(appMenu, u"重命名当前文件…"_s)->isEnabled());
        // A path in selectedURL is enough to enable renaming. The file does not have to be opened
        // here, and the action follows the field at once.
        app->editor().selectedURL = app.tempPath(u"章.md"_s);
        QVERIFY(menuAction(appMenu, u"重命名当前文件…"_s)->isEnabled());
        menuAction(appMenu, u"进入专注写作模式"_s)->trigger();
        QVERIFY(app->editor().isFocusModeEnabled());
        // The same entry now carries the leaving title, so it is found under its new name. Looking
        // for the entering title at this point would give null.
        QVERIFY(menuAction(appMenu, u"退出专注写作模式"_s));
    }

    // "打开项目总览" and "打开资料面板" refresh their panel 80 ms later,
    // unless another workspace change came first. Without a vault the
    // overview's refresh says so in its line; the library's reload (not
    // forced, so silent) records the missing index's signature.
    void panelCommandsRefreshTheirPanelAfterADelay_data()
    {
        // Two flags give four rows. The first picks the panel, the second says whether another
        // workspace change arrives before the delayed refresh.
        QTest::addColumn<bool>("research");
        QTest::addColumn<bool>("moveOn");
        QTest::newRow("overview") << false << false;
        QTest::newRow("overview, another change first") << false << true;
        QTest::newRow("research") << true << false;
        QTest::newRow("research, another change first") << true << true;
    }
    void panelCommandsRefreshTheirPanelAfterADelay()
    {
        QFETCH(bool, research);
        QFETCH(bool, moveOn);
        TestApp app(onboardingDone());
        // Both lines start with a marker text that the test chose itself, so any refresh that
        // writes a status shows up as a difference.
        app->intelligence().projectIntelligenceStatus = u"未读"_s;
        app->research().researchStatus = u"未读"_s;
        // Both operands are fields of the same type, so the conditional binds a reference to the
        // field itself. Later calls of line() read the current value, not a copy taken here.
        const Published<QString> &line =
            research ? app->research().researchStatus : app->intelligence().projectIntelligenceStatus;
        if (research)
            openResearchPanel(app.model());
        else
            openProjectOverviewPanel(app.model());
        QCOMPARE(app->shell().rightPanelMode(), research ? RightPanelMode::research : RightPanelMode::overview);
        QCOMPARE(app->shell().statusText(), research ? u"已打开资料面板"_s : u"已打开项目总览"_s);
        // The panel and the status text change at once, while the refresh line still has the
        // marker: the refresh has not run within the call.
        QCOMPARE(line(), u"未读"_s);
        // Raising the generation stands for another workspace change. The refresh scheduled before
        // it belongs to the older generation and must be dropped.
        if (moveOn)
            ++app->editor().workspaceTransitionGeneration;
        bool probed = false;
        // The probe runs after 120 ms and the refresh is due after 80 ms, so once the probe has
        // fired the refresh has had its turn. It is scheduled after the generation was raised, so
        // that change does not cancel it as well.
        app->shell().scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(120), [&probed] { probed = true; });
        QTRY_VERIFY(probed);
        // Three of the four rows keep the marker: both research rows, because that reload is
        // silent, and the overview row that moved on. The undisturbed overview row reads "未选择
        // vault".
        QCOMPARE(line(), moveOn || research ? u"未读"_s : u"未选择 vault"_s);
        // The silent reload is visible only in its signature. It begins with "missing|" if the
        // reload ran and does not if the workspace moved on, hence the comparison with !moveOn.
        if (research)
            QCOMPARE(app->research().researchLibraryLoadSignature.startsWith(u"missing|"_s), !moveOn);
    }

    // "运行编辑性能剖析" pauses before it measures: a second start within
    // the pause is the one that runs, once.
    void profilingPausesBeforeItRuns()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        // The spy must be attached before the first start. Attached later, it could miss a report
        // and hide a run that should not have happened.
        QSignalSpy changes(&editor, &Topic::changed);
        startEditorPerformanceProfiling(vault.model());
        QCOMPARE(editor.editorPerformanceStatus(), u"正在运行编辑性能剖析..."_s);
        // One turn of the queue later the run is still waiting.
        QCoreApplication::processEvents();
        QCOMPARE(editor.editorPerformanceStatus(), u"正在运行编辑性能剖析..."_s);
        // This start falls within the pause of the first and replaces it. Both set the same status
        // text, so the text alone cannot tell one run from two; the count of reports below does.
        startEditorPerformanceProfiling(vault.model());
        // The first start's pause ended before the second's: its turn has passed.
        QTRY_VERIFY_WITH_TIMEOUT(editor.editorPerformanceStatus() != u"正在运行编辑性能剖析..."_s, 20000);
        int reports = 0;
        // Each change signal carries the address of the field that changed. Comparing it with the
        // address of editorPerformanceReport counts the writes of the report and passes over
        // status changes; a total of 2 would mean that both starts ran.
        for (const QList<QVariant> &change : std::as_const(changes))
            reports += change.first().value<const PublishedBase *>() == &editor.editorPerformanceReport ? 1 : 0;
        QCOMPARE(reports, 1);
    }

    void firstChapterItemFollowsTheVault()
    {
        VaultFixture vault;
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        auto *appMenu = window.menuBar()->findChild<QMenu *>(u"applicationMenu"_s);
        // The entry gets its title when the menu is about to show. The menu is not opened here, so
        // the signal is emitted by hand, and again after the chapter file exists.
        Q_EMIT appMenu->aboutToShow();
        QVERIFY(menuAction(appMenu, u"创建第一章文件"_s));
        vault.writeText(u"01_正文卷/第1章_开端_正文.md"_s, u"开端。"_s);
        Q_EMIT appMenu->aboutToShow();
        QVERIFY(menuAction(appMenu, u"补建第一章文件"_s));
    }

    // "重建项目总览与健康检查" with the overview showing and nothing changed
    // since its last build: the panel and its status again, the refresh
    // started, and the book status overview built anew all the same.
    void overviewRebuildRecomputesEvenWhenNothingChanged()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.shell().shouldShowBetaOnboarding = false;
        MainWindow window(model);
        openProjectOverviewPanel(model);
        rebuildBookStatusOverview(model);
        BookStatusTopic &status = model.bookStatus();
        // Waits for the first build to start and be counted, so that the later value of 2 can be
        // put down to the menu command.
        QTRY_COMPARE(status.bookStatusOverviewRefreshGeneration, 1);
        const QString signature = status.bookStatusOverviewCacheSignature;
        // This is the precondition of the case: the signature computed from the model now equals
        // the cached one, so nothing has changed since the build.
        QCOMPARE(bookStatusOverviewSignature(model), signature);
        // A foreign text replaces the status, so the expected "已打开项目总览" below has to be written
        // again by the command.
        model.shell().statusText = u"别的"_s;
        // Created after the first build was started and before the command, so that it records
        // what the rebuild publishes.
        QSignalSpy changes(&status, &Topic::changed);
        auto *appMenu = window.menuBar()->findChild<QMenu *>(u"applicationMenu"_s);
        menuAction(appMenu, u"重建项目总览与健康检查"_s)->trigger();
        QCOMPARE(model.shell().rightPanelMode(), RightPanelMode::overview);
        QCOMPARE(model.shell().statusText(), u"已打开项目总览"_s);
        QCOMPARE(model.intelligence().projectIntelligenceStatus(), u"正在后台刷新项目总览..."_s);
        // The generation goes from 1 to 2 within the trigger, while the signature stays equal. The
        // overview itself comes later from the background, which is why it is awaited below.
        QCOMPARE(status.bookStatusOverviewRefreshGeneration, 2);
        QCOMPARE(status.bookStatusOverviewCacheSignature, signature);
        // The spy also holds changes of other fields of the topic. The wait ends when one of them
        // carries the address of cachedBookStatusOverview, whatever else was published before it.
        QTRY_VERIFY(std::any_of(changes.cbegin(), changes.cend(), [&status](const QList<QVariant> &change) {
            return change.first().value<const PublishedBase *>() == &status.cachedBookStatusOverview;
        }));
    }

    // The palette and saving answer their keys while the writing editor has the focus.
    void keysWorkWhileTheEditorHasFocus()
    {
        VaultFixture vault;
        vault.model().shell().shouldShowBetaOnboarding = false;
        QVERIFY(vault.openDocument(u"设定.md"_s, u"旧的"_s));
        MainWindow window(vault.model());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The document needs an unsaved edit, or the save below would have nothing new to write
        // and the file would keep "旧的".
        vault.editor().replaceEditorText(u"新的"_s, true);
        // The editor view is the fallback. A visible text edit inside it is preferred, and with
        // several the last one found wins, since the loop does not stop. The class is matched by
        // name, so subclasses of QTextEdit count too.
        QWidget *focus = window.contentView()->editorView();
        for (QWidget *widget : focus->findChildren<QWidget *>())
            if (widget->isVisible() && widget->inherits("QTextEdit"))
                focus = widget;
        focus->setFocus();
        // Focus can end up on another widget, for instance through a focus proxy. The keys go to
        // the widget that really has it, and to the chosen one if there is none.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : focus;
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(vault.read(u"设定.md"_s), QByteArray("新的"));
        QTest::keyClick(target, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(vault.model().shell().showingHelpCenter());
    }

    // Coming back to the app checks the open document against the disk and
    // reloads it when the editor holds no unsaved edits.
    void returningToTheAppChecksTheDisk()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"旧的正文"_s));
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        window.show();
        window.activateWindow();
        QTRY_COMPARE(qApp->applicationState(), Qt::ApplicationActive);

        // Another program takes the focus and changes the file. The offscreen
        // platform has no other programs, so the application's state change
        // is announced as the platform would.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        vault.writeText(u"01_正文卷/第1章.md"_s, u"别的程序改过的正文"_s);
        // Writing the file does not reach the editor by itself. The old text is checked here so
        // that the reload can be credited to the return of the application.
        QCOMPARE(vault.editor().editorText(), u"旧的正文"_s);

        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        // No wait is used: the check against the disk and the reload must be complete when the
        // emitted signal returns.
        QCOMPARE(vault.editor().editorText(), u"别的程序改过的正文"_s);
        QCOMPARE(vault.editor().currentFileDiskStatus(), u"已重新加载磁盘版本"_s);
    }

    void statusLineFollowsTheModel()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        auto *line = window.contentView()->statusBar()->findChild<ElidedLabel *>(u"statusLine"_s);
        QCOMPARE(line->fullText(), u"就绪"_s);
        app->shell().statusText = u"已保存"_s;
        // The label may shorten what it paints to fit its width. fullText gives the whole string,
        // so the result does not depend on the size of the window.
        QCOMPARE(line->fullText(), u"已保存"_s);
    }

    void theStatusBarShowsTheAIRuntime()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        // The full row is asked for by name instead of the current one, because the window is not
        // shown or sized here and the row in use is not what this case is about.
        auto *runtime = window.contentView()
                            ->statusBar()
                            ->rowWidget(NORVELLEBottomStatusBar::Row::full)
                            ->findChild<QLabel *>(u"status.runtime"_s);
        QCOMPARE(runtime->text(), u"就绪"_s);
        AIRunsTopic &runs = app->aiRuns();
        // The request is admitted first and prepared second, and both must succeed before the bar
        // can name it. The text then joins three parts: the operation, its channel and the running
        // state.
        QVERIFY(runs.admitAIModelRequest(AIModelRuntimePurpose::quickChat, u"AI 对话"_s));
        QVERIFY(runs.prepareAIModelRequest(u"sk-a"_s, AIModelRuntimePurpose::quickChat, u"AI 对话"_s, false));
        QCOMPARE(runtime->text(), u"AI 对话 · 对话通道 · 运行中"_s);
        // The request has to be finished first, so that the next text comes from the operation
        // name and the isGenerating flag. That text has no channel part: "生成提案 · 运行中".
        runs.finishActiveAIModelRequest(AIModelRuntimeRequestStatus::completed, QString());
        runs.activeAIOperationName = u"生成提案"_s;
        runs.isGenerating = true;
        QCOMPARE(runtime->text(), u"生成提案 · 运行中"_s);
    }

    void theTaskCenterAndTheAISettingsHaveTheirPlaces()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        auto *navigation = window.menuBar()->findChild<QMenu *>(u"navigationMenu"_s);
        menuAction(navigation, u"打开任务中心"_s)->trigger();
        QCOMPARE(app->shell().rightPanelMode(), RightPanelMode::tasks);
        RightPanelView *panel = window.contentView()->workspaceSplit()->rightPanel();
        QCOMPARE(panel->page()->objectName(), u"taskCenterScroll"_s);
        QVERIFY(panel->page()->findChild<TaskCenterPanel *>());

        WorkspaceSplitView *split = window.contentView()->workspaceSplit();
        // The widget is remembered so that the last comparison can check identity. Closing the
        // settings must bring back the very same area, not a newly built one.
        QWidget *before = split->primaryArea();
        // The page is chosen before the workspace becomes visible, so the settings open directly
        // on the AI page.
        app->shell().settingsWorkspacePage = SettingsPage::ai;
        app->shell().isSettingsWorkspaceVisible = true;
        QCOMPARE(split->primaryArea()->objectName(), u"settingsWorkspace"_s);
        // The window was never shown, so isVisible would be false for each child. isVisibleTo asks
        // whether the panel would be visible if the primary area were.
        QVERIFY(split->primaryArea()->findChild<SettingsAIConfigPanel *>()->isVisibleTo(split->primaryArea()));
        app->shell().isSettingsWorkspaceVisible = false;
        QCOMPARE(split->primaryArea(), before);
    }

    // "同步与迁移…" opens the sheet of the project and backup pages, at the
    // project page each time; "完成" closes it and clears its flag.
    void theSyncSheetHostsTheProjectAndBackupPages()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *appMenu = window.menuBar()->findChild<QMenu *>(u"applicationMenu"_s);
        ShellSheets *sheets = window.contentView()->sheets();
        // The first round leaves the sheet on the backup page. The second one then shows that
        // reopening starts at the project page again instead of where it was left.
        for (int showing = 0; showing < 2; ++showing) {
            menuAction(appMenu, u"同步与迁移…"_s)->trigger();
            QVERIFY(app->shell().showingCloudWorkbench());
            ShellSheet *sheet = sheets->sheet(ShellSheets::Kind::cloudWorkbench);
            QVERIFY(sheet);
            QTRY_VERIFY(sheet->isVisible());
            QVERIFY(sheet->width() >= 760 && sheet->height() >= 560);
            auto *view = sheet->findChild<SettingsView *>();
            QVERIFY(view);
            QCOMPARE(view->selectedPage(), SettingsPage::project);
            QCOMPARE(view->visiblePages(), (QList<SettingsPage>{SettingsPage::project, SettingsPage::backup}));
            QVERIFY(sheet->findChild<SettingsProjectPanel *>());
            view->selectSettingsPage(SettingsPage::backup);
            // The backup panel may not exist right after its page is selected. The pointer is
            // tested first in each poll, so a missing panel means another try and not a call on
            // null.
            QTRY_VERIFY(sheet->findChild<SettingsBackupPanel *>() &&
                        sheet->findChild<SettingsBackupPanel *>()->isVisibleTo(sheet));
            auto *done = sheet->findChild<QPushButton *>(u"settings.done"_s);
            QVERIFY(done);
            done->click();
            QTRY_VERIFY(!sheet->isVisible());
            QVERIFY(!app->shell().showingCloudWorkbench());
        }
    }

    void appearanceSetsTheApplicationPalette()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        // Setting the preference is enough: the window passes it on to the application palette at
        // once, and the content view has to follow.
        app->preferences().appearanceMode = NORVELLEAppearanceMode::dark;
        QVERIFY(Theme::isDark(QApplication::palette()));
        QVERIFY(Theme::isDark(window.contentView()->palette()));
        // The glass appearance counts as light, so the palette must leave the dark state. The case
        // runs dark first, which makes this a real change.
        app->preferences().appearanceMode = NORVELLEAppearanceMode::glass;
        QVERIFY(!Theme::isDark(QApplication::palette()));
        app->preferences().accentTheme = NORVELLEAccentTheme::purple;
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), Theme::accent(NORVELLEAccentTheme::purple));
    }

    // A fresh start, end to end: the first-run stand-in, the settings, the
    // task center, the prompt box, back, collapse and expand.
    void freshStartEndToEnd()
    {
        // The model is built without the onboardingDone hook, and the shell flag is left alone.
        // That is what brings up the first-run sheet in this case.
        TestApp app;
        MainWindow window(app.model());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ShellSheets *sheets = window.contentView()->sheets();
        QTRY_VERIFY(sheets->sheet(ShellSheets::Kind::onboarding) &&
                    sheets->sheet(ShellSheets::Kind::onboarding)->isVisible());
        ShellSheet *onboarding = sheets->sheet(ShellSheets::Kind::onboarding);
        QVERIFY(onboarding->findChild<QLabel *>(u"onboarding.title"_s));
        // Escape normally closes a dialog. The first-run sheet has to stay open and be left
        // through one of its buttons.
        QTest::keyClick(onboarding, Qt::Key_Escape);
        QVERIFY(onboarding->isVisible());
        // The button is found by its visible text. Choosing "稍后设置" both closes the sheet and
        // stores the first run as completed, so it counts as done, not as put off.
        QPushButton *later = nullptr;
        for (QPushButton *button : onboarding->findChildren<QPushButton *>())
            if (button->text() == u"稍后设置"_s)
                later = button;
        later->click();
        QVERIFY(!onboarding->isVisible());
        QVERIFY(app->preferences().betaOnboardingCompleted());
        QCOMPARE(app->shell().statusText(), u"已进入写作台"_s);

        // Ctrl+, opens the settings in the editor's place, "AI 服务" among its pages.
        window.activateWindow();
        // Shortcuts of a window are matched while it is the active one. The sheet has just closed,
        // so the test waits for the window to become active again before it sends Ctrl+,.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(app->shell().isSettingsWorkspaceVisible());
        QCOMPARE(window.contentView()->sidebarWidth(), 46);
        auto *openAI = window.contentView()->findChild<QPushButton *>(u"settings.page.AI 服务"_s);
        QVERIFY(openAI && openAI->isVisible());
        openAI->click();
        QVERIFY(window.contentView()->findChild<SettingsAIConfigPanel *>()->isVisible());

        // Ctrl+Alt+5: the task center beside the editor.
        QTest::keyClick(&window, Qt::Key_5, Qt::ControlModifier | Qt::AltModifier);
        // The task shortcut does two things when pressed from the settings: it closes the settings
        // workspace and switches the right panel.
        QVERIFY(!app->shell().isSettingsWorkspaceVisible());
        RightPanelView *panel = window.contentView()->workspaceSplit()->rightPanel();
        QVERIFY(panel->page()->findChild<TaskCenterPanel *>());
        QCOMPARE(panel->header()->titleText(), u"任务与重试"_s);

        // The header's menu: the prompt box; back to the tasks.
        panel->header()->rebuildMenu();
        menuAction(panel->header()->modeMenu(), u"提示词草稿"_s)->trigger();
        QCOMPARE(panel->header()->titleText(), u"提示词草稿"_s);
        QCOMPARE(panel->header()->backButton()->firstLine(), u"返回 任务与重试"_s);
        // The back button names the page it leads to, and the click must restore that mode: from
        // the prompt box to the tasks, the page shown before it.
        panel->header()->backButton()->click();
        QCOMPARE(app->shell().rightPanelMode(), RightPanelMode::tasks);

        // Collapse, expand.
        panel->header()->findChild<QToolButton *>(u"rightPanel.collapse"_s)->click();
        // A collapsed split reports no right panel, so the pointer taken earlier must not be used
        // from here on. After expanding, the panel is asked for again.
        QVERIFY(!window.contentView()->workspaceSplit()->rightPanel());
        QCOMPARE(app->shell().statusText(), u"AI / 写作已收起"_s);
        window.rightPanelToolbarAction()->trigger();
        QVERIFY(window.contentView()->workspaceSplit()->rightPanel());
        QCOMPARE(app->shell().statusText(), u"AI / 写作已展开"_s);

        // "任务 0" opens the task center.
        app->shell().rightPanelMode = RightPanelMode::prompts;
        NORVELLEBottomStatusBar *bar = window.contentView()->statusBar();
        // The window is shown, so the button is taken from the row that is current at this width.
        // Other rows may hold a button of the same kind that is not on screen.
        auto *tasks = bar->rowWidget(bar->currentRow())->findChild<QToolButton *>(u"status.task.running"_s);
        QCOMPARE(tasks->text(), u"任务 0"_s);
        tasks->click();
        QCOMPARE(app->shell().rightPanelMode(), RightPanelMode::tasks);
    }

    void accentTintFollowsTheTheme()
    {
        TestApp app(onboardingDone());
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        ContentView *view = window.contentView();
        // With nothing stored for the accent, orange is the starting value. The change to teal
        // must then reach the palette of the view without a restart or a new window.
        QCOMPARE(view->palette().color(QPalette::Highlight), Theme::accent(NORVELLEAccentTheme::orange));
        app->preferences().accentTheme = NORVELLEAccentTheme::teal;
        QCOMPARE(view->palette().color(QPalette::Highlight), Theme::accent(NORVELLEAccentTheme::teal));
    }

    void realExecutableShowsItsWindow()
    {
        QProcess process;
        QTemporaryDir home;
        // The program quits by itself 200 ms after its window came up. The 30 seconds below are
        // only the limit for a start that hangs or is slow.
        startRealExecutable(process, home, 200);
        QVERIFY2(process.waitForFinished(30000), "norvelle did not finish");
        // The exit code has meaning only after a normal exit, so a crash is ruled out first.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The line must report 1440 by 860, the same first-launch size that firstLaunchSizes
        // checks inside the process. On failure the program's error output becomes the test
        // message.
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
        // The file is closed before the program starts, so the buffered text is on disk when the
        // other process reads it.
        chapter.close();
        QVERIFY(QDir().mkpath(home.filePath(u".config/Norvelle"_s)));
        // This path lies under the directory that startRealExecutable passes as XDG_CONFIG_HOME.
        // The program therefore finds a chosen vault and a finished first run at its very first
        // start.
        QSettings preferences(home.filePath(u".config/Norvelle/preferences.ini"_s), QSettings::IniFormat);
        preferences.setValue(u"tovi.projectRoot"_s, vault);
        preferences.setValue(u"tovi.betaOnboardingCompleted"_s, true);
        // Settings are written lazily, and the reader is another process. The explicit sync puts
        // them on disk before that process starts.
        preferences.sync();

        QProcess process;
        // One minute is longer than the start and mapping waits below together (10 and 30
        // seconds), so the program does not quit on its own while its libraries are being watched.
        startRealExecutable(process, home, 60000);
        QVERIFY(process.waitForStarted(10000));
        // The process id is valid only once the program has started, so the path is built after
        // waitForStarted. The maps file in /proc lists the libraries loaded into that process on
        // Linux.
        const QString maps = u"/proc/%1/maps"_s.arg(process.processId());
        // The file is opened anew on each call because the list grows while the program loads
        // libraries. If it cannot be opened the answer is false, so a program that has ended makes
        // the wait run out.
        const auto mapped = [&maps](const QByteArray &library) {
            QFile file(maps);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(library);
        };
        // The module and the web engine it needs (mapped by the same load, one after the other).
        QVERIFY(QTest::qWaitFor([&] { return mapped("norvelle-web.so") && mapped("libQt6WebEngineCore"); }, 30000));
        // The program would run for the rest of its minute, so it is killed. Waiting afterwards
        // lets it end before the process object and then the temporary home are destroyed.
        process.kill();
        process.waitForFinished(10000);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
