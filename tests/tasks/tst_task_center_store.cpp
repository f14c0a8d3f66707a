#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

#include "app/BackgroundWriter.h"
#include "app/JsonStore.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterFormat.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kStore = u".norvelle/task_center.json"_s;

QByteArray finishedTask(const QString &id, const QString &title)
{
    return QStringLiteral(R"({"id": "%1", "title": "%2", "status": "成功", "kind": "手稿导出"})")
        .arg(id, title)
        .toUtf8();
}

QByteArray storeOf(const QList<QByteArray> &tasks)
{
    QByteArray json = R"({"schemaVersion": 1, "tasks": [)";
    for (qsizetype i = 0; i < tasks.size(); ++i)
        json += (i ? "," : "") + tasks[i];
    return json + "]}";
}

QStringList idsOf(const NORVELLETaskCenterStore &store)
{
    QStringList ids;
    for (const NORVELLETaskRecord &task : store.tasks)
        ids.append(task.id);
    return ids;
}

QStringList keptCopies(const QString &folder)
{
    return QDir(folder).entryList({u"task_center.json.unreadable-*"_s}, QDir::Files | QDir::Hidden);
}

} // namespace

// The task center file: loading once per change, the 200-task trim, damaged
// and unwritable files.
class TestTaskCenterStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveKeepsTheNewest200_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("kept");
        QTest::newRow("199") << 199 << 199;
        QTest::newRow("200") << 200 << 200;
        QTest::newRow("205") << 205 << 200;
    }

    void saveKeepsTheNewest200()
    {
        QFETCH(int, count);
        QFETCH(int, kept);
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        center.taskCenter.modify([count](NORVELLETaskCenterStore &store) {
            for (int i = 0; i < count; ++i) {
                NORVELLETaskRecord task;
                task.id = QString::number(i); // newest first
                task.status = NORVELLETaskStatus::succeeded;
                store.tasks.append(task);
            }
        });
        center.saveTaskCenter(true);
        QCOMPARE(center.taskCenter().tasks.size(), kept);
        QCOMPARE(center.taskCenter().tasks.constLast().id, QString::number(kept - 1));
        QCOMPARE(center.taskCenterStatus(), u"任务中心已更新：%1 条任务"_s.arg(kept));
        auto stored = readJsonStore<NORVELLETaskCenterStore>(vault.path(kStore));
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value, center.taskCenter());
    }

    // With no vault chosen the root is the default projects folder: a task
    // run then stays in the session and makes no vault there.
    void aTaskWithoutAVaultStaysInTheSession()
    {
        TestApp app;
        QVERIFY(!app->vault().hasProjectRootConfigured());
        TaskCenterTopic &center = app->taskCenter();
        const QString id = center.beginTask(NORVELLETaskKind::other, u"上传备份副本"_s, QString(), QString(),
                                            QString(), {});
        center.completeTask(id, u"已上传"_s);
        center.saveTaskCenter(true);
        BackgroundWriter::flushAll();
        QCOMPARE(center.taskCenter().tasks.size(), 1);
        QCOMPARE(center.taskCenterStatus(), u"任务中心已保留在当前会话，尚未绑定 Vault"_s);
        QVERIFY(!QFileInfo::exists(app->vault().projectRoot()));
    }

    // Inside a batch (nested too) the file is written once, when the
    // outermost batch closes, with every change made meanwhile.
    void aBatchWritesOnceWhenItCloses()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        QString id;
        {
            TaskCenterTopic::SaveBatch outer(center);
            id = center.beginTask(NORVELLETaskKind::aiGeneration, u"补齐章节细纲"_s, u"01_正文卷/第05章_细纲.md"_s,
                                  u"gpt-test"_s, u"generateChapterOutline"_s, {});
            {
                TaskCenterTopic::SaveBatch inner(center);
                center.appendTaskLog(id, u"细纲未完成"_s, u"上下文策略"_s, NORVELLETaskLogLevel::info,
                                     NORVELLETaskEventPhase::plan, QString());
            }
            QVERIFY(!QFileInfo::exists(vault.path(kStore)));
            center.appendTaskLog(id, u"已锁定目标"_s, u"目标文件"_s, NORVELLETaskLogLevel::info,
                                 NORVELLETaskEventPhase::plan, QString());
            QVERIFY(!QFileInfo::exists(vault.path(kStore)));
        }
        auto stored = readJsonStore<NORVELLETaskCenterStore>(vault.path(kStore));
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value, center.taskCenter());
        QCOMPARE(stored.value.tasks.constFirst().id, id);
        QCOMPARE(stored.value.tasks.constFirst().logs.constLast().message, u"已锁定目标"_s);
        // Outside a batch each save writes at once again.
        center.appendTaskLog(id, u"已发送"_s, u"生成请求"_s, NORVELLETaskLogLevel::info,
                             NORVELLETaskEventPhase::execute, QString());
        QCOMPARE(readJsonStore<NORVELLETaskCenterStore>(vault.path(kStore)).value, center.taskCenter());
    }

    void anUnchangedFileIsDecodedOnceAndAnEditedOneAgain()
    {
        VaultFixture vault;
        vault.write(kStore, storeOf({finishedTask(u"A"_s, u"导出"_s)}));
        TaskCenterTopic &center = vault.model().taskCenter();
        center.loadTaskCenter(true);
        QCOMPARE(center.taskCenterStatus(), u"已加载 1 条任务"_s);
        QCOMPARE(center.selectedTaskID(), std::optional<QString>(u"A"_s));

        // Not read again: what memory holds stays, the status is written again.
        center.taskCenter.modify([](NORVELLETaskCenterStore &store) { store.tasks[0].title = u"内存中"_s; });
        center.taskCenterStatus = QString();
        center.loadTaskCenter(true);
        QCOMPARE(center.taskCenter().tasks[0].title, u"内存中"_s);
        QCOMPARE(center.taskCenterStatus(), u"已加载 1 条任务"_s);

        // Edited outside the app: read again, the selection moves to the first task.
        vault.write(kStore, storeOf({finishedTask(u"B"_s, u"索引"_s), finishedTask(u"C"_s, u"烟测"_s)}));
        center.loadTaskCenter(false);
        QCOMPARE(idsOf(center.taskCenter()), QStringList({u"B"_s, u"C"_s}));
        QCOMPARE(center.selectedTaskID(), std::optional<QString>(u"B"_s));

        center.selectedTaskID = u"C"_s;
        vault.write(kStore, storeOf({finishedTask(u"B"_s, u"索引 2"_s), finishedTask(u"C"_s, u"烟测 2"_s)}));
        center.loadTaskCenter(false);
        QCOMPARE(center.selectedTaskID(), std::optional<QString>(u"C"_s));
    }

    void aMissingOrDeletedFileEmptiesTheStore()
    {
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        center.loadTaskCenter(true);
        QCOMPARE(center.taskCenterStatus(), u"暂无任务记录"_s);
        QVERIFY(!QFileInfo::exists(vault.path(kStore)));

        vault.write(kStore, storeOf({finishedTask(u"A"_s, u"导出"_s)}));
        center.loadTaskCenter(false);
        QCOMPARE(center.taskCenter().tasks.size(), 1);
        QVERIFY(QFile::remove(vault.path(kStore)));
        center.loadTaskCenter(true);
        QVERIFY(center.taskCenter().tasks.isEmpty());
        QVERIFY(!center.selectedTaskID());
        QCOMPARE(center.taskCenterStatus(), u"暂无任务记录"_s);
        QVERIFY(!QFileInfo::exists(vault.path(kStore)));
    }

    // A damaged file whose readable part holds a task left running: the
    // recovery's save sets the file aside during the load, and the line
    // names the copy instead of promising it.
    void aRecoveredDamagedFileNamesItsCopyAtOnce()
    {
        VaultFixture vault;
        const QByteArray content = storeOf(
            {QByteArray(R"({"id": "R", "title": "索引", "status": "运行中", "kind": "手稿导出"})"),
             QByteArray(R"({"id": "X", "status": "running"})")});
        vault.write(kStore, content);
        TaskCenterTopic &center = vault.model().taskCenter();
        center.loadTaskCenter(true);
        const QStringList copies = keptCopies(vault.path(u".norvelle"_s));
        QCOMPARE(copies.size(), 1);
        QVERIFY2(center.taskCenterStatus().startsWith(u"任务中心读取失败："_s), qPrintable(center.taskCenterStatus()));
        QVERIFY2(center.taskCenterStatus().contains(copies.first()), qPrintable(center.taskCenterStatus()));
        QVERIFY2(!center.taskCenterStatus().contains(u"下次保存前"_s), qPrintable(center.taskCenterStatus()));
    }

    // The save that set the damaged file aside lands on its own, before a
    // newer save is handed over: the newer one's outcome (nothing set aside)
    // leaves the copy's note as it was, in whichever order the two come back.
    void theKeptCopyNoteOutlivesALaterSave()
    {
        VaultFixture vault;
        const QByteArray content = storeOf({finishedTask(u"A"_s, u"导出"_s), R"({"id": "X", "status": "running"})"});
        vault.write(kStore, content);
        TaskCenterTopic &center = vault.model().taskCenter();
        center.loadTaskCenter(true);
        QVERIFY(center.taskCenterKeptCopyNote.isEmpty());
        const QString path = vault.path(kStore);
        const QString id =
            center.beginTask(NORVELLETaskKind::manuscriptBuild, u"导出 PDF"_s, QString(), u"本机导出"_s, QString(), {});
        // The first save is written; no event is processed, so its outcome
        // is not delivered yet.
        const QDeadlineTimer deadline(10000);
        while (BackgroundWriter::isPending(path) && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QVERIFY(!BackgroundWriter::isPending(path));
        center.appendTaskLog(id, u"第二次保存"_s, u"导出"_s, NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute,
                             QString());
        BackgroundWriter::flushAll();
        const QStringList copies = keptCopies(vault.path(u".norvelle"_s));
        QCOMPARE(copies.size(), 1);
        QVERIFY2(center.taskCenterKeptCopyNote.contains(copies.first()), qPrintable(center.taskCenterKeptCopyNote));
    }

    // One damaged record no longer wipes the history: the file is kept
    // aside, the readable tasks load.
    void aDamagedFileIsKeptAsideAndItsReadableTasksLoad_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QString>("reason");
        const QByteArray badCheckpoint =
            R"({"id": "BAD", "checkpoints": [{"id": "C", "label": "l", "stage": "s", "chapterLabel": "",
                "artifactPath": "", "status": "已完成", "createdAt": "", "updatedAt": ""}]})";
        QTest::newRow("one task with a checkpoint missing its note")
            << storeOf({finishedTask(u"A"_s, u"导出"_s), badCheckpoint, finishedTask(u"C"_s, u"索引"_s)})
            << QStringList{u"A"_s, u"C"_s} << u"1 条任务无法解析"_s;
        QTest::newRow("a status written as its case name")
            << storeOf({finishedTask(u"A"_s, u"导出"_s), R"({"id": "X", "status": "running"})"}) << QStringList{u"A"_s}
            << u"running"_s;
        QTest::newRow("not JSON") << QByteArray("{\"schemaVersion\": 1, \"tasks\": [") << QStringList{}
                                  << u"内容无法解析"_s;
        QTest::newRow("no schemaVersion") << QByteArray(R"({"tasks": []})") << QStringList{} << u"schemaVersion"_s;
    }

    void aDamagedFileIsKeptAsideAndItsReadableTasksLoad()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, loaded);
        QFETCH(QString, reason);
        VaultFixture vault;
        vault.write(kStore, content);
        TaskCenterTopic &center = vault.model().taskCenter();
        center.loadTaskCenter(true);
        QVERIFY2(center.taskCenterStatus().startsWith(u"任务中心读取失败："_s), qPrintable(center.taskCenterStatus()));
        QVERIFY2(center.taskCenterStatus().contains(reason), qPrintable(center.taskCenterStatus()));
        QCOMPARE(idsOf(center.taskCenter()), loaded);
        QCOMPARE(vault.read(kStore), content); // the load leaves the file alone

        // Reported again while the damaged file is the one on disk.
        center.loadTaskCenter(true);
        QVERIFY(center.taskCenterStatus().startsWith(u"任务中心读取失败："_s));

        const QString id =
            center.beginTask(NORVELLETaskKind::manuscriptBuild, u"导出 PDF"_s, QString(), u"本机导出"_s, QString(), {});
        BackgroundWriter::flushAll();
        const QStringList copies = keptCopies(vault.path(u".norvelle"_s));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(vault.read(u".norvelle/"_s + copies.first()), content);
        QVERIFY2(center.taskCenterStatus().contains(copies.first()), qPrintable(center.taskCenterStatus()));
        auto stored = readJsonStore<NORVELLETaskCenterStore>(vault.path(kStore));
        QVERIFY(stored.loaded());
        QCOMPARE(idsOf(stored.value), QStringList{id} + loaded);
    }

    void aFailedSaveKeepsTheStateAndRetries_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("read-only file system") << u"readonly"_s;
        QTest::newRow(".norvelle taken by a file") << u"blocked"_s;
    }

    void aFailedSaveKeepsTheStateAndRetries()
    {
        QFETCH(QString, failure);
        ScratchFileSystem disk(1024 * 1024);
        if (failure == u"readonly"_s && !disk.isMounted())
            QSKIP("needs a scratch tmpfs (root); the other row runs without one");
        QTemporaryDir fallback;
        const QString root = QDir(disk.isMounted() ? disk.path() : fallback.path()).filePath(u"书稿"_s);
        QVERIFY(QDir().mkpath(root));
        TestApp app;
        app->vault().projectRoot = root;
        app->vault().hasProjectRootConfigured = true;
        TaskCenterTopic &center = app->taskCenter();
        const QString first =
            center.beginTask(NORVELLETaskKind::projectIndex, u"重建索引"_s, QString(), u"本机索引"_s, QString(), {});
        center.completeTask(first, u"索引完成"_s);
        BackgroundWriter::flushAll();

        if (failure == u"readonly"_s) {
            QVERIFY(disk.remountReadOnly());
        } else {
            QVERIFY(QDir(root + u"/.norvelle"_s).removeRecursively());
            writeTestFile(root + u"/.norvelle"_s, "not a folder");
        }
        const QString second =
            center.beginTask(NORVELLETaskKind::manuscriptBuild, u"导出"_s, QString(), u"本机导出"_s, QString(), {});
        BackgroundWriter::flushAll();
        QVERIFY2(center.taskCenterStatus().startsWith(u"任务中心保存失败："_s), qPrintable(center.taskCenterStatus()));
        QCOMPARE(center.taskCenter().tasks.size(), 2);

        // A load does not drop what the file lacks.
        center.loadTaskCenter(true);
        QCOMPARE(idsOf(center.taskCenter()), QStringList({second, first}));
        QVERIFY(center.taskCenterStatus().startsWith(u"任务中心保存失败："_s));

        if (failure == u"readonly"_s) {
            QVERIFY(disk.remountReadWrite());
        } else {
            QVERIFY(QFile::remove(root + u"/.norvelle"_s));
        }
        center.completeTask(second, u"导出完成"_s);
        auto stored = readJsonStore<NORVELLETaskCenterStore>(root + u"/"_s + kStore);
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value, center.taskCenter());
        QCOMPARE(idsOf(stored.value), QStringList({second, first}));
        QVERIFY(center.pendingTaskCenterSaveError.isEmpty());
    }

    // The store is formatted task by task with cached pieces; the bytes must
    // stay those of the one JSON writer, through changes and removals.
    void theFormatterWritesWhatTheJsonWriterWrites()
    {
        TaskCenterStoreFormatter formatter;
        NORVELLETaskCenterStore store;
        const auto same = [&] { return formatter.format(store) == json::format(*json::toJsonValue(store)); };
        QVERIFY(same());
        for (int i = 0; i < 3; ++i) {
            NORVELLETaskRecord task;
            task.id = u"T%1"_s.arg(i);
            task.title = u"第%1章 \"引号\" / 斜杠\n换行\t制表 😀"_s.arg(i);
            task.payload.insert(u"query"_s, u"a/b"_s);
            task.failureCategory = i == 1 ? std::optional(NORVELLETaskFailureCategory::network) : std::nullopt;
            TaskCenterTopic::appendCheckpointEntry(task, u"任务已创建"_s, u"开始"_s, {}, {},
                                                   NORVELLETaskCheckpointStatus::completed, u"备注"_s);
            store.tasks.append(task);
        }
        QVERIFY(same());
        TaskCenterTopic::appendLogEntry(store.tasks[1], u"新的一行"_s, u"执行"_s, NORVELLETaskLogLevel::info,
                                        NORVELLETaskEventPhase::execute, {});
        QVERIFY(same());
        store.tasks.removeFirst();
        store.schemaVersion = 7;
        QVERIFY(same());
        store.tasks.clear();
        QVERIFY(same());
    }

    void evidencePaths()
    {
        NORVELLETaskRecord task;
        task.relatedPath = u" \n\u3000"_s;
        const QStringList store{u".norvelle/task_center.json"_s, u".norvelle/ai_runtime.json"_s};
        QCOMPARE(TaskCenterTopic::taskEvidencePaths(task), store);
        task.relatedPath = u" 01_正文卷/第1章.md"_s;
        QCOMPARE(TaskCenterTopic::taskEvidencePaths(task), store + QStringList{u" 01_正文卷/第1章.md"_s});
    }

    void lastCompletedCheckpointSearchesFromTheEnd()
    {
        NORVELLETaskRecord task;
        TaskCenterTopic::appendCheckpointEntry(task, u"一"_s, u"s"_s, {}, {}, NORVELLETaskCheckpointStatus::completed,
                                               {});
        TaskCenterTopic::appendCheckpointEntry(task, u"二"_s, u"s"_s, {}, {}, NORVELLETaskCheckpointStatus::completed,
                                               {});
        TaskCenterTopic::appendCheckpointEntry(task, u"三"_s, u"s"_s, {}, {}, NORVELLETaskCheckpointStatus::failed, {});
        QCOMPARE(TaskCenterTopic::lastCompletedCheckpoint(task)->label, u"二"_s);
        QVERIFY(!TaskCenterTopic::lastCompletedCheckpoint(NORVELLETaskRecord{}));
    }
};

QTEST_GUILESS_MAIN(TestTaskCenterStore)
#include "tst_task_center_store.moc"
