/*
 * Checks how the newest export receipt is found again, from the current workflow run, the stored
 * runs or a task's own notes. The helpers prepare a fixture vault: setRuns puts runs into the
 * model, and deliver writes an output together with its sidecar. The tests then ask the vault's
 * ManuscriptTopic and compare the artifact, text line or freshness it returns. The artifact lookup
 * works from the run records even when no sidecar exists on disk, while the lines per format and
 * the task freshness depend on reading the sidecar.
 */
#include <QFile>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "tasks/TaskRecords.h"

using namespace Qt::StringLiterals;
namespace PIS = ProjectIntelligenceService;

namespace {

// With the clock held here, a receipt written by deliver is dated "2026-12-28 09:30", the text the
// receipt lines are compared with.
const QDateTime kPinned(QDate(2026, 12, 28), QTime(9, 30));

// An empty path is replaced by one made from the id, so "A" gets "A.norvelle-export.json". A path
// of spaces is not empty and is kept as given.
AIWorkflowArtifact receiptArtifact(const QString &id, const QString &updatedAt,
                                   AIWorkflowArtifactStatus status = AIWorkflowArtifactStatus::ready,
                                   const QString &path = {})
{
    AIWorkflowArtifact a;
    a.id = id;
    a.kind = AIWorkflowArtifactKind::manuscriptExportReceipt;
    a.status = status;
    a.relativePath = path.isEmpty() ? id + u".norvelle-export.json"_s : path;
    a.updatedAt = updatedAt;
    return a;
}

// The default instruction is not blank on purpose: a current run with a blank instruction is
// passed over by the lookup, which the "blank" case relies on.
AIWorkflowRun run(const QString &id, const QString &updatedAt, const QList<AIWorkflowArtifact> &artifacts,
                  const QString &instruction = u"导出手稿"_s)
{
    AIWorkflowRun r;
    r.id = id;
    r.instruction = instruction;
    r.updatedAt = updatedAt;
    r.artifacts = artifacts;
    return r;
}

// Replaces both sources of the lookup at once. The store is taken out, given the new runs and
// assigned back, so its other fields stay as they were. Passing {} as the current run leaves the
// stored runs as the only source.
void setRuns(VaultFixture &vault, const AIWorkflowRun &current, const QList<AIWorkflowRun> &stored)
{
    AIRunsTopic &runs = vault.model().aiRuns();
    runs.aiWorkflowRun = current;
    AIWorkflowRunStore store = runs.aiWorkflowRuns();
    store.runs = stored;
    runs.aiWorkflowRuns = store;
}

// An output in `format` with its receipt written now; the sidecar's vault-relative path.
QString deliver(VaultFixture &vault, const QString &name, ManuscriptExportFormat format)
{
    // The output has to exist before its receipt is written, because the receipt records the size
    // and digest of its bytes.
    const QString relative = u"导出/"_s + name;
    vault.write(relative, "书稿");
    ManuscriptBuildOptions options;
    options.format = format;
    const ManuscriptAssemblyManifest manifest = PIS::buildAssemblyManifest(vault.root(), options, {});
    const ManuscriptBuildResult result{vault.path(relative), format, 0, 0, 0};
    // QVERIFY returns without a value and cannot be used in a function returning QString, so a
    // failure here ends the whole test program.
    if (!PIS::writeExportReceipt(manifest, result, vault.root(), {}))
        qFatal("receipt not written");
    return relative + u".norvelle-export.json"_s;
}

// Carries no run id, log or checkpoint, so a test adds just the source of the receipt path it
// wants to examine.
NORVELLETaskRecord manuscriptTask()
{
    NORVELLETaskRecord task;
    task.id = u"T1"_s;
    task.kind = NORVELLETaskKind::manuscriptBuild;
    task.createdAt = u"2026-12-27 07:00"_s;
    task.updatedAt = u"2026-12-27 07:30"_s;
    return task;
}

} // namespace

