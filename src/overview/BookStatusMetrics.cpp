/*
 * Turns counts, commit figures and a few records into the metric cards of the book status. Each
 * builder fills a fresh metric: the level comes from a ladder of conditions in which the first
 * match wins, value and detail are joined from labels and counts, and the action names a next
 * step. Nothing is stored or loaded here, so the same arguments give the same card. The compile
 * card takes its order text from compileProvenanceLine, the corkboard card its batch text from
 * latestBatchActionLine.
 */
#include "overview/BookStatusMetrics.h"

#include <algorithm>

#include "chapters/BoardRecords.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptRecords.h"
#include "overview/BookStatusCounts.h"
#include "overview/ChapterCommitOverview.h"

using namespace Qt::StringLiterals;

namespace {

using Level = BookStatusTrustLevel;
using Kind = BookStatusMetricKind;

QString number(qint64 value)
{
    return QString::number(value);
}

// An inactive order is never off. A numeric mismatch is left out on purpose: a manual order that
// differs from the chapter numbers is still a settled order, while missing, stale or repeated
// entries are not.
bool binderOrderIsOff(const BinderOrderAlignment &alignment)
{
    return alignment.isActive &&
           (alignment.missingCount > 0 || alignment.staleCount > 0 || alignment.duplicateCount > 0);
}

} // namespace

BookStatusMetric binderMetric(const BookStatusCounts &counts, const BinderOrderAlignment &alignment,
                              qint64 cardCount)
{
    BookStatusMetric metric;
    metric.kind = Kind::binder;
    const bool off = binderOrderIsOff(alignment);
    // Idle needs all three counts at zero, so a lone candidate already asks for attention. Good
    // needs a clean order, at least one draft, no candidate and no planned chapter unwritten: 12
    // of 12 is good, 11 of 12 is attention.
    if (counts.chapters == 0 && counts.drafted == 0 && counts.candidates == 0)
        metric.level = Level::idle;
    else if (!off && counts.drafted >= counts.chapters && counts.drafted > 0 && counts.candidates == 0)
        metric.level = Level::good;
    else
        metric.level = Level::attention;
    metric.value = u"正文 "_s + number(counts.drafted) + u"/"_s + number(counts.chapters) + u" · 候选 "_s +
                   number(counts.candidates);
    // Drafts can outnumber planned chapters, so the remainder is held at zero: 3 planned and 5
    // drafted gives 待写 0, not -2.
    metric.detail = u"卷 "_s + number(counts.volumes) + u" · 章节卡 "_s + number(cardCount) + u" · 待写 "_s +
                    number(std::max<qint64>(0, counts.chapters - counts.drafted)) + u" · "_s +
                    alignment.binderOrderAlignmentSummary();
    // A broken order is named before the candidates, as only one action fits on the card.
    if (off)
        metric.action = u"先在 Threadboard / Outliner 重新确认章节顺序。"_s;
    else if (counts.candidates > 0)
        metric.action = u"先确认候选稿归属。"_s;
    else
        metric.action = u"章节、卷和主纲队列保持同步。"_s;
    return metric;
}

BookStatusMetric corkboardMetric(const BookStatusCounts &counts, const ChapterCommitOverview &commits,
                                 const std::optional<OutlinerBatchActionRecord> &latestBatch)
{
    BookStatusMetric metric;
    metric.kind = Kind::corkboard;
    // Only zero or more than zero matters here, so a chapter counted under several of these terms
    // does no harm. The sum itself is not shown.
    const qint64 open = counts.candidates + counts.needsOutline + counts.needsHandoff + counts.needsReview +
                        commits.appliedMemoryOpenCount;
    if (counts.chapters == 0 && counts.drafted == 0)
        metric.level = Level::idle;
    else
        metric.level = open > 0 ? Level::attention : Level::good;
    // The larger count is the denominator, so the fraction never passes one: 8 outlines for 5
    // chapters reads 8/8.
    metric.value = u"细纲 "_s + number(counts.outlines) + u"/"_s + number(std::max(counts.chapters, counts.outlines)) +
                   u" · 交接 "_s + number(counts.handoffs);
    // Both endings bring their own leading separator; keep it when changing either text, or the
    // batch part runs into the count before it.
    metric.detail = u"正文 "_s + number(counts.drafted) + u" · 候选 "_s + number(counts.candidates) +
                    u" · 待复核 "_s + number(counts.needsReview) + u" · Memory 待确认 "_s +
                    number(commits.appliedMemoryOpenCount) + u" · 已沉淀 "_s + number(commits.memoryDoneCount) +
                    (latestBatch ? latestBatchActionLine(*latestBatch) : u" · 最近批处理未记录"_s);
    metric.action = open > 0 ? u"先处理待补细纲、交接或 Memory。"_s : u"每章状态已闭合。"_s;
    return metric;
}

