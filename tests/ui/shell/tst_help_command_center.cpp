/*
 * Tests the help command palette from query text to the effects of the command that runs. Most
 * tests build a Palette, a full window with the help sheet up, while others put a bare
 * HelpCommandCenterView on a fixture's model when no sheet is needed. They drive the view by
 * query, key press, click or activate() with a command id, then read the outcome back from the
 * model's topics, such as shell, chat or manuscript. Tests that send keys first wait for the sheet
 * to be visible, since showing it is a request made through the model.
 */
#include <ctime>
#include <memory>
#include <optional>

#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "storygraph/StorygraphTopic.h"
#include "support/ScriptedProvider.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "ui/MainWindow.h"
#include "ui/NORVELLECommands.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/HelpCommandCenterView.h"
#include "ui/shell/ShellSheets.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The palette as the window presents it: its shortcut texts come from the menus.
struct Palette {
    // The preference is written through the callback handed to TestApp, and the constructor below
    // also clears the shell's own flag, so onboarding does not come up in place of the help sheet.
    TestApp app{[](PreferenceStore &p) { p.setValue(u"tovi.betaOnboardingCompleted"_s, true); }};
    MainWindow *window = nullptr;

    Palette()
    {
        // Order matters here: the onboarding flag is cleared before the window is built, and the
        // help center is requested once the window is shown.
        app->shell().shouldShowBetaOnboarding = false;
        window = new MainWindow(app.model());
        window->show();
        app->shell().showingHelpCenter = true;
    }
    // The window works on the model that app holds. A destructor's body runs before the members
    // are destroyed, so the window is gone before its model.
    ~Palette() { delete window; }
    // Looked up on each call and not cached, so a test that closes and reopens the palette gets
    // the sheet that is current at that moment.
    ShellSheet *sheet() const { return window->contentView()->sheets()->sheet(ShellSheets::Kind::helpCenter); }
    // Finds the view among the sheet's descendants. The sheet is dereferenced without a check, so
    // this is for use while the help center sheet exists.
    HelpCommandCenterView *view() const { return sheet()->findChild<HelpCommandCenterView *>(); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name, which then runs once per row. Each test builds its own
// app or vault, so no state passes from one to the next and they can be reordered or run singly.
class TestHelpCommandCenter : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain before it constructs the application object. Setup that has to come
    // before the application goes here, as initTestCase would already be too late.
    static void initMain() { SafeWebView::registerScheme(); }

private Q_SLOTS:
    void filter_data()
    {
        // In the expected value each inner list is one section: its title first, then the command
        // ids in the order shown. The lists are compared whole, so a row that moves, or a new
        // command that matches one of these queries, fails the test.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<QStringList>>("sections");
        QTest::newRow("next step") << u"下一步"_s << QList<QStringList>{{u"AI"_s, u"ask-ai-next-step"_s}};
        // Matching ignores case, and one query can hit several sections. Those with no matching
        // row are left out, so two remain here.
        QTest::newRow("storygraph in capitals")
            << u"STORYGRAPH"_s
            << QList<QStringList>{{u"AI"_s, u"open-review"_s, u"update-storygraph"_s},
                                  {u"导航"_s, u"open-storygraph"_s}};
        QTest::newRow("export") << u"导出"_s
                                << QList<QStringList>{{u"AI"_s, u"inspect-manuscript-readiness"_s},
                                                      {u"导航"_s, u"open-task-center"_s, u"open-project-overview"_s},
                                                      {u"导出"_s, u"export-manuscript"_s, u"quick-markdown-export"_s,
                                                       u"refresh-manuscript-preview"_s}};
        // Spaces and line breaks around the query are trimmed before matching. The section's own
        // name brings up its six rows.
        QTest::newRow("maintenance with spaces")
            << u" 维护 \n"_s
            << QList<QStringList>{{u"维护"_s, u"rebuild-overview"_s, u"rebuild-semantic-index"_s,
                                   u"open-project-index-json"_s, u"open-semantic-index-json"_s,
                                   u"retry-latest-failed-task"_s, u"clear-finished-tasks"_s}};
        // The shortcut text is searched too, again without regard to case: the lower case query
        // finds the row whose shortcut reads Ctrl+Shift+O.
        QTest::newRow("legacy import's key")
            << u"ctrl+shift+o"_s << QList<QStringList>{{u"项目"_s, u"legacy-import"_s}};
        QTest::newRow("settings key") << u"Ctrl+,"_s << QList<QStringList>{{u"帮助"_s, u"open-settings"_s}};
        // Without a match the list of sections is itself empty; no bare section titles stay
        // behind.
        QTest::newRow("nothing") << u"md"_s << QList<QStringList>{};
    }
    void filter()
    {
        // QFETCH looks a value up by variable name, so these names have to equal the column names
        // given in filter_data.
        QFETCH(QString, query);
        QFETCH(QList<QStringList>, sections);
        Palette palette;
        palette.view()->setQuery(query);
        QCOMPARE(palette.view()->visibleSections(), sections);
        QCOMPARE(palette.view()->showsEmptyState(), sections.isEmpty());
        // The count is that of all commands and does not shrink with the filter: it reads 35 even
        // for the query that finds nothing.
        QCOMPARE(palette.view()->countText(), u"共 35 项"_s);
    }

    void emptyQueryShowsEverything_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("empty") << QString();
        // A query of nothing but whitespace is trimmed to an empty one and so filters nothing out.
        QTest::newRow("blank") << u"  \n\t "_s;
    }
    void emptyQueryShowsEverything()
    {
        QFETCH(QString, query);
        Palette palette;
        palette.view()->setQuery(query);
        QCOMPARE(palette.view()->visibleRowCount(), 35);
        // Reduces each section to its title and row count. The title takes one entry, hence the
        // minus one: a list of nine entries gives "AI 8". The seven counts add up to the 35 rows
        // checked above: 8 + 5 + 6 + 3 + 4 + 6 + 3.
        QStringList names;
        for (const QStringList &section : palette.view()->visibleSections())
            names.append(section.first() + u' ' + QString::number(section.size() - 1));
        QCOMPARE(names, (QStringList{u"AI 8"_s, u"导航 5"_s, u"写作 6"_s, u"导出 3"_s, u"项目 4"_s, u"维护 6"_s,
                                     u"帮助 3"_s}));
    }

