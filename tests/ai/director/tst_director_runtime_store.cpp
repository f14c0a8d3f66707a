// The director's runtime store in a vault: what a load keeps, what a damaged
// file or a bad value does, what a save writes, and the run of a chapter.

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/director/DirectorRuntimeStore.h"
#include "ai/director/DirectorSessionFamily.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "support/FileTimes.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The path is relative to the vault's root; the fixture's path() turns it into a full one.
const QString kStoreFile = u".norvelle/story_runtime/director_runtime.json"_s;

// Turns a count of minutes from the start of 1 March into a stamp: 1500 gives day 1 + 1 = 2, hour
// 25 % 24 = 1 and minute 0, so "2026-03-02 01:00". The zero padding makes text order the same as
// time order. Counts from 0 up to 44639 stay within the month.
QString stamp(int minute)
{
    return u"2026-03-%1 %2:%3"_s.arg(1 + minute / 1440, 2, 10, QLatin1Char('0'))
        .arg(minute / 60 % 24, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// A stored run as a save leaves it: its family complete, nothing made up on reading.
AIDirectorRuntimeRun storedRun(const QString &id, int minute, int checkpoints = 0)
{
    // The run covers chapter 3 alone, from chapterNumber to targetChapterNumber, which the test of
    // runs by chapter relies on. A later minute makes a newer run.
    AIDirectorRuntimeRun run;
    run.id = id;
    run.goal = u"第3章"_s;
    run.status = AIDirectorRuntimeStatus::running;
    run.chapterNumber = 3;
    run.targetChapterNumber = 3;
    run.createdAt = stamp(minute);
    run.updatedAt = stamp(minute);
    for (int c = 0; c < checkpoints; ++c) {
        AIDirectorRuntimeCheckpoint checkpoint;
        // The run's id is part of the checkpoint's, for example R1-C39, so a test can tell both
        // the run and the position from it. All checkpoints of a run share one minute, which
        // leaves their stored order as the only sign of age.
        checkpoint.id = u"%1-C%2"_s.arg(id).arg(c);
        checkpoint.kind = AIDirectorCheckpointKind::inspection;
        checkpoint.label = rawValue(checkpoint.kind);
        checkpoint.summary = u"第%1次"_s.arg(c);
        checkpoint.createdAt = stamp(minute);
        checkpoint.updatedAt = stamp(minute);
        run.checkpoints.append(checkpoint);
    }
    // No checkpoint made above is of this kind. A load that worked the current step out again from
    // the last checkpoint would give inspection, and the load test would notice.
    run.currentCheckpoint = AIDirectorCheckpointKind::generation;
    // The family comes last because it is built from the run, and it gets the run's own stamp
    // instead of the present time.
    run.sessionFamily = normalizedSessionFamily(run, stamp(minute));
    return run;
}

// The bytes must parse, since the result is used without asking whether it did. JSON that is not
// an object comes back as an empty object.
QJsonObject objectOf(const QByteArray &bytes)
{
    return json::parse(bytes)->toObject();
}

// A store of one saved run whose family `change` edits.
QByteArray storeWithFamily(const std::function<void(QJsonObject &)> &change)
{
    // The run goes through the real encoder first, so everything but the edit is as a save writes
    // it. The edit is made on the JSON because a missing key cannot be expressed in the struct.
    QJsonObject run = objectOf(directorRuntimeStoreBytes(AIDirectorRuntimeStore{1, {storedRun(u"R1"_s, 0)}}))
                          .value(u"runs")
                          .toArray()
                          .at(0)
                          .toObject();
    QJsonObject family = run.value(u"sessionFamily").toObject();
    change(family);
    // QJsonObject hands out copies, so the edited family has to be put back into the run, and the
    // run into a new array. The result has a runs key and no schema version.
    run.insert(u"sessionFamily"_s, family);
    return json::format(QJsonObject{{u"runs"_s, QJsonArray{run}}});
}

// Counts by the start of a line, so a caller can leave off the part that varies: "已保存 Director
// Runtime" matches a save whatever run status follows it.
int agentLogCount(AppModel &model, const QString &prefix)
{
    const QStringList &log = model.chat().agentLog();
    return int(
        std::count_if(log.cbegin(), log.cend(), [&prefix](const QString &line) { return line.startsWith(prefix); }));
}

} // namespace

// The tests that use files each build a vault of their own, so no stored file or log line passes
// from one to the next. Within a test, a load skips a file whose signature it already knows; tests
// that need a second real read clear aiDirectorRuntimeLoadSignature first.
class TestDirectorRuntimeStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The caps hold after a load, newest first; the status line counts the kept runs.
    void loadKeepsTheNewest_data()
    {
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("checkpoints");
        QTest::addColumn<int>("keptRuns");
        QTest::addColumn<int>("keptCheckpoints");
        QTest::addColumn<QString>("status");
        // Runs R0 to R84 are stored and 80 stay, so the five oldest, R0 to R4, go and R5 is the
        // last one kept. In the next row 36 of 40 checkpoints stay, C4 to C39. An empty store has
        // a line of its own instead of a count of 0.
        QTest::newRow("85 runs") << 85 << 1 << 80 << 1 << u"已加载 80 条 Director Runtime"_s;
        QTest::newRow("40 checkpoints") << 2 << 40 << 2 << 36 << u"已加载 2 条 Director Runtime"_s;
        QTest::newRow("no runs") << 0 << 0 << 0 << 0 << u"暂无 Director Runtime 记录"_s;
    }
    void loadKeepsTheNewest()
    {
        QFETCH(int, runs);
        QFETCH(int, checkpoints);
        QFETCH(int, keptRuns);
        QFETCH(int, keptCheckpoints);
        QFETCH(QString, status);
        VaultFixture vault;
        AIDirectorRuntimeStore store;
        // Stored oldest first: the load sorts them.
        for (int r = 0; r < runs; ++r)
            store.runs.append(storedRun(u"R%1"_s.arg(r), r, checkpoints));
        vault.write(kStoreFile, directorRuntimeStoreBytes(store));

        AIRunsTopic &topic = vault.model().aiRuns();
        topic.loadDirectorRuntime();
        const AIDirectorRuntimeStore &loaded = topic.aiDirectorRuntime();
        QCOMPARE(loaded.runs.size(), keptRuns);
        QCOMPARE(topic.aiDirectorRuntimeStatus(), status);
        QCOMPARE(vault.model().chat().agentLog().constLast(), status);
        // The checks below take the first and last run, which an empty list does not have.
        if (keptRuns == 0)
            return;
        QCOMPARE(loaded.runs.constFirst().id, u"R%1"_s.arg(runs - 1));
        // After sorting, the last run is the oldest one kept: 85 - 80 gives R5 in the first row,
        // and 2 - 2 gives R0 in the second.
        QCOMPARE(loaded.runs.constLast().id, u"R%1"_s.arg(runs - keptRuns));
        const AIDirectorRuntimeRun &first = loaded.runs.constFirst();
        QCOMPARE(first.checkpoints.size(), keptCheckpoints);
        // Runs are turned newest first, but checkpoints keep the oldest first, so the newest one,
        // C39 of 40, is at the end and the cap cuts from the front.
        QCOMPARE(first.checkpoints.constLast().id, u"%1-C%2"_s.arg(first.id).arg(checkpoints - 1));
        // The check after this one also covers the trimmed rows: dropping runs or checkpoints over
        // the cap is no reason for a load to save.
        QCOMPARE(first.currentCheckpoint, AIDirectorCheckpointKind::generation);
        // A complete store read as it was saved is not written again.
        QCOMPARE(agentLogCount(vault.model(), u"已保存 Director Runtime"_s), 0);
    }

    // A run or checkpoint without id or creation time would come back new at
    // every start: such a load saves once, and the next load keeps the ids.
    void defaultsFillingLoadSavesOnce()
    {
        VaultFixture vault;
        // R1 has an id but no creation time. The second run lacks both, and so does its
        // checkpoint, so each case that calls for a save is present.
        vault.write(kStoreFile, R"({"runs": [{"id": "R1", "status": "运行中"},
                                             {"status": "等待审阅", "updatedAt": "2026-03-01 09:00",
                                              "checkpoints": [{"kind": "审校"}]}]})");
        AIRunsTopic &topic = vault.model().aiRuns();
        {
            // The block limits the fixed clock to the first load. It gives the missing times the
            // known value 2026-03-02 08:30 that is checked below.
            Clock::Override clock(QDateTime(QDate(2026, 3, 2), QTime(8, 30)));
            topic.loadDirectorRuntime();
        }
        QCOMPARE(topic.aiDirectorRuntimeStatus(), u"已加载 2 条 Director Runtime"_s);
        // The save names 运行中, the status of R1: its filled-in time of 2 March is later than the
        // other run's 1 March, so it sorts first. The status line checked above is nevertheless
        // that of the load, which therefore sets its line after the save.
        QCOMPARE(agentLogCount(vault.model(), u"已保存 Director Runtime：运行中"_s), 1);
        // This has to be a copy. The topic's store is emptied and loaded again further down, while
        // bare and checkpoint go on referring into this one.
        const AIDirectorRuntimeStore first = topic.aiDirectorRuntime();
        const AIDirectorRuntimeRun &bare = first.runs.constFirst();
        QCOMPARE(bare.id, u"R1"_s);
        // A missing chapter number reads as 0. The artifacts, the write boundary and the five
        // sessions checked next are filled in although the file has none of them.
        QCOMPARE(bare.chapterNumber, 0);
        QCOMPARE(bare.targetChapterNumber, 0);
        QCOMPARE(bare.requiredArtifacts,
                 (QList<AIWorkflowArtifactKind>{AIWorkflowArtifactKind::proposal, AIWorkflowArtifactKind::chapterCommit,
                                                AIWorkflowArtifactKind::memoryDelta,
                                                AIWorkflowArtifactKind::storygraphDelta}));
        QCOMPARE(bare.writeBoundary, directorRuntimeWriteBoundary());
        QCOMPARE(bare.createdAt, u"2026-03-02 08:30"_s);
        QCOMPARE(bare.updatedAt, bare.createdAt);
        QCOMPARE(bare.sessionFamily.sessions.size(), 5);
        const AIDirectorRuntimeCheckpoint &checkpoint = first.runs.constLast().checkpoints.constFirst();
        QCOMPARE(checkpoint.label, u"审校"_s);
        QCOMPARE(checkpoint.status, NORVELLETaskCheckpointStatus::pending);
        QCOMPARE(checkpoint.updatedAt, checkpoint.createdAt);

        const QByteArray saved = vault.read(kStoreFile);
        // Without this the load would take the file for unchanged and skip it. The store is
        // emptied as well, so the ids compared below can only have come from the file.
        topic.aiDirectorRuntimeLoadSignature.clear();
        topic.aiDirectorRuntime = AIDirectorRuntimeStore{};
        topic.loadDirectorRuntime();
        QCOMPARE(topic.aiDirectorRuntime().runs.constLast().id, first.runs.constLast().id);
        QCOMPARE(topic.aiDirectorRuntime().runs.constLast().checkpoints.constFirst().id, checkpoint.id);
        QCOMPARE(topic.aiDirectorRuntime().runs.constFirst().sessionFamily.sessions.constFirst().id,
                 bare.sessionFamily.sessions.constFirst().id);
        // Equal bytes show that the second load found nothing left to fill in; the count of save
        // lines, still 1, says the same from the log.
        QCOMPARE(vault.read(kStoreFile), saved);
        QCOMPARE(agentLogCount(vault.model(), u"已保存 Director Runtime"_s), 1);
    }

    // A load of an unchanged file reads nothing: bytes changed behind the
    // file's size and time are not seen, and the status line stays.
    void unchangedReloadReadsNoBytes()
    {
        VaultFixture vault;
        vault.write(kStoreFile, directorRuntimeStoreBytes(AIDirectorRuntimeStore{1, {storedRun(u"R1"_s, 0)}}));
        AIRunsTopic &topic = vault.model().aiRuns();
        topic.loadDirectorRuntime();
        const AIDirectorRuntimeStore loaded = topic.aiDirectorRuntime();
        const qsizetype logLines = vault.model().chat().agentLog().size();

        const QString file = vault.path(kStoreFile);
        // The time has to be taken before the write below changes it. The new content has the old
        // length, because the size is read before the file is replaced.
        const timespec time = modifiedTimeOf(file);
        vault.write(kStoreFile, QByteArray(QFileInfo(file).size(), 'x'));
        QVERIFY(setModifiedTime(file, time));
        // The file now holds nothing but the letter x. Had it been read, the load would have
        // failed, emptied the store and added a line to the log, and each of the three checks
        // below would show it.
        topic.loadDirectorRuntime();
        QCOMPARE(topic.aiDirectorRuntime(), loaded);
        QCOMPARE(topic.aiDirectorRuntimeStatus(), u"已加载 1 条 Director Runtime"_s);
        QCOMPARE(vault.model().chat().agentLog().size(), logLines);
    }

    // One bad value loses nothing: the file is set aside before anything can
    // replace it and the line names the copy; the store starts empty.
    void unreadableFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("named"); // in the reason
        // 进行中 is not among the words a run's status may have. It stops the whole load and does not
        // fall back to a default, unlike a status that is missing from a checkpoint, which reads
        // as pending.
        QTest::newRow("a task word as run status")
            << QByteArray(R"({"runs": [{"id": "R1", "status": "进行中"}]})") << u"runs.[0].status"_s;
        QTest::newRow("a family without summary")
            << storeWithFamily([](QJsonObject &family) { family.remove(u"summary"_s); })
            << u"runs.[0].sessionFamily.summary"_s;
        // Only the third session loses its id, so the reason has to carry the index [2] and not
        // just the name of the list.
        QTest::newRow("a session without its key") << storeWithFamily([](QJsonObject &family) {
            QJsonArray sessions = family.value(u"sessions").toArray();
            QJsonObject session = sessions.at(2).toObject();
            session.remove(u"id"_s);
            sessions.replace(2, session);
            family.insert(u"sessions"_s, sessions);
        }) << u"runs.[0].sessionFamily.sessions.[2].id"_s;
        QTest::newRow("not JSON") << QByteArray("{\"runs\": [") << u"director_runtime.json"_s;
    }
    void unreadableFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, named);
        VaultFixture vault;
        vault.write(kStoreFile, bytes);
        AIRunsTopic &topic = vault.model().aiRuns();
        // A run is already in memory, so the check after the load shows that a failed read empties
        // the store and does not leave the earlier runs standing.
        topic.aiDirectorRuntime = AIDirectorRuntimeStore{1, {storedRun(u"KEPT"_s, 0)}};
        topic.loadDirectorRuntime();
        QCOMPARE(topic.aiDirectorRuntime(), AIDirectorRuntimeStore{});
        const QString status = topic.aiDirectorRuntimeStatus();
        QVERIFY2(status.startsWith(u"Director Runtime 读取失败："_s), qPrintable(status));
        QVERIFY2(status.contains(named), qPrintable(status));
        const QString marker = u"；原文件已另存为 "_s;
        const qsizetype at = status.indexOf(marker);
        QVERIFY2(at > 0, qPrintable(status));
        // The copy's name is whatever follows the marker, so it has to end the line; text added
        // after it would break the reads of the copy below.
        const QString copy = status.mid(at + marker.size());
        QVERIFY2(copy.startsWith(u"director_runtime.json.unreadable-"_s), qPrintable(copy));
        QCOMPARE(vault.read(u".norvelle/story_runtime/"_s + copy), bytes);
        // The file is moved and not duplicated: nothing is left under the store's name until the
        // save further down writes it anew.
        QVERIFY(!QFileInfo::exists(vault.path(kStoreFile)));
        QCOMPARE(vault.model().chat().agentLog().constLast(), status);

        // The same state is not read again; a new store leaves the copy alone.
        topic.loadDirectorRuntime();
        // The store's file is gone by now, yet the second load neither reports an empty store nor
        // loses the line that names the copy.
        QCOMPARE(topic.aiDirectorRuntimeStatus(), status);
        topic.aiDirectorRuntime = AIDirectorRuntimeStore{1, {storedRun(u"NEW"_s, 5)}};
        QVERIFY(topic.saveDirectorRuntime());
        QCOMPARE(topic.aiDirectorRuntimeStatus(), u"已保存 Director Runtime：运行中"_s);
        QCOMPARE(vault.read(u".norvelle/story_runtime/"_s + copy), bytes);
        QCOMPARE(decodeDirectorRuntimeStore(vault.read(kStoreFile))->runs.constFirst().id, u"NEW"_s);
    }

    void schemaVersion_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("kept");
        // Versions below 1 are raised to 1, so 0 and -3 both end there. Version 2 is kept as it
        // is, and the save below writes 2 back instead of lowering it.
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("-3") << -3 << 1;
        QTest::newRow("2") << 2 << 2;
    }
    void schemaVersion()
    {
        QFETCH(int, stored);
        QFETCH(int, kept);
        VaultFixture vault;
        vault.write(kStoreFile, directorRuntimeStoreBytes(AIDirectorRuntimeStore{stored, {storedRun(u"R1"_s, 0)}}));
        AIRunsTopic &topic = vault.model().aiRuns();
        topic.loadDirectorRuntime();
        QCOMPARE(topic.aiDirectorRuntime().schemaVersion, kept);
        QVERIFY(topic.saveDirectorRuntime());
        QCOMPARE(objectOf(vault.read(kStoreFile)).value(u"schemaVersion").toInt(), kept);
    }

    // Without a vault the runs stay in memory, untouched; the first save
    // after a vault is bound writes them.
    void saveWithoutAVault()
    {
        VaultFixture vault;
        AIRunsTopic &topic = vault.model().aiRuns();
        vault.vault().hasProjectRootConfigured = false;
        // The 40 checkpoints are over the cap of 36, which makes it visible whether a save has
        // trimmed the run.
        AIDirectorRuntimeRun run = storedRun(u"R1"_s, 0, 40);
        topic.aiDirectorRuntime = AIDirectorRuntimeStore{1, {run}};
        // A save with no vault bound returns false and stops before the caps are applied, so all
        // 40 checkpoints are still in memory and no file appears.
        QVERIFY(!topic.saveDirectorRuntime());
        QCOMPARE(topic.aiDirectorRuntimeStatus(), u"Director Runtime 已保留在当前会话，尚未绑定 Vault"_s);
        QCOMPARE(topic.aiDirectorRuntime().runs.constFirst().checkpoints.size(), 40);
        QVERIFY(!QFileInfo::exists(vault.path(kStoreFile)));

        vault.vault().hasProjectRootConfigured = true;
        QVERIFY(topic.saveDirectorRuntime());
        const AIDirectorRuntimeStore written = *decodeDirectorRuntimeStore(vault.read(kStoreFile));
        QCOMPARE(written.runs.constFirst().checkpoints.size(), 36);
        // The save trims the store in memory along with the file: both hold 36 checkpoints
        // afterwards, so what the app shows is what the next load will find.
        QCOMPARE(written, topic.aiDirectorRuntime());
    }

    // Runs of one minute keep their order through saves and loads.
    void sameMinuteRunsKeepTheirOrder()
    {
        VaultFixture vault;
        AIRunsTopic &topic = vault.model().aiRuns();
        topic.aiDirectorRuntime =
            AIDirectorRuntimeStore{1, {storedRun(u"B"_s, 3), storedRun(u"A"_s, 3), storedRun(u"C"_s, 9)}};
        for (int round = 0; round < 3; ++round) {
            QVERIFY(topic.saveDirectorRuntime());
            // Clearing the signature makes each round read the file it has just written; otherwise
            // the load could keep the runs in memory and the order in the file would go untested.
            topic.aiDirectorRuntimeLoadSignature.clear();
            topic.loadDirectorRuntime();
        }
        QStringList ids;
        for (const AIDirectorRuntimeRun &run : topic.aiDirectorRuntime().runs)
            ids.append(run.id);
        // C is the newest and comes first. B and A share a minute and stay as they were given, so
        // the id cannot be what breaks the tie: that would put A before B.
        QCOMPARE(ids, (QStringList{u"C"_s, u"B"_s, u"A"_s}));
    }

    // A stored path decides nothing outside the vault: it reads as empty,
    // and the agent log names it once.
    void pathsOutsideTheVault_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kept");
        QTest::newRow("relative") << u"01_正文卷/第3章.md"_s << u"01_正文卷/第3章.md"_s;
        QTest::newRow("climbing out") << u"../别的书/第3章.md"_s << QString();
        QTest::newRow("absolute elsewhere") << u"/etc/passwd"_s << QString();
        // An absolute path below the root is accepted and shortened to a relative one. The <root>
        // mark is replaced in the test, because the table is filled before the vault exists.
        QTest::newRow("absolute inside") << u"<root>/01_正文卷/第3章.md"_s << u"01_正文卷/第3章.md"_s;
        // Read as text this path is inside the vault. The link leads to a directory elsewhere, so
        // a check that does not follow links would let it through.
        QTest::newRow("through a link") << u"外链/第3章.md"_s << QString();
    }
    void pathsOutsideTheVault()
    {
        QFETCH(QString, path);
        QFETCH(QString, kept);
        VaultFixture vault;
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), vault.path(u"外链"_s)));
        path.replace(u"<root>"_s, vault.root());
        AIDirectorRuntimeRun run = storedRun(u"R1"_s, 0, 2);
        run.targetFilePath = path;
        // The same path is stored twice, in the run and in its second checkpoint. Both are emptied
        // when it lies outside, but the log must name it a single time, hence the count of 1
        // below.
        run.checkpoints[1].targetFilePath = path;
        vault.write(kStoreFile, directorRuntimeStoreBytes(AIDirectorRuntimeStore{1, {run}}));
        AIRunsTopic &topic = vault.model().aiRuns();
        topic.loadDirectorRuntime();
        const AIDirectorRuntimeRun &loaded = topic.aiDirectorRuntime().runs.constFirst();
        QCOMPARE(loaded.targetFilePath, kept);
        QCOMPARE(loaded.checkpoints.at(1).targetFilePath, kept);
        QCOMPARE(agentLogCount(vault.model(), u"Director 记录中的文件不在当前 vault 内，已忽略："_s + path),
                 kept.isEmpty() ? 1 : 0);
    }

    void runForChapter_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<QList<qint64>>("planned");
        QTest::addColumn<qint64>("chapter");
        QTest::addColumn<bool>("covered");
        QTest::newRow("inside the range, not planned")
            << qint64(1) << qint64(5) << QList<qint64>{1, 2} << qint64(3) << true;
        // The range counts only when it has a first chapter. With 0 there, chapter 3 is not found
        // through 0 to 5, and the plan decides: {3} covers it and {4} in the next row does not.
        QTest::newRow("no first chapter: the plan only")
            << qint64(0) << qint64(5) << QList<qint64>{3} << qint64(3) << true;
        QTest::newRow("no first chapter, not planned")
            << qint64(0) << qint64(5) << QList<qint64>{4} << qint64(3) << false;
        // With no last chapter the run stands for its first chapter alone. Chapter 0 in the next
        // row means no chapter, so not even a plan that lists 0 covers it.
        QTest::newRow("the first chapter") << qint64(3) << qint64(0) << QList<qint64>{} << qint64(3) << true;
        QTest::newRow("chapter 0") << qint64(0) << qint64(5) << QList<qint64>{0} << qint64(0) << false;
    }
    void runForChapter()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(QList<qint64>, planned);
        QFETCH(qint64, chapter);
        AIDirectorRuntimeRun other = storedRun(u"OTHER"_s, 0);
        other.chapterNumber = 40;
        other.targetChapterNumber = 0;
        AIDirectorRuntimeRun run = storedRun(u"R1"_s, 0);
        run.chapterNumber = first;
        run.targetChapterNumber = last;
        run.plannedChapterNumbers = planned;
        // The run under test is at index 1. OTHER, on chapter 40, does not match, while LATER
        // covers chapter 3 too. So a covered row expects the first match, and in the row planned
        // for 4 the search may well find LATER at index 2, which is why the check asks for 1 and
        // not just for a result.
        const std::optional<qsizetype> found = directorRunForChapter({other, run, storedRun(u"LATER"_s, 0)}, chapter);
        QTEST(found.has_value() && *found == 1, "covered");
    }

    // The director's status lines go on coming for as long as the app runs:
    // the agent log keeps its newest lines only.
    void theAgentLogKeepsItsNewestLines()
    {
        VaultFixture vault;
        ChatTopic &chat = vault.model().chat();
        const qsizetype limit = ChatTopic::kAgentLogLimit;
        chat.agentLog = QStringList();
        for (qsizetype i = 0; i < limit + 20; ++i)
            chat.appendAgentLog(u"第%1行"_s.arg(i));
        // A save's line is one more, and the oldest goes for it.
        vault.model().aiRuns().saveDirectorRuntime();
        const QStringList &log = chat.agentLog();
        QCOMPARE(log.size(), limit);
        QCOMPARE(log.constFirst(), u"第21行"_s);
        QCOMPARE(log.at(limit - 2), u"第%1行"_s.arg(limit + 19));
        QCOMPARE(log.constLast(), vault.model().aiRuns().aiDirectorRuntimeStatus());
    }

    // Numbers below 1 are dropped, duplicates are merged and the rest is sorted: of 3, 0, 2, 3 and
    // -1, only 2 and 3 remain.
    void normalizedChapters() { QCOMPARE(normalizedChapterNumbers({3, 0, 2, 3, -1}), (QList<qint64>{2, 3})); }
};

QTEST_GUILESS_MAIN(TestDirectorRuntimeStore)
#include "tst_director_runtime_store.moc"
