/*
 * Drives a TaskCenterTopic through begin, log, checkpoint, complete, cancel, fail, retry and
 * reload, then checks the record, the status line, the selection and, in some tests, the JSON file
 * on disk. Each test builds its own VaultFixture, so no task or file carries over between tests or
 * data rows. The usual path is to keep the id from beginTask, make the calls under test, and look
 * the record up again through taskOf. Slots ending in _data supply rows, and the slot of the same
 * name runs once per row.
 */
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kStore = u".norvelle/task_center.json"_s;

// Looks a task up by id because positions shift: a new task goes to the front of the list. The id
// must exist, since the found index is dereferenced at once. The reference points into the topic's
// own list, so fetch it again after a call that may change the tasks.
const NORVELLETaskRecord &taskOf(TaskCenterTopic &center, const QString &id)
{
    return center.taskCenter().tasks.at(*center.findTaskIndex(id));
}

// Reduces a journal to its texts, oldest first, so a test can compare a slice in one go. Index 0
// is the start line beginTask writes, which is why callers skip it with mid(1) or mid(2).
QStringList messagesOf(const NORVELLETaskRecord &task)
{
    QStringList messages;
    for (const NORVELLETaskLogEntry &entry : task.logs)
        messages.append(entry.message);
    return messages;
}

// Endings as data, so that one row can hold a sequence of them; endingsInEveryOrder turns each
// value into a call.
enum class Step { complete, cancel, fail };

} // namespace

// Test columns travel through Qt's meta-type system, which these declarations serve. The macro
// specialises a Qt template and has to stand at global scope, so it comes after the unnamed
// namespace closes, though Step lives inside it.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(NORVELLETaskStatus)
Q_DECLARE_METATYPE(std::optional<NORVELLETaskFailureCategory>)

