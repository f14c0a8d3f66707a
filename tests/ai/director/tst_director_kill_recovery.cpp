/*
 * Runs a helper process that writes into a project folder, kills it after a chosen write, then
 * opens the same folder in this process to see what survived. Each test seeds a temporary folder
 * with the old chapter text, and the child must be dead before the app opens the folder. The
 * checks then compare the chapter bytes on disk with the loaded run, its checkpoints and, for an
 * acceptance, the commit record.
 */
#include <csignal>

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "ai/director/ChapterCommits.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/BackgroundWriter.h"
#include "chapters/ChaptersTopic.h"
#include "support/TestApp.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kChapter = u"01_正文卷/第12章_雨夜_正文.md"_s;
// Compared byte for byte, so the trailing newline counts; the new text is compared only after
// trimming.
const QByteArray kOldText = "旧正文。\n";
const QString kNewText = u"新正文：雨夜里林岚读完旧信。"_s;

// Starts the child on `root` and kills it once it says the chosen write stands.
bool runAndKill(const QTemporaryDir &folder, const QString &root, const QString &operation, const QString &file,
                int nth)
{
    QProcess child;
    // The child's stderr goes straight to the test's own, leaving stdout for the marker awaited
    // below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/director_write_child"),
                {folder.filePath(u"child.ini"_s), root, operation, file, QString::number(nth)});
    if (!child.waitForStarted(10000))
        return false;
    QByteArray output;
    // Output accumulates across polls because a pipe may split the marker, say "wri" and then
    // "tten\n".
    if (!QTest::qWaitFor([&] { return (output += child.readAllStandardOutput()).contains("written\n"); }, 60000))
        return false;
    // SIGKILL cannot be caught, so the child runs no destructors and flushes no buffers of its
    // own.
    if (::kill(pid_t(child.processId()), SIGKILL) != 0 || !child.waitForFinished(10000))
        return false;
    // QProcess reports death by signal as CrashExit; a child that ended by itself makes the run
    // fail.
    return child.exitStatus() == QProcess::CrashExit;
}

// Every store file a reader set aside as damaged, vault-relative.
QStringList setAside(const QString &root)
{
    QStringList found;
    QDirIterator it(root + u"/.norvelle"_s, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Dropping the root and its slash turns /t/a/.norvelle/x into .norvelle/x.
        if (path.contains(u".unreadable-"_s))
            found.append(path.mid(root.size() + 1));
    }
    return found;
}

// Null when no run has the id R1, so callers check before they dereference.
const AIDirectorRuntimeRun *runR1(AppModel &model)
{
    for (const AIDirectorRuntimeRun &run : model.aiRuns().aiDirectorRuntime().runs) {
        if (run.id == u"R1"_s)
            return &run;
    }
    return nullptr;
}

} // namespace

