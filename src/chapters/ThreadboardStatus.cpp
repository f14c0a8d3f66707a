/*
 * Turns one input value (cards, memory kinds, build preview, order alignment, commits and review
 * flags) into the counts, chips, status lines and single recommended step of the board's strip.
 * threadboardStatus fills the result in a fixed order: first the counts and flags, then the
 * judgement of the chapter order, then the chips, and last the texts and the next action. The
 * helpers in the unnamed namespace read that half-filled result, so a field must be set before the
 * helper that uses it runs. The functions on ThreadboardNextAction are separate lookups from the
 * chosen action to its wording. ThreadboardStatus::aiRequest works later from the stored fields
 * alone.
 */
#include "chapters/ThreadboardStatus.h"

#include <algorithm>

#include "chapters/ChapterTally.h"

using namespace Qt::StringLiterals;

namespace {

QString num(qint64 value)
{
    return QString::number(value);
}

// The Chinese mark counts in the status, the title or the path, the English word only in the path
// but in either case, so "Candidates/ch1.md" matches. A card that matches in several places still
// counts once.
bool isCandidateCard(const ContainerCard &card)
{
    const QString mark = u"候选"_s;
    return card.status.contains(mark) || card.title.contains(mark) || card.relativePath.contains(mark) ||
           card.relativePath.contains(u"candidate"_s, Qt::CaseInsensitive);
}

// Matches by substring, so a longer state text that holds one of these marks counts too. An empty
// state matches none and the card is not waiting for review.
bool isReviewCard(const ContainerCard &card)
{
    return card.aiReviewState.contains(u"待"_s) || card.aiReviewState.contains(u"复核"_s) ||
           card.aiReviewState.contains(u"提案"_s);
}

QString manuscriptMetricValue(const ThreadboardStatusInputs &in)
{
    const ManuscriptAssemblyManifest &manifest = in.preview.assemblyManifest;
    // Two counts are in play: the preview's own includedCount only decides whether there is
    // something to show, while the text below uses the manifest's. A preview with a count of 3 but
    // no sections therefore still reaches the readiness texts.
    if (manifest.sections.isEmpty() && in.preview.includedCount < 1)
        return in.isLoading ? u"加载中"_s : u"待预览"_s;
    const QString count = num(manifest.includedCount) + u"进书"_s;
    if (manifest.readinessLevel == u"可导出"_s)
        return count;
    // A longer readiness text is cut down to this phrase to keep the chip short; other levels are
    // shown in full. With 12 included, "可导出" gives "12进书" and "阻塞" gives "阻塞 · 12进书".
    if (manifest.readinessLevel.contains(u"建议复核"_s))
        return u"建议复核 · "_s + count;
    return manifest.readinessLevel + u" · "_s + count;
}

ThreadboardTint manuscriptMetricTint(const ThreadboardStatusInputs &in, bool exportBlocked)
{
    const ManuscriptAssemblyManifest &manifest = in.preview.assemblyManifest;
    // The block is tested first so that red wins over the neutral tint of an unchecked or empty
    // manifest. That neutral case in turn comes before the issue counts, so advisory issues colour
    // the chip only once there are sections and a check.
    if (exportBlocked)
        return ThreadboardTint::red;
    if (manifest.readinessLevel == u"待检查"_s || manifest.sections.isEmpty())
        return ThreadboardTint::secondary;
    if (manifest.blockingIssueCount > 0 || manifest.advisoryIssueCount > 0 ||
        manifest.readinessLevel.contains(u"复核"_s))
        return ThreadboardTint::orange;
    return ThreadboardTint::secondary;
}

// The order trust line reads the strip's one judgement of the order (the
// counts and activity set in threadboardStatus), as the chip and the
// difference block do.
void decideOrderTrust(ThreadboardStatus &s, const ManuscriptCompileProvenance &p)
{
    const bool candidates = s.candidateChapterCount > 0;
    // Chapter-number differences are left out on purpose: an order that departs from the numbers
    // can be the writer's manual order, which the chain below reports as such and not as a defect.
    const bool repairs = s.orderMissing > 0 || s.orderStale > 0 || s.orderDuplicate > 0;
    auto set = [&s](QString text, QString symbol, ThreadboardTint tint) {
        s.orderTrustText = std::move(text);
        s.orderTrustSymbol = std::move(symbol);
        s.orderTrustTint = tint;
    };
    // The first match wins. An active order with 1 missing and 3 number differences reads as
    // needing calibration, not as a manual order. An order that is not active ends in the last
    // branch whatever its counts are, because there is no locked order to judge.
    if (!s.isBuildPreviewAvailable)
        set(u"顺序待预览：刷新成书清单后核对 Threadboard / Compile"_s, u"questionmark.circle"_s,
            ThreadboardTint::secondary);
    else if (s.isOrderActive && repairs)
        set(u"顺序需校准：Binder / Compile 未完全一致"_s, u"exclamationmark.triangle"_s, ThreadboardTint::orange);
    else if (s.isOrderActive && s.orderNumeric > 0)
        set(u"手动顺序：与章号不同，Binder / Compile 同源"_s, u"arrow.up.arrow.down.square"_s, ThreadboardTint::orange);
    else if (s.isOrderActive)
        set(candidates ? u"同源顺序：Threadboard / Binder / Compile 一致，候选仍隔离"_s
                       : u"同源顺序：Threadboard / Binder / Compile 一致"_s,
            u"checkmark.seal"_s, ThreadboardTint::green);
    else
        set(candidates ? u"推导顺序：候选隔离；终稿前建议锁定 Binder Order"_s
                       : u"推导顺序：终稿前建议锁定 Binder Order"_s,
            u"lock.open"_s, ThreadboardTint::orange);
    // Without a preview the compile's own explanation is not used, and the alignment's summary
    // stands in. binderSummary must therefore be filled before this function is called.
    s.orderTrustHelp = s.isBuildPreviewAvailable
                           ? QString(p.binderOrderStatusLine() + u"；"_s + p.binderOrderExplanation())
                           : QString(u"Compile 可信度待生成；Binder "_s + s.binderSummary);
}

QString bookPreviewLine(const ThreadboardStatus &s, const ManuscriptCompileProvenance &p)
{
    if (!s.isBuildPreviewAvailable)
        return u"进书预览：尚未生成 Compile 清单"_s;
    QStringList names;
    // Names at most four chapters; the lower bound with the list's size keeps a shorter list from
    // being read past its end.
    for (qsizetype i = 0; i < std::min<qsizetype>(4, p.includedPathPreview.size()); ++i)
        names.append(includedPathDisplayName(p.includedPathPreview.at(i)));
    const QString joined = names.join(u" -> "_s);
    if (joined.isEmpty())
        return u"进书预览：暂无纳入成稿的章节"_s;
    // The wording follows the full count, not the number of names shown: 4 items read "共 4 项",
    // since the names can cover them, while 12 read "等 12 项" after the first four.
    return u"进书预览："_s + joined + (p.includedPathCount < 5 ? u" 共 "_s : u" 等 "_s) + num(p.includedPathCount) +
           u" 项"_s;
}

// Called only when a difference was found. With 2 missing and 1 number difference the text starts
// "3 处需要校准：缺纳入 2 · 章号差异 1"; categories at zero are left out.
QString orderDifferenceText(const ThreadboardStatus &s, const ThreadboardStatusInputs &in)
{
    const ManuscriptCompileProvenance &p = in.preview.assemblyManifest.compileProvenance;
    QStringList parts;
    if (s.orderMissing > 0)
        parts.append(u"缺纳入 "_s + num(s.orderMissing));
    if (s.orderStale > 0)
        parts.append(u"陈旧 "_s + num(s.orderStale));
    if (s.orderDuplicate > 0)
        parts.append(u"重复 "_s + num(s.orderDuplicate));
    if (s.orderNumeric > 0) {
        QString part = u"章号差异 "_s + num(s.orderNumeric);
        // The alignment's wording is preferred and the compile's provenance fills in when it is
        // empty. The path below falls back in the same way but separately, so summary and path may
        // come from different sources.
        const QString summary = !in.alignment.numericMismatchSummary.isEmpty() ? in.alignment.numericMismatchSummary
                                                                               : p.binderOrderNumericMismatchSummary;
        if (!summary.isEmpty())
            part += u"："_s + summary;
        QString first = in.alignment.numericMismatchPath.trimmed();
        if (first.isEmpty())
            first = p.binderOrderNumericMismatchPath.trimmed();
        if (!first.isEmpty())
            part += u" · 第一处 "_s + first;
        parts.append(part);
    }
    const qint64 total = s.orderMissing + s.orderStale + s.orderDuplicate + s.orderNumeric;
    return num(total) + u" 处需要校准"_s + u"："_s + parts.join(u" · "_s) +
           u"。手动顺序仍优先；需要恢复章号顺序时再按章号校准。"_s;
}

// The order of the tests is the priority, and only the first match is returned: 1 open proposal
// and 3 missing outlines give resolveProposalDiff. Moving a test changes what the strip
// recommends.
ThreadboardNextAction decideNextAction(const ThreadboardStatus &s, const ThreadboardStatusInputs &in)
{
    if (s.pendingProposalCount > 0)
        return ThreadboardNextAction::resolveProposalDiff;
    if (s.reviewChapterCount > 0)
        return ThreadboardNextAction::reviewPendingChapters;
    if (s.needsOrderRepair)
        return ThreadboardNextAction::calibrateChapterOrder;
    // Tested before the empty-book case, so a book with no written chapter but a waiting candidate
    // is asked to confirm that candidate instead of generating another first chapter.
    if (s.candidateChapterCount > 0)
        return ThreadboardNextAction::confirmCandidates;
    // Has to come before the comparisons below: with 0 drafts neither "fewer than drafts" test can
    // be true, and an empty book could end up as stable.
    if (s.draftChapterCount == 0)
        return ThreadboardNextAction::generateFirstChapter;
    // Compares totals, not chapter by chapter. With 5 drafts, 5 outlines pass even if one of them
    // belongs to a card that is not written yet.
    if (s.outlineChapterCount < s.draftChapterCount)
        return ThreadboardNextAction::fillMissingOutlines;
    if (s.handoffChapterCount < s.draftChapterCount || in.commits.appliedMemoryOpenCount > 0)
        return ThreadboardNextAction::completeHandoffAndMemory;
    if (s.isExportBlocked)
        return ThreadboardNextAction::fixExportBlockers;
    return ThreadboardNextAction::stable;
}

} // namespace