// Finding the export receipts again in the workflow runs and the task center.
class TestManuscriptReceiptLookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void latestReceipt_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected"); // the artifact id, empty for none
        QTest::newRow("current run's copy wins") << u"copies"_s << u"Y"_s;
        QTest::newRow("tie broken by the run") << u"tie"_s << u"B"_s;
        QTest::newRow("pending review and skipped never") << u"statuses"_s << u"old"_s;
        QTest::newRow("blank instruction gives nothing") << u"blank"_s << u"stored"_s;
        QTest::newRow("none") << u"none"_s << QString();
    }

    void latestReceipt()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        VaultFixture vault;
        // The current run replaces the stored run of the same id, so X counts as 2026-12-01 and
        // not 2026-12-20. Y, dated 2026-12-10, is then the newest.
        if (situation == u"copies"_s) // the stored copy of X is newer than Y, the current one older
            setRuns(vault, run(u"R0"_s, u"2026-12-01"_s, {receiptArtifact(u"X"_s, u"2026-12-01"_s)}),
                    {run(u"R0"_s, u"2026-12-20"_s, {receiptArtifact(u"X"_s, u"2026-12-20"_s)}),
                     run(u"R1"_s, u"2026-12-10"_s, {receiptArtifact(u"Y"_s, u"2026-12-10"_s)})});
        // Both artifacts are dated 2026-12-09, so the date of the run decides: R2 of 2026-12-05
        // comes after R1 of 2026-12-01, which gives B.
        if (situation == u"tie"_s)
            setRuns(vault, {},
                    {run(u"R1"_s, u"2026-12-01"_s, {receiptArtifact(u"A"_s, u"2026-12-09"_s)}),
                     run(u"R2"_s, u"2026-12-05"_s, {receiptArtifact(u"B"_s, u"2026-12-09"_s)})});
        // The two artifacts that must not be picked are almost a year newer than "old", so
        // choosing by date alone would fail here.
        if (situation == u"statuses"_s)
            setRuns(vault, {},
                    {run(u"R1"_s, u"2026-12-01"_s,
                         {receiptArtifact(u"pending"_s, u"2026-12-30"_s, AIWorkflowArtifactStatus::pendingReview),
                          receiptArtifact(u"skipped"_s, u"2026-12-30"_s, AIWorkflowArtifactStatus::skipped),
                          receiptArtifact(u"old"_s, u"2026-01-01"_s, AIWorkflowArtifactStatus::applied)})});
        // The instruction " \n" is blank once trimmed, so the newer artifact of the current run is
        // ignored and the stored one is returned.
        if (situation == u"blank"_s)
            setRuns(vault, run(u"R0"_s, u"2026-12-30"_s, {receiptArtifact(u"current"_s, u"2026-12-30"_s)}, u" \n"_s),
                    {run(u"R1"_s, u"2026-12-01"_s, {receiptArtifact(u"stored"_s, u"2026-12-01"_s)})});
        const std::optional<AIWorkflowArtifact> found = vault.model().manuscript().latestManuscriptExportReceiptArtifact();
        // A lookup without a result becomes the empty string, which is what the "none" row
        // expects.
        QCOMPARE(found ? found->id : QString(), expected);
    }

    void receiptLineOfAFormat()
    {
        const Clock::Override pinned(kPinned);
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        const QString pdf = deliver(vault, u"旧.pdf"_s, ManuscriptExportFormat::pdf);
        const QString docx = deliver(vault, u"新.docx"_s, ManuscriptExportFormat::docx);
        const QString gone = deliver(vault, u"删.pdf"_s, ManuscriptExportFormat::pdf);
        // Only the sidecar is deleted. The output stays, and the run below still lists the receipt
        // with the latest date of the three.
        QVERIFY(QFile::remove(vault.path(gone)));
        setRuns(vault, {},
                {run(u"R1"_s, u"2026-12-01"_s,
                     {receiptArtifact(u"pdf"_s, u"2026-12-01"_s, AIWorkflowArtifactStatus::ready, pdf),
                      receiptArtifact(u"docx"_s, u"2026-12-02"_s, AIWorkflowArtifactStatus::ready, docx),
                      receiptArtifact(u"gone"_s, u"2026-12-03"_s, AIWorkflowArtifactStatus::ready, gone)})});
        ManuscriptTopic &manuscript = vault.model().manuscript();
        // The newest PDF receipt, "gone", cannot be read, so the line falls back to the older
        // 旧.pdf. The time shown is the one written inside the receipt, not the artifact's
        // 2026-12-01.
        QCOMPARE(manuscript.latestManuscriptReceiptLine(ManuscriptExportFormat::pdf), u"2026-12-28 09:30 · 旧.pdf"_s);
        QCOMPARE(manuscript.latestManuscriptReceiptLine(ManuscriptExportFormat::docx), u"2026-12-28 09:30 · 新.docx"_s);
        QCOMPARE(manuscript.latestManuscriptReceiptLine(ManuscriptExportFormat::markdown), u"暂无 Markdown 收据"_s);
        // The newest receipt is still the deleted one; its freshness tells it is unreadable.
        QCOMPARE(manuscript.latestManuscriptExportReceiptArtifact()->id, u"gone"_s);
    }

    void lastExportLine()
    {
        VaultFixture vault;
        ManuscriptTopic &manuscript = vault.model().manuscript();
        QCOMPARE(manuscript.latestManuscriptExportArtifactLine(), u"暂无导出记录。"_s);
        // A path of two spaces gets past the helper's default for empty paths; it is then set to
        // one space, so the line meets a blank but not empty path.
        AIWorkflowArtifact exported = receiptArtifact(u"E"_s, u"2026-12-02 10:00"_s, AIWorkflowArtifactStatus::applied,
                                                      u"  "_s);
        exported.kind = AIWorkflowArtifactKind::manuscriptExport;
        exported.relativePath = u" "_s;
        exported.summary = u" DOCX 手稿 "_s;
        setRuns(vault, {}, {run(u"R9"_s, u"2026-12-02"_s, {exported})});
        // The blank path turns into a placeholder, the status into its label, and the summary
        // loses its outer spaces. The run's id closes the line.
        QCOMPARE(manuscript.latestManuscriptExportArtifactLine(),
                 u"路径未记录 · 已应用 · 2026-12-02 10:00 · DOCX 手稿 · Workflow R9"_s);
    }

    void taskReceiptFromItsRecord()
    {
        VaultFixture vault;
        NORVELLETaskRecord task = manuscriptTask();
        // No stored run has this id, so the receipt has to be rebuilt from what the task itself
        // noted.
        task.workflowRunID = u"deleted-run"_s;
        NORVELLETaskLogEntry log;
        log.artifactPath = u"导出/日志.md.norvelle-export.json"_s;
        task.logs = {log};
        ManuscriptTopic &manuscript = vault.model().manuscript();
        std::optional<AIWorkflowArtifact> rebuilt = manuscript.taskExportReceiptArtifact(task);
        QVERIFY(rebuilt);
        QCOMPARE(rebuilt->relativePath, log.artifactPath);
        QCOMPARE(rebuilt->summary, u"从任务中心日志恢复的导出收据路径"_s);
        // A rebuilt artifact has no date of its own and takes the task's.
        QCOMPARE(rebuilt->updatedAt, task.updatedAt);
        QCOMPARE(rebuilt->status, AIWorkflowArtifactStatus::ready);

        NORVELLETaskCheckpoint checkpoint;
        // The trailing space must be trimmed from the result. The later checkpoint names a
        // manuscript and not a receipt, so it is skipped, and the remaining checkpoint path goes
        // before the one in the log.
        checkpoint.artifactPath = u"导出/检查点.md.norvelle-export.json "_s;
        NORVELLETaskCheckpoint later;
        later.artifactPath = u"导出/书.md"_s;
        task.checkpoints = {checkpoint, later};
        QCOMPARE(manuscript.taskExportReceiptArtifact(task)->relativePath, u"导出/检查点.md.norvelle-export.json"_s);

        // The run's own receipt comes before anything the task noted.
        setRuns(vault, {}, {run(u"R1"_s, u"2026-12-01"_s, {receiptArtifact(u"own"_s, u"2026-12-01"_s)})});
        // The run id is matched after trimming, so " R1 " finds R1.
        task.workflowRunID = u" R1 "_s;
        QCOMPARE(manuscript.taskExportReceiptArtifact(task)->id, u"own"_s);

        // The run still holds a receipt, yet a task of another kind gets neither an artifact nor a
        // freshness.
        task.kind = NORVELLETaskKind::aiGeneration;
        QVERIFY(!manuscript.taskExportReceiptArtifact(task));
        QVERIFY(!manuscript.taskManuscriptDeliveryFreshness(task));
    }

    void taskReceiptStatus()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        ManuscriptTopic &manuscript = vault.model().manuscript();
        const NORVELLETaskRecord task = manuscriptTask();
        // Without a manifest file in the vault the answer is a warning about the manifest, dated
        // by the task, before receipts are considered at all.
        std::optional<ManuscriptDeliveryFreshness> f = manuscript.taskManuscriptDeliveryFreshness(task);
        QCOMPARE(f->status, u"无清单"_s);
        QCOMPARE(f->updatedAt, task.updatedAt);
        QVERIFY(f->isWarning);

        // With the manifest written, the same task moves on to the next state: having no receipt
        // is reported, but not as a warning.
        ManuscriptAssemblyManifest manifest = PIS::buildAssemblyManifest(vault.root(), {}, {});
        QVERIFY(PIS::writeAssemblyManifest(manifest, vault.root()));
        f = manuscript.taskManuscriptDeliveryFreshness(task);
        QCOMPARE(f->status, u"无收据"_s);
        QCOMPARE(f->title, u"这条任务没有导出收据"_s);
        QVERIFY(!f->isWarning);

        NORVELLETaskRecord exported = task;
        NORVELLETaskLogEntry log;
        // The log names a sidecar that was never written. The freshness keeps that path, so the
        // reader can see which receipt could not be read.
        log.artifactPath = u"导出/无.md.norvelle-export.json"_s;
        exported.logs = {log};
        f = manuscript.taskManuscriptDeliveryFreshness(exported);
        QCOMPARE(f->title, u"最近导出收据无法读取"_s);
        QCOMPARE(f->receiptPath, log.artifactPath);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestManuscriptReceiptLookup)
#include "tst_manuscript_receipt_lookup.moc"