// Begin, journal, checkpoint and the three ways a task ends.
class TestTaskLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Begins two tasks that differ in the fourth argument: the AI task leaves the model empty and
    // the export names its own.
    void beginTaskRecordsTheStart()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        // Has to be set before beginTask, which copies the provider's model name into the AI task
        // when the model argument is empty.
        vault.model().aiProvider().modelName = u"deepseek-chat"_s;
        const QString ai = center.beginTask(NORVELLETaskKind::aiGeneration, u"AI 生成第3章"_s, u"01_正文卷/第3章.md"_s,
                                            QString(), u"generateToEditor"_s, {{u"chapter"_s, u"3"_s}});
        const QString local = center.beginTask(NORVELLETaskKind::manuscriptBuild, u"导出 PDF"_s, QString(),
                                               u"本机导出"_s, u"exportManuscript"_s, {});
        // The second task is now first in the list, is selected, and gives its title to the status
        // line.
        QCOMPARE(center.taskCenter().tasks.constFirst().id, local);
        QCOMPARE(center.selectedTaskID(), std::optional<QString>(local));
        QCOMPARE(center.taskCenterStatus(), u"任务运行中：导出 PDF"_s);

        const NORVELLETaskRecord &task = taskOf(center, ai);
        QCOMPARE(task.model, u"deepseek-chat"_s);
        QCOMPARE(taskOf(center, local).model, u"本机导出"_s);
        QCOMPARE(task.status, NORVELLETaskStatus::running);
        // 36 characters is a UUID with hyphens and no braces. Upper case matters because ids are
        // compared exactly, as unknownIdsChangeNothing shows.
        QCOMPARE(task.id.size(), 36);
        QCOMPARE(task.id, task.id.toUpper());
        // A begun task is running from the outset and never waits as queued, so both stamps are
        // the same.
        QCOMPARE(task.startedAt, task.createdAt);
        QCOMPARE(task.logs.size(), 1);
        QCOMPARE(task.logs[0].message, u"任务开始"_s);
        QCOMPARE(task.logs[0].level, NORVELLETaskLogLevel::info);
        QCOMPARE(task.logs[0].phase, NORVELLETaskEventPhase::plan);
        QCOMPARE(task.checkpoints.size(), 1);
        QCOMPARE(task.checkpoints[0].label, u"任务已创建"_s);
        QCOMPARE(task.checkpoints[0].status, NORVELLETaskCheckpointStatus::completed);
        QCOMPARE(task.payload.value(u"chapter"_s), u"3"_s);
        // beginTask adds this key beside the caller's "chapter" entry. A later load compares it
        // with the running instance to tell its own local tasks from those of an earlier process.
        QCOMPARE(task.payload.value(TaskCenterTopic::processIDPayloadKey()), vault.model().shell().appInstanceID);

        // Nothing here asks for a save, so a match with the file shows that beginTask itself
        // writes the store, with both tasks in it.
        auto stored = readJsonStore<NORVELLETaskCenterStore>(vault.path(kStore));
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value, center.taskCenter());
    }

    // Ends with four journal lines: 0 the start, 1 the log call, 2 the completed checkpoint, 3 the
    // skipped one. A checkpoint is thus kept in its own list and also written to the journal.
    void journalAndCheckpoints()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id = center.beginTask(NORVELLETaskKind::ocr, u"OCR"_s, QString(), u"本机 OCR"_s, QString(), {});
        center.appendTaskLog(id, u"识别第 1 页"_s, u"识别"_s, NORVELLETaskLogLevel::info,
                             NORVELLETaskEventPhase::execute, QString());
        // A log line also becomes the task's summary; the two checkpoints that follow leave that
        // summary alone.
        QCOMPARE(taskOf(center, id).summary, u"识别第 1 页"_s);
        center.appendTaskCheckpoint(id, u"页面已识别"_s, u"识别"_s, QString(), u"research/a.txt"_s,
                                    NORVELLETaskCheckpointStatus::completed, QString());
        center.appendTaskCheckpoint(id, u"校对"_s, u"校对"_s, QString(), QString(),
                                    NORVELLETaskCheckpointStatus::skipped, u"无需校对"_s);
        const NORVELLETaskRecord &task = taskOf(center, id);
        QCOMPARE(task.summary, u"识别第 1 页"_s);
        // Without a note the checkpoint's line is just its label; with one, label and note are
        // joined by a full-width colon, giving "校对：无需校对".
        QCOMPARE(messagesOf(task).mid(2), QStringList({u"页面已识别"_s, u"校对：无需校对"_s}));
        // The line's level follows the checkpoint's status: completed logs as success, skipped as
        // warning.
        QCOMPARE(task.logs[2].level, NORVELLETaskLogLevel::success);
        QCOMPARE(task.logs[2].artifactPath, u"research/a.txt"_s);
        QCOMPARE(task.logs[3].level, NORVELLETaskLogLevel::warning);
        QCOMPARE(task.logs[3].phase, NORVELLETaskEventPhase::checkpoint);
    }

    // Whatever order the underlying work and the writer's stop arrive in, a
    // task ends once: a cancel wins over a later success or failure, and a
    // cancel after the task ended only notes itself.
    void endingsInEveryOrder_data()
    {
        // Each row streams its values in the order of these columns, and QFETCH finds them by
        // these names. Summary and lastLine are separate because a late step may add a journal
        // line but must not alter the summary.
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<NORVELLETaskStatus>("status");
        QTest::addColumn<std::optional<NORVELLETaskFailureCategory>>("category");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("lastLine");
        using C = NORVELLETaskFailureCategory;
        // The plain success: there is no failure category, and the summary given to completeTask
        // is also the last journal line.
        QTest::newRow("complete") << QList<Step>{Step::complete} << NORVELLETaskStatus::succeeded << std::optional<C>()
                                  << u"已导出"_s << u"已导出"_s;
        // Status, category and summary stay as the cancel left them; the late success adds only a
        // line saying that the work finished after all.
        QTest::newRow("cancel, then complete")
            << QList<Step>{Step::cancel, Step::complete} << NORVELLETaskStatus::cancelled
            << std::optional<C>(C::cancelled) << u"用户已停止"_s << u"底层任务已完成，但任务已被标记取消。"_s;
        // The late failure's full error text is kept at the end of the journal line, while its
        // short summary "导出失败" does not replace the one from the cancel.
        QTest::newRow("cancel, then fail")
            << QList<Step>{Step::cancel, Step::fail} << NORVELLETaskStatus::cancelled << std::optional<C>(C::cancelled)
            << u"用户已停止"_s << u"底层任务返回失败，但任务已被标记取消：写入失败：磁盘已满"_s;
        // The line names the state the task had already reached, in brackets, and then the reason
        // given with the late cancel.
        QTest::newRow("complete, then cancel")
            << QList<Step>{Step::complete, Step::cancel} << NORVELLETaskStatus::succeeded << std::optional<C>()
            << u"已导出"_s << u"任务已结束（成功），取消请求未改变结果：用户已停止"_s;
        // The artifact category is not passed in by the test: failTask derives it from the error
        // text "写入失败：磁盘已满". The late cancel leaves it in place.
        QTest::newRow("fail, then cancel")
            << QList<Step>{Step::fail, Step::cancel} << NORVELLETaskStatus::failed << std::optional<C>(C::artifact)
            << u"导出失败"_s << u"任务已结束（失败），取消请求未改变结果：用户已停止"_s;
        QTest::newRow("cancel twice") << QList<Step>{Step::cancel, Step::cancel} << NORVELLETaskStatus::cancelled
                                      << std::optional<C>(C::cancelled) << u"用户已停止"_s
                                      << u"任务已结束（已取消），取消请求未改变结果：用户已停止"_s;
    }

    void endingsInEveryOrder()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(NORVELLETaskStatus, status);
        QFETCH(std::optional<NORVELLETaskFailureCategory>, category);
        QFETCH(QString, summary);
        QFETCH(QString, lastLine);
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id =
            center.beginTask(NORVELLETaskKind::manuscriptBuild, u"导出"_s, QString(), u"本机导出"_s, QString(), {});
        // Plays the row's steps in order against one task. The record is fetched only after the
        // loop, so the checks see the final state.
        for (Step step : steps) {
            switch (step) {
            case Step::complete:
                center.completeTask(id, u"已导出"_s);
                break;
            case Step::cancel:
                center.cancelTask(id, u"用户已停止"_s);
                break;
            case Step::fail:
                center.failTask(id, u"写入失败：磁盘已满"_s, u"导出失败"_s);
                break;
            }
        }
        const NORVELLETaskRecord &task = taskOf(center, id);
        QCOMPARE(task.status, status);
        QCOMPARE(task.failureCategory, category);
        QCOMPARE(task.summary, summary);
        QCOMPARE(task.logs.constLast().message, lastLine);
        // An end time must be present whichever step came first.
        QVERIFY(!task.finishedAt.isEmpty());
    }

    // An empty summary is stored as given, with no default text in its place. The journal gains
    // the line "任务完成", matching the checkpoint's label, and then a success entry whose message is
    // empty.
    void completionWithAnEmptySummary()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id = center.beginTask(NORVELLETaskKind::other, u"t"_s, QString(), u"m"_s, QString(), {});
        center.completeTask(id, QString());
        const NORVELLETaskRecord &task = taskOf(center, id);
        QCOMPARE(messagesOf(task).mid(1), QStringList({u"任务完成"_s, QString()}));
        QCOMPARE(task.logs.constLast().level, NORVELLETaskLogLevel::success);
        QCOMPARE(task.checkpoints.constLast().label, u"任务完成"_s);
    }

    void failureJournalAndStatus_data()
    {
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<QString>("storedSummary");
        QTest::addColumn<QString>("status");
        // With no summary the record stores the general "任务失败", while the status line shows the
        // error itself, so the reader still learns the cause. A given summary is used in both
        // places, as in the next row.
        QTest::newRow("without a summary")
            << std::optional<QString>() << u"任务失败"_s << u"任务失败：HTTP 404 model not found"_s;
        QTest::newRow("with a summary") << std::optional<QString>(u"生成提案失败"_s) << u"生成提案失败"_s
                                        << u"任务失败：生成提案失败"_s;
    }

    void failureJournalAndStatus()
    {
        QFETCH(std::optional<QString>, summary);
        QFETCH(QString, storedSummary);
        QFETCH(QString, status);
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id =
            center.beginTask(NORVELLETaskKind::aiGeneration, u"生成"_s, QString(), QString(), QString(), {});
        // Only the error text and the optional summary go in; status, category, hint, journal
        // lines and checkpoint are all worked out by failTask.
        center.failTask(id, u"HTTP 404 model not found"_s, summary);
        const NORVELLETaskRecord &task = taskOf(center, id);
        // The advice that goes with the configuration category. It is expected in failureHint and
        // again in two journal lines.
        const QString hint = u"检查模型名、Base URL、接口兼容性和最大输出 token。"_s;
        QCOMPARE(task.status, NORVELLETaskStatus::failed);
        QCOMPARE(task.failureCategory, NORVELLETaskFailureCategory::configuration);
        QCOMPARE(task.failureHint, hint);
        QCOMPARE(task.error, u"HTTP 404 model not found"_s);
        QCOMPARE(task.summary, storedSummary);
        QCOMPARE(center.taskCenterStatus(), status);
        // Takes entries 1 to 3 and ignores whatever may follow. The first is the failed
        // checkpoint's line, label plus hint as its note, then come the error and the category
        // with the same hint.
        QCOMPARE(messagesOf(task).mid(1, 3), QStringList({u"任务失败："_s + hint, u"失败：HTTP 404 model not found"_s,
                                                          u"失败分类：配置/模型。"_s + hint}));
        QCOMPARE(task.checkpoints.constLast().status, NORVELLETaskCheckpointStatus::failed);
    }

    // Passes ids that match no task to each changing call and expects neither the store in memory
    // nor the file to differ.
    void unknownIdsChangeNothing()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id = center.beginTask(NORVELLETaskKind::other, u"t"_s, QString(), u"m"_s, QString(), {});
        // Both snapshots are taken after beginTask has written the file, so a difference at the
        // end can only come from the calls below.
        const QByteArray before = vault.read(kStore);
        const NORVELLETaskCenterStore store = center.taskCenter();
        center.appendTaskLog(u"NOPE"_s, u"x"_s, u"s"_s, NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute,
                             {});
        center.appendTaskCheckpoint(u"NOPE"_s, u"x"_s, u"s"_s, {}, {}, NORVELLETaskCheckpointStatus::completed, {});
        center.completeTask(u"NOPE"_s, u"x"_s);
        center.cancelTask(u"NOPE"_s, u"x"_s);
        // A marker text: if it is still there after the cancel, that call left the status line
        // alone.
        center.taskCenterStatus = u"原状态"_s;
        center.cancelTask(id.toLower(), u"x"_s); // ids compare exactly
        QCOMPARE(center.taskCenterStatus(), u"原状态"_s);
        // Unlike the cancel above, a failure is reported on the status line even when no task
        // matches, so the error is not lost. The store still stays as it was.
        center.failTask(u"NOPE"_s, u"写入失败"_s, std::nullopt);
        QCOMPARE(center.taskCenterStatus(), u"任务失败：写入失败"_s);
        QCOMPARE(center.taskCenter(), store);
        QCOMPARE(vault.read(kStore), before);
    }

    void selectionFollowsTheChangedTaskOnlyWhenTheSelectionIsGone()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString a = center.beginTask(NORVELLETaskKind::other, u"a"_s, QString(), u"m"_s, QString(), {});
        const QString b = center.beginTask(NORVELLETaskKind::other, u"b"_s, QString(), u"m"_s, QString(), {});
        QCOMPARE(center.selectedTaskID(), std::optional<QString>(b));
        // Completing a task that is not selected must not pull the selection away from b, which
        // still exists.
        center.completeTask(a, u"done"_s);
        QCOMPARE(center.selectedTaskID(), std::optional<QString>(b));
        // An id that no task has. The next change to a task finds the selection stale and moves it
        // to that task, even though a had already ended and is merely completed again.
        center.selectedTaskID = u"GONE"_s;
        center.completeTask(a, u"again"_s);
        QCOMPARE(center.selectedTaskID(), std::optional<QString>(a));
    }

    void retryLatestFailedTaskSkipsWhatCannotBeRetried()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString retryable =
            center.beginTask(NORVELLETaskKind::other, u"旧版任务"_s, {}, {}, u"retiredAction"_s, {});
        center.failTask(retryable, u"HTTP 500"_s, std::nullopt);
        // The newer failure has no retry action. The retry must pass over it and go on to the
        // older task, which names one.
        const QString plain = center.beginTask(NORVELLETaskKind::other, u"其他"_s, {}, u"m"_s, QString(), {});
        center.failTask(plain, u"写入失败"_s, std::nullopt);
        center.retryLatestFailedTask();
        QCOMPARE(center.selectedTaskID(), std::optional<QString>(retryable));
        // No subsystem registered this retry action: nothing pretends to have run.
        QCOMPARE(center.taskCenterStatus(), u"这类任务暂不支持重试"_s);

        // Removes the last retry action, so both failed tasks are now without one and the search
        // finds no candidate.
        center.updateTask(retryable, {}, [](NORVELLETaskRecord &task, const QString &) { task.retryAction.clear(); });
        // Cleared so that the text checked next can only come from the second retry.
        center.taskCenterStatus = QString();
        center.retryLatestFailedTask();
        QCOMPARE(center.taskCenterStatus(), u"没有可自动重试的失败任务"_s);
    }

    void openingTheTaskCenterReloadsItShortlyAfter()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        center.beginTask(NORVELLETaskKind::other, u"t"_s, {}, u"m"_s, {}, {});
        center.openTaskCenter(true);
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::tasks);
        QCOMPARE(vault.model().shell().statusText(), u"已打开任务中心"_s);
        // This text is set before the load runs. The load itself waits for the event loop, which
        // QTRY_COMPARE keeps running until the count appears.
        QCOMPARE(center.taskCenterStatus(), u"正在加载任务中心..."_s);
        QTRY_COMPARE(center.taskCenterStatus(), u"已加载 1 条任务"_s);

        // Already in front and loaded: the reload is silent.
        center.taskCenterStatus = u"原状态"_s;
        center.openTaskCenter(true);
        QCOMPARE(center.taskCenterStatus(), u"原状态"_s);
    }

    // Keys and tokens never reach the store, its journals or the status line;
    // the category is read from the text as the operation reported it.
    void secretsAreMaskedAfterClassification()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        // The setting has spaces around the key and the message below has none, so masking must
        // compare the trimmed key.
        vault.model().aiProvider().apiKey = u"  my-timeout-key-123  "_s;
        // The payload is written to the store as well, so a token passed there has to be masked
        // just like one in a message.
        const QString id = center.beginTask(NORVELLETaskKind::aiGeneration, u"生成"_s, QString(), QString(), QString(),
                                            {{u"query"_s, u"Bearer abcdefghijklmnop"_s}});
        // Four shapes in one text: the configured key, a bearer header, an "sk-" value and a long
        // value after "token:".
        const QString message = u"请求被拒：key my-timeout-key-123 无效 ; authorization: Bearer abcdefghijklmnop ; "
                                u"sk-proj1234567890ab ; token: AbCdEfGhIjKlMnOpQrStUvWxYz0123456789"_s;
        // Logging and failing are separate ways into the store, so the same text goes through
        // both.
        center.appendTaskLog(id, message, u"模型调度"_s, NORVELLETaskLogLevel::error, NORVELLETaskEventPhase::error,
                             {});
        center.failTask(id, message, std::nullopt);
        const NORVELLETaskRecord &task = taskOf(center, id);
        // "timeout" is only inside the key: it decided the category before masking.
        QCOMPARE(task.failureCategory, NORVELLETaskFailureCategory::network);
        // Searches the raw file rather than chosen fields, so a secret left in a summary, journal
        // line, checkpoint or payload is found too.
        const QByteArray stored = vault.read(kStore);
        // The "sk-" value is listed without its prefix because the prefix stays readable: the
        // masked form is "sk-[已脱敏]".
        for (const QByteArray &secret :
             {QByteArray("my-timeout-key-123"), QByteArray("abcdefghijklmnop"), QByteArray("proj1234567890ab"),
              QByteArray("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789")}) {
            QVERIFY2(!stored.contains(secret), secret.constData());
            QVERIFY(!center.taskCenterStatus().toUtf8().contains(secret));
        }
        // Only the secret is replaced. The words around it survive, so the error can still be
        // understood.
        QVERIFY(task.error.contains(u"key [已脱敏密钥] 无效"_s));
        QVERIFY(task.error.contains(u"sk-[已脱敏]"_s));
        QVERIFY(task.error.startsWith(u"请求被拒"_s));
    }
};

// Runs the slots under a QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTaskLifecycle)
#include "tst_task_lifecycle.moc"