QString threadboardNextActionTitle(ThreadboardNextAction action)
{
    switch (action) {
    case ThreadboardNextAction::resolveProposalDiff:
        return u"先处理提案差异"_s;
    case ThreadboardNextAction::reviewPendingChapters:
        return u"复核待审章节"_s;
    case ThreadboardNextAction::confirmCandidates:
        return u"确认候选是否进正文"_s;
    case ThreadboardNextAction::generateFirstChapter:
        return u"生成第一章候选"_s;
    case ThreadboardNextAction::fillMissingOutlines:
        return u"补齐缺失细纲"_s;
    case ThreadboardNextAction::completeHandoffAndMemory:
        return u"补交接和 Memory"_s;
    case ThreadboardNextAction::calibrateChapterOrder:
        return u"按章号校准"_s;
    case ThreadboardNextAction::fixExportBlockers:
        return u"先修复导出阻塞"_s;
    case ThreadboardNextAction::stable:
        return u"章节板状态稳定"_s;
    }
    // Reached only by a value outside the enum. As the switch has no default, a compiler that
    // warns about unhandled enum values points to an action added later without a title.
    return {};
}

// The title table is the single source for this answer: giving an action a request title makes it
// an AI action, and an empty title, as for calibrateChapterOrder, makes it a local one.
bool isThreadboardAIAction(ThreadboardNextAction action)
{
    return !threadboardAIRequestTitle(action).isEmpty();
}

