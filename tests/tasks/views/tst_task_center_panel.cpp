/*
 * Builds the task center panel over a vault's model and checks what it shows and what its actions
 * change. Records go into TaskCenterTopic through setTasks(), and refreshNow() then brings the
 * panel up to date at once; where a test relies on the panel's own refresh, it polls with the QTRY
 * macros. Widgets are found by object name and menu entries by their text, so renaming either
 * breaks the lookup. The detail view and its children are looked up again after a different task
 * or record is shown. Widgets and the clipboard need a full application, hence QTEST_MAIN.
 */
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ai/runs/AIRunsTopic.h"
#include "app/Uuid.h"
#include "support/VaultFixture.h"
#include "manuscript/ManuscriptTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/views/TaskCenterPanel.h"
#include "tasks/views/TaskDetailView.h"
#include "tasks/views/TaskStageGroupsView.h"

using namespace Qt::StringLiterals;

namespace {

// Each call makes a new id, so tasks with equal titles stay distinct. A failed task also gets a
// failure category; tests that do not want the classification section have to reset it.
NORVELLETaskRecord makeTask(NORVELLETaskKind kind, NORVELLETaskStatus status, const QString &title = u"任务"_s)
{
    NORVELLETaskRecord task;
    task.id = newUpperUuidString();
    task.kind = kind;
    task.status = status;
    task.title = title;
    task.updatedAt = u"2026-12-17 09:30"_s;
    if (status == NORVELLETaskStatus::failed)
        task.failureCategory = NORVELLETaskFailureCategory::network;
    return task;
}

// Takes level before phase, in the order of the record's own fields.
NORVELLETaskLogEntry logEntry(const QString &stage, NORVELLETaskLogLevel level, NORVELLETaskEventPhase phase,
                              const QString &message = u"消息"_s, const QString &artifact = QString())
{
    return NORVELLETaskLogEntry{newUpperUuidString(), u"2026-12-17 09:30"_s, message, stage, level, phase, artifact};
}

// Replaces the whole store and the selection together. Leaving out the last argument clears an
// earlier selection instead of keeping it.
void setTasks(VaultFixture &vault, const QList<NORVELLETaskRecord> &tasks, std::optional<QString> selected = {})
{
    TaskCenterTopic &center = vault.model().taskCenter();
    center.taskCenter = NORVELLETaskCenterStore{1, tasks};
    center.selectedTaskID = selected;
}

QString labelText(const QWidget *root, const QString &name)
{
    // Gives an empty string both for a missing label and for a hidden one. isVisibleTo() asks
    // whether the label would show if the window did, so this also works for panels that are never
    // shown; isVisible() would be false there.
    const auto *label = root->findChild<QLabel *>(name);
    return label && label->isVisibleTo(root->window()) ? label->text() : QString();
}

// The counts come in the order findChildren() meets the tiles, so callers depend on that order:
// index 2 is read for failed tasks and index 3 for the full list.
QStringList tileCounts(const TaskCenterPanel &panel)
{
    QStringList counts;
    for (const QLabel *label : panel.findChildren<QLabel *>(u"tileCount"_s))
        counts.append(label->text());
    return counts;
}

// Returns null when no text matches exactly. Callers dereference the result at once, so a changed
// menu text ends in a crash, not a failed comparison.
QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// The task center panel and its detail card, built offscreen.
class TestTaskCenterPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEmptyStoreShowsZeroesAndNoDetail()
    {
        VaultFixture vault;
        setTasks(vault, {});
        TaskCenterPanel panel(vault.model());
        panel.refreshNow();
        QCOMPARE(tileCounts(panel), (QStringList{u"0"_s, u"0"_s, u"0"_s, u"0"_s}));
        QCOMPARE(labelText(&panel, u"listText"_s),
                 u"还没有任务记录。运行 AI 生成、资料理解、OCR 或手稿导出后，这里会留下可追踪记录。"_s);
        // With nothing to show there is no detail view at all, so the pointer is null.
        QVERIFY(!panel.detailView());
        QVERIFY(!panel.retryAction()->isEnabled());
        // Both widgets exist while no filter is set and are merely hidden, which is why they can
        // be dereferenced here.
        QVERIFY(!panel.findChild<QPushButton *>(u"clearFilters"_s)->isVisibleTo(&panel));
        QVERIFY(!panel.findChild<QLabel *>(u"filteredCount"_s)->isVisibleTo(&panel));
    }

