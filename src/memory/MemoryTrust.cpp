/*
 * Counts what a book's long-term memory holds, finds and still has waiting, then words those
 * counts for an inspector panel. The counting step reads the memory records and the growth ledger,
 * runs the two recall services, and takes the commits and the review state from the snapshot. The
 * wording step works from those counts, the snapshot and a ready overview, and calls no recall
 * service itself. Count first and pass the same snapshot to both steps, or the texts will describe
 * different states.
 */
#include "memory/MemoryTrust.h"

#include "app/TextUnits.h"
#include "memory/MemoryBridge.h"
#include "memory/MemoryGrowthIntake.h"
#include "memory/MemoryGrowthStore.h"
#include "memory/ProjectMemoryRecords.h"
#include "overview/ChapterCommitOverview.h"

using namespace Qt::StringLiterals;

namespace {

// Limits the project recall and the hierarchical selection separately, so together they can report
// up to eight hits.
constexpr int kHitLimit = 4;
constexpr int kGrowthTitles = 3;

// Trims titles and drops blank ones, so a title list can be shorter than the hit count shown
// beside it.
QStringList keptTitles(const QStringList &titles)
{
    QStringList kept;
    for (const QString &title : titles) {
        const QString trimmed = TextUnits::trimmed(title);
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept;
}

QStringList hitTitles(const AIContextRecallServices::Hits &hits)
{
    QStringList titles;
    for (const ProjectContextSearchResult &hit : hits)
        titles.append(hit.title);
    return keptTitles(titles);
}

QString number(int value)
{
    return QString::number(value);
}

} // namespace

int pendingMemoryDeltaCount(const QList<ChapterCommitRecord> &commits, bool reviewPending,
                            const QString &reviewSourceAction)
{
    // A pending review counts only when its source action names a memory delta in Chinese or
    // English; the match is case-sensitive. It adds 1 however many changes the review holds.
    const bool memoryReview =
        reviewPending && (reviewSourceAction.contains(u"记忆增量") || reviewSourceAction.contains(u"Memory Delta"));
    return int(chapterCommitOverview(commits).appliedMemoryOpenCount) + int(memoryReview);
}

int blockedMemoryProjectionCount(const QList<ChapterCommitRecord> &commits)
{
    const ChapterCommitOverview overview = chapterCommitOverview(commits);
    return int(overview.memoryBlockedCount + overview.memoryFailedCount);
}

MemoryTrustCounts memoryTrustCounts(const MemoryContextSnapshot &snapshot, const AIContextRecallServices &services)
{
    MemoryTrustCounts counts;
    const QString root = snapshot.projectRoot;
    // Both services get this same query, so their hit counts answer one question.
    const QString query = memoryRecallQuery(snapshot, snapshot.composerText);

    const std::shared_ptr<const ProjectMemorySnapshot> memory = projectMemorySnapshot(root);
    for (const ProjectMemoryRecord &record : memory->current) {
        // Records that may not be recalled are left out, so this can be lower than the number of
        // current records.
        if (isRecallableMemoryRecord(record))
            ++counts.recordCount;
    }
    // A service that is not set, or that returns no value, leaves its count at 0 and its titles
    // empty; the panel then reads the same as for a search without hits.
    if (services.recallProjectMemory) {
        if (const auto recalled = services.recallProjectMemory(root, query, kHitLimit)) {
            counts.recallHitCount = int(recalled->size());
            counts.recallTitles = hitTitles(*recalled);
        }
    }
    if (services.selectHierarchicalMemory) {
        if (const auto selected = services.selectHierarchicalMemory(root, query, snapshot.chapterIndex,
                                                                    snapshot.novelSettings, kHitLimit)) {
            counts.hierarchyHitCount = int(selected->size());
            counts.hierarchyTitles = hitTitles(*selected);
        }
    }

    const LoadedMemoryGrowthStore growth = loadMemoryGrowthStore(root);
    for (const MemoryGrowthCandidate &candidate : growth.store.candidates) {
        // Each comparison adds 0 or 1. Eligibility is counted apart from status: an accepted
        // candidate that is also eligible raises two counters, so the four numbers are not parts
        // of one total.
        counts.growthCandidateCount += candidate.status == MemoryGrowthStatus::candidate;
        counts.growthAcceptedCount += candidate.status == MemoryGrowthStatus::accepted;
        counts.growthInjectableCount += candidate.injectionEligible;
        counts.growthConflictCount += candidate.status == MemoryGrowthStatus::conflict;
    }
    QStringList growthTitles;
    // Receives the whole ledger, not just the candidates that wait for a decision.
    for (const MemoryGrowthCandidate &candidate : newestMemoryGrowthCandidates(growth.store.candidates, kGrowthTitles))
        growthTitles.append(candidate.title);
    counts.growthTitles = keptTitles(growthTitles);

    counts.pendingDeltaCount =
        pendingMemoryDeltaCount(snapshot.chapterCommits, snapshot.reviewPending, snapshot.reviewSourceAction);
    counts.blockedProjectionCount = blockedMemoryProjectionCount(snapshot.chapterCommits);
    return counts;
}

// With a chapter, 12 settings items, 30 records, 2 pending deltas and no candidates, the line
// starts "记忆来源链：当前章/细纲/交接 / Story Bible 12 / 已确认记忆 30 -> Memory Delta 待审 2 -> 长期召回；成长候选无待确认".
QString memorySourceChainLine(const MemoryContextSnapshot &snapshot, const MemoryTrustCounts &counts)
{
    QStringList sources;
    if (snapshot.chapter)
        sources.append(u"当前章/细纲/交接"_s);
    if (!snapshot.novelSettings.items.isEmpty())
        sources.append(u"Story Bible "_s + number(int(snapshot.novelSettings.items.size())));
    if (counts.recordCount >= 1)
        sources.append(u"已确认记忆 "_s + number(counts.recordCount));
    const QString pending = counts.pendingDeltaCount < 1 ? u"Memory Delta 暂无待审"_s
                                                         : u"Memory Delta 待审 "_s + number(counts.pendingDeltaCount);
    const QString growth = counts.growthCandidateCount < 1
                               ? u"成长候选无待确认"_s
                               : u"成长候选 "_s + number(counts.growthCandidateCount) + u" 待确认"_s;
    return u"记忆来源链："_s + (sources.isEmpty() ? u"当前章、主纲和作者确认内容"_s : sources.join(u" / "_s)) +
           u" -> "_s + pending + u" -> 长期召回；"_s + growth +
           u"。资料证据只能触发排雷或候选，不能单独注入长期记忆。"_s;
}

MemoryTrustInspectorPresentation memoryTrustInspectorPresentation(const MemoryContextSnapshot &snapshot,
                                                                  const MemoryTrustCounts &counts,
                                                                  const BookStatusOverview &overview)
{
    MemoryTrustInspectorPresentation shown;
    const bool hits = counts.recallHitCount > 0 || counts.hierarchyHitCount > 0;
    // The first matching case wins, and pending deltas come before hits and stored records. The
    // hit figure is a plain sum: 3 recalled and 2 hierarchical show as 5, even if both found the
    // same record.
    if (counts.pendingDeltaCount >= 1)
        shown.headline = u"Memory："_s + number(counts.pendingDeltaCount) + u" 项待审 Delta"_s;
    else if (hits)
        shown.headline = u"Memory：当前章召回 "_s + number(counts.recallHitCount + counts.hierarchyHitCount) + u" 条"_s;
    else if (counts.recordCount >= 1)
        shown.headline = u"Memory：长期记忆 "_s + number(counts.recordCount) + u" 条"_s;
    else
        shown.headline = u"Memory：暂无长期记忆"_s;

    // Conflicts outrank pending work here, unlike in the headline. With 2 pending deltas and 1
    // blocked projection the headline names the 2 deltas while the label reads 有冲突.
    if (counts.blockedProjectionCount > 0 || counts.growthConflictCount > 0)
        shown.statusLabel = u"有冲突"_s;
    else if (counts.pendingDeltaCount > 0 || counts.growthCandidateCount > 0)
        shown.statusLabel = u"待审"_s;
    else if (hits)
        shown.statusLabel = u"已召回"_s;
    else if (counts.recordCount < 1)
        shown.statusLabel = u"未建立"_s;
    else
        shown.statusLabel = u"可用"_s;
    // Compares the label texts themselves, so rewording either label above means changing it here
    // as well.
    shown.needsAttention = shown.statusLabel == u"有冲突" || shown.statusLabel == u"待审";

    const QString chain = memorySourceChainLine(snapshot, counts);
    shown.sourceChain = chain;
    if (counts.pendingDeltaCount != 0 || counts.recordCount != 0)
        shown.boundary = u"Memory 只读召回 · 当前章命中 "_s + number(counts.recallHitCount) + u" · 层级命中 "_s +
                         number(counts.hierarchyHitCount) + u" · 待审 Delta "_s + number(counts.pendingDeltaCount) +
                         u"；确认前不写长期记忆。"_s;
    else
        shown.boundary =
            u"Memory 未建立长期召回；AI 仍以当前章、细纲、交接和 Story Bible 为准，资料或回答不会自动升格为记忆。"_s;

    // The first two lines come from the overview as given and are not recomputed from `counts`;
    // the third is the same chain text as in `sourceChain`.
    shown.detail =
        QStringList{overview.memoryLine, overview.memoryTrustLine, chain,
                    u"当前章召回：本书记忆 "_s + number(counts.recallHitCount) + u" · 层级记忆 "_s +
                        number(counts.hierarchyHitCount),
                    u"成长审计：候选 "_s + number(counts.growthCandidateCount) + u" · 已确认 "_s +
                        number(counts.growthAcceptedCount) + u" · 可注入 "_s + number(counts.growthInjectableCount) +
                        u" · 冲突 "_s + number(counts.growthConflictCount)}
            .join(u'\n');

    QStringList evidence;
    // Rows depend on titles, not on counts: hits whose titles were all blank add no row.
    if (!counts.recallTitles.isEmpty())
        evidence.append(u"本书记忆："_s + counts.recallTitles.join(u" / "_s));
    if (!counts.hierarchyTitles.isEmpty())
        evidence.append(u"层级记忆："_s + counts.hierarchyTitles.join(u" / "_s));
    if (!counts.growthTitles.isEmpty())
        evidence.append(u"成长候选："_s + counts.growthTitles.join(u" / "_s));
    shown.evidence = evidence.isEmpty() ? u"暂无可展示的 Memory 证据；继续以当前章、Story Bible、主纲和交接记录为准。"_s
                                        : evidence.join(u'\n');

    // Pending deltas come first again, then conflicts. Without a chapter the third case applies
    // even with no hits, because the last text speaks of a current chapter that found nothing.
    if (counts.pendingDeltaCount >= 1)
        shown.nextAction = u"先在提案差异中接受或拒绝 Memory Delta；未确认前它只能作为候选。"_s;
    else if (counts.blockedProjectionCount > 0 || counts.growthConflictCount > 0)
        shown.nextAction = u"先复核阻塞/冲突记忆，避免 AI 把不稳定事实带入续写。"_s;
    else if (!snapshot.chapter || hits)
        shown.nextAction = counts.growthCandidateCount >= 1
                               ? u"有记忆成长候选等待人工判断；确认后才可进入长期召回。"_s
                               : u"Memory 可作为辅助连续性证据；正文、Story Bible 和作者确认内容仍是真源。"_s;
    else
        shown.nextAction = u"当前章没有命中长期记忆；生成或修订时应更依赖细纲、交接和 Story Bible。"_s;
    return shown;
}
