/*
 * Checks how the state of a book's memory is turned into counts and then into the labels, evidence
 * and advice of the trust inspector. A test fills a snapshot and, where needed, a growth store in
 * a temporary vault; `memoryTrustCounts` reads both and asks the recall services for hits, and
 * `memoryTrustInspectorPresentation` words the result. The services are faked with fixed titles,
 * so hit counts do not depend on real recall. Stores must be saved before the counts are taken.
 */
#include <QTest>

#include "memory/MemoryBridge.h"
#include "memory/MemoryGrowthStore.h"
#include "memory/MemoryTrust.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Title and score are all that is set; the other fields keep their defaults, so checks on these
// hits can rest on titles and counts.
QList<ProjectContextSearchResult> hits(const QStringList &titles)
{
    QList<ProjectContextSearchResult> found;
    for (const QString &title : titles) {
        ProjectContextSearchResult hit;
        hit.title = title;
        hit.score = 1;
        found.append(hit);
    }
    return found;
}

// Recall and the hierarchy give the titles handed in (at most the limit).
AIContextRecallServices fixedHits(const QStringList &recalled, const QStringList &selected)
{
    AIContextRecallServices services;
    // The list is captured by value, because the services outlive the arguments of this helper.
    // `mid(0, limit)` returns the whole list when it is shorter than the limit.
    services.recallProjectMemory = [recalled](const QString &, const QString &,
                                              int limit) -> Result<AIContextRecallServices::Hits> {
        return hits(recalled.mid(0, limit));
    };
    services.selectHierarchicalMemory =
        [selected](const QString &, const QString &, const QList<ChapterIndexEntry> &, const NovelSettingsStore &,
                   int limit) -> Result<AIContextRecallServices::Hits> { return hits(selected.mid(0, limit)); };
    return services;
}

// The applied status is part of the setup: an unsettled projection counts as a pending delta for
// applied commits, as `pendingDeltaCount` shows with a commit that lacks this status.
ChapterCommitRecord appliedCommit(ChapterCommitProjectionState memory)
{
    ChapterCommitRecord commit;
    commit.status = ChapterCommitStatus::applied;
    commit.projectionStatus.memory = memory;
    return commit;
}

MemoryGrowthCandidate candidate(const QString &title, MemoryGrowthStatus status, const QString &updatedAt)
{
    MemoryGrowthCandidate made;
    // The id is derived from the title, so candidates in one store need different titles to have
    // different ids.
    made.id = u"growth-"_s + title;
    made.title = title;
    made.status = status;
    made.createdAt = updatedAt;
    made.updatedAt = updatedAt;
    return made;
}

// `QVERIFY` returns from the function it stands in, so this helper must return void. After a
// failed save the calling test still goes on with its next statement, with the failure already
// recorded.
void saveCandidates(const QString &root, const QList<MemoryGrowthCandidate> &candidates)
{
    MemoryGrowthStore store = freshMemoryGrowthStore(root);
    store.candidates = candidates;
    QVERIFY(saveMemoryGrowthStore(store, root));
}

} // namespace