    // "运行整章流水线…" runs the pipeline on the open file after its
    // confirmation, as the foreground AI task, into the proposal diff.
    void theWholeChapterPipelineRunsFromTheCommandCenter()
    {
        ScriptedProvider h(u"sk-pipeline-center-0123456789abcdef"_s);
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第2章_正文.md"_s, u"夜里的码头只剩一盏灯。"_s));
        // One answer for each of the three requests the pipeline makes, served in this order:
        // candidate, rewrite, review. A pipeline with another number of steps needs a matching
        // queue and a new value in the sent() check below.
        h.server.enqueue(chatAnswer(u"候选"_s));
        h.server.enqueue(chatAnswer(u"改写"_s));
        h.server.enqueue(chatAnswer(u"审校"_s));
        // The reply to the confirmation is set up before the click, because the alert is asked
        // while the click is being handled.
        h.vault.prompt().answerAlert(u"继续运行"_s);
        // The view stands alone here, with no sheet around it, so the spy is what shows that it
        // asked to be dismissed.
        HelpCommandCenterView view(h.app);
        QSignalSpy dismissed(&view, &HelpCommandCenterView::dismissRequested);
        HelpCommandRow *row = view.row(u"run-whole-chapter-pipeline"_s);
        QVERIFY(row);
        QCOMPARE(row->title(), u"运行整章流水线…"_s);
        row->click();
        QCOMPARE(dismissed.size(), 1);
        QCOMPARE(h.vault.prompt().asked().constLast().title, u"运行整章流水线？"_s);
        // Read straight after the click, before the event loop runs again: the operation name and
        // its task entry have to be in place as soon as the command returns.
        QCOMPARE(h.app.aiRuns().activeAIOperationName, u"AI 总管"_s);
        QCOMPARE(h.app.taskCenter().taskCenter().tasks.constFirst().kind, NORVELLETaskKind::aiDirector);
        // Three requests go through the scripted server in turn, so the wait is 20 seconds and not
        // the 5 seconds QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(!h.app.aiRuns().isGenerating(), 20000);
        QCOMPARE(h.sent(), 3);
        // The result waits as a pending review carrying the pipeline's name; the run ends in a
        // proposal for the writer to decide on.
        QCOMPARE(h.app.aiReview().aiReview().sourceAction, u"AI 总管流水线"_s);
        QVERIFY(h.app.aiReview().aiReview().isPending());
    }

