/*
 * Finds the newest export or export receipt among the artifacts of the AI workflow runs and turns
 * it into an artifact, a display line, a change signature or a freshness verdict. The project-wide
 * lookups share candidatesNewestFirst, which merges the current run with the stored ones and ranks
 * what qualifies. The task lookups start from one task record instead: its run first, then the
 * paths noted in its checkpoints and logs. Nothing here changes a run or a task. Sidecar files are
 * opened only where the recorded artifact cannot answer, as for the export format.
 */
#include <algorithm>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptTopic.h"
#include "tasks/TaskRecords.h"
#include "vault/VaultTopic.h"

namespace PIS = ProjectIntelligenceService;

namespace {

// One artifact of a kind with the run it came from.
struct Candidate {
    // Both pointers lead into the runs given to candidatesNewestFirst and own nothing, so a
    // Candidate holds only while those runs live unchanged.
    const AIWorkflowRun *run;
    const AIWorkflowArtifact *artifact;
};

// An artifact of the right kind in any other status is passed over, so an unfinished receipt never
// hides an older finished one.
bool qualifies(const AIWorkflowArtifact &artifact, AIWorkflowArtifactKind kind)
{
    return artifact.kind == kind &&
           (artifact.status == AIWorkflowArtifactStatus::ready || artifact.status == AIWorkflowArtifactStatus::applied);
}

// The current run first, then the stored ones; runs without an instruction
// give nothing. The first copy of each artifact id stays; newest first by the
// artifact's time, then the run's, else the order found.
QList<Candidate> candidatesNewestFirst(const AIWorkflowRun &current, const QList<AIWorkflowRun> &stored,
                                       AIWorkflowArtifactKind kind)
{
    QList<Candidate> found;
    // Only qualifying artifacts enter the set. If the current run's copy of an id is not ready but
    // a stored copy is, the stored copy is still found.
    QSet<QString> seen;
    const auto collect = [&](const AIWorkflowRun &run) {
        if (run.instruction.trimmed().isEmpty())
            return;
        for (const AIWorkflowArtifact &artifact : run.artifacts) {
            if (!qualifies(artifact, kind) || seen.contains(artifact.id))
                continue;
            seen.insert(artifact.id);
            found.append({&run, &artifact});
        }
    };
    // The order decides duplicates: the current run's copy of an id wins even over a stored copy
    // with a later updatedAt, because the sort runs after the duplicates are gone.
    collect(current);
    for (const AIWorkflowRun &run : stored)
        collect(run);
    // The times are compared as text, so newest first relies on timestamps whose text order is
    // their time order. The stable sort keeps the current run ahead on a full tie.
    std::stable_sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
        if (a.artifact->updatedAt != b.artifact->updatedAt)
            return a.artifact->updatedAt > b.artifact->updatedAt;
        return a.run->updatedAt > b.run->updatedAt;
    });
    return found;
}

} // namespace

std::optional<AIWorkflowArtifact> ManuscriptTopic::latestManuscriptExportReceiptArtifact() const
{
    const AIRunsTopic &runs = model().aiRuns();
    const QList<Candidate> found = candidatesNewestFirst(runs.aiWorkflowRun(), runs.aiWorkflowRuns().runs,
                                                         AIWorkflowArtifactKind::manuscriptExportReceipt);
    if (found.isEmpty())
        return std::nullopt;
    // Returned as a copy, so the caller does not depend on the runs staying as they are. The
    // sidecar file itself is not opened here.
    return *found.first().artifact;
}

// A text to compare with an earlier one: it differs once the project, the set or ranking of
// receipts, a path or a time differs. Without receipts it is the project root alone. Edits inside
// a sidecar file do not show in it.
QString ManuscriptTopic::receiptArtifactsSignature() const
{
    const AIRunsTopic &runs = model().aiRuns();
    QString signature = model().vault().projectRoot();
    for (const Candidate &candidate : candidatesNewestFirst(runs.aiWorkflowRun(), runs.aiWorkflowRuns().runs,
                                                            AIWorkflowArtifactKind::manuscriptExportReceipt)) {
        const AIWorkflowArtifact &artifact = *candidate.artifact;
        signature += u'\n' + artifact.id + u'\t' + artifact.relativePath + u'\t' + artifact.updatedAt + u'\t' +
                     candidate.run->updatedAt;
    }
    return signature;
}

QString ManuscriptTopic::latestManuscriptExportArtifactLine() const
{
    const AIRunsTopic &runs = model().aiRuns();
    const QList<Candidate> found = candidatesNewestFirst(runs.aiWorkflowRun(), runs.aiWorkflowRuns().runs,
                                                         AIWorkflowArtifactKind::manuscriptExport);
    if (found.isEmpty())
        return QStringLiteral("暂无导出记录。");
    const AIWorkflowArtifact &artifact = *found.first().artifact;
    const QString path = artifact.relativePath.trimmed();
    QStringList parts{path.isEmpty() ? QStringLiteral("路径未记录") : path, rawValue(artifact.status),
                      artifact.updatedAt, artifact.summary.trimmed(),
                      QStringLiteral("Workflow ") + found.first().run->id};
    // Blank parts go so that no separator is doubled: with no time and no summary, three parts
    // remain, joined by two separators. The path has its placeholder and the last part its
    // "Workflow" prefix, so those two always stay.
    parts.removeIf([](const QString &part) { return part.trimmed().isEmpty(); });
    return parts.join(QStringLiteral(" · "));
}