    // In a narrow panel nothing reaches past its edge: the filters wrap onto
    // another line, long titles and status lines wrap.
    void narrowPanelWrapsItsFiltersAndRows_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("right panel") << 300;
        QTest::newRow("wide") << 700;
    }
    void narrowPanelWrapsItsFiltersAndRows()
    {
        QFETCH(int, width);
        VaultFixture vault;
        setTasks(vault, {makeTask(NORVELLETaskKind::aiGeneration, NORVELLETaskStatus::succeeded,
                                  u"为第十二章生成一份很长很长的正文候选稿并附上逐段说明与对照"_s)});
        TaskCenterPanel panel(vault.model());
        panel.resize(width, 1200);
        panel.show();
        panel.refreshNow();
        // Positions and sizes mean something only after the layout has run, so the window has to
        // be up before anything is measured.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // A child that refuses to shrink would push this hint above the panel's width. The message
        // prints the hint found.
        QVERIFY2(panel.minimumSizeHint().width() <= width, qPrintable(QString::number(panel.minimumSizeHint().width())));
        const auto *bar = panel.findChild<QWidget *>(u"filterBar"_s);
        QVERIFY(bar);
        for (const char *name : {"statusFilter", "kindFilter", "failureFilter"}) {
            const auto *filter = panel.findChild<QToolButton *>(QString::fromLatin1(name));
            QVERIFY(filter && filter->isVisible());
            // A child's position is relative to its parent, so it is mapped to the panel before it
            // is compared with the panel's width.
            const QRect onPanel(filter->mapTo(&panel, QPoint(0, 0)), filter->size());
            // QRect::right() is the last pixel inside, x + width - 1, so at a width of 300 the
            // largest value allowed is 299. The second condition makes sure the button was wrapped
            // and not squeezed below its size hint.
            QVERIFY2(onPanel.right() < panel.width() && filter->width() >= filter->sizeHint().width(), name);
            // The bar must grow with its wrapped lines, or the buttons on the lower line would be
            // cut off.
            QVERIFY2(filter->geometry().bottom() <= bar->height(), name);
        }
        const auto *title = panel.findChild<QLabel *>(u"rowTitle"_s);
        QVERIFY(title);
        QVERIFY(QRect(title->mapTo(&panel, QPoint(0, 0)), title->size()).right() < panel.width());
    }

    void failedAITasksAreHiddenUntilAFilterAsksForThem()
    {
        VaultFixture vault;
        QList<NORVELLETaskRecord> tasks;
        // One failed task of each of three AI kinds. They give no rows without a filter, but are
        // still counted in the hidden-records text and in the failed tile.
        for (NORVELLETaskKind kind :
             {NORVELLETaskKind::aiGeneration, NORVELLETaskKind::aiDirector, NORVELLETaskKind::researchAI})
            tasks.append(makeTask(kind, NORVELLETaskStatus::failed));
        // Only this task carries a retry action, and it is what the panel's retry button can use
        // while the row is hidden.
        tasks[2].retryAction = u"analyzeResearch"_s;
        setTasks(vault, tasks);
        TaskCenterPanel panel(vault.model());
        panel.refreshNow();
        QVERIFY(panel.rows().isEmpty());
        QVERIFY(!panel.detailView());
        QCOMPARE(labelText(&panel, u"listText"_s),
                 u"已隐藏 3 条 AI 失败记录，避免侧边栏堆积。需要排障时可用筛选查看失败任务。"_s);
        QCOMPARE(tileCounts(panel).at(2), u"3"_s);
        // The hidden failure can still be retried.
        QVERIFY(panel.retryAction()->isEnabled());

        TaskCenterFilters filters;
        // Asking for failed tasks lifts the hiding, so all three get rows.
        filters.status = NORVELLETaskStatus::failed;
        panel.setFilters(filters);
        QCOMPARE(panel.rows().size(), 3);
        QCOMPARE(labelText(&panel, u"filteredCount"_s), u"筛选后 3 条"_s);
        QCOMPARE(panel.findChild<QToolButton *>(u"statusFilter"_s)->text(), u"状态：失败"_s);

        // The failed status is still set, so both filters apply together. No task is OCR, and the
        // text now speaks of the filters instead of hidden failures.
        filters.kind = NORVELLETaskKind::ocr;
        panel.setFilters(filters);
        QCOMPARE(labelText(&panel, u"listText"_s),
                 u"当前筛选条件下没有任务。可以清除筛选，或切换状态、类型和失败分类。"_s);
    }

    void twoHundredTasksShowTwelveRowsAndTheSelectedOne()
    {
        VaultFixture vault;
        QList<NORVELLETaskRecord> tasks;
        for (int i = 0; i < 200; ++i) {
            // Odd indexes are OCR, which makes 100 of the 200; indexes divisible by 3 are failed.
            // Neither kind is among the AI kinds whose failures are hidden, so the row limit alone
            // cuts the list.
            NORVELLETaskRecord task =
                makeTask(i % 2 ? NORVELLETaskKind::ocr : NORVELLETaskKind::manuscriptBuild,
                         i % 3 ? NORVELLETaskStatus::succeeded : NORVELLETaskStatus::failed, u"任务 %1"_s.arg(i));
            task.relatedPath = u"01_正文卷/第%1章.md"_s.arg(i);
            // Thirty entries over j % 5 give five stages of six entries, so the refresh works on
            // 6000 log entries in total.
            for (int j = 0; j < 30; ++j)
                task.logs.append(
                    logEntry(u"阶段 %1"_s.arg(j % 5), NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute));
            tasks.append(task);
        }
        setTasks(vault, tasks, tasks.at(40).id);
        TaskCenterPanel panel(vault.model());
        panel.resize(420, 900);
        QElapsedTimer timer;
        timer.start();
        panel.refreshNow();
        // The time is only printed. No limit is checked, so a slow machine does not fail the test.
        qInfo("refresh with 200 tasks: %lld ms", timer.elapsed());
        QCOMPARE(panel.rows().size(), 12);
        // Beyond the first twelve: shown in the detail without a row.
        QCOMPARE(panel.detailView()->task().id, tasks.at(40).id);
        QCOMPARE(tileCounts(panel).at(3), u"200"_s);
        const QLabel *meta = panel.rows().constFirst()->findChild<QLabel *>(u"rowMeta"_s);
        // The first row is task 0: even, so a manuscript export, and divisible by 3, so failed,
        // which is why the failure category appears in its line.
        QCOMPARE(meta->text(), u"手稿导出 · 网络/服务 · 2026-12-17 09:30 · 01_正文卷/第0章.md"_s);

        TaskCenterFilters filters;
        filters.kind = NORVELLETaskKind::ocr;
        panel.setFilters(filters);
        QCOMPARE(labelText(&panel, u"filteredCount"_s), u"筛选后 100 条"_s);
        // The selected task is filtered out: the first visible one is shown and no row is highlighted.
        QCOMPARE(panel.detailView()->task().id, tasks.at(1).id);
        for (const QPushButton *row : panel.rows())
            QVERIFY(!row->property("selected").toBool());
    }

    void choosingARowSelectsItsTask()
    {
        VaultFixture vault;
        const QList<NORVELLETaskRecord> tasks{makeTask(NORVELLETaskKind::ocr, NORVELLETaskStatus::succeeded),
                                              makeTask(NORVELLETaskKind::other, NORVELLETaskStatus::running)};
        setTasks(vault, tasks, tasks.at(0).id);
        TaskCenterPanel panel(vault.model());
        panel.refreshNow();
        QVERIFY(panel.rows().at(0)->property("selected").toBool());
        panel.rows().at(1)->click();
        // The click writes the selection to the topic at once, while the detail view follows with
        // a later refresh. That is why the next check polls.
        QCOMPARE(vault.model().taskCenter().selectedTaskID(), std::optional(tasks.at(1).id));
        QTRY_COMPARE(panel.detailView()->task().id, tasks.at(1).id);
    }

    void clearAllAsksBeforeItEmptiesTheStore()
    {
        VaultFixture vault;
        setTasks(vault, {makeTask(NORVELLETaskKind::other, NORVELLETaskStatus::running)});
        TaskCenterPanel panel(vault.model());
        // The answer has to be ready before trigger(), because the question is asked and answered
        // within that call. The text names the button to press.
        vault.prompt().answerAlert(u"取消"_s);
        menuAction(panel.maintenanceMenu(), u"清空全部"_s)->trigger();
        // Declining leaves the store as it was.
        QCOMPARE(vault.model().taskCenter().taskCenter().tasks.size(), 1);
        vault.prompt().answerAlert(u"清空全部"_s);
        menuAction(panel.maintenanceMenu(), u"清空全部"_s)->trigger();
        // The single task is still running, and clearing everything removes it too.
        QVERIFY(vault.model().taskCenter().taskCenter().tasks.isEmpty());
    }

    void theDetailActionsFollowTheTaskShown_data()
    {
        QTest::addColumn<NORVELLETaskStatus>("status");
        QTest::addColumn<bool>("retryEnabled");
        QTest::addColumn<bool>("cancelEnabled");
        QTest::newRow("running") << NORVELLETaskStatus::running << false << true;
        // A queued task allows both actions. Running is the one status here that blocks a retry,
        // and the two finished ones block cancelling.
        QTest::newRow("queued") << NORVELLETaskStatus::queued << true << true;
        QTest::newRow("succeeded") << NORVELLETaskStatus::succeeded << true << false;
        QTest::newRow("failed") << NORVELLETaskStatus::failed << true << false;
    }
    void theDetailActionsFollowTheTaskShown()
    {
        QFETCH(NORVELLETaskStatus, status);
        QFETCH(bool, retryEnabled);
        QFETCH(bool, cancelEnabled);
        VaultFixture vault;
        NORVELLETaskRecord task = makeTask(NORVELLETaskKind::ocr, status);
        // Each row gets the same retry action, so the differences between rows come from the
        // status alone.
        task.retryAction = u"localOCR"_s;
        setTasks(vault, {task});
        TaskCenterPanel panel(vault.model());
        panel.refreshNow();
        QMenu *menu = panel.detailView()->actionsMenu();
        // The task has no related path, so there is nothing to open.
        QVERIFY(!menuAction(menu, u"打开关联项"_s)->isEnabled());
        // Copying stays enabled even though this task has no log entries.
        QVERIFY(menuAction(menu, u"复制日志"_s)->isEnabled());
        QCOMPARE(menuAction(menu, u"重试"_s)->isEnabled(), retryEnabled);
        QCOMPARE(menuAction(menu, u"标记取消"_s)->isEnabled(), cancelEnabled);
    }

    void copyLogPutsTheWholeJournalOnTheClipboard()
    {
        VaultFixture vault;
        NORVELLETaskRecord task = makeTask(NORVELLETaskKind::smokeTest, NORVELLETaskStatus::succeeded);
        // The second entry has an artifact path and the first has none, so the copied text must
        // show the suffix on one line only, with no break at the end.
        task.logs = {logEntry(u"准备"_s, NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::plan, u"开始"_s),
                     logEntry(u"产物"_s, NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::artifact, u"报告"_s,
                              u".norvelle/smoke_test_report.json"_s)};
        setTasks(vault, {task});
        TaskCenterPanel panel(vault.model());
        panel.refreshNow();
        menuAction(panel.detailView()->actionsMenu(), u"复制日志"_s)->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 u"[2026-12-17 09:30] [计划] [信息] [准备] 开始\n"
                 "[2026-12-17 09:30] [产物] [成功] [产物] 报告 · 产物: .norvelle/smoke_test_report.json"_s);
    }

    void theDetailShowsItsSectionsOnlyWhenTheyApply()
    {
        VaultFixture vault;
        NORVELLETaskRecord task = makeTask(NORVELLETaskKind::ocr, NORVELLETaskStatus::failed);
        // An empty hint makes the view use its fallback sentence, checked below.
        task.failureHint.clear();
        // Longer than the display allows: the view shows its first 12 characters. No run with this
        // id is stored.
        task.workflowRunID = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"_s;
        // Nine checkpoints against six rows, with only index 1 completed. The line about the
        // latest checkpoint has to search the full list, not just the rows displayed.
        for (int i = 0; i < 9; ++i) {
            task.checkpoints.append(NORVELLETaskCheckpoint{newUpperUuidString(),
                                                           u"检查点 %1"_s.arg(i),
                                                           u"阶段"_s,
                                                           QString(),
                                                           QString(),
                                                           i == 1 ? NORVELLETaskCheckpointStatus::completed
                                                                  : NORVELLETaskCheckpointStatus::running,
                                                           {},
                                                           {},
                                                           {}});
        }
        task.logs = {logEntry(u"a"_s, NORVELLETaskLogLevel::error, NORVELLETaskEventPhase::execute, u"先错"_s),
                     logEntry(u"b"_s, NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::error, u"后错"_s)};
        setTasks(vault, {task});
        TaskCenterPanel panel(vault.model());
        panel.refreshNow();
        const TaskDetailView *detail = panel.detailView();
        QCOMPARE(detail->findChildren<QWidget *>(u"checkpointRow"_s).size(), 6);
        // The latest completed checkpoint is not among the six rows shown.
        QCOMPARE(detail->findChild<QWidget *>(u"factCheckpoint"_s)->findChild<QLabel *>(u"text"_s)->text(),
                 u"最近检查点：阶段 · 检查点 1"_s);
        QCOMPARE(detail->findChild<QWidget *>(u"factWorkflow"_s)->findChild<QLabel *>(u"text"_s)->text(),
                 u"Workflow ABCDEFGHIJKL"_s);
        // An unknown run id: the line, but no action boundary.
        QVERIFY(!detail->findChild<QWidget *>(u"actionBoundary"_s));
        QCOMPARE(detail->findChild<QLabel *>(u"failureHint"_s)->text(), u"没有进一步建议。可复制日志继续排查。"_s);
        QCOMPARE(detail->findChild<QLabel *>(u"failureText"_s)->text(), u"[2026-12-17 09:30] [b] 后错"_s);
        // The failing entry has no artifact, so there is nothing to open.
        QVERIFY(!detail->findChild<QPushButton *>(u"openFailureArtifact"_s));
        QVERIFY(!detail->findChild<QWidget *>(u"taskCenter.manuscriptDeliveryFreshness"_s));

        // The same record, still failed, now changes kind and loses its category. The freshness
        // section therefore depends on the kind, and the classification needs a category, not just
        // the failed status.
        task.kind = NORVELLETaskKind::manuscriptBuild;
        task.failureCategory.reset();
        setTasks(vault, {task});
        panel.refreshNow();
        QVERIFY(panel.detailView()->findChild<QWidget *>(u"taskCenter.manuscriptDeliveryFreshness"_s));
        QVERIFY(!panel.detailView()->findChild<QWidget *>(u"failureClassification"_s));
        // The current manifest is refreshed in the background; the export is not touched.
        auto *refresh = panel.detailView()->findChild<QPushButton *>(u"refreshManifest"_s);
        QVERIFY(refresh);
        QVERIFY(refresh->isEnabled());
        QCOMPARE(refresh->text(), u"刷新当前清单"_s);
        QVERIFY(refresh->toolTip().contains(u"不会导出文件，也不会修改正文"_s));
        refresh->click();
        // The request is confirmed within the click itself. The preview is built in the
        // background, so its result is polled for below.
        QCOMPARE(vault.model().taskCenter().taskCenterStatus(),
                 u"已请求刷新当前成书清单；后台完成后交稿判断会更新"_s);
        QTRY_VERIFY(vault.model().manuscript().manuscriptBuildPreviewStatus().startsWith(u"预览完成："_s));
    }

    void stagesExpandFirstTwoAndErrorsAndKeepTheirStateAcrossTasks()
    {
        VaultFixture vault;
        NORVELLETaskRecord first = makeTask(NORVELLETaskKind::other, NORVELLETaskStatus::failed);
        first.failureCategory.reset();
        // More entries than one stage displays: the label gives all 25, while ten rows are built.
        for (int i = 0; i < 25; ++i)
            first.logs.append(logEntry(u"准备"_s, NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::plan));
        first.logs.append(logEntry(u"执行"_s, NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::execute));
        first.logs.append(logEntry(u"收尾"_s, NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute));
        first.logs.append(logEntry(u"出错"_s, NORVELLETaskLogLevel::error, NORVELLETaskEventPhase::error));
        NORVELLETaskRecord second = makeTask(NORVELLETaskKind::other, NORVELLETaskStatus::succeeded);
        second.logs = {logEntry(u"收尾"_s, NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::artifact)};
        setTasks(vault, {first, second}, first.id);
        TaskCenterPanel panel(vault.model());
        panel.show();
        // Nothing calls refreshNow() here; showing the panel has to lead to a refresh by itself.
        QTRY_VERIFY(panel.detailView());
        // Of the four stages the first two open by default, and the last one opens because it
        // holds an error. The third, 收尾, stays closed.
        QCOMPARE(panel.expandedStages(), (QSet<QString>{u"准备"_s, u"执行"_s, u"出错"_s}));
        auto groups = panel.detailView()->findChildren<DisclosureGroup *>(u"stageGroup"_s);
        QCOMPARE(groups.size(), 4);
        QCOMPARE(groups[0]->findChild<QLabel *>(u"entryCount"_s)->text(), u"25 条"_s);
        QCOMPARE(groups[0]->content()->findChildren<QWidget *>(u"logEntry"_s).size(), 10);
        QCOMPARE(groups[3]->property("symbol").toString(), u"exclamationmark.octagon"_s);
        QVERIFY(!groups[2]->isExpanded());
        // Opening a group by hand is recorded under the stage's name in the panel, not in the
        // detail view, so the record does not go away with the task shown.
        groups[2]->setExpanded(true);
        QVERIFY(panel.expandedStages().contains(u"收尾"_s));

        // The second task has a stage of the same name as the one just opened.
        vault.model().taskCenter().selectedTaskID = second.id;
        QTRY_COMPARE(panel.detailView()->task().id, second.id);
        // The earlier pointers belong to the first task's detail and must not be used any more.
        groups = panel.detailView()->findChildren<DisclosureGroup *>(u"stageGroup"_s);
        QCOMPARE(groups.size(), 1);
        QVERIFY(groups[0]->isExpanded());
        QCOMPARE(groups[0]->findChild<QLabel *>(u"highestLevel"_s)->text(), u"警告"_s);
        // The symbol follows the artifact phase, while the warning level has its own label.
        QCOMPARE(groups[0]->property("symbol").toString(), u"shippingbox"_s);
    }

    void theLinkedRunShowsItsBoundaryAndTenNewestReplayItems()
    {
        VaultFixture vault;
        AIWorkflowRun run;
        run.status = AIWorkflowRunStatus::dispatched;
        run.createdAt = u"2026-12-17 08:00"_s;
        for (int i = 0; i < 13; ++i) {
            AIWorkflowEvent event;
            // Pads the number to two digits, giving titles from 00 to 12.
            event.title = u"事件 %1"_s.arg(i, 2, 10, QChar(u'0'));
            // The offset of 10 keeps the minutes at two digits, 10 to 22, so the times ascend as
            // text as well.
            event.createdAt = u"2026-12-17 09:%1"_s.arg(i + 10);
            // The newest event alone is a warning without detail, so the last replay item can be
            // told from the others.
            event.level = i == 12 ? AIWorkflowEventLevel::warning : AIWorkflowEventLevel::info;
            event.detail = i == 12 ? QString() : u"细节"_s;
            run.events.append(event);
        }
        AIWorkflowArtifact pending;
        pending.status = AIWorkflowArtifactStatus::pendingReview;
        pending.createdAt = u"2026-12-17 09:05"_s;
        // Puts the artifact at 09:05, before the first event.
        pending.updatedAt = pending.createdAt;
        run.artifacts = {pending};
        run.manifest.generatedAt = run.createdAt;
        // The task's run id is looked up here, so the run must be stored for the action boundary
        // to appear.
        vault.model().aiRuns().aiWorkflowRun = run;
        NORVELLETaskRecord task = makeTask(NORVELLETaskKind::aiGeneration, NORVELLETaskStatus::running);
        task.workflowRunID = run.id;
        setTasks(vault, {task});
        TaskCenterPanel panel(vault.model());
        panel.refreshNow();
        const QWidget *boundary = panel.detailView()->findChild<QWidget *>(u"actionBoundary"_s);
        QVERIFY(boundary);
        QStringList pills;
        for (const QLabel *label : boundary->findChildren<QLabel *>(u"pillText"_s))
            pills.append(label->text());
        // One pending artifact is counted twice: as awaiting review and in the total of artifacts.
        QCOMPARE(pills, (QStringList{u"已分派"_s, u"待审 1"_s, u"未写入"_s, u"产物 1"_s}));
        QVERIFY(boundary->findChild<QLabel *>(u"actionExplanation"_s)
                    ->text()
                    .contains(u"\n写入状态：待审：已有产物等待作者接受或拒绝，接受前不改真源。\n"_s));

        const auto *replay = panel.detailView()->findChild<WorkflowReplayDisclosure *>();
        QVERIFY(!replay->group()->isExpanded());
        replay->group()->setExpanded(true);
        // The open state is kept in the panel under the run's id.
        QVERIFY(panel.expandedWorkflowDetails().contains(run.id));
        const auto items = replay->findChildren<QWidget *>(u"replayItem"_s);
        // By time, the ten newest are events 03 to 12, at 09:13 to 09:22. The newest item comes
        // last.
        QCOMPARE(items.size(), 10);
        // The summary counts all 13 events, not just the ten listed, and the run has no actions to
        // name.
        QCOMPARE(replay->findChild<QLabel *>(u"replaySummary"_s)->text(), u"已分派 · 无动作 · 13 个事件 · 待审 1"_s);
        QCOMPARE(items.constLast()->findChild<QLabel *>(u"replayTitle"_s)->text(), u"动作分派 · 事件 12"_s);
        QCOMPARE(items.constLast()->findChild<QLabel *>(u"replayLevel"_s)->text(), u"注意"_s);
        // An empty detail creates no label at all, instead of a blank one.
        QVERIFY(!items.constLast()->findChild<QLabel *>(u"replayDetail"_s));
    }
};

QTEST_MAIN(TestTaskCenterPanel)
#include "tst_task_center_panel.moc"