    // Each shortcut text is the one of the menu item running the same command.
    void shortcutsComeFromTheMenus()
    {
        Palette palette;
        QCOMPARE(palette.view()->row(u"legacy-import"_s)->shortcutText(), u"Ctrl+Shift+O"_s);
        // A command with no shortcut in the menus shows 无 ("none") and not an empty text.
        QCOMPARE(palette.view()->row(u"open-vault"_s)->shortcutText(), u"无"_s);
        QCOMPARE(palette.view()->row(u"ask-ai-next-step"_s)->shortcutText(), u"无"_s);
        QCOMPARE(palette.view()->row(u"save-file"_s)->shortcutText(), u"Ctrl+S"_s);
        QCOMPARE(palette.view()->row(u"open-research"_s)->shortcutText(), u"Ctrl+Alt+4"_s);
        QCOMPARE(palette.view()->row(u"cancel-ai"_s)->shortcutText(), u"Ctrl+."_s);
        // The placeholder is shortcut text like the others, so it can be searched for: 25 of the
        // 35 rows match it. Giving a command a menu shortcut, or taking one away, can change this
        // number.
        palette.view()->setQuery(u"无"_s);
        QCOMPARE(palette.view()->visibleRowCount(), 25);
    }

    void aLongPasteFiltersInAKeystroke()
    {
        Palette palette;
        // Longer than any command text, so it can match nothing; what is measured is the cost of
        // handling the query itself.
        const QString paste(100000, u'字');
        // The thread's own CPU time: other tests running at once do not count.
        const auto cpuMilliseconds = [] {
            // Seconds and nanoseconds are joined into milliseconds: 0 s and 25,000,000 ns give
            // 25.0. The clock covers the calling thread alone, so filtering moved to another
            // thread would drop out of the measurement.
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
        };
        // Taken after the paste is built, so that creating the string is not counted.
        const double started = cpuMilliseconds();
        palette.view()->setQuery(paste);
        const double spent = cpuMilliseconds() - started;
        QVERIFY2(spent < 100, qPrintable(QString::number(spent) + u" ms"_s));
        QVERIFY(palette.view()->showsEmptyState());
    }

    // Return in the search field runs the selected row: the first one the
    // filter shows, drawn as selected.
    void returnRunsTheSelectedRow()
    {
        Palette palette;
        // The sheet is awaited before focus is set and keys are sent, and the later checks that it
        // is hidden would mean nothing had it never been shown.
        QTRY_VERIFY(palette.sheet()->isVisible());
        palette.view()->searchField()->setFocus();
        QCOMPARE(palette.view()->selectedCommandID(), u"ask-ai-next-step"_s);
        palette.view()->setQuery(u"设置"_s);
        QCOMPARE(palette.view()->selectedCommandID(), u"open-settings"_s);
        QVERIFY(palette.view()->row(u"open-settings"_s)->isSelected());
        // The row selected before the query must lose its mark, or two rows would be drawn as
        // selected.
        QVERIFY(!palette.view()->row(u"ask-ai-next-step"_s)->isSelected());
        QTest::keyClick(palette.view()->searchField(), Qt::Key_Return);
        QVERIFY(!palette.sheet()->isVisible());
        QVERIFY(!palette.app->shell().showingHelpCenter());
        QVERIFY(palette.app->shell().isSettingsWorkspaceVisible());
    }

