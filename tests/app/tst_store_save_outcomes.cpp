#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include "ai/runs/AIRunsTopic.h"
#include "app/BackgroundWriter.h"
#include "app/JsonStore.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kTaskCenter = u".norvelle/task_center.json"_s;
const QString kRuntime = u".norvelle/ai_runtime.json"_s;
const QString kWorkflowRuns = u".norvelle/ai_workflows.json"_s;

// Until the writer has finished every write of `path`, without delivering
// the outcomes (no event is processed here).
void waitForTheWriter(const QString &path)
{
    while (BackgroundWriter::isPending(path))
        QThread::msleep(1);
}

// A folder where the store file belongs: a replace of it fails.
void blockStore(const QString &path, bool blocked)
{
    if (blocked) {
        QVERIFY(!QFileInfo(path).isFile() || QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
    }
    else
        QVERIFY(!QFileInfo(path).isDir() || QDir().rmdir(path));
}

// One store's save, what it says when the write stood and the start of what
// it says when the write failed.
struct StoreUnderTest {
    QString relative;
    std::function<void()> save;
    std::function<QString()> status;
    std::function<QString()> pendingError;
};

StoreUnderTest storeUnderTest(VaultFixture &vault, const QString &store)
{
    if (store == u"task center") {
        TaskCenterTopic &center = vault.model().taskCenter();
        return {kTaskCenter, [&center] { center.saveTaskCenter(true); },
                [&center] { return center.taskCenterStatus(); },
                [&center] { return center.pendingTaskCenterSaveError; }};
    }
    AIRunsTopic &runs = vault.model().aiRuns();
    return {kRuntime, [&runs] { runs.saveAIModelRuntime(); }, [&runs] { return runs.aiModelRuntimeStatus(); },
            [&runs] { return runs.pendingAIModelRuntimeSaveError; }};
}

} // namespace