BookStatusMetric snapshotMetric(const BookStatusRecoveryFacts &recovery, qint64 reviewPending, qint64 drafted)
{
    BookStatusMetric metric;
    metric.kind = Kind::snapshot;
    // An open review decides level and action whatever snapshots exist, because it has to be
    // settled first.
    if (reviewPending == 1) {
        metric.level = Level::attention;
        metric.action = u"先接受、拒绝或恢复提案。"_s;
    } else {
        metric.action = u"单文件恢复进提案差异；覆盖恢复会先做覆盖前备份。"_s;
        // With no open review, one snapshot is enough for good. Without snapshots the level
        // depends on whether there is text to lose: drafted chapters give attention, an unwritten
        // book stays idle.
        metric.level = recovery.snapshots > 0 ? Level::good : drafted > 0 ? Level::attention : Level::idle;
    }
    // The rollback flag is a bool that number() widens, so it prints as 0 or 1; the recoverable
    // and ZIP flags in the detail do the same.
    metric.value = u"快照 "_s + number(recovery.snapshots) + u" · 可回滚 "_s + number(recovery.canRollbackLastApplied);
    metric.detail = u"待审提案 "_s + number(reviewPending) + u" · 已拒绝可恢复 "_s +
                    number(recovery.rejectedRecoverable) + u" · ZIP "_s + number(recovery.hasBackup);
    return metric;
}

BookStatusMetric compileMetric(const ManuscriptAssemblyManifest &manifest, qint64 candidates,
                               qint64 previewIncludedCount, const QString &previewStatus)
{
    BookStatusMetric metric;
    metric.kind = Kind::compile;
    // Both signs of a build must be absent. The early return also keeps the readiness fields of an
    // empty manifest off the card. makeBookStatusOverview tests the same condition, negated, as
    // hasBuild; keep the two in step.
    if (manifest.sections.isEmpty() && previewIncludedCount < 1) {
        metric.level = Level::idle;
        metric.value = previewStatus;
        metric.detail = u"导出预览待生成"_s;
        metric.action = u"刷新手稿预览。"_s;
        return metric;
    }
    const ManuscriptCompileProvenance &provenance = manifest.compileProvenance;
    // The two figures can describe the same candidates, so the larger is taken instead of the sum.
    // With 2 candidates, 3 isolated sections and 5 exclusions, isolated is 3 and the other
    // exclusions are 2.
    const qint64 isolated = std::max(candidates, isolatedCandidateSectionCount(manifest));
    // Candidates may exceed what the manifest excluded, hence the floor: 4 candidates against 1
    // exclusion gives 0.
    const qint64 otherExcluded = std::max<qint64>(0, manifest.excludedCount - isolated);
    const bool conflicts = provenance.hasBinderConflicts();
    // Readiness is compared by its label text, so these literals must match the labels the
    // manifest carries; a renamed label would fall through to the later tests. Blocked is tested
    // first and outranks the rest.
    if (manifest.readinessLevel == u"阻塞")
        metric.level = Level::blocked;
    else if (manifest.readinessLevel == u"需补齐" || manifest.blockingIssueCount > 0 ||
             manifest.advisoryIssueCount > 0 || candidates > 0 || conflicts)
        metric.level = Level::attention;
    else
        metric.level = Level::good;
    metric.value = manifest.readinessLevel + u" · 进书 "_s + number(manifest.includedCount);
    metric.detail = u"正式正文 "_s + number(includedBodySectionCount(manifest)) + u" · 候选隔离 "_s +
                    number(isolated) + u" · 其他排除 "_s + number(otherExcluded) + u" · 风险 "_s +
                    number(manifest.blockingIssueCount) + u" · 提示 "_s + number(manifest.advisoryIssueCount) +
                    u" · "_s + compileProvenanceLine(provenance);
    metric.action = manifest.readinessSummary;
    // At most one remark is added, and each starts with a space because it follows the readiness
    // summary. The advice to lock the order needs at least two included sections, since a single
    // one has no order to settle.
    if (conflicts)
        metric.action += u" Binder Order 需要重新锁定后再交付终稿。"_s;
    else if (candidates >= 1 && manifest.blockingIssueCount == 0)
        metric.action += u" 候选稿已隔离，不会混入导出。"_s;
    else if (!provenance.binderOrderActive && manifest.includedCount >= 2)
        metric.action += u" 终稿交付前建议锁定 Binder Order。"_s;
    return metric;
}