    // ↑ and ↓ in the search field walk the rows shown, across sections,
    // stopping at both ends; a new query starts at its first row; Return
    // runs the row reached.
    void arrowsMoveTheSelectionAndReturnRunsIt()
    {
        Palette palette;
        QTRY_VERIFY(palette.sheet()->isVisible());
        HelpCommandCenterView *view = palette.view();
        QLineEdit *search = view->searchField();
        search->setFocus();
        // Moves the selection off the first row, so that the next query has something to reset.
        view->setQuery(u"维护"_s);
        QTest::keyClick(search, Qt::Key_Down);
        QCOMPARE(view->selectedCommandID(), u"rebuild-semantic-index"_s);
        view->setQuery(u"导出"_s);
        QCOMPARE(view->selectedCommandID(), u"inspect-manuscript-readiness"_s);
        // Already at the first row, so Up stays there and does not wrap to the last.
        QTest::keyClick(search, Qt::Key_Up);
        QCOMPARE(view->selectedCommandID(), u"inspect-manuscript-readiness"_s);
        // The query shows six rows in two or more sections. Counting from 0, two Downs reach row
        // 2, open-project-overview, which is past the AI section and inside 导航.
        QTest::keyClick(search, Qt::Key_Down);
        QTest::keyClick(search, Qt::Key_Down);
        QCOMPARE(view->selectedCommandID(), u"open-project-overview"_s);
        QVERIFY(view->row(u"open-project-overview"_s)->isSelected());
        QVERIFY(!view->row(u"inspect-manuscript-readiness"_s)->isSelected());
        // Five Downs from row 2 would reach 7, but the last row is 5, so the selection stops at
        // refresh-manuscript-preview. Wrapping round would land on row 1 instead.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(search, Qt::Key_Down);
        QCOMPARE(view->selectedCommandID(), u"refresh-manuscript-preview"_s);
        // The arrows move the selection only; the text in the field, and with it the filter, stays
        // as typed.
        QCOMPARE(search->text(), u"导出"_s);
        // Four Ups from row 5 lead to row 1, open-task-center, back across two section borders.
        // The Downs that ran past the end left nothing to undo first.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(search, Qt::Key_Up);
        QCOMPARE(view->selectedCommandID(), u"open-task-center"_s);
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(!palette.sheet()->isVisible());
        QCOMPARE(palette.app->shell().rightPanelMode(), RightPanelMode::tasks);
    }

    // With nothing shown Return runs nothing; a row reached by Tab runs on Return.
    void returnOnAnEmptyListAndOnAFocusedRow()
    {
        Palette palette;
        QTRY_VERIFY(palette.sheet()->isVisible());
        palette.view()->searchField()->setFocus();
        palette.view()->setQuery(u"md"_s);
        // With no row shown the selected id is empty, not the id left over from the earlier list.
        QCOMPARE(palette.view()->selectedCommandID(), QString());
        QTest::keyClick(palette.view()->searchField(), Qt::Key_Return);
        // Return with no selection must not close the sheet either, so the writer can correct the
        // query.
        QVERIFY(palette.sheet()->isVisible());
        palette.view()->setQuery(u"导出"_s);
        // The key goes to the row as to the one Tab reached.
        QTest::keyClick(palette.view()->row(u"quick-markdown-export"_s), Qt::Key_Enter);
        QVERIFY(!palette.sheet()->isVisible());
        // The export runs: a book with nothing to deliver pauses before any panel.
        QCOMPARE(palette.app->manuscript().manuscriptBuildOptions().format, ManuscriptExportFormat::markdown);
        // This status shows that the command ran and stopped for want of a manuscript list; the
        // format checked above was already set by then.
        QCOMPARE(palette.app->shell().statusText(), u"先生成成书清单"_s);
    }

