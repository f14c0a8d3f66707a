/*
 * Checks how chapter commits are counted into a ChapterCommitOverview, and when a commit belongs
 * to the AI review that is pending. The first two tests work on commits built in memory, and the
 * same rows also hold the memory trust counts and the review count to the same rules. The last two
 * go through a vault, where the commits come from its store and the review from the live model.
 * Expected values are written as eleven numbers in field order.
 */
#include <QTest>

#include "ai/director/ChapterCommits.h"
#include "ai/director/ChapterCommitRecords.h"
#include "ai/review/AIReviewRecords.h"
#include "ai/review/AIReviewTopic.h"
#include "memory/MemoryTrust.h"
#include "overview/ChapterCommitOverview.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

using CommitStatus = ChapterCommitStatus;
using State = ChapterCommitProjectionState;

// Makes the types usable as columns of the data tables. The macro has to stand at global scope,
// hence its place before the unnamed namespace.
Q_DECLARE_METATYPE(QList<ChapterCommitRecord>)
Q_DECLARE_METATYPE(ChapterCommitOverview)
Q_DECLARE_METATYPE(ChapterCommitRecord)
Q_DECLARE_METATYPE(AIGenerationReviewStore)

namespace {

// Sets only what the counting and the review match are tested on; the other fields keep their
// defaults. Without a session argument the commit carries an empty session id.
ChapterCommitRecord commit(const QString &id, CommitStatus status, State memory, State storygraph,
                           const QString &session = {})
{
    ChapterCommitRecord record;
    record.id = id;
    record.status = status;
    record.projectionStatus.memory = memory;
    record.projectionStatus.storygraph = storygraph;
    record.editingSessionID = session;
    return record;
}

// An absent argument and a blank one are different cases: std::nullopt leaves the link unset,
// while a blank string sets it to a blank id. The status is pending, so a row that needs another
// status changes it afterwards.
AIGenerationReviewStore pendingReview(std::optional<QString> commitID, std::optional<QString> sessionID)
{
    AIGenerationReviewStore review;
    review.variants.append(AIGeneratedVariant{});
    review.status = AIEditingSessionStatus::pending;
    review.chapterCommitID = std::move(commitID);
    if (sessionID) {
        AIEditingSession session;
        session.id = *sessionID;
        review.editingSession = session;
    }
    return review;
}

// total, review, applied, rejected, memory open, memory pending, done, skipped, blocked, failed, Storygraph open
ChapterCommitOverview counts(std::array<qint64, 11> n)
{
    // The numbers land in the record by position, so a field added or moved there shifts every
    // expectation built here.
    return {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10]};
}

} // namespace

