#pragma once

#include <QList>
#include <QtGlobal>

class AppModel;
struct AIGenerationReviewStore;
struct ChapterCommitRecord;

// The vault's chapter commits in eleven counts. Recomputed on every call;
// nothing is stored. The book status overview, the memory trust counts and
// the write state read them.
struct ChapterCommitOverview {
    qint64 totalCount = 0;
    qint64 reviewCommitCount = 0;         // waiting commits of the open AI review
    qint64 appliedCount = 0;
    qint64 rejectedCount = 0;
    qint64 appliedMemoryOpenCount = 0;    // applied, memory pending, blocked or failed
    qint64 appliedMemoryPendingCount = 0; // applied, memory pending
    qint64 memoryDoneCount = 0;           // any status from here to the blocked and failed counts
    qint64 memorySkippedCount = 0;
    qint64 memoryBlockedCount = 0;
    qint64 memoryFailedCount = 0;
    qint64 appliedStorygraphOpenCount = 0; // applied, Storygraph anything but done

    friend bool operator==(const ChapterCommitOverview &, const ChapterCommitOverview &) = default;
};

// Whether a commit waits for review as part of `review`: the review must be
// pending; its trimmed chapterCommitID names the commit's id as stored, and
// without one the trimmed ids of its editing session and of the commit's
// session must be equal and not empty.
bool isCommitOfPendingReview(const ChapterCommitRecord &commit, const AIGenerationReviewStore &review);

// The counts of `commits`; without a review no commit belongs to one.
ChapterCommitOverview chapterCommitOverview(const QList<ChapterCommitRecord> &commits,
                                            const AIGenerationReviewStore *review = nullptr);
// Over the vault's stored commits (the store's cached read: all zeros when it
// is missing or unreadable) and the published AI review. Main thread.
ChapterCommitOverview chapterCommitOverview(AppModel &model);