    void escapeClosesWithoutRunning()
    {
        Palette palette;
        QTRY_VERIFY(palette.sheet()->isVisible());
        palette.view()->searchField()->setFocus();
        palette.view()->setQuery(u"设置"_s);
        QTest::keyClick(palette.view()->searchField(), Qt::Key_Escape);
        QVERIFY(!palette.sheet()->isVisible());
        QVERIFY(!palette.app->shell().showingHelpCenter());
        // 设置 had selected open-settings, the command Return would have run. The settings workspace
        // staying hidden shows that Escape dropped it.
        QVERIFY(!palette.app->shell().isSettingsWorkspaceVisible());
        // The next showing starts from the whole list.
        palette.app->shell().showingHelpCenter = true;
        // The query 设置 was still in the field on closing, so an empty field and all 35 rows mean
        // that showing the palette again clears it.
        QCOMPARE(palette.view()->searchField()->text(), QString());
        QCOMPARE(palette.view()->visibleRowCount(), 35);
    }

    void aRowClosesThenRuns()
    {
        Palette palette;
        QTRY_VERIFY(palette.sheet()->isVisible());
        palette.view()->row(u"ask-ai-next-step"_s)->click();
        QVERIFY(!palette.sheet()->isVisible());
        QVERIFY(!palette.app->shell().showingHelpCenter());
        QCOMPARE(palette.app->shell().rightPanelMode(), RightPanelMode::takeover);
        // The command prepares the chat: the text goes into the input, with plan mode and the
        // project settings scope chosen to go with it.
        QCOMPARE(palette.app->chat().aiChatInput(), u"下一步写什么"_s);
        QCOMPARE(palette.app->chat().aiSupervisorMode(), AISupervisorMode::plan);
        QCOMPARE(palette.app->chat().aiChatScope(), AIChatScope::projectSettings);
        QCOMPARE(palette.app->shell().statusText(), u"已把“下一步写什么”放入 AI 输入框"_s);
    }

    // "导入旧小说原稿" opens the legacy import wizard (a vault open), or says
    // why not; either way it changes nothing else.
    void legacyImportOpensTheWizardAndChangesNothingElse_data()
    {
        QTest::addColumn<bool>("withVault");
        QTest::addColumn<QString>("status");
        QTest::newRow("no vault") << false << u"旧稿导入需要先选择 Vault"_s;
        // With a vault the expected status is the very text the test sets beforehand, so this row
        // checks that the command leaves the status line alone.
        QTest::newRow("vault open") << true << u"就绪"_s;
    }
    void legacyImportOpensTheWizardAndChangesNothingElse()
    {
        QFETCH(bool, withVault);
        QFETCH(QString, status);
        // These owners are declared out here so that they outlive the branches below. They are
        // destroyed in reverse order, so own, the window, goes before the vault whose model it
        // uses. The model and window pointers only borrow.
        std::optional<VaultFixture> vault;
        std::optional<Palette> palette;
        AppModel *model = nullptr;
        MainWindow *window = nullptr;
        std::unique_ptr<MainWindow> own;
        if (withVault) {
            vault.emplace();
            // Palette brings its own app, so with a vault the same steps are done by hand on the
            // fixture's model: onboarding off, window shown, help center requested.
            model = &vault->model();
            model->shell().shouldShowBetaOnboarding = false;
            own = std::make_unique<MainWindow>(*model);
            window = own.get();
            window->show();
            model->shell().showingHelpCenter = true;
        } else {
            palette.emplace();
            model = &palette->app.model();
            window = palette->window;
        }
        ShellSheets *sheets = window->contentView()->sheets();
        // Panel mode and overview status are noted before the command runs, to be compared
        // afterwards.
        const RightPanelMode mode = model->shell().rightPanelMode();
        const QString overview = model->intelligence().projectIntelligenceStatus();
        model->shell().statusText = u"就绪"_s;
        sheets->sheet(ShellSheets::Kind::helpCenter)->findChild<HelpCommandCenterView *>()->activate(u"legacy-import"_s);
        QCOMPARE(model->shell().statusText(), status);
        QCOMPARE(model->backup().showingLegacyImportSheet(), withVault);
        ShellSheet *wizard = sheets->sheet(ShellSheets::Kind::legacyImport);
        // The sheet pointer may be null when no wizard was opened, so it is tested before use;
        // null and hidden both count as not shown.
        QCOMPARE(wizard && wizard->isVisible(), withVault);
        QCOMPARE(model->shell().rightPanelMode(), mode);
        QCOMPARE(model->intelligence().projectIntelligenceStatus(), overview);
    }

