/*
 * Gathers the state of the app's topics into one book status overview and caches it in the
 * BookStatusTopic. A refresh compares the input signature with the stored one and stops when they
 * match; a rebuild skips that test, stores the new signature and raises a generation counter. It
 * then builds at once, or first has the outline plans prepared on the pool and adopts them before
 * building. The counter and the vault root decide whether a finished preparation may still be
 * used.
 */
#include "overview/BookStatusOverviewSource.h"

#include <QFileInfo>
#include <QStringList>

#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/MemoryGrowthStore.h"
#include "memory/ProjectMemoryRecords.h"
#include "overview/BookStatusCounts.h"
#include "overview/BookStatusLines.h"
#include "overview/BookStatusMetrics.h"
#include "overview/BookStatusTopic.h"
#include "overview/ChapterCommitOverview.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Chapter numbers up to this enter the planned chapter estimate.
constexpr qint64 kPlannedChapterLimit = 120;

QString truth(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// The overview is replaced as a whole, so readers never see a half-filled one. The signature is
// not touched here: rebuildBookStatusOverview has stored it before either path arrives.
void buildAndPublish(AppModel &model)
{
    model.bookStatus().cachedBookStatusOverview = makeBookStatusOverview(model);
}

} // namespace

QString bookStatusOverviewSignature(AppModel &model)
{
    const ProjectIntelligenceSnapshot &index = model.intelligence().projectIntelligence();
    const ChaptersTopic &chapters = model.chapters();
    const ManuscriptTopic &manuscript = model.manuscript();
    const ManuscriptBuildPreview &preview = manuscript.manuscriptBuildPreview();
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    const StorygraphDeltaProposalStore &delta = model.storygraph().storygraphDeltaProposal();
    const QString selected = model.editor().selectedURL();
    // The position of each part carries its meaning, so empty values keep their place. A
    // Storygraph delta counts only while it is pending and has operations; a pending but empty
    // proposal reads "false". Whatever should trigger a rebuild by itself has to be added to this
    // list.
    return QStringList{standardizedPath(model.vault().projectRoot()),
                       QString::number(index.totalFiles),
                       QString::number(index.chapterCount),
                       QString::number(index.totalWords),
                       index.generatedAt,
                       QString::number(chapters.chapterCards().size()),
                       QString::number(chapters.chapterCollections().size()),
                       QString::number(preview.includedCount),
                       QString::number(preview.items.size()),
                       QString::number(preview.assemblyManifest.sections.size()),
                       QString::number(preview.assemblyManifest.wordCount),
                       manuscript.manuscriptBuildPreviewStatus(),
                       truth(review.isPending()),
                       review.editingSession ? rawValue(review.editingSession->kind) : u"none"_s,
                       truth(delta.status == StorygraphDeltaProposalStatus::pendingReview &&
                             !delta.operations.isEmpty()),
                       QString::number(model.novelSettings().pendingNovelSettingExtractions().size()),
                       selected.isEmpty() ? QString() : standardizedPath(selected)}
        .join(u'|');
}