QString ManuscriptTopic::latestManuscriptReceiptLine(ManuscriptExportFormat format) const
{
    const AIRunsTopic &runs = model().aiRuns();
    const QString root = model().vault().projectRoot();
    const QList<Candidate> found = candidatesNewestFirst(runs.aiWorkflowRun(), runs.aiWorkflowRuns().runs,
                                                         AIWorkflowArtifactKind::manuscriptExportReceipt);
    // The artifact does not tell the format, so sidecars are read from the newest on until one
    // matches. A blank path, an unreadable file or another format moves on to the next older
    // receipt. The cost is up to one file read per candidate, on the calling thread.
    for (const Candidate &candidate : found) {
        const QString path = candidate.artifact->relativePath.trimmed();
        if (path.isEmpty())
            continue;
        const std::optional<ManuscriptExportReceipt> receipt = PIS::readExportReceipt(root, path);
        if (!receipt || receipt->format != format)
            continue;
        const QString time = receipt->generatedAt.trimmed();
        const QString name = receipt->outputFileName.trimmed();
        return (time.isEmpty() ? QStringLiteral("有收据") : time) + QStringLiteral(" · ") +
               (name.isEmpty() ? path : name);
    }
    return QStringLiteral("暂无 ") + rawValue(format) + QStringLiteral(" 收据");
}

std::optional<AIWorkflowArtifact> ManuscriptTopic::taskExportReceiptArtifact(const NORVELLETaskRecord &task) const
{
    if (task.kind != NORVELLETaskKind::manuscriptBuild)
        return std::nullopt;
    const QString runID = task.workflowRunID.trimmed();
    if (!runID.isEmpty()) {
        if (const std::optional<AIWorkflowRun> run = model().aiRuns().findAIWorkflowRun(runID)) {
            // The pointers lead into the local run, so the chosen artifact is copied out by the
            // return before that run goes away.
            QList<const AIWorkflowArtifact *> receipts;
            for (const AIWorkflowArtifact &artifact : run->artifacts) {
                if (qualifies(artifact, AIWorkflowArtifactKind::manuscriptExportReceipt))
                    receipts.append(&artifact);
            }
            std::stable_sort(receipts.begin(), receipts.end(),
                             [](const AIWorkflowArtifact *a, const AIWorkflowArtifact *b) {
                                 return a->updatedAt > b->updatedAt;
                             });
            if (!receipts.isEmpty())
                return *receipts.first();
        }
    }
    // The run no longer holds it: the sidecar path the task itself noted.
    const auto sidecarPath = [](const auto &entries) {
        // Read from the back, so the path noted last wins when a task exported more than once.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            const QString path = it->artifactPath.trimmed();
            if (path.endsWith(QStringLiteral(".norvelle-export.json")))
                return path;
        }
        return QString();
    };
    // Checkpoints come first; the logs are searched only when no checkpoint names a sidecar, even
    // if a log entry is newer.
    QString path = sidecarPath(task.checkpoints);
    if (path.isEmpty())
        path = sidecarPath(task.logs);
    if (path.isEmpty())
        return std::nullopt;
    AIWorkflowArtifact artifact;
    artifact.id = newUuidString();
    artifact.kind = AIWorkflowArtifactKind::manuscriptExportReceipt;
    artifact.status = AIWorkflowArtifactStatus::ready;
    artifact.title = QStringLiteral("手稿导出收据");
    artifact.relativePath = path;
    artifact.summary = QStringLiteral("从任务中心日志恢复的导出收据路径");
    artifact.createdAt = task.createdAt;
    artifact.updatedAt = task.updatedAt;
    return artifact;
}

std::optional<ManuscriptDeliveryFreshness>
ManuscriptTopic::taskManuscriptDeliveryFreshness(const NORVELLETaskRecord &task) const
{
    if (task.kind != NORVELLETaskKind::manuscriptBuild)
        return std::nullopt;
    const std::optional<ManuscriptAssemblyManifest> manifest = loadManuscriptAssemblyManifest();
    ManuscriptDeliveryFreshness freshness;
    // These values are shared by the two early answers below; a full comparison builds its own
    // result.
    freshness.receiptPath.clear();
    freshness.updatedAt = task.updatedAt;
    freshness.isFresh = false;
    // A missing manifest is reported before a missing receipt and as a warning, since without it
    // no receipt can be judged.
    if (!manifest) {
        freshness.status = QStringLiteral("无清单");
        freshness.title = QStringLiteral("尚无当前成书清单");
        freshness.detail =
            QStringLiteral("先刷新导出预览或执行导出前检查，任务中心才能判断这条导出记录是否仍对应当前书稿。");
        freshness.isWarning = true;
        return freshness;
    }
    const std::optional<AIWorkflowArtifact> artifact = taskExportReceiptArtifact(task);
    if (!artifact) {
        freshness.status = QStringLiteral("无收据");
        freshness.title = QStringLiteral("这条任务没有导出收据");
        freshness.detail = QStringLiteral(
            "成书检查任务只刷新清单；正式导出完成并通过一致性校验后，才会生成可追溯的交稿收据。");
        // No warning: a build task that only checked the book ends without a receipt in the normal
        // course.
        freshness.isWarning = false;
        return freshness;
    }
    return manuscriptDeliveryFreshness(*artifact, *manifest);
}
