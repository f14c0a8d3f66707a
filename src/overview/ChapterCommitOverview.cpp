/*
 * Counts chapter commits in one pass over a list, by commit status, by memory state and by the two
 * together. The overload on the application model loads the stored commits and passes them on with
 * the published AI review. For each commit the match against that review decides whether it counts
 * as under review.
 */
#include "overview/ChapterCommitOverview.h"

#include "ai/director/ChapterCommitRecords.h"
#include "ai/review/AIReviewRecords.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"

bool isCommitOfPendingReview(const ChapterCommitRecord &commit, const AIGenerationReviewStore &review)
{
    if (commit.status != ChapterCommitStatus::waitingReview || !review.isPending())
        return false;
    // A review that names a commit is decided by that id alone. With review id "c1", commit "c2"
    // of the same editing session gives false.
    const QString commitID = TextUnits::trimmed(review.chapterCommitID.value_or(QString()));
    if (!commitID.isEmpty())
        return commit.id == commitID;
    const QString sessionID = review.editingSession ? TextUnits::trimmed(review.editingSession->id) : QString();
    return !sessionID.isEmpty() && TextUnits::trimmed(commit.editingSessionID) == sessionID;
}

ChapterCommitOverview chapterCommitOverview(const QList<ChapterCommitRecord> &commits,
                                            const AIGenerationReviewStore *review)
{
    using State = ChapterCommitProjectionState;
    ChapterCommitOverview overview;
    overview.totalCount = commits.size();
    for (const ChapterCommitRecord &commit : commits) {
        const State memory = commit.projectionStatus.memory;
        const bool applied = commit.status == ChapterCommitStatus::applied;
        // The null test stands first, so the review is dereferenced only when there is one. A bool
        // adds 0 or 1.
        overview.reviewCommitCount += review && isCommitOfPendingReview(commit, *review);
        overview.appliedCount += applied;
        overview.rejectedCount += commit.status == ChapterCommitStatus::rejected;
        // An applied commit with blocked memory raises this count and memoryBlockedCount, but not
        // appliedMemoryPendingCount.
        overview.appliedMemoryOpenCount +=
            applied && (memory == State::pending || memory == State::blocked || memory == State::failed);
        overview.appliedMemoryPendingCount += applied && memory == State::pending;
        overview.memoryDoneCount += memory == State::done;
        overview.memorySkippedCount += memory == State::skipped;
        overview.memoryBlockedCount += memory == State::blocked;
        overview.memoryFailedCount += memory == State::failed;
        overview.appliedStorygraphOpenCount += applied && commit.projectionStatus.storygraph != State::done;
    }
    return overview;
}

ChapterCommitOverview chapterCommitOverview(AppModel &model)
{
    const ChapterCommitStore store = model.chapters().loadChapterCommitStore();
    return chapterCommitOverview(store.commits, &model.aiReview().aiReview());
}
