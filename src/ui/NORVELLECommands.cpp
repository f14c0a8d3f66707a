/*
 * Fills the window's four menus and carries out what their items start. Each item made by add()
 * joins a title, a shortcut and a command id, where it has them, to a closure that works on the
 * model; operations of several steps are free functions, so that other parts of the interface can
 * call them too. A few keys do not wait for the menu: an event filter on the whole application
 * takes them first and triggers the same items. install() has to run before the titles can be
 * refreshed, because it creates the items whose text and state follow the editor.
 */
#include "ui/NORVELLECommands.h"

#include <chrono>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "ai/review/CurrentFileProposal.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "backup/BackupTopic.h"
#include "backup/views/MigrationImportProgress.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/LongformFinalization.h"
#include "overview/BookStatusOverviewSource.h"
#include "research/ResearchTopic.h"
#include "settings/SettingsNavigation.h"
#include "skills/LocalCheckTopic.h"
#include "skills/SkillsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "typst/TypstTopic.h"
#include "vault/VaultTopic.h"

void rebuildProjectOverview(AppModel &model)
{
    model.shell().showRightPanel(RightPanelMode::overview, QStringLiteral("已打开项目总览"));
    IntelligenceTopic &intelligence = model.intelligence();
    // Written before the refresh is started, so that a text the refresh sets itself is not
    // overwritten by this one.
    intelligence.projectIntelligenceStatus = QStringLiteral("正在后台刷新项目总览...");
    intelligence.refreshProjectIntelligenceInBackground(true);
    rebuildBookStatusOverview(model);
}

void openProjectOverviewPanel(AppModel &model)
{
    ShellTopic &shell = model.shell();
    const bool changed = shell.showRightPanel(RightPanelMode::overview, QStringLiteral("已打开项目总览"));
    // What showRightPanel() returned goes on to the scheduler together with the pause. The closure
    // runs after this function has returned and holds only a reference to the model, which
    // therefore has to live longer than the pause.
    shell.scheduleAfterWorkspaceTransition(changed, std::chrono::milliseconds(80),
                                           [&model] { model.intelligence().refreshOverviewPanelIfVisible(); });
}

void openResearchPanel(AppModel &model)
{
    // Takes the same path as the overview panel: show, pause, then a reload that depends on the
    // panel still being visible.
    ShellTopic &shell = model.shell();
    const bool changed = shell.showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
    shell.scheduleAfterWorkspaceTransition(changed, std::chrono::milliseconds(80),
                                           [&model] { model.research().reloadResearchIfPanelVisible(); });
}

void openResearchWorkbench(AppModel &model)
{
    model.research().showingResearchWorkbench = true;
}

void openResearchWorkbenchForWebSearch(AppModel &model)
{
    // Set before the workbench is shown, so that it opens with the hint already on its status
    // line.
    model.research().researchStatus = QStringLiteral("输入检索词后，可联网补充公开网页资料并写入资料库");
    model.research().showingResearchWorkbench = true;
}

void importResearchWebPageOrAskForIt(AppModel &model)
{
    ResearchTopic &research = model.research();
    // A running import takes this branch even when the field is blank. Otherwise the hint below
    // would replace the status line in the middle of that run. Only a blank field with nothing
    // running leads to the hint.
    if (!TextUnits::isBlank(research.researchURLInput()) || research.isResearchWebImportRunning()) {
        research.importResearchWebPage();
        return;
    }
    research.researchStatus = QStringLiteral("在上方网址栏输入 http 或 https 网页地址，再点右侧的读取按钮");
    research.showingResearchWorkbench = true;
}

void startEditorPerformanceProfiling(AppModel &model)
{
    EditorTopic &editor = model.editor();
    editor.editorPerformanceStatus = QStringLiteral("正在运行编辑性能剖析...");
    // Each start takes the next number and its closure keeps it. If two quick starts take 4 and 5,
    // the counter stands at 5 when the first closure runs with 4, so that run is out of date and
    // only the second one counts.
    const int generation = ++editor.editorPerformanceProfilingGeneration;
    runAfterShortPause(&editor, [&editor, generation] { editor.runEditorPerformanceBaselineIfCurrent(generation); });
}