BookStatusOverview makeBookStatusOverview(AppModel &model)
{
    ChaptersTopic &chapters = model.chapters();
    ManuscriptTopic &manuscript = model.manuscript();
    const ProjectIntelligenceSnapshot &index = model.intelligence().projectIntelligence();
    const ManuscriptBuildPreview &preview = manuscript.manuscriptBuildPreview();
    const QString root = model.vault().projectRoot();

    // 1. The preview's manifest, never the stored file.
    const ManuscriptAssemblyManifest &manifest = preview.assemblyManifest;
    // 2. Commits and file snapshots from their stores' caches.
    const ChapterCommitOverview commits = chapterCommitOverview(model);
    // Filled in steps: the snapshots here, the review and backup facts further down.
    // snapshotMetric and bookRecoveryLine both read it, so those steps must stay ahead of them.
    BookStatusRecoveryFacts recovery;
    recovery.snapshots = model.history().loadFileSnapshotIndex().records.size();
    // 3. The shared counts.
    BookStatusSources sources{chapters.chapterCards(), chapters.chapterCollections(), manifest.sections, index, {}};
    // A planned card without a number is entered as 0, so the list keeps one entry per card. The
    // loop has to finish before bookStatusCounts reads the sources.
    for (const ChapterCardRecord &planned : chapters.plannedChapterCards(kPlannedChapterLimit))
        sources.plannedChapterNumbers.append(planned.chapterNumber.value_or(0));
    const BookStatusCounts counts = bookStatusCounts(sources);
    // 4. The open review and the other proposals.
    const BookStatusReviewFlags flags = bookStatusReviewFlags(model);
    // 5. The binder order and the newest outliner batch action.
    const BinderOrderAlignment alignment = chapters.loadBinderOrder();
    // The newest action is the last in the list. The empty test comes first because last() needs a
    // non-empty list.
    const OutlinerBatchActionStore batches = chapters.loadOutlinerBatchActionStore();
    const std::optional<OutlinerBatchActionRecord> latestBatch =
        batches.actions.isEmpty() ? std::nullopt : std::optional(batches.actions.last());

    AIReviewTopic &reviews = model.aiReview();
    recovery.canRollbackLastApplied = reviews.canRollbackLastAppliedAIReview();
    recovery.rejectedRecoverable = !reviews.lastRejectedAIReview().variants.isEmpty();
    // A recorded backup counts while its ZIP stands: the record outlives a deleted file.
    const BackupTopic &backup = model.backup();
    const QString backupFile = backup.latestBackupURL();
    // isFile() is false for a missing path and for a directory, so neither counts as a backup.
    recovery.hasBackup = !backupFile.isEmpty() && QFileInfo(backupFile).isFile();
    // Name and time go together: without a standing ZIP the name is empty here and the recovery
    // line below gets no time either.
    const QString backupName = recovery.hasBackup ? QFileInfo(backupFile).fileName() : QString();

    // 6. The metrics.
    BookStatusOverview overview;
    // The cards are kept in this order. They share the counts, flags and recovery facts with the
    // lines below, so cards and lines of one overview agree with each other.
    overview.metrics = {binderMetric(counts, alignment, chapters.chapterCards().size()),
                        corkboardMetric(counts, commits, latestBatch),
                        snapshotMetric(recovery, flags.reviewPending, counts.drafted),
                        compileMetric(manifest, counts.candidates, preview.includedCount,
                                      manuscript.manuscriptBuildPreviewStatus()),
                        authorSovereigntyMetric(flags, commits)};
    // 7. The time of the build.
    overview.generatedAt = displayTimestampNow();
    // 8. Words.
    const qint64 words = std::max(manifest.wordCount, index.totalWords);
    // 9. The lines.
    overview.progressLine = bookProgressLine(counts.chapters, counts.drafted, counts.candidates, words);
    // The opposite of the early return in compileMetric. Without a build there is nothing to
    // compare a delivery with, so the freshness lookup is skipped and the no-receipt value is
    // passed.
    const bool hasBuild = !manifest.sections.isEmpty() || preview.includedCount >= 1;
    overview.deliveryLine = bookDeliveryBoundaryLine(
        manifest, preview.includedCount, counts.drafted, counts.candidates,
        hasBuild ? manuscript.currentManuscriptDeliveryFreshness(manifest) : noReceiptFreshness());
    overview.memoryLine = bookMemoryBoundaryLine(counts.drafted, flags.memoryReviewPending, commits);
    // Memory records and growth store are looked up by vault root, not through a topic. The
    // temporary results live until the call ends, which is enough because the line comes back as
    // its own string.
    overview.memoryTrustLine = bookMemoryTrustLine(flags.memoryReviewPending, commits, *projectMemorySnapshot(root),
                                                   loadMemoryGrowthStore(root).store);
    overview.recoveryLine = bookRecoveryLine(recovery, flags.reviewPending, backupName,
                                             recovery.hasBackup ? backup.latestBackupAt() : std::nullopt);
    overview.nextActionLine = bookNextActionLine(manifest, counts.candidates, flags.reviewPending,
                                                 counts.needsOutline, counts.needsHandoff, commits);
    return overview;
}

void refreshBookStatusOverview(AppModel &model)
{
    // The stored signature is that of the last rebuild started, not of the last one published. A
    // second refresh with unchanged inputs while the pool is still reading therefore returns here
    // and starts no second task.
    if (bookStatusOverviewSignature(model) == model.bookStatus().bookStatusOverviewCacheSignature)
        return;
    rebuildBookStatusOverview(model);
}

void rebuildBookStatusOverview(AppModel &model)
{
    BookStatusTopic &status = model.bookStatus();
    // Stored before the build, so that repeated refreshes during a pool run compare equal.
    status.bookStatusOverviewCacheSignature = bookStatusOverviewSignature(model);
    // Marks this rebuild as the newest. If a task started as 4 and another rebuild raises the
    // counter to 5, the first finds 5 on its return and is dropped. The direct path raises it too,
    // so it also outdates a running task.
    const int generation = ++status.bookStatusOverviewRefreshGeneration;
    // An empty function means there is nothing to prepare, and the build can run right away.
    std::function<ChaptersTopic::OutlinePlansPreparation()> prepare = model.chapters().outlinePlansPreparation();
    if (!prepare) {
        buildAndPublish(model);
        return;
    }
    // Finding and reading the main outline may walk the vault: that goes to the pool.
    const QString root = standardizedPath(model.vault().projectRoot());
    // The work step holds only the moved-in preparation and does not touch the model. Everything
    // that uses the model belongs in the second function, since the topics are main thread state.
    startDetachedTask<ChaptersTopic::OutlinePlansPreparation>(
        &status, [prepare = std::move(prepare)](const TaskHandle &) { return prepare(); },
        [&model, generation, root](ChaptersTopic::OutlinePlansPreparation prepared) {
            // Both tests are needed: the counter catches a newer rebuild, the root a vault switch
            // that has not started one yet. Plans of the old vault must not be adopted into the
            // new one. Both roots are standardized, so two spellings of one path compare equal.
            if (model.bookStatus().bookStatusOverviewRefreshGeneration != generation ||
                standardizedPath(model.vault().projectRoot()) != root)
                return;
            // Adoption comes before the build, which reads the planned chapter cards; the other
            // way round the build would have to read the outline itself on this thread.
            model.chapters().adoptOutlinePlans(std::move(prepared));
            buildAndPublish(model);
        },
        TaskPriority::utility);
}