    // "选择 AI 上下文" shows the writing hub first; a cancelled panel chooses nothing.
    void chooseAIContextShowsTheHubFirst()
    {
        VaultFixture vault;
        // Starts from the tasks panel and the storygraph workspace, both unlike the expected end
        // state, so the checks below can pass only if the command switched them.
        vault.model().shell().rightPanelMode = RightPanelMode::tasks;
        vault.model().storygraph().openStorygraphWorkspace();
        // An empty optional stands for a cancelled panel. It is set before activate() because the
        // command opens the panel while it runs.
        vault.prompt().answerOpen(std::nullopt);
        HelpCommandCenterView view(vault.model());
        view.activate(u"choose-ai-context"_s);
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::takeover);
        QCOMPARE(vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::editor);
        QCOMPARE(vault.model().shell().statusText(), u"已打开写作中枢"_s);
        QCOMPARE(vault.prompt().openPanels().size(), 1);
        QCOMPARE(vault.prompt().openPanels().first().title, u"选择给 AI 读取的文件或文件夹"_s);
        QVERIFY(vault.model().chat().aiChatSelectedURLs().isEmpty());
    }

    // "打开总览明细" builds the missing overview snapshot, then opens its file.
    void overviewDetailsOpenTheSnapshotFile()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        const QString file = vault.model().intelligence().projectIntelligenceCacheFile();
        // Makes sure the snapshot is not there yet; otherwise its presence afterwards would not
        // show that the command built it.
        QVERIFY(!QFileInfo::exists(file));
        HelpCommandCenterView view(vault.model());
        view.activate(u"open-project-index-json"_s);
        QVERIFY(QFileInfo(file).isFile());
        // Comparing the whole list also shows that this one file was opened, once, and nothing
        // else with it.
        QCOMPARE(vault.prompt().openedWithApplication(), QStringList{file});
    }

    // The readiness check runs at once and answers in the chat.
    void theReadinessCheckAnswersInTheChat()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        HelpCommandCenterView view(vault.model());
        view.activate(u"inspect-manuscript-readiness"_s);
        // Checked without waiting: status, chat answer and the assembly file on disk are all there
        // when activate() returns.
        QCOMPARE(vault.model().shell().statusText(), u"成书状态已检查"_s);
        QVERIFY(vault.model().chat().aiChatMessages().constLast().text.startsWith(u"成书检查完成："_s));
        QVERIFY(QFileInfo::exists(vault.path(u".norvelle/manuscript_assembly.json"_s)));
    }

    void manuscriptPreviewRefreshesInTheBackground()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        window.show();
        vault.model().shell().showingHelpCenter = true;
        ShellSheet *sheet = window.contentView()->sheets()->sheet(ShellSheets::Kind::helpCenter);
        QTRY_VERIFY(sheet->isVisible());
        sheet->findChild<HelpCommandCenterView *>()->activate(u"refresh-manuscript-preview"_s);
        ManuscriptTopic &manuscript = vault.model().manuscript();
        // Read before the event loop turns again, so this is the in-progress text, while the
        // finished preview is awaited below.
        QCOMPARE(manuscript.manuscriptBuildPreviewStatus(), u"正在后台生成导出预览..."_s);
        QCOMPARE(vault.model().shell().statusText(), u"正在后台刷新手稿预览…"_s);
        // Only the start is compared: one chapter was written to the vault and one is included,
        // and what follows the slash is left open.
        QTRY_VERIFY(manuscript.manuscriptBuildPreviewStatus().startsWith(u"预览完成：进书 1 / "_s));
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 1);
        // The line the writer sees is the preview's own.
        QTRY_COMPARE(vault.model().shell().statusText(), manuscript.manuscriptBuildPreviewStatus());
    }

    void updateStorygraphMakesAProposal()
    {
        Palette palette;
        palette.view()->activate(u"update-storygraph"_s);
        // No vault is bound at first, so the command explains itself in the status line and
        // creates no proposal.
        QCOMPARE(palette.app->shell().statusText(), u"Storygraph 尚未绑定 Vault，图谱未改动"_s);
        QVERIFY(!palette.app->storygraph().hasPendingStorygraphReview());

        QTemporaryDir vault;
        // Binds a vault by hand: both the root path and the flag that says a root is configured
        // are set before the command runs a second time.
        palette.app->vault().projectRoot = vault.path();
        palette.app->vault().hasProjectRootConfigured = true;
        palette.app->shell().showingHelpCenter = true;
        palette.view()->activate(u"update-storygraph"_s);
        QVERIFY(palette.app->storygraph().hasPendingStorygraphReview());
        // The proposal waits for review with the manual command as its source, and it is also
        // written to disk under the vault.
        QCOMPARE(palette.app->storygraph().storygraphDeltaProposal().source, u"手动命令"_s);
        QCOMPARE(palette.app->shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::storygraph);
        QVERIFY(QFileInfo::exists(vault.filePath(u".norvelle/storygraph/storygraph_pending_delta.json"_s)));
    }

    // The context index commands run the index's own operations: without a
    // vault both say so in the index's status line and change nothing else.
    void contextIndexCommandsRunTheIndexOperations_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("refresh") << u"rebuild-semantic-index"_s;
        QTest::newRow("open the file") << u"open-semantic-index-json"_s;
    }
    void contextIndexCommandsRunTheIndexOperations()
    {
        QFETCH(QString, command);
        Palette palette;
        // The root is a path under the app's temporary folder that this test never creates, which
        // the index treats as no vault chosen.
        palette.app->vault().projectRoot = palette.app.tempPath(u"没有这个文件夹"_s);
        const RightPanelMode mode = palette.app->shell().rightPanelMode();
        palette.view()->activate(command);
        QCOMPARE(palette.app->intelligence().projectSemanticIndexStatus(), u"未选择 vault"_s);
        QCOMPARE(palette.app->intelligence().projectSemanticIndex().entryCount, 0);
        // 尚未接入 means "not yet connected"; the commands must reach the index and not answer with
        // such a notice.
        QVERIFY(!palette.app->shell().statusText().contains(u"尚未接入"_s));
        QCOMPARE(palette.app->shell().rightPanelMode(), mode);
    }

    void focusTitleFollowsTheMode()
    {
        Palette palette;
        QCOMPARE(palette.view()->row(u"focus-mode"_s)->title(), u"进入专注模式"_s);
        // Toggled on the editor and not through the palette, so the changed title shows that the
        // row follows the editor's state.
        palette.app->editor().toggleFocusMode();
        QCOMPARE(palette.view()->row(u"focus-mode"_s)->title(), u"退出专注模式"_s);
        palette.view()->activate(u"focus-mode"_s);
        // The same command id works both ways: run while focus mode is on, it turns it off.
        QVERIFY(!palette.app->editor().isFocusModeEnabled());
        QCOMPARE(palette.app->editor().focusModeStatus(), u"已退出专注模式"_s);
    }
};

// Supplies main() with a QApplication, which the widgets need. The class is declared with Q_OBJECT
// in a .cpp file, so its moc file has to be included after it.
QTEST_MAIN(TestHelpCommandCenter)
#include "tst_help_command_center.moc"