// Only stores the model; there are no menus and no key filter until install() is called.
NORVELLECommands::NORVELLECommands(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{}

QString NORVELLECommands::shortcutText(const QWidget *window, const QString &commandId)
{
    if (!window)
        return {};
    // The search goes through all levels below the window, so it reaches the actions, which are
    // children of their menus and not of the window itself.
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (const QAction *action : actions) {
        // The test for a shortcut matters because two items can share a command id.
        // "legacy-import" is in the file menu without a key and in the Norvelle menu with one; the
        // first is passed over and the result is "Ctrl+Shift+O". The portable form spells the key
        // the same way on every platform.
        if (action->property("commandId").toString() == commandId && !action->shortcut().isEmpty())
            return action->shortcut().toString(QKeySequence::PortableText);
    }
    return {};
}

// An empty shortcut or command id leaves that part unset, and shortcutText() cannot find an item
// without an id. The item belongs to its menu, while the connection is bound to this object and
// ends with it. The returned pointer is for callers that change the item later or add it to the
// window's keys.
QAction *NORVELLECommands::add(QMenu *menu, const QString &title, const QString &shortcut, const QString &commandId,
                               std::function<void()> action)
{
    QAction *item = menu->addAction(title);
    if (!shortcut.isEmpty())
        item->setShortcut(QKeySequence(shortcut));
    if (!commandId.isEmpty())
        item->setProperty("commandId", commandId);
    connect(item, &QAction::triggered, this, [action = std::move(action)] { action(); });
    return item;
}

// Sees the events of the whole application, so it lets go of everything but key events at once. It
// then takes a key only if the receiving widget is in this object's window; in a dialog, which is
// a window of its own, Ctrl+K stays with the dialog. Returning true ends the event's way, and
// passing it to the base class lets it go on.
bool NORVELLECommands::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    // The web engine's objects have no run-time type information: a widget
    // is told by its flag, never by a cast that asks for it (the sanitizer
    // build suppresses its type check here for that reason).
    if (!m_window || !watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != m_window)
        return QObject::eventFilter(watched, event);
    // The cast holds because both event types let through above are key events. The combination
    // includes the modifiers, so Ctrl+P does not match Ctrl+Shift+P.
    const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
    for (QAction *action : std::as_const(m_windowKeys)) {
        // A disabled item does not claim its key, which then goes on to the focused widget as
        // usual.
        if (!action->isEnabled() || action->shortcut() != pressed)
            continue;
        // Claimed as an override, the key comes back as a key press (no
        // second run through the menu's shortcut), and is taken here.
        if (event->type() == QEvent::ShortcutOverride) {
            // Nothing is triggered at this stage. For one Ctrl+K the override is accepted here,
            // and the key press that follows reaches trigger() below, so the command runs once.
            event->accept();
            return true;
        }
        // Has the same effect as choosing the menu item: the closure given to add() runs.
        action->trigger();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void NORVELLECommands::install(QMenuBar *menuBar)
{
    // The filter lets every key pass while this is null, so it is set before the filter is
    // installed.
    m_window = menuBar->window();
    // Keys reach the focused widget (the web editor's page included) before
    // the menu's shortcuts are looked at: the window's own are taken here first.
    qApp->installEventFilter(this);
    // The closures below run long after this function has returned. They copy this pointer or
    // refer to the vault topic itself, so none of them depends on a local variable.
    AppModel *m = &m_model;
    VaultTopic &vault = m_model.vault();

    QMenu *file = menuBar->addMenu(QStringLiteral("文件"));
    file->setObjectName(QStringLiteral("fileMenu"));
    add(file, QStringLiteral("新建小说 Vault…"), {}, QStringLiteral("new-vault"), [&vault] { vault.createNewVault(); });
    add(file, QStringLiteral("打开已有 Vault…"), {}, QStringLiteral("open-vault"), [&vault] { vault.openVault(); });
    add(file, QStringLiteral("导入外部 Vault / 工程化外部项目…"), {}, QStringLiteral("external-vault-import"),
        [m] { m->backup().importExternalVault(); });
    add(file, QStringLiteral("导入迁移包…"), {}, {}, [m] { m->backup().importProjectMigrationPackage(); });
    new MigrationImportProgress(m_model, menuBar->window());
    add(file, QStringLiteral("导入旧小说原稿…"), {}, QStringLiteral("legacy-import"),
        [m] { m->backup().beginLegacyImport(); });
    add(file, QStringLiteral("新建官方主纲要模板"), {}, {}, [&vault] { vault.createMainOutline(); });
    add(file, QStringLiteral("选择主纲要…"), {}, {}, [&vault] { vault.chooseMainOutline(); });
    add(file, QStringLiteral("预览并生成项目工程…"), {}, {}, [m] { previewMainOutlineEngineering(*m); });
    file->addSeparator();
    add(file, QStringLiteral("快速试用 Vault"), {}, {}, [&vault] { vault.createQuickTryOutVault(); });
    file->addSeparator();
    QAction *quit = file->addAction(QStringLiteral("退出 Norvelle"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Closing the windows, rather than quitting directly, sends each a close event, and so the
    // main window can still ask about unsaved edits and refuse.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu *app = menuBar->addMenu(QStringLiteral("Norvelle"));
    app->setObjectName(QStringLiteral("applicationMenu"));
    // One closure serves three items. An item made by add() has a single shortcut, so each further
    // key for the command center needs an item of its own.
    const auto openHelpCenter = [m] { m->shell().showingHelpCenter = true; };
    // Items in this list are also matched by eventFilter(). Their shortcuts stay on the menu
    // items, where the filter reads them, so changing a shortcut there changes the filter's key
    // too.
    m_windowKeys.append(add(app, QStringLiteral("命令中心…"), QStringLiteral("Ctrl+K"), {}, openHelpCenter));
    m_windowKeys.append(
        add(app, QStringLiteral("命令中心（Ctrl+Shift+P）…"), QStringLiteral("Ctrl+Shift+P"), {}, openHelpCenter));
    app->addSeparator();
    add(app, QStringLiteral("新建章节稿…"), QStringLiteral("Ctrl+N"), {},
        [m] { m->editor().newDocument(NewDocumentFormat::markdown); });
    app->addSeparator();
    add(app, QStringLiteral("保存当前文件"), QStringLiteral("Ctrl+S"), QStringLiteral("save-file"),
        [m] { m->editor().saveCurrentFile(); });
    // The file is looked up when the item is clicked, not when the menu is built, so the item acts
    // on the file open at that moment.
    m_rename =
        add(app, QStringLiteral("重命名当前文件…"), {}, {}, [m] { m->editor().renameFile(m->editor().selectedURL()); });
    add(app, QStringLiteral("另存为…"), QStringLiteral("Ctrl+Shift+S"), {}, [m] { m->editor().saveCurrentFileAs(); });
    add(app, QStringLiteral("生成书籍预览"), QStringLiteral("Ctrl+Alt+B"), {},
        [m] { m->typst().requestBookPreview(); });
    // The title given here is only a start; refreshDynamicTitles() replaces it at the end of
    // install() and whenever the mode changes. Key and id stay the same in both modes.
    m_focus = add(app, QStringLiteral("进入专注写作模式"), QStringLiteral("Ctrl+Shift+F"), QStringLiteral("focus-mode"),
                  [m] { m->editor().toggleFocusMode(); });
    add(app, QStringLiteral("停止当前 AI 请求"), QStringLiteral("Ctrl+."), QStringLiteral("cancel-ai"),
        [m] { m->aiRuns().cancelActiveAIRequest(true); });
    app->addSeparator();
    add(app, QStringLiteral("刷新项目文件"), QStringLiteral("Ctrl+R"), QStringLiteral("refresh-project-files"),
        [m] { m->intelligence().refreshProjectFiles(); });
    m_firstChapter = add(app, QStringLiteral("创建第一章文件"), {}, {}, [m] { m->chapters().createFirstChapter(); });
    add(app, QStringLiteral("导入旧小说原稿…"), QStringLiteral("Ctrl+Shift+O"), QStringLiteral("legacy-import"),
        [m] { m->backup().beginLegacyImport(); });
    add(app, QStringLiteral("重建项目总览与健康检查"), {}, QStringLiteral("rebuild-overview"),
        [m] { rebuildProjectOverview(*m); });
    add(app, QStringLiteral("导出 Markdown 手稿"), {}, QStringLiteral("quick-markdown-export"),
        [m] { m->manuscript().exportManuscript(ManuscriptExportFormat::markdown); });
    add(app, QStringLiteral("运行编辑性能剖析"), {}, {}, [m] { startEditorPerformanceProfiling(*m); });
    add(app, QStringLiteral("AI 加速当前文件"), {}, QStringLiteral("ai-current-file"),
        [m] { generateCurrentFileProposal(*m); });
    add(app, QStringLiteral("本地审校当前文本"), {}, QStringLiteral("local-check"),
        [m] { m->localCheck().runLocalCheck(); });
    add(app, QStringLiteral("定稿当前章节"), {}, QStringLiteral("chapter-finalize"), [m] { finalizeChapter(*m); });
    add(app, QStringLiteral("定稿当前卷记忆"), {}, QStringLiteral("volume-memory-finalize"),
        [m] { finalizeCurrentVolumeMemory(*m); });
    add(app, QStringLiteral("定稿全书记忆"), {}, QStringLiteral("book-memory-finalize"),
        [m] { finalizeWholeBookMemory(*m); });
    app->addSeparator();
    QAction *settings = add(app, QStringLiteral("设置…"), QStringLiteral("Ctrl+,"), QStringLiteral("open-settings"),
                            [m] { openSettingsPage(*m, SettingsPage::general); });
    // On macOS the role moves the item to the system's application menu, as the quit role does for
    // 退出 Norvelle.
    settings->setMenuRole(QAction::PreferencesRole);
    add(app, QStringLiteral("本书规则与风格…"), {}, QStringLiteral("open-rules-and-style"),
        [m] { openSettingsPage(*m, SettingsPage::personalization); });
    add(app, QStringLiteral("同步与迁移…"), {}, QStringLiteral("open-sync-and-migration"),
        [m] { m->shell().showingCloudWorkbench = true; });
    // This connection makes the menu the sender, and refreshDynamicTitles() looks for exactly that
    // before it asks for chapters.
    connect(app, &QMenu::aboutToShow, this, &NORVELLECommands::refreshDynamicTitles);

    QMenu *navigation = menuBar->addMenu(QStringLiteral("导航"));
    navigation->setObjectName(QStringLiteral("navigationMenu"));
    add(navigation, QStringLiteral("打开写作中枢"), QStringLiteral("Ctrl+Alt+1"), QStringLiteral("open-workflow"),
        [m] { m->shell().showRightPanel(RightPanelMode::takeover, QStringLiteral("已打开写作中枢")); });
    add(navigation, QStringLiteral("打开项目总览"), QStringLiteral("Ctrl+Alt+2"),
        QStringLiteral("open-project-overview"),
        [m] { openProjectOverviewPanel(*m); });
    add(navigation, QStringLiteral("打开 Storygraph"), QStringLiteral("Ctrl+Alt+3"), QStringLiteral("open-storygraph"),
        [m] { m->storygraph().openStorygraphWorkspace(); });
    add(navigation, QStringLiteral("打开资料面板"), QStringLiteral("Ctrl+Alt+4"), QStringLiteral("open-research"),
        [m] { openResearchPanel(*m); });
    add(navigation, QStringLiteral("打开任务中心"), QStringLiteral("Ctrl+Alt+5"), QStringLiteral("open-task-center"),
        [m] { m->taskCenter().openTaskCenter(true); });

    QMenu *help = menuBar->addMenu(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("helpMenu"));
    m_windowKeys.append(add(help, QStringLiteral("命令中心…"), QStringLiteral("Ctrl+Shift+9"), {}, openHelpCenter));
    help->addSeparator();
    add(help, QStringLiteral("小说工程引导"), {}, QStringLiteral("open-onboarding"),
        [m] { m->shell().shouldShowBetaOnboarding = true; });
    add(help, QStringLiteral("用户手册"), {}, QStringLiteral("open-manual"), [m] { m->skills().openUserManual(); });

    // The rename item follows the open file; the focus item its mode.
    connect(&m_model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        const EditorTopic &editor = m_model.editor();
        if (property == &editor.selectedURL || property == &editor.isFocusModeEnabled)
            refreshDynamicTitles();
    });
    // Brings the rename and focus items in line with the editor before the first signal. As this
    // is a plain call and not the menu opening, the chapter title keeps its first text.
    refreshDynamicTitles();
}

// Reached in three ways: directly from install(), on an editor change, and when the Norvelle menu
// is about to open. Rename and focus are brought up to date each time, since that only reads two
// properties. The chapter item is changed only if the sender is a menu, so calling this from
// another signal or directly leaves its title as it was.
void NORVELLECommands::refreshDynamicTitles()
{
    const EditorTopic &editor = m_model.editor();
    // With no file selected the URL is empty and there is nothing to rename.
    m_rename->setEnabled(!editor.selectedURL().isEmpty());
    m_focus->setText(editor.isFocusModeEnabled() ? QStringLiteral("退出专注写作模式")
                                                 : QStringLiteral("进入专注写作模式"));
    // Looking for chapters may read the vault: only when the menu opens.
    if (sender() && qobject_cast<QMenu *>(sender()))
        m_firstChapter->setText(m_model.chapters().vaultHasChapters() ? QStringLiteral("补建第一章文件")
                                                                      : QStringLiteral("创建第一章文件"));
}
