/*
 * Writes a task store and usually an AI runtime file as an earlier process would have left them,
 * loads them, and checks which running tasks are closed and with what words. Order matters:
 * loadTaskCenter closes leftover local work at once but leaves AI tasks running, and loading the
 * runtime then settles those. The later tests set the runtime state by hand or start a whole app
 * on the prepared vault. Each test pins the clock to kNow, because a task's age can decide its
 * fate.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NORVELLETaskStatus)
Q_DECLARE_METATYPE(NORVELLETaskFailureCategory)

namespace {

// "Now" in every case: half a minute into 12:00 (TZ is pinned by the test environment).
const QDateTime kNow = QDateTime::fromString(u"2025-05-01T12:00:30"_s, Qt::ISODate);
// The runtime recovery gives this as the request's reason, and the released task shows it as its
// summary. It already ends in a full stop, which matters where it is joined to another message.
const QString kRestartReason = u"App 重启恢复：上次未完成的模型请求已取消，不自动续跑；请重新发送。"_s;

// Builds a task as stored JSON with only the keys recovery needs; the rest take their decoding
// defaults. There is no payload and so no process id, which makes local work count as left by an
// earlier process.
QJsonObject runningTask(const QString &id, const QString &kind, const QString &stamp, const QString &retryAction = {},
                        const QString &title = u"AI 生成第3章"_s)
{
    return QJsonObject{
        {u"id"_s, id},           {u"kind"_s, kind},       {u"status"_s, u"运行中"_s}, {u"title"_s, title},
        {u"createdAt"_s, stamp}, {u"updatedAt"_s, stamp}, {u"startedAt"_s, stamp},    {u"retryAction"_s, retryAction}};
}

// Writes the file directly, past the topic, so it has to be called before the load that is meant
// to see it.
void writeTasks(VaultFixture &vault, const QJsonArray &tasks)
{
    vault.write(u".norvelle/task_center.json"_s,
                QJsonDocument(QJsonObject{{u"schemaVersion"_s, 1}, {u"tasks"_s, tasks}}).toJson());
}

// The request's own id is "R-" plus the task id, for example "R-AI". The link back to the task is
// taskCenterID, not that prefix.
QJsonObject request(const QString &taskID, const QString &status, const QString &reason)
{
    return QJsonObject{{u"id"_s, QString(u"R-"_s + taskID)},
                       {u"status"_s, status},
                       {u"reason"_s, reason},
                       {u"taskCenterID"_s, taskID}};
}

// The caller passes the whole state, since the tests differ in which request lists they fill.
void writeRuntime(VaultFixture &vault, const QJsonObject &state)
{
    vault.write(u".norvelle/ai_runtime.json"_s, QJsonDocument(state).toJson());
}

// The id must be in the store, because the found index is dereferenced unchecked.
const NORVELLETaskRecord &taskOf(TaskCenterTopic &center, const QString &id)
{
    return center.taskCenter().tasks.at(*center.findTaskIndex(id));
}

} // namespace

// Tasks that show running after the process behind them died, or after their
// model request ended, are closed with an explanation and never re-sent.
class TestTaskRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachRuntimeStatusHasItsMessage_data()
    {
        // Names the runtime list that holds the request, queue or recent, so the rows also show
        // that both are searched.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<NORVELLETaskStatus>("released");
        QTest::addColumn<QString>("message");
        const auto cancelled = NORVELLETaskStatus::cancelled;
        // A request the earlier process held as running is cancelled by the
        // runtime's own restart recovery, which releases its task first.
        QTest::newRow("admitted") << u"recent"_s << u"已接纳"_s << QString() << cancelled << kRestartReason;
        // A reason is added after a full-width semicolon and closed with a full stop.
        QTest::newRow("queued")
            << u"queue"_s << u"已排队"_s << u"chat lane 已有请求运行"_s << cancelled
            << u"恢复检查：模型请求没有进入运行态；已释放任务中心阻塞，请重新发送；chat lane 已有请求运行。"_s;
        QTest::newRow("rejected") << u"queue"_s << u"已拒绝"_s << QString() << cancelled
                                  << u"恢复检查：模型请求已被拒绝，没有实际运行；已释放阻塞，请重新发送。"_s;
        // A reason made only of spaces counts as none: the message ends after its fixed text, with
        // no dangling semicolon.
        QTest::newRow("cooling down") << u"queue"_s << u"冷却中"_s << u"  "_s << cancelled
                                      << u"恢复检查：模型请求没有进入运行态；已释放任务中心阻塞，请重新发送。"_s;
        QTest::newRow("expired") << u"recent"_s << u"已过期"_s << QString() << cancelled
                                 << u"恢复检查：模型请求已过期，不会自动续跑；已释放阻塞，请重新发送。"_s;
        // The request finished but the task never got its result, so the task is closed as
        // cancelled and not shown as a success.
        QTest::newRow("completed")
            << u"recent"_s << u"已完成"_s << QString() << cancelled
            << u"恢复检查：模型请求已结束，但任务中心没有完成收尾；为避免半写入，已释放阻塞，请重新发送。"_s;
        // The reason brings its own full stop, so no second one is added; compare the next row,
        // where "upstream 500" gets one.
        QTest::newRow("cancelled at restart")
            << u"recent"_s << u"已取消"_s << kRestartReason << cancelled
            << u"恢复检查：模型请求已取消，已同步释放任务中心阻塞；"_s + kRestartReason;
        // The only row whose task ends as failed; every other status releases it as cancelled.
        QTest::newRow("failed") << u"recent"_s << u"失败"_s << u"upstream 500"_s << NORVELLETaskStatus::failed
                                << u"恢复检查：模型请求已失败，已同步释放任务中心阻塞；upstream 500。"_s;
    }

    void eachRuntimeStatusHasItsMessage()
    {
        QFETCH(QString, list);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QFETCH(NORVELLETaskStatus, released);
        QFETCH(QString, message);
        Clock::Override clock(kNow);
        VaultFixture vault;
        // Started in the current minute: only a runtime record can release it this early.
        writeTasks(vault, {runningTask(u"T1"_s, u"AI 生成"_s, u"2025-05-01 12:00"_s)});
        writeRuntime(vault, QJsonObject{{list, QJsonArray{request(u"T1"_s, status, reason)}}});
        TaskCenterTopic &center = vault.model().taskCenter();
        center.loadTaskCenter(true);
        QCOMPARE(taskOf(center, u"T1"_s).status, NORVELLETaskStatus::running); // the runtime is not read yet
        // Loading the runtime is what releases the task: no reconcile call stands between this
        // line and the checks.
        vault.model().aiRuns().loadAIModelRuntime();

        const NORVELLETaskRecord &task = taskOf(center, u"T1"_s);
        QCOMPARE(task.status, released);
        // A failure keeps the long message in error and a short text in summary, while a cancel
        // puts the long message straight into summary. The status line follows the summary in both
        // cases.
        if (released == NORVELLETaskStatus::failed) {
            QCOMPARE(task.error, message);
            QCOMPARE(task.summary, u"恢复检查：模型请求已失败"_s);
            // "模型" in the sentence makes it a configuration failure.
            QCOMPARE(task.failureCategory, NORVELLETaskFailureCategory::configuration);
            QCOMPARE(center.taskCenterStatus(), u"任务失败：恢复检查：模型请求已失败"_s);
        } else {
            QCOMPARE(task.summary, message);
            QCOMPARE(task.failureCategory, NORVELLETaskFailureCategory::cancelled);
            QCOMPARE(task.checkpoints.constLast().label, u"任务已取消"_s);
            QCOMPARE(center.taskCenterStatus(), message);
        }
        // The release must also reach the disk, or the next start would find the task running
        // again.
        auto stored = readJsonStore<NORVELLETaskCenterStore>(vault.path(u".norvelle/task_center.json"_s));
        QCOMPARE(stored.value, center.taskCenter());

        // Released once: a second pass finds nothing to do.
        QCOMPARE(center.reconcileRunningTasks(true), 0);
    }

    void withoutARecordTheGracePeriodApplies_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<bool>("released");
        // Stamps hold whole minutes while now is 12:00:30. A task from 11:58 is thus at most 2.5
        // minutes old and is kept, and one from 11:56 is at least 3.5 minutes old and is released.
        QTest::newRow("the current minute") << u"2025-05-01 12:00"_s << false;
        QTest::newRow("two minutes ago") << u"2025-05-01 11:58"_s << false;
        QTest::newRow("four minutes ago") << u"2025-05-01 11:56"_s << true;
        // With no readable time there is no age to wait for, so the task is released at once and
        // cannot show running for good.
        QTest::newRow("an unreadable stamp") << u"昨天"_s << true;
    }

    void withoutARecordTheGracePeriodApplies()
    {
        QFETCH(QString, stamp);
        QFETCH(bool, released);
        Clock::Override clock(kNow);
        VaultFixture vault;
        writeTasks(vault, {runningTask(u"T1"_s, u"资料理解"_s, stamp, QString(), u"资料理解：档案"_s)});
        // The only request belongs to another task, so T1 has no match and its age alone decides.
        writeRuntime(vault, QJsonObject{{u"recent"_s, QJsonArray{request(u"OTHER"_s, u"已完成"_s, QString())}}});
        TaskCenterTopic &center = vault.model().taskCenter();
        center.loadTaskCenter(false);
        vault.model().aiRuns().loadAIModelRuntime();
        const NORVELLETaskRecord &task = taskOf(center, u"T1"_s);
        QCOMPARE(task.status, released ? NORVELLETaskStatus::cancelled : NORVELLETaskStatus::running);
        if (released)
            QCOMPARE(
                task.summary,
                u"恢复检查：任务中心仍显示“资料理解：档案”运行中，但 AI Runtime 没有对应的活动请求；已释放阻塞，请重新发送。"_s);
    }

    // A damaged runtime file holds no request of this process either: its
    // load still releases what shows running, and the file stays as it was.
    void anUnreadableRuntimeFileStillReleasesTasks()
    {
        Clock::Override clock(kNow);
        VaultFixture vault;
        // An hour old, well past the grace period. That it is still running after the first load
        // is due to the runtime not being read yet.
        writeTasks(vault, {runningTask(u"T1"_s, u"AI 生成"_s, u"2025-05-01 11:00"_s)});
        vault.write(u".norvelle/ai_runtime.json"_s, "{ 不是 JSON");
        TaskCenterTopic &center = vault.model().taskCenter();
        center.loadTaskCenter(false);
        QCOMPARE(taskOf(center, u"T1"_s).status, NORVELLETaskStatus::running);
        vault.model().aiRuns().loadAIModelRuntime();
        // Only the start of the text is compared, since the rest describes the error.
        QVERIFY(vault.model().aiRuns().aiModelRuntimeStatus().startsWith(u"AI Runtime 读取失败："_s));
        QCOMPARE(taskOf(center, u"T1"_s).status, NORVELLETaskStatus::cancelled);
        // The damaged file is kept byte for byte and not replaced by an empty state.
        QCOMPARE(vault.read(u".norvelle/ai_runtime.json"_s), QByteArray("{ 不是 JSON"));
    }

    void whatIsStillRunningIsLeftAlone()
    {
        Clock::Override clock(kNow);
        VaultFixture vault;
        const QString old = u"2025-05-01 11:00"_s;
        // All six are an hour old, so none is spared for its age; what differs is who, if anyone,
        // still claims them.
        writeTasks(vault, {runningTask(u"LIVE"_s, u"AI 生成"_s, old), runningTask(u"FG"_s, u"AI 生成"_s, old),
                           runningTask(u"BG"_s, u"AI 生成"_s, old), runningTask(u"ACTIVEFAIL"_s, u"AI 生成"_s, old),
                           runningTask(u"OCR"_s, u"OCR"_s, old, u"localOCR"_s),
                           runningTask(u"PREF"_s, u"OCR"_s, old, u"preferredOCR"_s)});
        TaskCenterTopic &center = vault.model().taskCenter();
        center.loadTaskCenter(true);
        // Before the runtime state is known nothing AI-related is touched; the
        // OCR tasks (not model tasks) belong to an earlier process (they carry
        // no process id) and are closed as local work.
        QCOMPARE(taskOf(center, u"LIVE"_s).status, NORVELLETaskStatus::running);
        QCOMPARE(taskOf(center, u"OCR"_s).status, NORVELLETaskStatus::cancelled);
        QCOMPARE(taskOf(center, u"PREF"_s).status, NORVELLETaskStatus::cancelled);
        // OCR and PREF make the two. The four AI tasks are not counted, as they wait for the
        // runtime state.
        QCOMPARE(center.taskCenterStatus(), u"已关闭 2 条上次未收尾的本地任务，可重新运行。"_s);

        AIRunsTopic &runs = vault.model().aiRuns();
        // Set in memory and not loaded from a file, so that the admitted request counts as one of
        // this process and the restart recovery does not cancel it.
        runs.aiModelRuntimeState.modify([](AIModelRuntimeState &state) {
            AIModelRuntimeRequestRecord live;
            // The spaces are deliberate: the task id is trimmed before it is matched.
            live.taskCenterID = u" LIVE "_s;
            live.status = AIModelRuntimeRequestStatus::admitted;
            AIModelRuntimeRequestRecord failed;
            failed.taskCenterID = u"ACTIVEFAIL"_s;
            // A place among the active requests does not protect a task by itself. This request
            // has failed, so its task is released as failed.
            failed.status = AIModelRuntimeRequestStatus::failed;
            failed.reason = u"HTTP 429 rate limit"_s;
            state.activeRequests = {live, failed};
        });
        // The foreground task is protected only while both hold: its id is set here and
        // isGenerating is true.
        runs.activeAITaskCenterID = u"FG"_s;
        runs.isGenerating = true;
        // Background work is recognised by its task id as a key in this map, without a record
        // among the active requests.
        runs.backgroundAIModelRuntimeRequestIDsByTaskCenterID.insert(u"BG"_s, u"R-BG"_s);
        // Of the four AI tasks only ACTIVEFAIL is released, hence 1.
        QCOMPARE(center.reconcileRunningTasks(true), 1);
        QCOMPARE(taskOf(center, u"LIVE"_s).status, NORVELLETaskStatus::running);
        QCOMPARE(taskOf(center, u"FG"_s).status, NORVELLETaskStatus::running);
        QCOMPARE(taskOf(center, u"BG"_s).status, NORVELLETaskStatus::running);
        QCOMPARE(taskOf(center, u"ACTIVEFAIL"_s).status, NORVELLETaskStatus::failed);
        // The reason "HTTP 429 rate limit" leads to auth, where "upstream 500" in the table above
        // ended as configuration.
        QCOMPARE(taskOf(center, u"ACTIVEFAIL"_s).failureCategory, NORVELLETaskFailureCategory::auth);
        QCOMPARE(center.taskCenterStatus(), u"已恢复 1 条未收尾 AI 任务，可重新发送。"_s);

        // Once generation stops, the foreground task is released too.
        runs.isGenerating = false;
        QCOMPARE(center.reconcileRunningTasks(true), 1);
        QCOMPARE(taskOf(center, u"FG"_s).status, NORVELLETaskStatus::cancelled);
        QCOMPARE(center.taskCenterStatus(), u"已恢复 1 条未收尾 AI 任务，可重新发送。"_s);
    }

    // A whole start: the earlier process left an export, an OCR and an AI
    // request running; the vault open closes all three.
    void theVaultOpenClosesWhatAnEarlierProcessLeftRunning()
    {
        Clock::Override clock(kNow);
        VaultFixture vault;
        const QString old = u"2025-05-01 11:40"_s;
        QJsonObject ocr = runningTask(u"OCR"_s, u"OCR"_s, old, u"localOCR"_s, u"本机 OCR：扫描件"_s);
        // Carries the id of another process, while EXPORT has none at all; both must be closed as
        // earlier local work.
        ocr.insert(u"payload"_s, QJsonObject{{TaskCenterTopic::processIDPayloadKey(), u"EARLIER-PROCESS"_s}});
        writeTasks(vault, {runningTask(u"EXPORT"_s, u"手稿导出"_s, old, u"exportManuscript"_s, u"导出 DOCX"_s), ocr,
                           runningTask(u"AI"_s, u"AI 生成"_s, old)});
        // The same request stands in both lists, as active and as recent, and activeRequestID
        // points to it.
        writeRuntime(vault, QJsonObject{{u"schemaVersion"_s, 3},
                                        {u"activeRequestID"_s, u"R-AI"_s},
                                        {u"activeRequests"_s, QJsonArray{request(u"AI"_s, u"已接纳"_s, QString())}},
                                        {u"recent"_s, QJsonArray{request(u"AI"_s, u"已接纳"_s, QString())}}});
        const QByteArray runtimeBefore = vault.read(u".norvelle/ai_runtime.json"_s);

        // Starts a full app whose project root preference points at the prepared folder. The
        // fixture only supplies the files, and the app's own start has to do the loading and
        // recovery.
        TestApp app([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, vault.root()); });
        TaskCenterTopic &center = app->taskCenter();
        QCOMPARE(taskOf(center, u"EXPORT"_s).status, NORVELLETaskStatus::cancelled);
        QCOMPARE(taskOf(center, u"EXPORT"_s).summary,
                 u"恢复检查：“导出 DOCX”由上次运行的 Norvelle 开始，程序退出时尚未完成；已标记为取消，可重新运行。"_s);
        QCOMPARE(taskOf(center, u"OCR"_s).status, NORVELLETaskStatus::cancelled);
        QCOMPARE(taskOf(center, u"AI"_s).status, NORVELLETaskStatus::cancelled);
        // The bare restart reason shows that the runtime's recovery released this task. The
        // general check would have put its own "恢复检查" text in front.
        QCOMPARE(taskOf(center, u"AI"_s).summary, kRestartReason);
        QVERIFY(app->aiRuns().aiModelRuntimeState().activeRequests.isEmpty());
        // The request listed as active and as recent ends up as one record.
        QCOMPARE(app->aiRuns().aiModelRuntimeStatus(), u"已加载 1 条 AI Runtime"_s);
        // The recovery is written back: the request is cancelled, never resumed.
        QVERIFY(vault.read(u".norvelle/ai_runtime.json"_s) != runtimeBefore);
        const auto runtime = readJsonStore<AIModelRuntimeState>(vault.path(u".norvelle/ai_runtime.json"_s));
        QVERIFY(runtime.loaded());
        QVERIFY(runtime.value.activeRequests.isEmpty());
        QCOMPARE(runtime.value.activeRequestID, QString());
        QCOMPARE(runtime.value.recent.size(), 1);
        QCOMPARE(runtime.value.recent.constFirst().status, AIModelRuntimeRequestStatus::cancelled);
        QCOMPARE(runtime.value.recent.constFirst().reason, kRestartReason);

        // This process's own local work is not touched by a later load.
        const QString mine =
            center.beginTask(NORVELLETaskKind::manuscriptBuild, u"导出 PDF"_s, {}, u"本机导出"_s, {}, {});
        center.loadTaskCenter(true);
        QCOMPARE(taskOf(center, mine).status, NORVELLETaskStatus::running);
        // EXPORT, OCR and AI plus the new task make four. The plain loading text also shows that
        // nothing was closed this time.
        QCOMPARE(center.taskCenterStatus(), u"已加载 4 条任务"_s);

        // The next process closes it.
        std::unique_ptr<AppModel> later = app.restart();
        QCOMPARE(taskOf(later->taskCenter(), mine).status, NORVELLETaskStatus::cancelled);
        // Only the export begun above was still running, so one task is closed; the three closed
        // earlier are not counted again.
        QCOMPARE(later->taskCenter().taskCenterStatus(), u"已关闭 1 条上次未收尾的本地任务，可重新运行。"_s);
    }
};

QTEST_GUILESS_MAIN(TestTaskRecovery)
#include "tst_task_recovery.moc"