QString threadboardAIRequestTitle(ThreadboardNextAction action)
{
    switch (action) {
    case ThreadboardNextAction::reviewPendingChapters:
        return u"找出待复核章节"_s;
    case ThreadboardNextAction::confirmCandidates:
        return u"处理候选稿下一步"_s;
    case ThreadboardNextAction::generateFirstChapter:
        return u"生成第一章正文候选"_s;
    case ThreadboardNextAction::fillMissingOutlines:
        return u"找出缺细纲章节"_s;
    case ThreadboardNextAction::completeHandoffAndMemory:
        return u"找出需要交接或记忆的章节"_s;
    default:
        return {};
    }
}

// Must cover the same cases as threadboardAIRequestTitle, or an action would count as an AI action
// with an empty instruction. Each text also forbids writing straight into the manuscript or canon,
// a limit to keep when the wording changes.
QString threadboardNextActionInstruction(ThreadboardNextAction action)
{
    switch (action) {
    case ThreadboardNextAction::reviewPendingChapters:
        return u"请找出待复核章节，判断下一步应该审校、改写、定稿交接还是只做人工检查。不要直接改正文。"_s;
    case ThreadboardNextAction::confirmCandidates:
        return u"请找出候选稿，判断哪些应该进入提案差异或转为正式正文；只给建议，不直接写入正文。"_s;
    case ThreadboardNextAction::generateFirstChapter:
        return u"请按固定链路生成第一章正文候选：先检查是否缺细纲，再读取交接/Story Bible/本书记忆，只产出待审候选，接受前不要改正文。"_s;
    case ThreadboardNextAction::fillMissingOutlines:
        return u"请找出缺细纲章节，并给出补细纲优先级、原因和下一步。不要直接写入正文。"_s;
    case ThreadboardNextAction::completeHandoffAndMemory:
        return u"请找出需要交接记录或 Memory Delta 的章节，并给出安全处理顺序。不要直接写入 canon。"_s;
    default:
        return {};
    }
}