BookStatusMetric authorSovereigntyMetric(const BookStatusReviewFlags &flags, const ChapterCommitOverview &commits)
{
    BookStatusMetric metric;
    metric.kind = Kind::authorSovereignty;
    // The open review is counted once, by its kind (memory or other): the
    // commits waiting as part of it are that review.
    const qint64 waiting = flags.memoryReviewPending + flags.pendingTotal + commits.appliedStorygraphOpenCount;
    metric.level = waiting > 0 ? Level::attention : Level::good;
    metric.value = u"待审 "_s + number(waiting) + u" · 直写 0"_s;
    // The Memory figure also includes applied commits whose memory is still open. The waiting
    // total leaves those out, so the parts of the detail need not add up to the value.
    metric.detail = u"正文/改写 "_s + number(flags.otherReviewPending) + u" · Memory "_s +
                    number(flags.memoryReviewPending + commits.appliedMemoryOpenCount) + u" · Storygraph "_s +
                    number(flags.storygraphDeltaPending);
    metric.action = u"接受前不写 canon；Memory 和 Storygraph 仍走审阅。"_s;
    return metric;
}

QString compileProvenanceLine(const ManuscriptCompileProvenance &provenance)
{
    // The stored status and the path count are shown only for an active order; otherwise a fixed
    // label stands in and the count is dropped.
    const QString status = provenance.binderOrderActive ? provenance.binderOrderStatus : u"Binder 未锁"_s;
    const QString count = provenance.binderOrderActive ? u" · "_s + provenance.includedPathCountLine() : QString();
    // Digest, identity and last operation each have a placeholder for an empty value, so the tail
    // always has the same three parts in the same order.
    const QString digest = provenance.includedPathDigest.isEmpty() ? u"无摘要"_s
                                                                   : u"摘要 "_s + provenance.includedPathDigest;
    const QString identity = provenance.chapterIdentityDigest.isEmpty()
                                 ? u"身份未建"_s
                                 : u"身份 "_s + provenance.chapterIdentityDigest;
    const QString operation = provenance.binderOrderLastOperationSummary.isEmpty()
                                  ? u"操作未记"_s
                                  : u"最近 "_s + provenance.binderOrderLastOperationSummary;
    const QString tail = u" · "_s + digest + u" · "_s + identity + u" · "_s + operation;
    // With conflicts the counts follow the tail and are all listed, zeros included, so the reader
    // sees which kind is clear.
    if (provenance.hasBinderConflicts())
        return status + count + tail + u" · 缺纳入 "_s + number(provenance.binderOrderMissingIncludedCount) +
               u" · 陈旧 "_s + number(provenance.binderOrderStaleEntryCount) + u" · 重复 "_s +
               number(provenance.binderOrderDuplicateEntryCount) + u" · 章号错位 "_s +
               number(provenance.binderOrderNumericMismatchCount);
    // Without conflicts a numeric mismatch is only a manual choice. It is placed right after the
    // status, and left out at zero.
    const QString mismatch = provenance.binderOrderNumericMismatchCount >= 1
                                 ? u" · 手动顺序与章号不同 "_s + number(provenance.binderOrderNumericMismatchCount)
                                 : QString();
    return status + mismatch + count + tail;
}

QString latestBatchActionLine(const OutlinerBatchActionRecord &action)
{
    return u" · 最近批处理 "_s + action.summary + u"（"_s + number(action.targetCount) + u" 章）"_s;
}
