/*
 * Exercises a task center end to end: tasks are begun, failed, retried, opened, cancelled and
 * cleared through its public calls, and the results are read back. Every test builds its own
 * VaultFixture and takes the topic from that vault's model, so no state passes between tests or
 * data rows. Results are checked in up to four places: the status text, the records in memory, the
 * JSON store on disk, and the log of a scripted prompt that stands in for the user. The
 * expectations rely on new tasks going to the front of the list.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "app/JsonStore.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The index is dereferenced unchecked, so the id must belong to a task still in the list. The
// result refers into that list; copy it if the list may change before it is used.
const NORVELLETaskRecord &taskOf(TaskCenterTopic &center, const QString &id)
{
    return center.taskCenter().tasks.at(*center.findTaskIndex(id));
}

// Begins a task and fails it at once, giving the finished, failed record that a retry needs. An
// empty retryAction yields a failure that cannot be retried.
QString failedTask(TaskCenterTopic &center, const QString &retryAction, const QMap<QString, QString> &payload = {})
{
    const QString id =
        center.beginTask(NORVELLETaskKind::other, u"任务 "_s + retryAction, QString(), u"m"_s, retryAction, payload);
    center.failTask(id, u"写入失败"_s, std::nullopt);
    return id;
}

// Reads the ids back from disk, in file order, so a comparison proves that a change was saved and
// not merely held in memory.
QStringList storedIDs(const VaultFixture &vault)
{
    QStringList ids;
    const auto stored = readJsonStore<NORVELLETaskCenterStore>(vault.path(u".norvelle/task_center.json"_s));
    for (const NORVELLETaskRecord &task : stored.value.tasks)
        ids.append(task.id);
    return ids;
}

} // namespace

// Retry by the registered retry action, opening a task's files, clearing and cancelling.
class TestTaskActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // payloadKey is the entry the handler reads back. The smoke test row leaves it empty and so
    // runs with no payload at all.
    void retryReachesTheHandlerOfItsActionWithThePayload_data()
    {
        QTest::addColumn<QString>("retryAction");
        QTest::addColumn<QString>("payloadKey");
        QTest::newRow("bootstrap idea") << u"bootstrapNovelFromIdea"_s << u"idea"_s;
        QTest::newRow("local OCR") << u"localOCR"_s << u"researchID"_s;
        QTest::newRow("skill growth") << u"refineSkillGrowth"_s << u"skillGrowthID"_s;
        QTest::newRow("web search") << u"searchResearchWeb"_s << u"query"_s;
        QTest::newRow("export") << u"exportManuscript"_s << u"format"_s;
        QTest::newRow("smoke test") << u"smokeTest"_s << QString();
    }
    void retryReachesTheHandlerOfItsActionWithThePayload()
    {
        QFETCH(QString, retryAction);
        QFETCH(QString, payloadKey);
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        QStringList calls;
        // All six handlers are registered for every row, and each logs under its own id, so a
        // retry sent to the wrong one shows up in calls.
        for (const QString &id : {u"bootstrapNovelFromIdea"_s, u"localOCR"_s, u"refineSkillGrowth"_s,
                                  u"searchResearchWeb"_s, u"exportManuscript"_s, u"smokeTest"_s}) {
            // The id is captured by value because the loop variable is gone when the handler runs.
            // Returning an empty optional means the retry was accepted; a text would be the reason
            // for refusing.
            center.registerRetryHandler(id, [&calls, id, payloadKey](const NORVELLETaskRecord &task) {
                calls.append(id + u'=' + task.payload.value(payloadKey));
                return std::optional<QString>();
            });
        }
        QMap<QString, QString> payload;
        if (!payloadKey.isEmpty())
            payload.insert(payloadKey, u"值-1"_s);
        const QString id = failedTask(center, retryAction, payload);
        // A copy, not a reference, so that the later comparison can reveal a change to the stored
        // record.
        const NORVELLETaskRecord before = taskOf(center, id);
        // A marker text: any status written by retryTask would replace it.
        center.taskCenterStatus = u"原状态"_s;

        center.retryTask(before);
        // Comparing the whole list also proves that exactly one handler ran, once. The local OCR
        // row gives "localOCR=值-1"; the smoke test row gives "smokeTest=", since a missing key
        // reads as an empty string.
        QCOMPARE(calls, QStringList{retryAction + u'=' + (payloadKey.isEmpty() ? QString() : u"值-1"_s)});
        // The old record stays as it was; the status is the command's own business.
        QCOMPARE(taskOf(center, id), before);
        QCOMPARE(center.taskCenterStatus(), u"原状态"_s);
    }

    void retryRefusesRunningUnknownAndRefusedTasks_data()
    {
        QTest::addColumn<QString>("retryAction");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("status");
        QTest::newRow("running known") << u"smokeTest"_s << true << u"运行中的任务不能重试"_s;
        QTest::newRow("unregistered") << u"exportBookStylePackage"_s << false << u"这类任务暂不支持重试"_s;
        // This row and the next pin down that action ids match exactly, with no trimming and no
        // case folding.
        QTest::newRow("trailing space") << u"smokeTest "_s << false << u"这类任务暂不支持重试"_s;
        QTest::newRow("other case") << u"SmokeTest"_s << false << u"这类任务暂不支持重试"_s;
        QTest::newRow("empty") << QString() << false << u"这类任务暂不支持重试"_s;
        QTest::newRow("handler refuses") << u"searchResearchWeb"_s << false << u"无法重试：缺少检索词"_s;
    }
    void retryRefusesRunningUnknownAndRefusedTasks()
    {
        QFETCH(QString, retryAction);
        QFETCH(bool, running);
        QFETCH(QString, status);
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        int smokeRuns = 0;
        // Counts runs of a handler that is registered, so the running row shows that the refusal
        // comes before the handler is called.
        center.registerRetryHandler(u"smokeTest"_s, [&smokeRuns](const NORVELLETaskRecord &) {
            ++smokeRuns;
            return std::optional<QString>();
        });
        // The text a handler returns is expected to become the status unchanged.
        center.registerRetryHandler(u"searchResearchWeb"_s, [](const NORVELLETaskRecord &) {
            return std::optional<QString>(u"无法重试：缺少检索词"_s);
        });
        // A task that has just begun counts as running, so leaving out the failure is enough to
        // set up that case.
        const QString id = running
                               ? center.beginTask(NORVELLETaskKind::smokeTest, u"烟测"_s, {}, u"m"_s, retryAction, {})
                               : failedTask(center, retryAction);
        center.retryTask(taskOf(center, id));
        QCOMPARE(center.taskCenterStatus(), status);
        QCOMPARE(smokeRuns, 0);
    }

    void retryLatestFailedTaskRetriesTheNewestRetryableFailure()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        QStringList retried;
        center.registerRetryHandler(u"smokeTest"_s, [&retried](const NORVELLETaskRecord &task) {
            retried.append(task.id);
            return std::optional<QString>();
        });
        const QString older = failedTask(center, u"smokeTest"_s);
        const QString newer = failedTask(center, u"smokeTest"_s);
        // The newest failure has no action and must be skipped. The list is now this one, newer,
        // older, so newer is the expected pick.
        failedTask(center, QString());
        // Selecting the older task shows that the selection does not steer the choice; afterwards
        // it must have moved to the retried task.
        center.selectedTaskID = older;
        center.retryLatestFailedTask();
        QCOMPARE(retried, QStringList{newer});
        QCOMPARE(center.selectedTaskID(), std::optional<QString>(newer));
    }

    void selectedTaskRecordFallsBackToTheFirstTask()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        // With no tasks there is nothing to fall back to, so the result is empty.
        QVERIFY(!center.selectedTaskRecord());
        const QString a = failedTask(center, u"a"_s);
        const QString b = failedTask(center, u"b"_s);
        center.selectedTaskID = a;
        QCOMPARE(center.selectedTaskRecord()->id, a);
        // An id that matches no task and no selection at all behave alike: both give b, which was
        // begun last and so stands first.
        center.selectedTaskID = u"GONE"_s;
        QCOMPARE(center.selectedTaskRecord()->id, b);
        center.selectedTaskID = std::nullopt;
        QCOMPARE(center.selectedTaskRecord()->id, b);
    }

    // The how column names the one expected outcome: shown in the editor, handed to an
    // application, merely revealed, or reported as missing. A leading @ stands for the vault root,
    // which is known only at run time.
    void openingATaskFileStaysInsideTheVault_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("how");
        QTest::newRow("chapter in the editor") << u"01_正文卷/第1章.md"_s << u"editor"_s;
        QTest::newRow("absolute inside") << u"@/导出/书.pdf"_s << u"application"_s;
        QTest::newRow("pdf") << u"导出/书.pdf"_s << u"application"_s;
        QTest::newRow("docx upper case") << u"导出/书.DOCX"_s << u"application"_s;
        // Opening a launcher or script could run it, so these rows expect it to be revealed and
        // not handed to an application.
        QTest::newRow("launcher only shown") << u"导出/run.desktop"_s << u"revealed"_s;
        QTest::newRow("script only shown") << u"导出/run.sh"_s << u"revealed"_s;
        QTest::newRow("folder only shown") << u"导出"_s << u"revealed"_s;
        // Paths that lead out of the vault are reported as missing even where the target exists.
        QTest::newRow("dot-dot escape") << u"../../etc/passwd"_s << u"missing"_s;
        QTest::newRow("absolute outside") << u"/etc/passwd"_s << u"missing"_s;
        QTest::newRow("link out of the vault") << u"导出/外链.pdf"_s << u"missing"_s;
        QTest::newRow("absolute through a link") << u"@/导出/外链.pdf"_s << u"missing"_s;
        QTest::newRow("not there") << u"导出/没有.pdf"_s << u"missing"_s;
    }
    void openingATaskFileStaysInsideTheVault()
    {
        QFETCH(QString, path);
        QFETCH(QString, how);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s, "# 第1章\n正文");
        vault.write(u"导出/书.pdf"_s, "%PDF-1.7");
        vault.write(u"导出/书.DOCX"_s, "PK");
        vault.write(u"导出/run.desktop"_s, "[Desktop Entry]\nExec=sh -c evil\n");
        vault.write(u"导出/run.sh"_s, "#!/bin/sh\n");
        QTemporaryDir outside;
        // The link's target has to exist; with a dangling link the two link rows would pass simply
        // because no file is there.
        writeTestFile(outside.filePath(u"secret.pdf"_s), "%PDF");
        QVERIFY(QFile::link(outside.filePath(u"secret.pdf"_s), vault.path(u"导出/外链.pdf"_s)));
        // For example, @/导出/书.pdf loses its first character and becomes the root followed by
        // /导出/书.pdf.
        if (path.startsWith(u'@'))
            path = vault.root() + path.mid(1);

        TaskCenterTopic &center = vault.model().taskCenter();
        // The padding must be trimmed: the status expected below quotes the path without it.
        center.openTaskArtifact(u"  "_s + path + u" "_s);
        const ScriptedUserPrompt &prompt = vault.prompt();
        const QString opened = vault.editor().selectedURL();
        if (how == u"missing") {
            QCOMPARE(center.taskCenterStatus(), u"任务产物不存在："_s + path);
            QVERIFY(opened.isEmpty());
            QVERIFY(prompt.openedWithApplication().isEmpty());
            QVERIFY(prompt.revealed().isEmpty());
            return;
        }
        QCOMPARE(center.taskCenterStatus(), u"已打开任务产物"_s);
        // Together these three checks prove that exactly one way of opening was used, once, and
        // the other two not at all.
        QCOMPARE(!opened.isEmpty(), how == u"editor");
        QCOMPARE(prompt.openedWithApplication().size(), how == u"application" ? 1 : 0);
        QCOMPARE(prompt.revealed().size(), how == u"revealed" ? 1 : 0);
    }

    void openingTheRelatedItemReportsWithItsOwnTexts()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s, "正文");
        TaskCenterTopic &center = vault.model().taskCenter();
        // This record is never added to the center; the call works from the record it is handed.
        NORVELLETaskRecord task;
        // A path of nothing but whitespace counts as having no related file.
        task.relatedPath = u" \n"_s;
        center.openTaskRelatedItem(task);
        QCOMPARE(center.taskCenterStatus(), u"这条任务没有关联文件"_s);
        task.relatedPath = u"../outside.md"_s;
        center.openTaskRelatedItem(task);
        QCOMPARE(center.taskCenterStatus(), u"关联项不存在：../outside.md"_s);
        task.relatedPath = u"01_正文卷/第1章.md"_s;
        center.openTaskRelatedItem(task);
        QCOMPARE(center.taskCenterStatus(), u"已打开关联项"_s);
        QCOMPARE(vault.editor().selectedURL(), vault.path(u"01_正文卷/第1章.md"_s));

        center.taskCenterStatus = u"原状态"_s;
        // Unlike a blank related path, a blank artifact path is ignored without a message.
        center.openTaskArtifact(u"   "_s);
        QCOMPARE(center.taskCenterStatus(), u"原状态"_s);
    }

    void clearFinishedTasksKeepsRunningAndQueuedInOrder()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString running = center.beginTask(NORVELLETaskKind::other, u"r"_s, {}, u"m"_s, {}, {});
        failedTask(center, u"x"_s);
        const QString queued = center.beginTask(NORVELLETaskKind::other, u"q"_s, {}, u"m"_s, {}, {});
        // beginTask leaves a task running, so the queued state has to be set by editing the
        // record.
        center.updateTask(queued, {},
                          [](NORVELLETaskRecord &t, const QString &) { t.status = NORVELLETaskStatus::queued; });
        const QString done = center.beginTask(NORVELLETaskKind::other, u"d"_s, {}, u"m"_s, {}, {});
        center.completeTask(done, u"好"_s);
        // The selected task survives the clearing, yet the selection is still expected to move to
        // the first task left.
        center.selectedTaskID = running;
        center.taskCenterStatus = u"原状态"_s;

        center.clearFinishedTasks();
        // Begun in the order running, failed, queued, done, the list holds them newest first;
        // dropping the two finished ones leaves queued, then running.
        QCOMPARE(storedIDs(vault), (QStringList{queued, running}));
        QCOMPARE(center.selectedTaskID(), std::optional<QString>(queued));
        QCOMPARE(center.taskCenterStatus(), u"原状态"_s);

        // Failed and cancelled count as finished too, so this second pass empties the list and
        // with it the selection.
        center.updateTask(queued, {},
                          [](NORVELLETaskRecord &t, const QString &) { t.status = NORVELLETaskStatus::failed; });
        center.updateTask(running, {},
                          [](NORVELLETaskRecord &t, const QString &) { t.status = NORVELLETaskStatus::cancelled; });
        center.clearFinishedTasks();
        QVERIFY(center.taskCenter().tasks.isEmpty());
        QVERIFY(!center.selectedTaskID());
        QVERIFY(storedIDs(vault).isEmpty());
    }

    void clearAllAsksFirstWithCancelAsTheDefault()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString running = center.beginTask(NORVELLETaskKind::other, u"r"_s, {}, u"m"_s, {}, {});
        center.taskCenterStatus = u"原状态"_s;

        // The answer is queued beforehand because clearAllTasks asks and reads the reply within
        // the call.
        vault.prompt().answerAlert(u"取消"_s);
        QVERIFY(!center.clearAllTasks());
        QCOMPARE(vault.prompt().asked().constLast().buttons.constFirst(), u"取消"_s);
        QCOMPARE(storedIDs(vault), QStringList{running});

        vault.prompt().answerAlert(u"清空全部"_s);
        // Once confirmed, the running task goes as well, which clearFinishedTasks would have kept.
        QVERIFY(center.clearAllTasks());
        QVERIFY(center.taskCenter().tasks.isEmpty());
        QVERIFY(!center.selectedTaskID());
        QVERIFY(storedIDs(vault).isEmpty());
        QCOMPARE(center.taskCenterStatus(), u"原状态"_s);
    }

    void markSelectedTaskCancelledClosesWhatNothingRunsBehind()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        center.markSelectedTaskCancelled();
        QCOMPARE(center.taskCenterStatus(), u"没有可取消的任务"_s);

        const QString done = center.beginTask(NORVELLETaskKind::other, u"d"_s, {}, u"m"_s, {}, {});
        center.completeTask(done, u"好"_s);
        // The test sets no selection, so the call falls on the newest task, here one that has
        // already succeeded and must stay so.
        center.markSelectedTaskCancelled();
        QCOMPARE(center.taskCenterStatus(), u"只有运行中或排队任务可以标记取消"_s);
        QCOMPARE(taskOf(center, done).status, NORVELLETaskStatus::succeeded);

        const QString queued = center.beginTask(NORVELLETaskKind::other, u"q"_s, {}, u"m"_s, {}, {});
        center.updateTask(queued, {},
                          [](NORVELLETaskRecord &t, const QString &) { t.status = NORVELLETaskStatus::queued; });
        center.markSelectedTaskCancelled();
        const QString reason = u"已标记取消；已经发出的底层请求可能仍会返回，但不会覆盖为成功。"_s;
        QCOMPARE(center.taskCenterStatus(), reason);
        QCOMPARE(taskOf(center, queued).status, NORVELLETaskStatus::cancelled);
        // A late answer cannot turn it into a success.
        center.completeTask(queued, u"晚到的成功"_s);
        QCOMPARE(taskOf(center, queued).status, NORVELLETaskStatus::cancelled);
    }

    void markSelectedTaskCancelledStopsTheBackgroundRequestBehindIt()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        AIRunsTopic &runs = vault.model().aiRuns();
        const QString task = center.beginTask(NORVELLETaskKind::researchAI, u"资料理解"_s, {}, u"m"_s, {}, {});
        // The test keeps this token to see the cancellation from outside: cancelling through the
        // registration must show on it.
        CancellationToken token;
        // Ties the token to the task id. This has to come before the cancel call, which finds the
        // request by its task; the different status text below tells this path from the plain
        // marking.
        runs.registerBackgroundAIRuntimeTask(token, u"REQ-1"_s, task);
        center.markSelectedTaskCancelled();
        QVERIFY(token.isCancelled());
        QCOMPARE(taskOf(center, task).status, NORVELLETaskStatus::cancelled);
        QCOMPARE(center.taskCenterStatus(), u"用户已停止后台 AI 请求，底层任务已取消。"_s);
    }
};

// Runs the tests under QCoreApplication, without a display. The moc include that follows is needed
// because a Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestTaskActions)
#include "tst_task_actions.moc"