// What the outcomes of saves handed to the background writer leave in their
// stores: the newest save decides the status, and the load signature is the
// file as the writer left it.
class TestStoreSaveOutcomes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first save's outcome comes back after the second save was handed
    // over; both arrive in order, and the second one's decides.
    void theNewestSaveDecidesTheStatus_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<bool>("secondFails");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("failed");
        const QString taskSaved = u"任务中心已更新：1 条任务"_s;
        const QString taskFailed = u"任务中心保存失败："_s;
        const QString runtimeSaved = u"AI Runtime 已保存"_s;
        const QString runtimeFailed = u"AI Runtime 保存失败："_s;
        QTest::newRow("task center: failed, then saved") << u"task center"_s << true << false << taskSaved << taskFailed;
        QTest::newRow("task center: failed twice") << u"task center"_s << true << true << taskSaved << taskFailed;
        QTest::newRow("task center: saved, then failed") << u"task center"_s << false << true << taskSaved << taskFailed;
        QTest::newRow("runtime: failed, then saved") << u"runtime"_s << true << false << runtimeSaved << runtimeFailed;
        QTest::newRow("runtime: failed twice") << u"runtime"_s << true << true << runtimeSaved << runtimeFailed;
        QTest::newRow("runtime: saved, then failed") << u"runtime"_s << false << true << runtimeSaved << runtimeFailed;
    }
    void theNewestSaveDecidesTheStatus()
    {
        QFETCH(QString, store);
        QFETCH(bool, firstFails);
        QFETCH(bool, secondFails);
        QFETCH(QString, saved);
        QFETCH(QString, failed);
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        center.beginTask(NORVELLETaskKind::projectIndex, u"重建索引"_s, QString(), u"本机索引"_s, QString(), {});
        BackgroundWriter::flushAll();
        const StoreUnderTest under = storeUnderTest(vault, store);
        const QString path = vault.path(under.relative);
        blockStore(path, firstFails);
        under.save();
        waitForTheWriter(path);
        blockStore(path, secondFails);
        under.save();
        BackgroundWriter::flushAll();
        if (secondFails) {
            QVERIFY2(under.status().startsWith(failed), qPrintable(under.status()));
            QVERIFY(!under.pendingError().isEmpty());
        } else {
            QCOMPARE(under.status(), saved);
            QCOMPARE(under.pendingError(), QString());
            QVERIFY(QFileInfo(path).isFile());
        }
        blockStore(path, false);
    }

    // The interaction log's failed save is overtaken by a newer one that
    // stands: its failure never reaches the workflow status line.
    void anOverTakenInteractionLogFailureIsNotShown()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        const QString path = vault.path(u".norvelle/ai_interactions.json"_s);
        runs.aiWorkflowStatus = u"已保存 AI Workflow：completed"_s;
        blockStore(path, true);
        runs.saveAIInteractionKernel();
        waitForTheWriter(path);
        blockStore(path, false);
        runs.saveAIInteractionKernel();
        BackgroundWriter::flushAll();
        QCOMPARE(runs.aiWorkflowStatus(), u"已保存 AI Workflow：completed"_s);
        QVERIFY(QFileInfo(path).isFile());
    }

    // Another program changes the file after the write and before its
    // outcome comes back: the next load reads that program's file.
    void aChangeAfterTheWriteIsNotTakenForOurs_data()
    {
        QTest::addColumn<QString>("store");
        QTest::newRow("task center") << u"task center"_s;
        QTest::newRow("runtime") << u"runtime"_s;
        QTest::newRow("workflow runs") << u"workflow runs"_s;
    }
    void aChangeAfterTheWriteIsNotTakenForOurs()
    {
        QFETCH(QString, store);
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        AIRunsTopic &runs = vault.model().aiRuns();
        QString path;
        QByteArray theirs;
        if (store == u"task center") {
            path = vault.path(kTaskCenter);
            center.beginTask(NORVELLETaskKind::projectIndex, u"重建索引"_s, QString(), u"本机索引"_s, QString(), {});
            theirs = R"({"schemaVersion": 1, "tasks": [{"id": "theirs", "title": "别处的任务", "status": "成功", "kind": "手稿导出"}]})";
        } else if (store == u"runtime") {
            path = vault.path(kRuntime);
            runs.saveAIModelRuntime();
            AIModelRuntimeState other;
            AIModelRuntimeRequestRecord record;
            record.id = u"theirs"_s;
            record.title = u"别处的请求"_s;
            record.status = AIModelRuntimeRequestStatus::completed;
            other.recent = {record};
            theirs = json::format(*json::toJsonValue(other));
        } else {
            path = vault.path(kWorkflowRuns);
            AIWorkflowRun ours;
            ours.id = u"ours"_s;
            runs.saveAIWorkflowRuns(ours);
            AIWorkflowRun other;
            other.id = u"theirs"_s;
            other.instruction = u"别处的指令，比我们的长一些"_s;
            theirs = json::format(*json::toJsonValue(AIWorkflowRunStore{2, {other}}));
        }
        waitForTheWriter(path);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(theirs), theirs.size());
        }
        BackgroundWriter::flushAll();

        if (store == u"task center") {
            center.loadTaskCenter(true);
            QCOMPARE(center.taskCenter().tasks.size(), 1);
            QCOMPARE(center.taskCenter().tasks.constFirst().id, u"theirs"_s);
        } else if (store == u"runtime") {
            runs.loadAIModelRuntime();
            QVERIFY(std::any_of(runs.aiModelRuntimeState().recent.cbegin(), runs.aiModelRuntimeState().recent.cend(),
                                [](const AIModelRuntimeRequestRecord &record) { return record.id == u"theirs"; }));
        } else {
            runs.loadAIWorkflowRuns();
            QCOMPARE(runs.aiWorkflowRuns().runs.size(), 1);
            QCOMPARE(runs.aiWorkflowRun().id, u"theirs"_s);
        }
    }
};

QTEST_GUILESS_MAIN(TestStoreSaveOutcomes)
#include "tst_store_save_outcomes.moc"
