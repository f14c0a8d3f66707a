/*
 * Turns counts and records computed elsewhere into the sentences of the book status overview. Each
 * function returns one finished line and changes none of its inputs. Most lines first handle the
 * empty book, where a row of zeros would say little, and then join figures into fixed wording. The
 * next-action line instead picks one sentence by priority.
 */
#include "overview/BookStatusLines.h"

#include <algorithm>

#include "app/Clock.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptRecords.h"
#include "memory/MemoryGrowthStore.h"
#include "memory/ProjectMemoryRecords.h"
#include "overview/BookStatusMetrics.h"
#include "overview/ChapterCommitOverview.h"

using namespace Qt::StringLiterals;

namespace {

QString decimal(qint64 value)
{
    return QString::number(value);
}

} // namespace

QString bookProgressLine(qint64 chapters, qint64 drafted, qint64 candidates, qint64 words)
{
    // The word count is not part of this test, so words without any chapter or candidate still
    // give the empty text.
    if (chapters == 0 && drafted == 0 && candidates == 0)
        return u"尚未识别到可汇总的章节。"_s;
    // The total never shows less than the written chapters: 3 known and 5 drafted reads 5/5.
    return u"当前进度：正文 "_s + decimal(drafted) + u"/"_s + decimal(std::max(chapters, drafted)) + u" 章 · "_s +
           decimal(words) + u" 字词 · 候选 "_s + decimal(candidates) + u" 个"_s;
}

QString bookDeliveryBoundaryLine(const ManuscriptAssemblyManifest &manifest, qint64 previewIncludedCount,
                                 qint64 drafted, qint64 candidates, const ManuscriptDeliveryFreshness &freshness)
{
    // The preview count serves only this test. If the manifest has no sections but the preview
    // includes something, the full line is built, with the manifest's own figures.
    if (manifest.sections.isEmpty() && previewIncludedCount < 1)
        return u"交付边界：成书清单待生成；导出前不会猜测章节顺序或混入候选稿。"_s;
    // The caller's count and the manifest's may differ, as they come from different sources; the
    // larger one is shown, as in the shared counts.
    const qint64 body = std::max(drafted, includedBodySectionCount(manifest));
    const qint64 isolated = std::max(candidates, isolatedCandidateSectionCount(manifest));
    return u"交付边界：正式正文 "_s + decimal(body) + u" · 进书 "_s + decimal(manifest.includedCount) +
           u" · 排除 "_s + decimal(manifest.excludedCount) + u" · 候选隔离 "_s + decimal(isolated) + u" · "_s +
           manuscriptReceiptPart(freshness) + u" · "_s + manifest.compileProvenance.binderOrderStatusLine();
}

QString bookMemoryBoundaryLine(qint64 drafted, qint64 memoryReviewPending, const ChapterCommitOverview &commits)
{
    // The open review and the applied commits that still wait for their memory step are added: 1
    // open review and 2 such commits show 3 waiting.
    const qint64 waiting = memoryReviewPending + commits.appliedMemoryPendingCount;
    if (drafted == 0 && waiting == 0 && commits.totalCount == 0)
        return u"Memory 边界：尚无已接受正文；候选、资料和 AI 回答不会直接进入长期记忆。"_s;
    return u"Memory 边界：已接受正文 "_s + decimal(commits.appliedCount) + u" · 已沉淀 "_s +
           decimal(commits.memoryDoneCount) + u" · 待确认 "_s + decimal(waiting) + u" · 跳过 "_s +
           decimal(commits.memorySkippedCount) + u" · 阻塞/失败 "_s +
           decimal(commits.memoryBlockedCount + commits.memoryFailedCount) +
           u"；只有作者确认后的 Memory Delta 可进入长期召回。"_s;
}