// The director's store and a chapter commit's acceptance, each killed after
// one of their writes: the next open reads every store whole and finds the
// stores telling one story (a run never waits for a review its commit has
// already closed).
class TestDirectorKillRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aKilledCheckpointSaveLeavesAWholeStore_data()
    {
        QTest::addColumn<int>("nth");
        QTest::newRow("the first save") << 1;
        QTest::newRow("the tenth") << 10;
        QTest::newRow("past the checkpoint cap") << 38;
    }
    void aKilledCheckpointSaveLeavesAWholeStore()
    {
        QFETCH(int, nth);
        // Declared before the app, so it is destroyed after it and the folder outlives the app.
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        writeTestFile(root + u'/' + kChapter, kOldText);
        QVERIFY(runAndKill(folder, root, u"checkpoints"_s, u"director_runtime.json"_s, nth));

        TestApp reopened([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, root); });
        // Queued writes finish first, so the disk checks below see a settled folder.
        BackgroundWriter::flushAll();
        QCOMPARE(setAside(root), QStringList());
        const AIDirectorRuntimeRun *run = runR1(reopened.model());
        QVERIFY(run);
        // The steps recorded, in order and none missing between the first kept and the last.
        QStringList steps;
        for (const AIDirectorRuntimeCheckpoint &checkpoint : run->checkpoints) {
            if (checkpoint.summary.startsWith(u'第'))
                steps.append(checkpoint.summary);
        }
        QVERIFY(!steps.isEmpty());
        // Strips the first and last character: 第38步 has size 4, so mid(1, 2) gives 38.
        const int last = steps.constLast().mid(1, steps.constLast().size() - 2).toInt();
        // A step beyond nth also passes, since the kill comes only after the marker has been read.
        QVERIFY2(last >= nth, qPrintable(steps.join(u' ')));
        // Older steps may be gone, but the kept ones must be consecutive: with last 10 and three
        // kept, 8, 9 and 10 are expected.
        for (qsizetype i = 0; i < steps.size(); ++i)
            QCOMPARE(steps[i], u"第"_s + QString::number(last - steps.size() + 1 + i) + u"步"_s);
        // The open's background refreshes end before the vault folder goes.
        QVERIFY(backgroundWorkSettled());
    }

    void aKilledAcceptanceLeavesOneStory_data()
    {
        // The file name whose first write triggers the kill; the test passes it to the child with
        // a count of 1.
        QTest::addColumn<QString>("killedAfter");
        QTest::newRow("the chapter") << u"第12章_雨夜_正文.md"_s;
        QTest::newRow("the commits") << u"chapter_commits.json"_s;
        QTest::newRow("the workflow runs") << u"ai_workflows.json"_s;
        QTest::newRow("the director") << u"director_runtime.json"_s;
    }
    void aKilledAcceptanceLeavesOneStory()
    {
        QFETCH(QString, killedAfter);
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        writeTestFile(root + u'/' + kChapter, kOldText);
        QVERIFY(runAndKill(folder, root, u"accept"_s, killedAfter, 1));

        TestApp reopened([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, root); });
        BackgroundWriter::flushAll();
        AppModel &model = reopened.model();
        QCOMPARE(setAside(root), QStringList());
        const QByteArray chapter = readTestFile(root + u'/' + kChapter);
        // Any change in the bytes counts as accepted, and the comparison that follows then rules
        // out a half-written chapter.
        const bool accepted = chapter != kOldText;
        if (accepted)
            QCOMPARE(QString::fromUtf8(chapter).trimmed(), kNewText);
        const QList<ChapterCommitRecord> commits = model.chapters().loadChapterCommitStore().commits;
        QCOMPARE(commits.size(), 1);
        const ChapterCommitRecord &commit = commits.constFirst();
        const AIDirectorRuntimeRun *run = runR1(model);
        QVERIFY(run);
        // The loop does not stop at a match, so this ends on the latest listed checkpoint that
        // carries the commit's id.
        const AIDirectorRuntimeCheckpoint *last = nullptr;
        for (const AIDirectorRuntimeCheckpoint &checkpoint : run->checkpoints) {
            if (checkpoint.artifactID == commit.id)
                last = &checkpoint;
        }
        QVERIFY(last);
        // An applied commit needs both the new text on disk and a completed commit checkpoint in
        // the run.
        if (commit.status == ChapterCommitStatus::applied) {
            QVERIFY(accepted);
            QCOMPARE(last->kind, AIDirectorCheckpointKind::chapterCommit);
            QCOMPARE(last->status, NORVELLETaskCheckpointStatus::completed);
        } else {
            // Not applied: never said of a chapter that took the candidate.
            QVERIFY2(!accepted || !commit.projectionStatus.note.contains(u"正文未改动"_s),
                     qPrintable(commit.projectionStatus.note));
            // Fails only when both hold: a chapterCommit checkpoint that is not completed passes,
            // as does a completed one of another kind.
            QVERIFY(last->kind != AIDirectorCheckpointKind::chapterCommit ||
                    last->status != NORVELLETaskCheckpointStatus::completed);
        }
        // The open's background refreshes end before the vault folder goes.
        QVERIFY(backgroundWorkSettled());
    }
};

// Supplies a main with a core application and no GUI; the moc include after it is needed because
// the Q_OBJECT class lives in a source file.
QTEST_GUILESS_MAIN(TestDirectorKillRecovery)
#include "tst_director_kill_recovery.moc"
