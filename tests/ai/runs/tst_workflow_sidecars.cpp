/*
 * Exercises the files kept beside the workflow store by driving an AIRunsTopic against temporary
 * vaults and then inspecting the folders on disk. Helpers build runs with predictable ids and
 * timestamps, list folders and check that a file decodes, so a test can state the surviving files
 * by name. Most save tests follow one path: hand a run to saveAIWorkflowRuns, call
 * BackgroundWriter::flushAll so the store write and its follow-up steps finish, then compare
 * status text, files and index. The recovery tests call the quarantine pass directly and read its
 * returned string, where empty means success. Damage reports reach the tests through a
 * process-wide observer, which has to be cleared between tests.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowSidecars.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "memory/MemoryHardCases.h"
#include "support/FileTimes.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Relative to the vault root. Tests append "/<run>/subtasks", "/<run>/artifacts", "/<run>/corrupt"
// or "/index.json" to it.
const QString kFolder = u".norvelle/ai_workflows"_s;
// Fixed time for the tests that check quarantine names: 09:05 on 2025-03-04 appears in them as
// "2025-03-04_09_05".
const QDateTime kNow = QDateTime::fromString(u"2025-03-04T09:05:00"_s, Qt::ISODate);

// The hard cases filed while it lives.
struct HardCases {
    QList<MemoryHardCaseReport> reports;
    HardCases()
    {
        // The lambda captures this, so the object has to stay where it was built: a copy would
        // receive no reports, and its destructor would still remove the observer.
        setMemoryHardCaseObserver([this](const MemoryHardCaseReport &report) { reports.append(report); });
    }
    // QVERIFY and QCOMPARE return from the test function when they fail, so the reset sits in the
    // destructor. Otherwise a failed test would leave an observer pointing at a dead object.
    ~HardCases() { setMemoryHardCaseObserver({}); }
};

// Turns a minute count into an ordered timestamp: stamp(0) stands for 10:00, stamp(100) for 11:40.
// A larger number is newer, which is what the newest-first and keep-the-last limits are tested
// with.
QString stamp(int minute)
{
    return displayTimestamp(QDateTime::fromString(u"2025-01-01T10:00:00"_s, Qt::ISODate).addSecs(60 * minute));
}

// The id becomes the file name: "s0" ends up as s0.json. A task id is filled in by the caller only
// where task links matter.
AIWorkflowSubtaskRecord subtask(const QString &id, const QString &updatedAt, const QString &task = {})
{
    AIWorkflowSubtaskRecord record;
    record.id = id;
    record.role = u"检查"_s;
    record.updatedAt = updatedAt;
    record.taskCenterID = task;
    return record;
}

// The title repeats the id, and the path is stored untrimmed, so a test can pass padding such as "
// out/书.pdf " and see what the index makes of it.
AIWorkflowArtifact artifact(const QString &id, AIWorkflowArtifactKind kind, const QString &path,
                            const QString &updatedAt = stamp(0))
{
    AIWorkflowArtifact record;
    record.id = id;
    record.kind = kind;
    record.title = id;
    record.relativePath = path;
    record.updatedAt = updatedAt;
    return record;
}

// A dispatched run with `subtasks` subtasks over two actions and `artifacts` artifacts.
AIWorkflowRun runWith(const QString &id, int subtasks, int artifacts)
{
    AIWorkflowRun run;
    run.id = id;
    run.instruction = u"写第1章"_s;
    run.status = AIWorkflowRunStatus::dispatched;
    run.updatedAt = stamp(100);
    for (int a = 0; a < 2; ++a) {
        AIWorkflowActionRecord action;
        action.actionName = u"generateChapterDraft"_s;
        AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(stamp(0));
        // Deals the subtasks out by parity: with 5 of them, the first action gets s0, s2, s4 and
        // the second s1, s3. A per-run limit therefore has to gather subtasks across actions,
        // since neither action holds the newest ones alone.
        for (int i = a; i < subtasks; i += 2)
            execution.subtasks.append(subtask(u"s%1"_s.arg(i), stamp(i)));
        // Assigned after the loop because the action takes a copy; subtasks appended to the local
        // afterwards would not reach the run.
        action.actionExecution = execution;
        run.actions.append(action);
    }
    for (int i = 0; i < artifacts; ++i)
        run.artifacts.append(artifact(u"a%1"_s.arg(i), AIWorkflowArtifactKind::chapterDraft, {}, stamp(i)));
    return run;
}

// Matches the extension by exact case, so "Upper.JSON" is left out. QDir::System makes FIFOs and
// broken links show up too, so a special file left behind cannot go unnoticed. A missing folder
// gives an empty list, the same as an empty folder.
QStringList jsonFiles(const QString &folder)
{
    return QDir(folder).entryList({u"*.json"_s}, QDir::Files | QDir::System | QDir::CaseSensitive, QDir::Name);
}

// Lists files, folders and special files sorted by name, but not hidden ones: tests that look for
// leftover temporary files add QDir::Hidden themselves. A missing folder also yields an empty
// list, so an empty result does not prove that the folder exists.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Returns false for a file that cannot be opened as well as for one that does not decode as T, so
// a true result also proves the file is there. It opens the path for reading, so it should be
// pointed at regular files: a FIFO without a writer would block it.
template <typename T>
bool decodesStrictly(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && json::fromJsonBytes<T>(file.readAll()).hasValue();
}

} // namespace

// The side files of stored workflow runs: what a save and a load leave in
// .norvelle/ai_workflows, the reverse index and the quarantine.
class TestWorkflowSidecars : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row, so no test starts with an observer
    // installed by an earlier one.
    void init() { setMemoryHardCaseObserver({}); }

    // The rows fix how an id becomes a file stem. Separators turn into "_" while Chinese
    // characters stay, and hyphens at the ends are dropped but kept inside. An id with nothing
    // usable in it is spelled as hexadecimal code points, so "..." gives 002E three times and the
    // emoji gives one five-digit 1F4D6 rather than two surrogates. An empty id falls back to
    // "item", and 300 characters are cut to 120.
    void stems_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain") << u"task-3f2a"_s << u"task-3f2a"_s;
        QTest::newRow("slash") << u"第1章/草稿"_s << u"第1章_草稿"_s;
        QTest::newRow("trimmed ends") << u"--a b--"_s << u"a_b"_s;
        QTest::newRow("dots only") << u"..."_s << u"002E002E002E"_s;
        QTest::newRow("empty") << QString() << u"item"_s;
        QTest::newRow("emoji") << u"📖"_s << u"1F4D6"_s;
        QTest::newRow("300 characters") << QString(300, u'a') << QString(120, u'a');
    }
    void stems()
    {
        QFETCH(QString, id);
        QFETCH(QString, stem);
        QCOMPARE(aiWorkflowSidecarFileStem(id), stem);
    }

    // An id made of slashes gives an empty folder name, so callers have to treat empty as "no
    // folder"; joined to a path it would name the parent folder. The second check covers the
    // related name rule, in which space and colon become "_" while the hyphens of the date stay.
    // Quarantined files carry their time in this form.
    void aRunOfSlashesHasNoFolder()
    {
        QVERIFY(aiWorkflowRunFolderName(u"///"_s).isEmpty());
        QCOMPARE(aiWorkflowSidecarName(u"2025-03-04 09:05"_s), u"2025-03-04_09_05"_s);
    }

    // A save leaves the newest 24 subtasks, the last 24 artifacts and the
    // index; stale ".json" files go, other names stay; every file decodes.
    void aSaveLeavesTheRunsSideFiles()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        const QString subtasks = vault.path(kFolder + u"/R1/subtasks"_s);
        // Three leftovers with different fates: old.json belongs to no subtask of the run and has
        // to go, notes.txt has another extension, and Upper.JSON is not even valid JSON yet is
        // left alone because its extension differs in case.
        vault.write(kFolder + u"/R1/subtasks/old.json"_s, "{}");
        vault.write(kFolder + u"/R1/subtasks/notes.txt"_s, "留");
        vault.write(kFolder + u"/R1/subtasks/Upper.JSON"_s, "{");

        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 30, 30));
        BackgroundWriter::flushAll();
        QCOMPARE(runs.aiWorkflowStatus(), u"已保存 AI Workflow：已分派"_s);
        QStringList expected;
        // Of s0 to s29 the newest 24 are s6 to s29, since 30 - 24 = 6.
        for (int i = 6; i < 30; ++i)
            expected.append(u"s%1.json"_s.arg(i));
        // Name order puts s10.json before s6.json, so the numerically built list has to be sorted
        // before it can match the directory listing.
        expected.sort();
        QCOMPARE(jsonFiles(subtasks), expected);
        QVERIFY(QFileInfo::exists(subtasks + u"/notes.txt"_s));
        QVERIFY(QFileInfo::exists(subtasks + u"/Upper.JSON"_s));
        QCOMPARE(jsonFiles(vault.path(kFolder + u"/R1/artifacts"_s)).size(), 24);

        for (const QString &name : jsonFiles(subtasks))
            QVERIFY2(decodesStrictly<AIWorkflowSubtaskRecord>(subtasks + u'/' + name), qPrintable(name));
        for (const QString &name : jsonFiles(vault.path(kFolder + u"/R1/artifacts"_s)))
            QVERIFY(decodesStrictly<AIWorkflowArtifact>(vault.path(kFolder + u"/R1/artifacts/"_s + name)));
        const QString index = vault.path(kFolder + u"/index.json"_s);
        QVERIFY(decodesStrictly<AIWorkflowArtifactReverseIndexStore>(index));
        // The index has 24 links, not 30: it agrees with the artifact files that were kept, well
        // below its own limit of 480.
        QCOMPARE(json::fromJsonBytes<AIWorkflowArtifactReverseIndexStore>(vault.read(kFolder + u"/index.json"_s))
                     ->links.size(),
                 24);

        // A run whose actions lost their executions loses its subtasks folder.
        AIWorkflowRun bare = runs.aiWorkflowRun();
        // Removes the execution itself, not just its subtasks. The folder then disappears as a
        // whole, including notes.txt and Upper.JSON, which the previous save had spared.
        for (AIWorkflowActionRecord &action : bare.actions)
            action.actionExecution.reset();
        runs.saveAIWorkflowRuns(bare);
        BackgroundWriter::flushAll();
        QVERIFY(!QFileInfo::exists(subtasks));
    }

    // A subtask the supervisor records is on disk before the runs are saved.
    void aRecordedSubtaskIsWrittenAtOnce()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 0, 0));
        BackgroundWriter::flushAll();
        // No flush follows this call, so the checks below pass only if the record was written
        // before it returned. The earlier save is flushed first, so its own side steps cannot be
        // what produced the file. The subtask id "task-42" gives the file name and "R1" the
        // folder.
        runs.recordAIWorkflowSubtaskStatus(AIWorkflowSubtaskStatus::running, u"task-42"_s, u"任务中心"_s, {}, {},
                                           {}, {}, u"42"_s, u"R1"_s);
        const QString file = vault.path(kFolder + u"/R1/subtasks/task-42.json"_s);
        QVERIFY(decodesStrictly<AIWorkflowSubtaskRecord>(file));
        QCOMPARE(json::fromJsonBytes<AIWorkflowSubtaskRecord>(readTestFile(file))->status,
                 AIWorkflowSubtaskStatus::running);
    }

    // The kindKeys column holds just the lookup keys that depend on the artifact's kind;
    // indexEntries adds the ones common to the rows. The paths include padding and a blank one, to
    // show that trimming happens before a key is built and that a blank path adds none.
    void indexEntries_data()
    {
        using K = AIWorkflowArtifactKind;
        QTest::addColumn<AIWorkflowArtifactKind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("kindKeys");
        // The fullest case: the receipt is found by its id, by its path, and also under
        // "manuscript:" with the exported path. With the six common keys and the "path:" key, the
        // entry has 10 lookup keys.
        QTest::newRow("receipt with a path")
            << K::manuscriptExportReceipt << u" out/书.pdf "_s
            << QStringList{u"manuscript:out/书.pdf"_s, u"manuscriptExportReceipt:A"_s,
                           u"manuscriptExportReceipt:out/书.pdf"_s};
        QTest::newRow("memory delta with a path")
            << K::memoryDelta << u"第1章_交接记录.md"_s
            << QStringList{u"memoryDelta:A"_s, u"memoryDelta:第1章_交接记录.md"_s};
        // The path still yields the general "path:" key here, but no "storygraphDelta:" key,
        // unlike the memory delta above.
        QTest::newRow("storygraph delta, path not used")
            << K::storygraphDelta << u"图.json"_s << QStringList{u"storygraphDelta:A"_s};
        QTest::newRow("assembly without a path") << K::manuscriptAssembly << u"  "_s
                                                 << QStringList{u"manuscriptAssembly:A"_s};
        QTest::newRow("a chapter draft has none") << K::chapterDraft << u"第1章.md"_s << QStringList{};
    }
    void indexEntries()
    {
        QFETCH(AIWorkflowArtifactKind, kind);
        QFETCH(QString, path);
        QFETCH(QStringList, kindKeys);
        AIWorkflowArtifact item = artifact(u"A"_s, kind, path);
        // Surrounded by a space and a line break, so the "editing:E1" key and the E1 field below
        // show that the session id is trimmed in both places.
        item.editingSessionID = u" E1\n"_s;
        AIWorkflowRun run;
        run.id = u"R"_s;
        const AIWorkflowArtifactReverseIndexEntry entry =
            aiWorkflowArtifactReverseIndexEntry(item, {u"T1"_s, u"T2"_s}, run);
        const QString trimmed = path.trimmed();
        QStringList keys{u"run:R"_s, u"artifact:A"_s, u"kind:"_s + rawValue(kind), u"editing:E1"_s, u"task:T1"_s,
                         u"task:T2"_s};
        if (!trimmed.isEmpty())
            keys.append(u"path:"_s + trimmed);
        keys += kindKeys;
        // lookupKeys are expected in sorted order, so the list assembled here by meaning is sorted
        // before comparing. The comparison is exact: a duplicate or additional key fails it.
        keys.sort();
        QCOMPARE(entry.lookupKeys, keys);
        QCOMPARE(entry.id, u"R::A"_s);
        QCOMPARE(entry.relativePath, trimmed);
        QCOMPARE(entry.editingSessionID, u"E1"_s);
        QCOMPARE(entry.taskCenterID, u"T1"_s);
    }

    void theRunTaskListAndTheIndexLimit()
    {
        AIWorkflowRun run = runWith(u"R"_s, 2, 0);
        // Task ids are planted in three places: on an execution, on a subtask and on an outcome of
        // the other action. " T1 " and "T1" have to merge after trimming, leaving T1 and T2. Two
        // subtasks put one in each action, so subtasks[0] exists here.
        run.actions[0].actionExecution->taskCenterID = u" T1 "_s;
        run.actions[0].actionExecution->subtasks[0].taskCenterID = u"T2"_s;
        AIWorkflowActionOutcome outcome;
        outcome.taskCenterID = u"T1"_s;
        run.actions[1].actionExecution->outcomes = {outcome};
        QCOMPARE(aiWorkflowRunTaskCenterIDs(run), QStringList({u"T1"_s, u"T2"_s}));
        QVERIFY(aiWorkflowRunTaskCenterIDs(AIWorkflowRun{}).isEmpty());

        // 500 artifacts over 25 runs: the 480 newest are listed, newest first.
        QList<AIWorkflowRun> runs;
        // Run r holds artifacts r * 20 to r * 20 + 19, each stamped with its own number. The runs
        // are passed oldest first, so the reversed order of the result cannot simply be the input
        // order.
        for (int r = 0; r < 25; ++r) {
            AIWorkflowRun stored;
            for (int i = 0; i < 20; ++i)
                stored.artifacts.append(
                    artifact(u"a%1"_s.arg(r * 20 + i), AIWorkflowArtifactKind::file, {}, stamp(r * 20 + i)));
            runs.append(stored);
        }
        const AIWorkflowArtifactReverseIndexStore index = aiWorkflowArtifactReverseIndex(runs);
        // 500 - 480 = 20, so a0 to a19, the whole first run, fall out and a20 is the oldest link
        // left.
        QCOMPARE(index.links.size(), 480);
        QCOMPARE(index.links.constFirst().artifactID, u"a499"_s);
        QCOMPARE(index.links.constLast().artifactID, u"a20"_s);
    }

    // With no runs left every run folder goes (quarantine included) and the
    // index is written empty; links go without touching their targets.
    void pruningFollowsTheStore()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        QTemporaryDir outside;
        // Lies behind the link made below. If pruning followed the link instead of removing it,
        // this file would be lost.
        writeTestFile(outside.path() + u"/keep.json"_s, "{}");
        vault.write(kFolder + u"/R1/subtasks/s.json"_s, "{}");
        vault.write(kFolder + u"/R1/corrupt/x.txt"_s, "x");
        // A plain file next to the run folders. Pruning is about folders, so this one has to
        // survive.
        vault.write(kFolder + u"/stray.txt"_s, "x");
        QVERIFY(QFile::link(outside.path(), vault.path(kFolder + u"/linked"_s)));

        // An empty run list makes each folder an orphan, R1 with its quarantine as well as the
        // link. The two steps are called directly, without a save, and each returns an empty
        // string on success.
        QCOMPARE(runs.pruneOrphanAIWorkflowRunFolders({}), QString());
        QCOMPARE(runs.rebuildAIWorkflowArtifactReverseIndex({}), QString());
        QCOMPARE(entries(vault.path(kFolder)), QStringList({u"index.json"_s, u"stray.txt"_s}));
        QVERIFY(QFileInfo::exists(outside.path() + u"/keep.json"_s));
        const auto index = json::fromJsonBytes<AIWorkflowArtifactReverseIndexStore>(vault.read(kFolder + u"/index.json"_s));
        QVERIFY(index);
        QCOMPARE(index->schemaVersion, 1);
        QVERIFY(index->links.isEmpty());
    }

    // A linked run folder of a stored run is never written through: the
    // step fails, the link goes, the next save writes a real folder.
    void aLinkedRunFolderIsNotWrittenThrough()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        QTemporaryDir outside;
        // The parent folder has to exist before the link can be placed in it.
        vault.makeFolder(kFolder);
        QVERIFY(QFile::link(outside.path(), vault.path(kFolder + u"/R1"_s)));
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 1, 1));
        BackgroundWriter::flushAll();
        QVERIFY2(runs.aiWorkflowStatus().startsWith(u"AI Workflow 已保存，附属记录维护失败："_s),
                 qPrintable(runs.aiWorkflowStatus()));
        QVERIFY(entries(outside.path()).isEmpty());
        // isSymLink is also false when nothing is there, so this says the link is gone, not that a
        // real folder has replaced it. The second save below shows that.
        QVERIFY(!QFileInfo(vault.path(kFolder + u"/R1"_s)).isSymLink());
        QVERIFY(QFileInfo::exists(vault.path(kFolder + u"/index.json"_s))); // the other steps still ran

        // Saves the topic's current run again unchanged. With the link out of the way the same
        // data now passes and s0.json lands in a real folder, so the failure mends itself at the
        // next save.
        runs.saveAIWorkflowRuns(runs.aiWorkflowRun());
        BackgroundWriter::flushAll();
        QCOMPARE(runs.aiWorkflowStatus(), u"已保存 AI Workflow：已分派"_s);
        QCOMPARE(jsonFiles(vault.path(kFolder + u"/R1/subtasks"_s)), QStringList{u"s0.json"_s});
        QVERIFY(entries(outside.path()).isEmpty());
    }

    // A linked side-file folder is neither written nor read through.
    void aLinkedSideFileFolderEndsTheSteps()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        QTemporaryDir outside;
        vault.makeFolder(u".norvelle"_s);
        // Here the link replaces the whole side-file folder, one level above the run folder of the
        // previous test, so no step has a real folder to work in.
        QVERIFY(QFile::link(outside.path(), vault.path(kFolder)));
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 1, 1));
        BackgroundWriter::flushAll();
        QVERIFY2(runs.aiWorkflowStatus().startsWith(u"AI Workflow 已保存，附属记录维护失败："_s),
                 qPrintable(runs.aiWorkflowStatus()));
        QVERIFY(entries(outside.path()).isEmpty());
        // The same maintenance called directly, with the label "load": it has to report an error
        // instead of working through the link.
        QVERIFY(!runs.maintainAIWorkflowSidecars(runs.aiWorkflowRuns().runs, u"load"_s).isEmpty());
        QVERIFY(entries(outside.path()).isEmpty());
    }

    // A damaged file moves into the quarantine with its note; the same name
    // within one minute gets -2-, then -3-; one hard case per pass.
    void aDamagedFileIsQuarantined()
    {
        // Freezes the time so that the three passes fall in the same minute and their names
        // collide on purpose. With a running clock, a change of minute would make the suffixes
        // unpredictable.
        Clock::Override clock(kNow);
        HardCases cases;
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        const AIWorkflowRun run = runWith(u"R1"_s, 0, 0);
        const QString corrupt = vault.path(kFolder + u"/R1/corrupt"_s);
        // Decodes the same bytes that are put into the damaged file, so the expected note follows
        // the decoder's wording rather than a copy of it.
        const QString reason = json::fromJsonBytes<AIWorkflowSubtaskRecord>("{").error().message;

        for (int pass = 1; pass <= 3; ++pass) {
            vault.write(kFolder + u"/R1/subtasks/abc.json"_s, "{");
            // Holds the same bad bytes but is no ".json" file, so the pass must leave it alone. It
            // is a different file from the abc.txt note that the pass creates in the quarantine.
            vault.write(kFolder + u"/R1/subtasks/abc.txt"_s, "{");
            QCOMPARE(runs.recoverCorruptAIWorkflowSidecars({run}), QString());
            QCOMPARE(cases.reports.size(), pass);
        }
        // Two files per pass, the damaged one and its note, make six. The number goes before the
        // original name, and a digit sorts before a letter, which is why the names with -2- and
        // -3- come ahead of the first pass.
        QCOMPARE(entries(corrupt), QStringList({u"subtasks-2025-03-04_09_05-2-abc.json"_s,
                                                u"subtasks-2025-03-04_09_05-2-abc.txt"_s,
                                                u"subtasks-2025-03-04_09_05-3-abc.json"_s,
                                                u"subtasks-2025-03-04_09_05-3-abc.txt"_s,
                                                u"subtasks-2025-03-04_09_05-abc.json"_s,
                                                u"subtasks-2025-03-04_09_05-abc.txt"_s}));
        QCOMPARE(readTestFile(corrupt + u"/subtasks-2025-03-04_09_05-abc.json"_s), QByteArray("{"));
        // The note names the original file on its first line and gives the decoder's message on
        // the second.
        QCOMPARE(QString::fromUtf8(readTestFile(corrupt + u"/subtasks-2025-03-04_09_05-abc.txt"_s)),
                 u"原文件：abc.json\n原因："_s + reason);
        QVERIFY(QFileInfo::exists(vault.path(kFolder + u"/R1/subtasks/abc.txt"_s)));
        const MemoryHardCaseReport &report = cases.reports.constFirst();
        QCOMPARE(report.kind, ProjectMemoryHardCaseKind::aiWorkflowSidecarCorruption);
        QCOMPARE(report.title, u"AI Workflow 附属记录损坏恢复"_s);
        QCOMPARE(report.sourceLabel, std::optional(u".norvelle/ai_workflows"_s));
        // The count is that of a single pass: three passes file three reports of 1, not a running
        // total.
        QCOMPARE(report.detail, u"已隔离 1 个无法解析的附属记录文件；随后按 Workflow 主记录重新迁移轻量索引。"_s);
        QCOMPARE(report.excerpt, u"AI Workflow auxiliary record corruption recovered: 1"_s);

        // A pass without damage records nothing.
        QCOMPARE(runs.recoverCorruptAIWorkflowSidecars({run}), QString());
        QCOMPARE(cases.reports.size(), 3);
    }

    void theQuarantineKeepsItsNewest40()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        const QString corrupt = vault.path(kFolder + u"/R1/corrupt"_s);
        for (int i = 0; i < 45; ++i) {
            // Zero-padded numbers make name order equal age order, so the first name in the
            // listing below is also the oldest file kept.
            const QString path = corrupt + u"/f%1.json"_s.arg(i, 2, 10, QChar(u'0'));
            writeTestFile(path, "x");
            // Times one second apart are set explicitly, because files written in a quick loop
            // could share a timestamp and leave the choice of the oldest open.
            QVERIFY(setModifiedTime(path, timespec{1700000000 + i, 0}));
        }
        // Nothing is damaged here, so this also shows that a pass trims the quarantine without
        // moving anything into it. From 45 files the five oldest, f00 to f04, go.
        QCOMPARE(runs.recoverCorruptAIWorkflowSidecars({runWith(u"R1"_s, 0, 0)}), QString());
        const QStringList left = entries(corrupt);
        QCOMPARE(left.size(), 40);
        QCOMPARE(left.constFirst(), u"f05.json"_s);
    }

    // A listing failure in the third run ends the pass: what the first two
    // moved stays moved, and no hard case is filed.
    void aFailureEndsThePassWithoutAHardCase()
    {
        HardCases cases;
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        QList<AIWorkflowRun> stored;
        for (int r = 1; r <= 3; ++r)
            stored.append(runWith(u"R%1"_s.arg(r), 0, 0));
        // "[]" is well-formed JSON but not the object a record needs, so it counts as damaged too.
        vault.write(kFolder + u"/R1/artifacts/bad.json"_s, "[]");
        vault.write(kFolder + u"/R2/artifacts/bad.json"_s, "[]");
        // A plain file where R3's folder belongs makes the listing fail. R3 stands last in the
        // list, so R1 and R2 have been dealt with by then.
        vault.write(kFolder + u"/R3/artifacts"_s, "not a folder");

        QVERIFY(!runs.recoverCorruptAIWorkflowSidecars(stored).isEmpty());
        // The two moved files are not reported, so a hard case stands for a pass that got to its
        // end, not for each move.
        QVERIFY(cases.reports.isEmpty());
        for (int r = 1; r <= 2; ++r) {
            QCOMPARE(entries(vault.path(kFolder + u"/R%1/artifacts"_s.arg(r))), QStringList());
            // The damaged file and its note.
            QCOMPARE(entries(vault.path(kFolder + u"/R%1/corrupt"_s.arg(r))).size(), 2);
        }
    }

    // A FIFO and a link to one are moved unread, at once.
    void specialFilesAreMovedUnread()
    {
        Clock::Override clock(kNow);
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        QTemporaryDir outside;
        const QString fifo = outside.path() + u"/pipe"_s;
        // Opening a FIFO for reading blocks until a writer appears, and none ever does here. A
        // pass that tried to decode one would hang, so it has to recognise the file type without
        // opening it.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        vault.makeFolder(kFolder + u"/R1/subtasks"_s);
        QVERIFY(QFile::link(fifo, vault.path(kFolder + u"/R1/subtasks/linked.json"_s)));
        QCOMPARE(::mkfifo(QFile::encodeName(vault.path(kFolder + u"/R1/subtasks/pipe.json"_s)).constData(), 0600), 0);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(runs.recoverCorruptAIWorkflowSidecars({runWith(u"R1"_s, 0, 0)}), QString());
        QVERIFY(timer.elapsed() < 5000);
        const QString corrupt = vault.path(kFolder + u"/R1/corrupt"_s);
        // The link itself was moved, not what it points to; the FIFO outside the vault is checked
        // to be still in place below.
        QVERIFY(QFileInfo(corrupt + u"/subtasks-2025-03-04_09_05-linked.json"_s).isSymLink());
        QVERIFY(QFileInfo::exists(corrupt + u"/subtasks-2025-03-04_09_05-pipe.json"_s));
        QVERIFY(QFileInfo::exists(fifo));
        // jsonFiles lists special files as well, so an empty result means that neither the pipe
        // nor the link stayed behind.
        QCOMPARE(jsonFiles(vault.path(kFolder + u"/R1/subtasks"_s)), QStringList());
    }

    // Files written or decoded before are read again only once they change.
    void unchangedFilesAreNotReadAgain()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 1, 0));
        BackgroundWriter::flushAll();
        const QString file = vault.path(kFolder + u"/R1/subtasks/s0.json"_s);
        // Taken after the save, so it is the time the topic should remember for the file it wrote.
        const timespec written = modifiedTimeOf(file);
        const QByteArray bytes = readTestFile(file);
        {
            // ReadWrite without Truncate overwrites the bytes in place and keeps inode and size.
            // The block closes the file before its time is set back; otherwise a late flush of the
            // buffer would change the time again.
            QFile same(file);
            QVERIFY(same.open(QIODevice::ReadWrite));
            same.write(QByteArray(bytes.size(), ' ')); // same size, same inode, mtime set back
        }
        QVERIFY(setModifiedTime(file, written));
        // The file now holds nothing but spaces, which do not decode. That it stays shows that it
        // was not read: the pass relied on what it remembered.
        QCOMPARE(runs.recoverCorruptAIWorkflowSidecars(runs.aiWorkflowRuns().runs), QString());
        QVERIFY(QFileInfo::exists(file));

        // One second is enough of a change: the next pass reads the file, finds it undecodable and
        // moves it away.
        QVERIFY(setModifiedTime(file, timespec{written.tv_sec + 1, written.tv_nsec}));
        QCOMPARE(runs.recoverCorruptAIWorkflowSidecars(runs.aiWorkflowRuns().runs), QString());
        QVERIFY(!QFileInfo::exists(file));
    }

    // A folder that stood still since its files all decoded is not listed
    // again, but each of its files is still looked at, and a new entry
    // (which changes the folder) is found.
    void aSettledFolderStillShowsEachChange()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 2, 0));
        BackgroundWriter::flushAll();
        const QString subtasks = vault.path(kFolder + u"/R1/subtasks"_s);
        // An hour back, clearly different from the time the folder gets when an entry is added or
        // removed in the course of this test.
        const timespec settled{std::time(nullptr) - 3600, 0};
        QVERIFY(setModifiedTime(subtasks, settled));
        // First pass over a folder whose files decode. It gives the later passes something to
        // remember about the folder.
        QCOMPARE(runs.recoverCorruptAIWorkflowSidecars(runs.aiWorkflowRuns().runs), QString());

        {
            QFile file(subtasks + u"/s0.json"_s); // rewritten in place: the folder keeps its time
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{");
        }
        // Holds the folder at the remembered time, so the damage in s0.json has to be noticed from
        // the file itself.
        QVERIFY(setModifiedTime(subtasks, settled));
        QCOMPARE(runs.recoverCorruptAIWorkflowSidecars(runs.aiWorkflowRuns().runs), QString());
        // s0.json is moved and not written anew: the recovery pass only clears away, and
        // rebuilding is left to a save or a load.
        QCOMPARE(jsonFiles(subtasks), QStringList{u"s1.json"_s});

        // Moving s0.json out changed the folder's time, so it is set back and the pass run once
        // more, to settle the folder again with s1.json alone.
        QVERIFY(setModifiedTime(subtasks, settled));
        QCOMPARE(runs.recoverCorruptAIWorkflowSidecars(runs.aiWorkflowRuns().runs), QString());
        // A new name is in no remembered list. It can be found only because adding the entry gives
        // the folder a new time, which leads to a fresh listing.
        vault.write(kFolder + u"/R1/subtasks/new.json"_s, "[");
        QCOMPARE(runs.recoverCorruptAIWorkflowSidecars(runs.aiWorkflowRuns().runs), QString());
        QCOMPARE(jsonFiles(subtasks), QStringList{u"s1.json"_s});
        // Two damaged files, s0.json and new.json, each with its note.
        QCOMPARE(entries(vault.path(kFolder + u"/R1/corrupt"_s)).size(), 4);
    }

    // Loading the store runs the maintenance: side files for every run and
    // the schema version raised in memory; a bad store runs none.
    void aLoadMaintainsTheSideFiles()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        // Stored with schema version 1, so the 2 seen after loading comes from the load and not
        // from the file.
        AIWorkflowRunStore store{1, {runWith(u"R1"_s, 2, 1), runWith(u"R2"_s, 1, 0)}};
        vault.write(u".norvelle/ai_workflows.json"_s, json::format(*json::toJsonValue(store)));
        // A damaged file for a subtask that R2 still has. The load has to quarantine it first and
        // then write a good one from the store; in the other order the damaged copy would be
        // overwritten instead of kept.
        vault.write(kFolder + u"/R2/subtasks/s0.json"_s, "{");
        // Belongs to no run in the store, so its whole folder has to go.
        vault.write(kFolder + u"/gone/subtasks/x.json"_s, "{}");
        runs.loadAIWorkflowRuns();
        QCOMPARE(runs.aiWorkflowStatus(), u"已加载 2 条 AI Workflow"_s);
        QCOMPARE(runs.aiWorkflowRuns().schemaVersion, 2);
        QCOMPARE(jsonFiles(vault.path(kFolder + u"/R1/subtasks"_s)), QStringList({u"s0.json"_s, u"s1.json"_s}));
        QVERIFY(decodesStrictly<AIWorkflowSubtaskRecord>(vault.path(kFolder + u"/R2/subtasks/s0.json"_s)));
        QCOMPARE(entries(vault.path(kFolder + u"/R2/corrupt"_s)).size(), 2);
        QVERIFY(!QFileInfo::exists(vault.path(kFolder + u"/gone"_s)));

        VaultFixture broken;
        // Valid JSON that does not decode as a run store. A load that treated it as an empty store
        // would prune the run folders and write an empty index, so the absence of the folder below
        // is what counts.
        broken.write(u".norvelle/ai_workflows.json"_s, R"({"runs": [{"status": "idle"}]})");
        broken.model().aiRuns().loadAIWorkflowRuns();
        QVERIFY(broken.model().aiRuns().aiWorkflowStatus().startsWith(u"AI Workflow 读取失败："_s));
        QVERIFY(!QFileInfo::exists(broken.path(kFolder)));
    }

    // A failing side step lets the others run and is shown after the save.
    void aFailingSideStepLetsTheOthersRun()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        // Blocks just the artifact step. The subtask file and the index are still expected, and
        // the index lists a0 although its own file could not be written: it is built from the
        // runs, not from the files on disk.
        vault.write(kFolder + u"/R1/artifacts"_s, "a file where a folder belongs");
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 1, 1));
        BackgroundWriter::flushAll();
        QVERIFY2(runs.aiWorkflowStatus().startsWith(u"AI Workflow 已保存，附属记录维护失败："_s),
                 qPrintable(runs.aiWorkflowStatus()));
        QCOMPARE(jsonFiles(vault.path(kFolder + u"/R1/subtasks"_s)), QStringList{u"s0.json"_s});
        QCOMPARE(json::fromJsonBytes<AIWorkflowArtifactReverseIndexStore>(vault.read(kFolder + u"/index.json"_s))
                     ->links.size(),
                 1);
    }

    // The side files are looked at while the store is written, but nothing
    // moves before it stands: a save whose store cannot be replaced leaves a
    // damaged side file where it was; the next save that writes the store
    // quarantines it.
    void aFailedStoreWriteMovesNoSideFile()
    {
        HardCases cases;
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        const QString store = u".norvelle/ai_workflows.json"_s;
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 1, 0));
        BackgroundWriter::flushAll();
        // Damages the file after the save has remembered it, so the next maintenance has something
        // to quarantine.
        vault.write(kFolder + u"/R1/subtasks/s0.json"_s, "{");
        QVERIFY(QFile::remove(vault.path(store)));
        // A folder at the store's path cannot be replaced by a file, which makes the store write
        // fail while the side-file folder stays writable. Any change seen there would then come
        // from a side step that ran too early.
        QVERIFY(QDir().mkpath(vault.path(store))); // a folder where the store belongs

        // One more subtask than before, so a premature write would show up as s1.json or as a
        // temporary file beside it. The hidden entries are listed below for that reason.
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 2, 0));
        BackgroundWriter::flushAll();
        QVERIFY2(runs.aiWorkflowStatus().startsWith(u"AI Workflow 保存失败："_s), qPrintable(runs.aiWorkflowStatus()));
        QCOMPARE(vault.read(kFolder + u"/R1/subtasks/s0.json"_s), QByteArray("{"));
        // Nothing of the new subtask is left, not even a temporary file.
        QCOMPARE(QDir(vault.path(kFolder + u"/R1/subtasks"_s))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{u"s0.json"_s});
        QVERIFY(!QFileInfo::exists(vault.path(kFolder + u"/R1/corrupt"_s)));
        QVERIFY(cases.reports.isEmpty());

        // Frees the path. The following save carries the same run and now does what the failed one
        // held back: one file and its note in the quarantine, s0.json and s1.json written, one
        // report.
        QVERIFY(QDir(vault.path(store)).removeRecursively());
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 2, 0));
        BackgroundWriter::flushAll();
        QCOMPARE(runs.aiWorkflowStatus(), u"已保存 AI Workflow：已分派"_s);
        QCOMPARE(entries(vault.path(kFolder + u"/R1/corrupt"_s)).size(), 2);
        QCOMPARE(jsonFiles(vault.path(kFolder + u"/R1/subtasks"_s)), QStringList({u"s0.json"_s, u"s1.json"_s}));
        QVERIFY(decodesStrictly<AIWorkflowSubtaskRecord>(vault.path(kFolder + u"/R1/subtasks/s0.json"_s)));
        QCOMPARE(cases.reports.size(), 1);
    }

    // The save hands the store to the background writer and returns: the
    // status line and the side files wait for the write's outcome, which
    // then covers every run saved meanwhile, each with its newest state.
    void theSideFilesFollowTheStoresOutcome()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 1, 0));
        BackgroundWriter::flushAll();
        const QString status = runs.aiWorkflowStatus();
        QCOMPARE(status, u"已保存 AI Workflow：已分派"_s);
        const QString subtasks = vault.path(kFolder + u"/R1/subtasks"_s);

        AIWorkflowRun second = runWith(u"R2"_s, 1, 1);
        // A different status from R1, so the status line after the flush shows which run it speaks
        // of: the one saved last.
        second.status = AIWorkflowRunStatus::completed;
        second.updatedAt = stamp(200);
        // Saved with three subtasks and then at once with two, before any outcome is handled.
        // s2.json must not appear later: the side files are made from the newest state, not from
        // each save in turn.
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 3, 0));
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 2, 0));
        runs.saveAIWorkflowRuns(second);
        // The three saves have returned, yet status and folders are as before. The new state shows
        // after flushAll below.
        QCOMPARE(runs.aiWorkflowStatus(), status);
        QCOMPARE(jsonFiles(subtasks), QStringList{u"s0.json"_s});
        QVERIFY(!QFileInfo::exists(vault.path(kFolder + u"/R2"_s)));

        BackgroundWriter::flushAll();
        QCOMPARE(runs.aiWorkflowStatus(), u"已保存 AI Workflow：已完成"_s);
        QCOMPARE(jsonFiles(subtasks), QStringList({u"s0.json"_s, u"s1.json"_s}));
        QCOMPARE(jsonFiles(vault.path(kFolder + u"/R2/subtasks"_s)), QStringList{u"s0.json"_s});
        // One link, from R2's a0; neither version of R1 has artifacts.
        QCOMPARE(json::fromJsonBytes<AIWorkflowArtifactReverseIndexStore>(vault.read(kFolder + u"/index.json"_s))
                     ->links.size(),
                 1);
        auto stored = readJsonStore<AIWorkflowRunStore>(vault.path(u".norvelle/ai_workflows.json"_s));
        QVERIFY(stored.loaded());
        // What reached the disk equals the state in memory, so no run saved in between was lost
        // from the store.
        QCOMPARE(stored.value, runs.aiWorkflowRuns());
    }

    // An outcome that comes back after the vault moved on touches neither
    // vault: no side step, no status, no staged file left behind.
    void anOutcomeAfterTheVaultMovedOnIsDropped()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 1, 0));
        BackgroundWriter::flushAll();
        const QString status = runs.aiWorkflowStatus();

        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 2, 0));
        QTemporaryDir other;
        // The switch comes after the save and before the flush, so the outcome arrives while the
        // topic points at another root. It must not write R1's files there, nor finish the job in
        // the old vault.
        vault.model().vault().projectRoot = other.path();
        BackgroundWriter::flushAll();
        QCOMPARE(runs.aiWorkflowStatus(), status);
        QCOMPARE(entries(vault.path(kFolder + u"/R1/subtasks"_s)), QStringList{u"s0.json"_s});
        // Includes hidden names, so a file prepared for s1.json and not cleaned up would be seen.
        QCOMPARE(QDir(vault.path(kFolder + u"/R1/subtasks"_s))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{u"s0.json"_s});
        QVERIFY(!QFileInfo::exists(other.filePath(kFolder)));
    }

    // The same vault opened again (a new open pipeline, the same root): the
    // save's outcome is still this vault's, and its side files follow.
    void anOutcomeAfterTheSameVaultReopenedIsKept()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 1, 0));
        BackgroundWriter::flushAll();
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 2, 0));
        // Only the generation changes while the root stays. An outcome must therefore be matched
        // by the root: tied to the generation, it would be dropped and s1.json would be missing.
        ++vault.model().vault().projectOpenPipelineGeneration;
        BackgroundWriter::flushAll();
        QCOMPARE(entries(vault.path(kFolder + u"/R1/subtasks"_s)), (QStringList{u"s0.json"_s, u"s1.json"_s}));
    }

    // A full or read-only disk: the old store stays, the change stays in
    // memory, no side step runs.
    void diskFaultsKeepTheOldStore_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
    }
    void diskFaultsKeepTheOldStore()
    {
        QFETCH(QString, failure);
        // The vault has to lie on a disk that the test can fill up or make read-only, so it is set
        // up by hand on this mount instead of through VaultFixture.
        ScratchFileSystem disk(1024 * 1024);
        if (!disk.isMounted())
            QSKIP("needs a scratch tmpfs (root)");
        const QString root = disk.path() + u"/书稿"_s;
        QVERIFY(QDir().mkpath(root));
        TestApp app;
        app->vault().projectRoot = root;
        // Both the root and this flag are set here, standing in for the setup that VaultFixture
        // does in the other tests.
        app->vault().hasProjectRootConfigured = true;
        AIRunsTopic &runs = app->aiRuns();
        runs.saveAIWorkflowRuns(runWith(u"R1"_s, 1, 0));
        BackgroundWriter::flushAll();
        // Read before the disk fails, as the reference for the byte-for-byte comparison at the
        // end.
        const QByteArray before = readTestFile(root + u"/.norvelle/ai_workflows.json"_s);

        QVERIFY(disk.applyFailure(failure));
        // Differs from the stored run in two ways: the instruction shows whether memory kept the
        // change, and the two additional subtasks would show a side step that ran.
        AIWorkflowRun changed = runWith(u"R1"_s, 3, 0);
        changed.instruction = u"改过的指令"_s;
        runs.saveAIWorkflowRuns(changed);
        BackgroundWriter::flushAll();
        // After the flush, so the write has met the failure. The disk is writable again for the
        // checks and for the cleanup.
        disk.remountReadWrite();
        QVERIFY2(runs.aiWorkflowStatus().startsWith(u"AI Workflow 保存失败："_s), qPrintable(runs.aiWorkflowStatus()));
        QCOMPARE(readTestFile(root + u"/.norvelle/ai_workflows.json"_s), before);
        QCOMPARE(runs.aiWorkflowRun().instruction, u"改过的指令"_s);
        // The change has to be in the list of runs as well as in the current run, so that a later
        // save can still bring it to disk.
        QCOMPARE(runs.aiWorkflowRuns().runs.constFirst().instruction, u"改过的指令"_s);
        QCOMPARE(jsonFiles(root + u"/.norvelle/ai_workflows/R1/subtasks"_s), QStringList{u"s0.json"_s});
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWorkflowSidecars)
#include "tst_workflow_sidecars.moc"