QString bookMemoryTrustLine(qint64 memoryReviewPending, const ChapterCommitOverview &commits,
                            const ProjectMemorySnapshot &memory, const MemoryGrowthStore &growth)
{
    const QList<ProjectMemoryRecord> &recallable = memory.current;
    QString recall = u"召回 0"_s;
    if (!recallable.isEmpty()) {
        // The two figures in brackets need not add up to the recall total. Engrams are counted
        // among the current records and must pass the recall test, episodes are counted among all
        // records, and the total covers current records of every kind.
        const qint64 engrams = std::count_if(recallable.cbegin(), recallable.cend(), [](const auto &record) {
            return record.kind == u"memory_engram" && isRecallableMemoryRecord(record);
        });
        const qint64 episodes = std::count_if(memory.records.cbegin(), memory.records.cend(),
                                              [](const auto &record) { return record.kind == u"memory_episode"; });
        recall = u"召回 "_s + decimal(recallable.size()) + u"（engram "_s + decimal(engrams) + u" / episode "_s +
                 decimal(episodes) + u"）"_s;
    }
    qint64 accepted = 0;
    qint64 injectable = 0;
    qint64 conflicts = 0;
    // Acceptance and eligibility are tallied independently, so one candidate can raise both; each
    // test adds 0 or 1.
    for (const MemoryGrowthCandidate &candidate : growth.candidates) {
        accepted += candidate.status == MemoryGrowthStatus::accepted;
        injectable += candidate.injectionEligible;
        conflicts += candidate.status == MemoryGrowthStatus::conflict;
    }
    const qint64 pendingDeltas = memoryReviewPending + commits.appliedMemoryPendingCount;
    const qint64 blocked = commits.memoryBlockedCount + commits.memoryFailedCount + conflicts;
    // Records no longer current count as replaced: 10 records with 7 current give 3. The lower
    // bound keeps the figure from going negative if the current list is the longer one.
    const qint64 replaced = std::max<qint64>(0, memory.records.size() - recallable.size());
    return u"Memory 可信摘要："_s + recall + u" · 成长审计 已确认 "_s + decimal(accepted) + u" / 可注入 "_s +
           decimal(injectable) + u" · 待审 Delta "_s + decimal(pendingDeltas) + u" · 阻塞/冲突 "_s + decimal(blocked) +
           u" · 历史替换 "_s + decimal(replaced) + u"；资料和 AI 回答只作证据，不能单独升格为长期记忆。"_s;
}

QString bookRecoveryLine(const BookStatusRecoveryFacts &recovery, qint64 reviewPending, const QString &backupName,
                         const std::optional<QDateTime> &backupAt)
{
    // Name and time fall back separately, so a named backup without a recorded time still shows
    // its name.
    const QString name = backupName.isEmpty() ? u"暂无 ZIP 备份"_s : backupName;
    const QString time = backupAt ? displayTimestamp(*backupAt) : u"未记录时间"_s;
    return u"恢复边界：编辑会话优先，其次单文件快照 "_s + decimal(recovery.snapshots) + u"；AI 待审 "_s +
           decimal(reviewPending) + u" / 已拒绝可恢复 "_s + decimal(recovery.rejectedRecoverable) +
           u" / 已接受可回滚 "_s + decimal(recovery.canRollbackLastApplied) + u"；最近备份 "_s + name + u"（"_s +
           time + u"）。单文件恢复先进提案差异，覆盖恢复会先创建覆盖前备份。"_s;
}

QString bookNextActionLine(const ManuscriptAssemblyManifest &manifest, qint64 candidates, qint64 reviewPending,
                           qint64 needsOutline, qint64 needsHandoff, const ChapterCommitOverview &commits)
{
    // The first matching condition wins, so the order of these tests is the priority. With no
    // review open, 2 candidates and 5 missing outlines, the line asks about the candidates; the
    // outlines come up only once every test before theirs fails. `reviewPending` is compared with
    // exactly 1 and is meant to be the 0 or 1 flag, not a count.
    if (reviewPending == 1 || commits.reviewCommitCount > 0)
        return u"下一步：先处理提案差异，接受或拒绝后再推进正文、Memory 或 Storygraph。"_s;
    if (candidates > 0)
        return u"下一步：确认候选稿是否接受为正式正文。"_s;
    // The readiness level is matched as exact text here and below; a level that matches neither
    // falls through to the general advice at the end.
    if (manifest.readinessLevel == u"阻塞")
        return u"下一步：先处理导出阻塞，避免空稿或错误范围进入成书判断。"_s;
    if (needsHandoff > 0 || commits.appliedMemoryOpenCount > 0)
        return u"下一步：补交接记录和 Memory Delta，让已写章节闭合。"_s;
    if (needsOutline > 0)
        return u"下一步：补齐细纲，保证后续生成和修订不漂移。"_s;
    // Export is suggested only after open reviews, candidates, handoffs and outlines are settled,
    // even if the manifest is ready earlier.
    if (manifest.readinessLevel == u"可导出成书")
        return u"下一步：可以导出测试稿或继续推进下一章。"_s;
    return u"下一步：继续从章节工程板推进当前写作队列。"_s;
}