// The memory trust inspector over a snapshot of the application, with recall
// and the hierarchy faked where their counts matter.
class TestMemoryTrust : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inspector_data()
    {
        QTest::addColumn<bool>("chapter");
        QTest::addColumn<int>("pendingCommits");
        QTest::addColumn<bool>("deltaReview");
        QTest::addColumn<bool>("growthConflict");
        QTest::addColumn<QStringList>("recalled");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<QString>("nextAction");
        // An empty list stands for a service that answers without hits, which is not the same as a
        // failed call.
        const QStringList none;
        const QString calm = u"Memory 可作为辅助连续性证据；正文、Story Bible 和作者确认内容仍是真源。"_s;
        const QString delta = u"先在提案差异中接受或拒绝 Memory Delta；未确认前它只能作为候选。"_s;
        QTest::newRow("fresh vault") << false << 0 << false << false << none << none << u"Memory：暂无长期记忆"_s
                                     << u"未建立"_s << false << calm;
        // An open chapter without hits changes the advice but neither the headline nor the status,
        // and it does not ask for attention.
        QTest::newRow("fresh vault, chapter open")
            << true << 0 << false << false << none << none << u"Memory：暂无长期记忆"_s << u"未建立"_s << false
            << u"当前章没有命中长期记忆；生成或修订时应更依赖细纲、交接和 Story Bible。"_s;
        // Each pending commit counts once.
        QTest::newRow("one pending commit")
            << true << 1 << false << false << none << none << u"Memory：1 项待审 Delta"_s << u"待审"_s << true << delta;
        QTest::newRow("a pending Memory Delta review")
            << true << 0 << true << false << none << none << u"Memory：1 项待审 Delta"_s << u"待审"_s << true << delta;
        // The two signals win in different places: the conflict takes the status label, while the
        // pending delta keeps the headline and the next action.
        QTest::newRow("conflict and a pending delta")
            << true << 0 << true << true << none << none << u"Memory：1 项待审 Delta"_s << u"有冲突"_s << true << delta;
        // The headline adds both sources, 2 recalled + 1 from the hierarchy = 3.
        QTest::newRow("recall 2, hierarchy 1")
            << true << 0 << false << false << QStringList{u"旧城"_s, u"灯叔"_s} << QStringList{u"伏笔：钟声"_s}
            << u"Memory：当前章召回 3 条"_s << u"已召回"_s << false << calm;
    }
    void inspector()
    {
        QFETCH(bool, chapter);
        QFETCH(int, pendingCommits);
        QFETCH(bool, deltaReview);
        QFETCH(bool, growthConflict);
        QFETCH(QStringList, recalled);
        QFETCH(QStringList, selected);
        VaultFixture vault;
        MemoryContextSnapshot snapshot;
        snapshot.projectRoot = vault.root();
        // Rows without a chapter leave this field untouched, which is how the snapshot says that
        // no chapter is open.
        if (chapter) {
            CurrentChapterContext context;
            context.chapterNumber = 3;
            context.chapterTitle = u"雨夜"_s;
            context.relativePath = u"第3章_雨夜.md"_s;
            context.currentURL = vault.path(context.relativePath);
            snapshot.chapter = context;
        }
        for (int i = 0; i < pendingCommits; ++i)
            snapshot.chapterCommits.append(appliedCommit(ChapterCommitProjectionState::pending));
        // A settled commit goes into every row, so a count that ignored the projection state would
        // be one too high throughout.
        snapshot.chapterCommits.append(appliedCommit(ChapterCommitProjectionState::done));
        snapshot.reviewPending = deltaReview;
        // The pending flag alone is not enough: the source action must name a memory delta, or the
        // review is not counted as one.
        snapshot.reviewSourceAction = deltaReview ? u"Memory Delta 抽取"_s : QString();
        // The conflict reaches the counts by way of the store on disk, found through
        // `projectRoot`, so it has to be written before `memoryTrustCounts` runs.
        if (growthConflict)
            saveCandidates(vault.root(), {candidate(u"旧车站"_s, MemoryGrowthStatus::conflict, u"2026-12-19 09:00"_s)});

        const MemoryTrustCounts counts = memoryTrustCounts(snapshot, fixedHits(recalled, selected));
        const MemoryTrustInspectorPresentation shown =
            memoryTrustInspectorPresentation(snapshot, counts, BookStatusOverview{});
        // `QTEST` compares with the named column of the current row, so these four columns need no
        // `QFETCH`.
        QTEST(shown.headline, "headline");
        QTEST(shown.statusLabel, "status");
        QTEST(shown.needsAttention, "attention");
        QTEST(shown.nextAction, "nextAction");
        // Titles within a source are joined by a slash and each source has its own line. The faked
        // hits write no memory files into the vault, and the boundary still reports that no
        // long-term recall is established.
        if (!recalled.isEmpty()) {
            QCOMPARE(shown.evidence, u"本书记忆：旧城 / 灯叔\n层级记忆：伏笔：钟声"_s);
            QVERIFY(shown.boundary.startsWith(u"Memory 未建立长期召回；"));
        }
        // This holds for the fresh vault row: without chapter, hits or candidates the evidence
        // falls back to a fixed sentence.
        if (!chapter) {
            QCOMPARE(shown.evidence, u"暂无可展示的 Memory 证据；继续以当前章、Story Bible、主纲和交接记录为准。"_s);
            QCOMPARE(shown.sourceChain,
                     u"记忆来源链：当前章、主纲和作者确认内容 -> Memory Delta 暂无待审 -> "
                     u"长期召回；成长候选无待确认。资料证据只能触发排雷或候选，不能单独注入长期记忆。"_s);
        }
        if (pendingCommits > 0)
            QCOMPARE(shown.boundary,
                     u"Memory 只读召回 · 当前章命中 0 · 层级命中 0 · 待审 Delta 1；确认前不写长期记忆。"_s);
    }

    // The project overview's count: each unsettled applied commit once, a
    // pending delta review once more; blocked and failed projections of any
    // commit are blocked.
    void pendingDeltaCount()
    {
        QList<ChapterCommitRecord> commits{appliedCommit(ChapterCommitProjectionState::pending),
                                           appliedCommit(ChapterCommitProjectionState::blocked),
                                           appliedCommit(ChapterCommitProjectionState::done)};
        // This commit keeps its default status, so it tests the difference between the two counts:
        // it adds nothing to the pending ones but is one of the blocked ones.
        ChapterCommitRecord waiting;
        waiting.projectionStatus.memory = ChapterCommitProjectionState::failed;
        commits.append(waiting);
        // The pending and the blocked projection give 2; the done one and the failed one of the
        // unapplied commit are left out.
        QCOMPARE(pendingMemoryDeltaCount(commits, false, QString()), 2);
        QCOMPARE(pendingMemoryDeltaCount(commits, true, u"记忆增量"_s), 3);
        // A review of a chapter draft is pending too, but it is no memory delta, so the count
        // stays at 2.
        QCOMPARE(pendingMemoryDeltaCount(commits, true, u"章节草稿"_s), 2);
        QCOMPARE(blockedMemoryProjectionCount(commits), 2);
    }

    // The three newest candidates by stamp, equal stamps by title.
    void growthTitlesAndCounts()
    {
        VaultFixture vault;
        // Accepted and eligible are separate facts; this candidate has both, so it appears in the
        // accepted count and in the injectable count.
        MemoryGrowthCandidate injectable = candidate(u"丙"_s, MemoryGrowthStatus::accepted, u"2026-12-19 09:05"_s);
        injectable.injectionEligible = true;
        saveCandidates(vault.root(),
                       {candidate(u"甲"_s, MemoryGrowthStatus::candidate, u"2026-12-19 09:01"_s),
                        candidate(u"第10章"_s, MemoryGrowthStatus::candidate, u"2026-12-19 09:07"_s), injectable,
                        candidate(u"第9章"_s, MemoryGrowthStatus::candidate, u"2026-12-19 09:07"_s),
                        candidate(u"乙"_s, MemoryGrowthStatus::skipped, u"2026-12-19 09:02"_s)});
        MemoryContextSnapshot snapshot;
        snapshot.projectRoot = vault.root();
        const MemoryTrustCounts counts = memoryTrustCounts(snapshot, fixedHits({}, {}));
        // The two stamps of 09:07 tie, and the titles compare by number: 9 before 10, where a
        // plain character comparison would put 第10章 first. 丙 from 09:05 takes the third place,
        // which leaves out 乙 and 甲.
        QCOMPARE(counts.growthTitles, (QStringList{u"第9章"_s, u"第10章"_s, u"丙"_s}));
        // Counted over the whole store, not over the three titles shown: 甲 is included although it
        // is too old to be listed. The skipped 乙 is in neither this count nor the accepted one.
        QCOMPARE(counts.growthCandidateCount, 3);
        QCOMPARE(counts.growthAcceptedCount, 1);
        QCOMPARE(counts.growthInjectableCount, 1);
        const MemoryTrustInspectorPresentation shown =
            memoryTrustInspectorPresentation(snapshot, counts, BookStatusOverview{});
        QCOMPARE(shown.evidence, u"成长候选：第9章 / 第10章 / 丙"_s);
        // Waiting growth candidates are enough for this label; there is no pending delta in this
        // snapshot.
        QCOMPARE(shown.statusLabel, u"待审"_s);
        QCOMPARE(shown.nextAction, u"有记忆成长候选等待人工判断；确认后才可进入长期召回。"_s);
        QCOMPARE(shown.detail.split(u'\n').last(), u"成长审计：候选 3 · 已确认 1 · 可注入 1 · 冲突 0"_s);
    }
};

// The guiless main creates a `QCoreApplication`, so nothing in this test may need GUI classes.
QTEST_GUILESS_MAIN(TestMemoryTrust)
#include "tst_memory_trust.moc"