QString threadboardNextActionSentence(ThreadboardNextAction action)
{
    switch (action) {
    case ThreadboardNextAction::resolveProposalDiff:
        return u"打开右侧提案差异，先接受或拒绝待审提案。"_s;
    case ThreadboardNextAction::calibrateChapterOrder:
        return u"检测到 Binder Order 缺纳入、陈旧或重复，按卷和章号重建 Binder Order；会备份旧顺序，不移动或重命名正文文件。"_s;
    case ThreadboardNextAction::fixExportBlockers:
        return u"打开项目总览，查看导出阻塞、候选稿和缺失项。"_s;
    case ThreadboardNextAction::stable:
        return {};
    // Serves the five AI actions. An action added to the enum lands here as well, so one that does
    // not fill the AI input needs its own case above.
    default:
        return u"把 Threadboard 当前状态放入右侧 AI 输入框；不会自动发送或写入正文。"_s;
    }
}

QString includedPathDisplayName(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return u"未命名章节"_s;
    // Empty parts are skipped, so "卷一/第01章.md" gives "第01章.md" and a trailing slash does not
    // produce an empty name. A path made only of slashes leaves no parts and is returned as it
    // stands.
    const QStringList pieces = trimmed.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return trimmed;
    QString last = pieces.last();
    last.remove(u".md"_s);
    last.remove(u".markdown"_s);
    return last;
}