class TestChapterCommitOverview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsEachCommitInEveryFieldItMeets_data()
    {
        QTest::addColumn<QList<ChapterCommitRecord>>("commits");
        QTest::addColumn<ChapterCommitOverview>("expected");
        QTest::newRow("none") << QList<ChapterCommitRecord>{} << ChapterCommitOverview{};
        QTest::newRow("applied, memory skipped: not open; Storygraph skipped: open")
            << QList{commit(u"a"_s, CommitStatus::applied, State::skipped, State::skipped)}
            << counts({1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1});
        // Traced: total 1, applied 1, then memory open 1 and memory pending 1 for the same commit.
        // Storygraph is done, so the last number stays 0.
        QTest::newRow("applied, memory pending counts open and pending")
            << QList{commit(u"a"_s, CommitStatus::applied, State::pending, State::done)}
            << counts({1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0});
        // Both commits are open in memory, which gives 2, and each adds to its own field, blocked
        // 1 and failed 1. Only b leaves Storygraph open, as a has it done.
        QTest::newRow("applied blocked and failed: open, not pending")
            << QList{commit(u"a"_s, CommitStatus::applied, State::blocked, State::done),
                     commit(u"b"_s, CommitStatus::applied, State::failed, State::pending)}
            << counts({2, 0, 2, 0, 2, 0, 0, 0, 1, 1, 1});
        // A failed commit has no status field of its own here: it adds to the total and to memory
        // blocked. The open counts stay 0 because they take applied commits only.
        QTest::newRow("failed commit: memory fields only")
            << QList{commit(u"a"_s, CommitStatus::failed, State::blocked, State::pending)}
            << counts({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0});
        // Memory done counts for the rejected commit, but memory pending stays 0 although b is
        // pending, since that field is limited to applied commits. The review count is 0 too: b is
        // waiting, but no review was passed.
        QTest::newRow("rejected and waiting: memory over all statuses")
            << QList{commit(u"a"_s, CommitStatus::rejected, State::done, State::pending),
                     commit(u"b"_s, CommitStatus::waitingReview, State::pending, State::pending)}
            << counts({2, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0});
    }

    void countsEachCommitInEveryFieldItMeets()
    {
        QFETCH(QList<ChapterCommitRecord>, commits);
        QFETCH(ChapterCommitOverview, expected);
        QCOMPARE(chapterCommitOverview(commits), expected);
        // The memory trust counts read the same counting.
        QCOMPARE(blockedMemoryProjectionCount(commits), expected.memoryBlockedCount + expected.memoryFailedCount);
        // The flag adds one to the open count. For the row with one applied commit pending in
        // memory, true gives 2 and false gives 1.
        QCOMPARE(pendingMemoryDeltaCount(commits, true, u"生成 Memory Delta"_s), expected.appliedMemoryOpenCount + 1);
        QCOMPARE(pendingMemoryDeltaCount(commits, false, u"生成 Memory Delta"_s), expected.appliedMemoryOpenCount);
    }

    void commitOfPendingReview_data()
    {
        QTest::addColumn<ChapterCommitRecord>("commit");
        QTest::addColumn<AIGenerationReviewStore>("review");
        QTest::addColumn<bool>("belongs");
        // The session id carries blanks and a newline, so a match with "s1 " below needs both
        // sides trimmed.
        const ChapterCommitRecord waiting = commit(u"c1"_s, CommitStatus::waitingReview, State::pending, State::pending,
                                                   u" s1\n"_s);
        QTest::newRow("commit id matches, trimmed on the review side")
            << waiting << pendingReview(u"  c1\n"_s, std::nullopt) << true;
        // A commit id that is not blank decides alone. The session s1 would match, yet it is not
        // consulted.
        QTest::newRow("commit id names another commit, session ignored")
            << waiting << pendingReview(u"c2"_s, u"s1"_s) << false;
        QTest::newRow("blank commit id falls back to the session")
            << waiting << pendingReview(u" \t"_s, u"s1 "_s) << true;
        QTest::newRow("no commit id, other session") << waiting << pendingReview(std::nullopt, u"s2"_s) << false;
        QTest::newRow("neither commit id nor session") << waiting << pendingReview(std::nullopt, std::nullopt)
                                                       << false;
        // Two blank sessions are equal once trimmed and still must not match, or a review without
        // links would claim any waiting commit that has no session.
        QTest::newRow("blank session on both sides")
            << commit(u"c1"_s, CommitStatus::waitingReview, State::pending, State::pending, u" "_s)
            << pendingReview(std::nullopt, u""_s) << false;
        QTest::newRow("commit not waiting")
            << commit(u"c1"_s, CommitStatus::applied, State::pending, State::pending) << pendingReview(u"c1"_s, std::nullopt)
            << false;
        // Same commit id as the waiting commit, so the review's status is the only thing that can
        // refuse the match.
        AIGenerationReviewStore rejected = pendingReview(u"c1"_s, std::nullopt);
        rejected.status = AIEditingSessionStatus::rejected;
        QTest::newRow("review not pending") << waiting << rejected << false;
    }

    void commitOfPendingReview()
    {
        // The local named commit hides the helper function of that name inside this slot; the
        // records are built in the data slot.
        QFETCH(ChapterCommitRecord, commit);
        QFETCH(AIGenerationReviewStore, review);
        QFETCH(bool, belongs);
        QCOMPARE(isCommitOfPendingReview(commit, review), belongs);
        // With a single commit the review count can only be 0 or 1, so it must equal the answer of
        // the match itself.
        QCOMPARE(chapterCommitOverview(QList{commit}, &review).reviewCommitCount, qint64(belongs));
    }

    void readsTheStoredCommitsAndTheOpenReview()
    {
        VaultFixture vault;
        // A vault in which no commits were saved counts as one with zero commits.
        QCOMPARE(chapterCommitOverview(vault.model()), ChapterCommitOverview{});

        QVERIFY(saveChapterCommitStore(vault.model(), 1,
                                       {commit(u"c1"_s, CommitStatus::waitingReview, State::pending, State::pending),
                                        commit(u"c2"_s, CommitStatus::waitingReview, State::pending, State::pending),
                                        commit(u"c3"_s, CommitStatus::applied, State::done, State::done)}));
        ChapterCommitOverview overview = chapterCommitOverview(vault.model());
        // c1 and c2 both wait for review, yet the review count is 0: waiting alone is not enough
        // without a pending review that names the commit. The one memory done comes from c3.
        QCOMPARE(overview.totalCount, 3);
        QCOMPARE(overview.reviewCommitCount, 0);
        QCOMPARE(overview.memoryDoneCount, 1);

        // Only the model changes here, the store is not written again. The next call sees the
        // review, and of the two waiting commits only c2 matches.
        vault.model().aiReview().aiReview = pendingReview(u"c2"_s, std::nullopt);
        QCOMPARE(chapterCommitOverview(vault.model()).reviewCommitCount, 1);
    }

    void undecodableStoreGivesZeros()
    {
        VaultFixture vault;
        const QString file = ProjectVaultPaths(vault.root()).chapterCommitsFile();
        // The text breaks off inside an object, so it cannot be parsed. The outcome equals that of
        // a vault without commits, so a caller cannot tell the two apart from the overview.
        writeTestFile(file, "{ not json");
        QCOMPARE(chapterCommitOverview(vault.model()), ChapterCommitOverview{});
    }
};

QTEST_GUILESS_MAIN(TestChapterCommitOverview)
#include "tst_chapter_commit_overview.moc"