ThreadboardStatus threadboardStatus(const ThreadboardStatusInputs &in)
{
    ThreadboardStatus s;
    const ManuscriptAssemblyManifest &manifest = in.preview.assemblyManifest;
    const ManuscriptCompileProvenance &p = manifest.compileProvenance;
    s.cardCount = in.cards.size();
    qint64 candidateCards = 0;
    for (qsizetype i = 0; i < in.cards.size(); ++i) {
        const ContainerCard &card = in.cards.at(i);
        // Each flag adds 0 or 1. One card can raise several of these counters, so they overlap and
        // do not sum to cardCount.
        s.outlineChapterCount += card.hasOutline;
        s.handoffChapterCount += card.hasHandoff;
        candidateCards += isCandidateCard(card);
        s.reviewChapterCount += isReviewCard(card);
        // Kinds belong to cards by position. If the list is shorter than the cards, those without
        // a kind add nothing and are not read out of range.
        if (i < in.memoryKinds.size())
            s.memoryAttentionCount += memoryNeedsAttention(in.memoryKinds.at(i));
    }
    // Counted as the sidebar counts the book (a chapter number once, never
    // a candidate), so both say the same of the same chapters.
    const ChapterTally tally = tallyChapterCards(in.cards);
    s.draftChapterCount = tally.written;
    s.chapterCount = tally.chapters;
    qint64 candidateSections = 0;
    for (const ManuscriptAssemblySection &section : manifest.sections)
        candidateSections += section.role == u"候选稿"_s;
    // A candidate may show up both as a card and as a manuscript section, so the larger count is
    // taken and not the sum: 2 cards and 3 sections give 3, not 5.
    s.candidateChapterCount = std::max(candidateCards, candidateSections);
    // The commits waiting as part of the open review are that review: a
    // chapter candidate and its commit are one proposal to review, not two.
    s.pendingProposalCount = qint64(in.reviewPending);
    s.recoverableResultCount = qint64(in.canRollbackLastApplied) + qint64(in.rejectedReviewHasVariants);
    // Cards and commits can describe the same open memory work, so the larger side counts. With 2
    // cards needing attention, 1 open commit and a pending memory delta review this is max(2, 1 +
    // 1) = 2. The delta flag adds nothing unless the review is still pending.
    s.memoryPendingCount = std::max(s.memoryAttentionCount, in.commits.appliedMemoryOpenCount +
                                                                qint64(in.reviewPending && in.reviewIsMemoryDelta));
    s.projectSnapshotCount = in.projectSnapshotCount;
    // The exact opposite of the emptiness test in manuscriptMetricValue and exportStatusSummary.
    // Change the three together, or the chip and the order line could disagree on whether a
    // preview exists.
    s.isBuildPreviewAvailable = !manifest.sections.isEmpty() || in.preview.includedCount > 0;
    s.isExportBlocked = manifest.readinessLevel == u"阻塞"_s || manifest.blockingIssueCount > 0;
    // One judgement of the chapter order (judgeChapterOrder, the build card's
    // too) feeds the chip, the difference block with its repair, the next
    // action and the trust line.
    const ChapterOrderJudgement judged = judgeChapterOrder(p, s.isBuildPreviewAvailable, in.alignment);
    s.orderMissing = judged.missing;
    s.orderStale = judged.stale;
    s.orderDuplicate = judged.duplicate;
    s.orderNumeric = judged.numeric;
    s.isOrderActive = judged.active;
    s.hasOrderDifference = judged.hasDifference();
    s.needsOrderRepair = judged.needsRepair();
    s.binderSummary = in.alignment.binderOrderAlignmentSummary();

    // The chips.
    const qint64 shown = s.chapterCount;
    // One number for the pending chip and the snapshot chip; aiRequest adds up the same two
    // fields, so the request names the count the writer sees.
    const qint64 waiting = s.pendingProposalCount + s.reviewChapterCount;
    const auto orangeIf = [](bool orange) { return orange ? ThreadboardTint::orange : ThreadboardTint::secondary; };
    // Orange marks a book that is begun but unfinished: 3/10 is orange, while 0/10 and 10/10 stay
    // neutral.
    s.metrics.append({u"正文"_s, num(s.draftChapterCount) + u'/' + num(shown), u"text.book.closed"_s,
                      orangeIf(s.draftChapterCount > 0 && s.draftChapterCount < shown)});
    s.metrics.append({u"工程"_s, u"细纲 "_s + num(s.outlineChapterCount) + u" · 交接 "_s + num(s.handoffChapterCount),
                      u"list.bullet.rectangle"_s,
                      orangeIf(s.draftChapterCount > 0 && (s.outlineChapterCount < s.draftChapterCount ||
                                                           s.handoffChapterCount < s.draftChapterCount))});
    // Waiting or recoverable work turns this orange even if snapshots exist, and so does a first
    // written chapter without a single snapshot.
    s.metrics.append({u"快照"_s, num(s.projectSnapshotCount), u"arrow.uturn.backward.circle"_s,
                      orangeIf(waiting > 0 || s.recoverableResultCount > 0 ||
                               (s.draftChapterCount >= 1 && s.projectSnapshotCount == 0))});
    s.exportStatusSummary = manifest.sections.isEmpty() && in.preview.includedCount < 1
                                ? (in.isLoading ? u"导出加载中"_s : u"导出待预览"_s)
                                : QString(manifest.readinessLevel + u' ' + num(manifest.includedCount) + u"进书"_s);
    s.metrics.append(
        {u"成稿"_s, manuscriptMetricValue(in), u"square.and.arrow.up"_s, manuscriptMetricTint(in, s.isExportBlocked)});
    QStringList pending;
    if (s.candidateChapterCount > 0)
        pending.append(u"候选 "_s + num(s.candidateChapterCount));
    if (s.memoryPendingCount > 0)
        pending.append(u"Memory "_s + num(s.memoryPendingCount));
    if (waiting > 0)
        pending.append(u"待审 "_s + num(waiting));
    // The chip is added only when a part is pending, so the number of metrics varies and their
    // positions cannot be relied on. The trailing true sets emphasized.
    if (!pending.isEmpty())
        s.metrics.append(
            {u"待处理"_s, pending.join(u" · "_s), u"exclamationmark.circle"_s, ThreadboardTint::orange, true});
    // Shown only while the judgement finds no difference: a chip never asks
    // for a calibration that the difference block and its repair do not offer.
    if (!s.hasOrderDifference) {
        ThreadboardStatusMetric order{u"顺序"_s, s.isOrderActive ? u"顺序已锁定"_s : u"顺序未启用"_s,
                                      u"list.number"_s, ThreadboardTint::secondary};
        order.help = s.isBuildPreviewAvailable ? QString(p.binderOrderSummary() + u'\n' + p.binderOrderExplanation())
                                               : s.binderSummary;
        s.metrics.append(std::move(order));
    }

    // Runs before helpText is put together, because that text ends with the orderTrustText set
    // here.
    decideOrderTrust(s, p);
    s.bookPreviewLine = bookPreviewLine(s, p);
    s.helpText =
        u"Threadboard 状态条：汇总当前章节板的正文、候选、细纲、交接、快照、AI 待审和导出状态；"_s + s.orderTrustText;
    if (s.hasOrderDifference)
        s.orderDifferenceText = orderDifferenceText(s, in);
    // Comes last because the decision reads the counts, the repair flag and the export flag filled
    // above.
    s.nextAction = decideNextAction(s, in);
    return s;
}

// Builds on stored fields only, so the request carries the figures of the moment the status was
// taken. The instruction follows after a blank line; an empty one leaves just the summary.
QString ThreadboardStatus::aiRequest(const QString &instruction) const
{
    return u"Threadboard 当前状态：正文 "_s + num(draftChapterCount) + u'/' + num(chapterCount) + u"，候选 "_s + num(candidateChapterCount) + u"，细纲 "_s +
           num(outlineChapterCount) + u"，交接 "_s + num(handoffChapterCount) + u"，Memory 待确认 "_s +
           num(memoryPendingCount) + u"，待审 "_s + num(pendingProposalCount + reviewChapterCount) + u"，导出 "_s +
           exportStatusSummary + u"，Binder "_s + binderSummary + u"。\nThreadboard / Binder / Compile："_s +
           orderTrustHelp + u"。\n安全底座：快照 "_s + num(projectSnapshotCount) + u"，可回滚 "_s +
           num(recoverableResultCount) + u"。接受或恢复前仍走提案差异，不直接覆盖正文。\n\n"_s + instruction;
}
