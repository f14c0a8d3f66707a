// The patch gate, the rejected-edit buffer, the slow guidance of each
// destination and the two prompt blocks made from them.

#include <algorithm>

#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/TextUnits.h"
#include "skills/DeAIRadar.h"
#include "skills/SkillGrowthTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Starting scores by the user's verdict. An accepted patch with no other signal stays at 78 and
// passes the gate.
constexpr int kAcceptedStart = 78;
constexpr int kRejectedStart = 22;
// The bases don't enter the score; they are the reference that the reported delta is measured
// from.
constexpr int kAcceptedBase = 50;
constexpr int kRejectedBase = 78;
// Inclusive, and applied only to patches the user accepted.
constexpr int kAcceptThreshold = 70;
// Counted in graphemes: 79 is short, 80 is not.
constexpr qsizetype kShortAcceptedText = 80;

// One line of a summary: line feeds as spaces, cut to `length` characters.
QString oneLine(const QString &text, qsizetype length)
{
    QString line = text;
    // One space for each line feed, so the length is unchanged before the cut, and a list entry
    // can't break out of its bullet.
    line.replace(u'\n', u' ');
    return TextUnits::graphemePrefix(line, length);
}

// Tests for empty, not blank: a caller that wants white space to count as missing trims first, as
// rejectedSkillPatchSummary does.
QString fallback(const QString &text, const QString &otherwise)
{
    return text.isEmpty() ? otherwise : text;
}

} // namespace

// Only computes a report; storing it in the patch is up to the caller. The score is not clamped as
// a whole: an accepted patch ends between 38 and 104, a rejected one between -8 and 48.
SkillPatchValidationReport SkillGrowthTopic::validateSkillPatch(const SkillPatch &patch, bool accepted)
{
    int score = accepted ? kAcceptedStart : kRejectedStart;
    // The verdict is the first check, and each later adjustment of the score adds its own line.
    // bufferRejectedSkillPatch joins these lines into the stored reason, so their order is visible
    // there.
    QStringList checks{accepted ? u"用户已接受提案，作为最高权重正向反馈。"_s
                                : u"用户拒绝提案，作为负反馈进入 rejected-edit buffer。"_s};
    if (!TextUnits::isBlank(patch.targetFilePath)) {
        score += 4;
        checks.append(u"目标文件已绑定，可追踪来源。"_s);
    }
    if (!TextUnits::isBlank(patch.workflowRunID)) {
        score += 4;
        checks.append(u"已绑定 AIWorkflowRun。"_s);
    }
    // A short text alone leads to waiting: 78 - 10 = 68, below 70. With one binding from above it
    // is 72 and passes.
    if (accepted && TextUnits::graphemeCount(patch.afterExcerpt) < kShortAcceptedText) {
        score -= 10;
        checks.append(u"接受文本较短，只记录轨迹，后续提炼需谨慎。"_s);
    }
    if (const auto &report = patch.deAIQualityReport) {
        // Bounded so that the quality report can shift the score by 18 at most, however large its
        // own delta is.
        score += std::clamp(report->delta, -18, 18);
        checks.append(u"去 AI 质量变化："_s + deAIScoreChange(*report) + u"。"_s);
        if (!report->riskNotes.isEmpty()) {
            // Four points a note, capped at 12: two notes cost 8, five cost 12. The check line
            // quotes just the first two.
            score -= int(std::min<qsizetype>(4 * report->riskNotes.size(), 12));
            checks.append(u"仍有去 AI 风险："_s + report->riskNotes.mid(0, 2).join(u"；"_s));
        }
    }

    SkillPatchValidationReport result;
    // A refusal by the user is final whatever the score. A patch the user accepted can still be
    // held back, but never becomes rejected here.
    result.decision = !accepted                    ? SkillPatchGateDecision::rejected
                      : score >= kAcceptThreshold ? SkillPatchGateDecision::accepted
                                                   : SkillPatchGateDecision::waitingReview;
    result.baseScore = accepted ? kAcceptedBase : kRejectedBase;
    result.candidateScore = score;
    // Examples: accepted with both bindings is 86 - 50 = 36; rejected with no other signal is 22 -
    // 78 = -56.
    result.delta = score - result.baseScore;
    result.checks = checks;
    QString sentence;
    switch (result.decision) {
    case SkillPatchGateDecision::accepted:
        sentence = u"Skill patch 已通过本地验证闸门，进入 Skills 成长待提炼。"_s;
        break;
    case SkillPatchGateDecision::waitingReview:
        sentence = u"Skill patch 已记录，但证据不足，暂不进入发布候选。"_s;
        break;
    case SkillPatchGateDecision::rejected:
        sentence = u"Skill patch 已进入拒绝缓冲，后续 AI 提炼会避开同类失败。"_s;
        break;
    }
    result.summary = sentence + u" 评分 "_s + QString::number(result.baseScore) + u"->"_s + QString::number(score);
    result.validatedAt = displayTimestampNow();
    return result;
}

QString SkillGrowthTopic::rejectedSkillPatchSummary(const SkillPatch &patch)
{
    // The text holds a line feed before the excerpt, so list builders pass it through oneLine. The
    // fixed opening counts toward their length limits.
    return u"用户拒绝了 "_s + fallback(TextUnits::trimmed(patch.sourceAction), u"AI 提案"_s) +
           u"。后续同类任务不要重复该方向；若需要重做，先解释目标边界，再生成更小、更可控的候选。\n被拒绝片段："_s +
           TextUnits::graphemePrefix(TextUnits::trimmed(patch.afterExcerpt), 360);
}

void SkillGrowthTopic::bufferRejectedSkillPatch(const SkillPatch &patch)
{
    RejectedSkillPatch entry;
    entry.patchID = patch.id;
    entry.destination = patch.destination;
    entry.workflowRunID = patch.workflowRunID;
    entry.evidenceID = patch.evidenceID;
    // Reason and delta come from the patch's own validation, so validateSkillPatch must have run
    // and its report been stored in the patch before this call.
    entry.reason = patch.validation.checks.join(u' ');
    entry.scoreDelta = patch.validation.delta;
    // Redacted before it enters the store, since the excerpt is text from the user's work.
    entry.summary = Redactor::redact(rejectedSkillPatchSummary(patch));
    skillOptimizationStore.modify([&entry](SkillOptimizationStore &store) {
        // One entry per evidence ID: rejecting the same evidence again replaces the old entry and
        // moves it to the front. Readers take entries from the front, so prepending makes them see
        // the newest.
        store.rejectedPatchBuffer.removeIf(
            [&entry](const RejectedSkillPatch &kept) { return kept.evidenceID == entry.evidenceID; });
        store.rejectedPatchBuffer.prepend(entry);
    });
}

// Rebuilds the guidance from the store alone, so a new patch or rejection has to be stored before
// this is called.
void SkillGrowthTopic::updateSlowSkillGuidance(SkillGrowthDestination destination)
{
    constexpr qsizetype kUsed = 6;
    const SkillOptimizationStore &store = skillOptimizationStore();
    QStringList positive;
    QStringList negative;
    QStringList acceptedIDs;
    QStringList rejectedIDs;
    for (const SkillPatch &patch : store.patches) {
        if (patch.destination != destination || patch.gateDecision != SkillPatchGateDecision::accepted)
            continue;
        // Tested after the filter, so the limit counts matching patches and not those of other
        // destinations.
        if (acceptedIDs.size() == kUsed)
            break;
        positive.append(u"- 保留："_s + fallback(patch.sourceAction, patch.title) + u"；证据 "_s + patch.evidenceID);
        acceptedIDs.append(patch.id);
    }
    for (const RejectedSkillPatch &entry : store.rejectedPatchBuffer) {
        if (entry.destination != destination)
            continue;
        if (rejectedIDs.size() == kUsed)
            break;
        negative.append(u"- 避免："_s + oneLine(entry.summary, 180));
        rejectedIDs.append(entry.patchID);
    }
    // With nothing to learn from, guidance stored earlier is left as it is.
    if (acceptedIDs.isEmpty() && rejectedIDs.isEmpty())
        return;

    SlowSkillGuidance guidance;
    guidance.destination = destination;
    guidance.content =
        u"当后续 AI 提炼「"_s + rawValue(destination) +
        u"」时，优先学习用户已接受的修改方向，同时把被拒绝提案当作负反馈。\n\n正向轨迹：\n"_s +
        (positive.isEmpty() ? u"- 暂无"_s : positive.join(u'\n')) + u"\n\n负反馈：\n"_s +
        (negative.isEmpty() ? u"- 暂无"_s : negative.join(u'\n')) +
        u"\n\n慢层规则：\n- 只沉淀可执行方法，不把一次性文本当成风格或 canon。\n"
        u"- 任何会改变正文、Story Bible、Memory 或 Skills 的动作，都必须继续通过提案差异或成长候选。\n"
        u"- 如果正向轨迹和负反馈冲突，优先缩小修改粒度，先问清楚再落实。"_s;
    // Accepted IDs first, then rejected ones, up to six of each.
    guidance.sourcePatchIDs = acceptedIDs + rejectedIDs;
    skillOptimizationStore.modify([&guidance](SkillOptimizationStore &kept) {
        // Keeps one guidance per destination. Prepending puts the latest rebuilt one first, which
        // decides what skillOptimizerSlowLayerBlock shows.
        kept.slowGuidance.removeIf(
            [&guidance](const SlowSkillGuidance &entry) { return entry.destination == guidance.destination; });
        kept.slowGuidance.prepend(guidance);
    });
}

QString SkillGrowthTopic::skillOptimizerGuidanceBlock(SkillGrowthDestination destination) const
{
    constexpr qsizetype kListed = 5;
    const SkillOptimizationStore &store = skillOptimizationStore();
    // The iterator points into the store and is used until the end of the method, so the store
    // must not be modified in between.
    const auto found = std::find_if(store.slowGuidance.cbegin(), store.slowGuidance.cend(),
                                    [destination](const SlowSkillGuidance &entry) { return entry.destination == destination; });
    QStringList recent;
    for (const SkillPatch &patch : store.patches) {
        if (recent.size() == kListed)
            break;
        if (patch.destination == destination && patch.gateDecision == SkillPatchGateDecision::accepted)
            recent.append(u"- "_s + patch.title + u" · 证据 "_s + patch.evidenceID);
    }
    QStringList rejected;
    for (const RejectedSkillPatch &entry : store.rejectedPatchBuffer) {
        if (rejected.size() == kListed)
            break;
        if (entry.destination == destination)
            rejected.append(u"- "_s + oneLine(entry.summary, 220));
    }
    // The short notice needs all three sources to be empty; otherwise each missing part gets its
    // own placeholder.
    if (found == store.slowGuidance.cend() && recent.isEmpty() && rejected.isEmpty())
        return u"暂无 SkillOpt 轨迹；本次仍按来源证据和反漂移审计提炼。"_s;
    // updateSlowSkillGuidance stores its content without redacting it, so the assembled block is
    // redacted here as a whole.
    return Redactor::redact(u"### SkillOpt 慢层指导\n"_s +
                            (found != store.slowGuidance.cend() ? found->content : u"暂无慢层指导。"_s) +
                            u"\n\n### 最近正向轨迹\n"_s + (recent.isEmpty() ? u"- 暂无"_s : recent.join(u'\n')) +
                            u"\n\n### Rejected-Edit Buffer\n"_s +
                            (rejected.isEmpty() ? u"- 暂无"_s : rejected.join(u'\n')));
}

QString SkillGrowthTopic::skillOptimizerSlowLayerBlock(qsizetype budget) const
{
    const SkillOptimizationStore &store = skillOptimizationStore();
    QStringList sections;
    // Covers all destinations, but only the four guidances rebuilt last; a shorter list is simply
    // taken whole.
    for (const SlowSkillGuidance &entry : store.slowGuidance.mid(0, 4))
        sections.append(u"#### "_s + rawValue(entry.destination) + u'\n' + entry.content);
    QStringList rejected;
    for (const RejectedSkillPatch &entry : store.rejectedPatchBuffer.mid(0, 5))
        rejected.append(u"- "_s + rawValue(entry.destination) + u"："_s + oneLine(entry.summary, 180));
    const QString sectionsText = sections.join(u"\n\n"_s);
    const QString rejectedText = rejected.join(u'\n');
    // Accepted patches alone don't produce a block: there must be a guidance or a rejection to
    // show.
    if (TextUnits::isBlank(sectionsText) && TextUnits::isBlank(rejectedText))
        return {};
    // Counts the accepted patches of every destination, not just those quoted in the sections
    // above.
    const auto accepted = std::count_if(store.patches.cbegin(), store.patches.cend(), [](const SkillPatch &patch) {
        return patch.gateDecision == SkillPatchGateDecision::accepted;
    });
    // Secrets configured after a lesson was stored are hidden here too.
    const QString block = Redactor::redact(TextUnits::trimmed(QString(
        u"### SkillOpt 用户反馈慢层\n这是 Norvelle 根据用户接受/拒绝提案自动形成的后台协作记忆。它只指导本轮 AI 行为，不直接改正文或 canon。\n\n已验证正向轨迹："_s +
        QString::number(accepted) + u" 条\n\n"_s + sectionsText + u"\n\n#### 最近拒绝方向\n"_s +
        (rejectedText.isEmpty() ? u"- 暂无"_s : rejectedText) +
        u"\n\n执行要求：\n- 用户已拒绝过的方向不要复现；若必须相似处理，先缩小修改粒度。\n"
        u"- 用户已接受的方向只提炼方法，不复制一次性文本。\n"
        u"- 与本书规则、Story Bible 或当前章节任务冲突时，以本书规则优先。"_s)));
    // The budget is in graphemes and is checked after redaction; cutting first could leave half a
    // secret in the text.
    if (TextUnits::graphemeCount(block) <= budget)
        return block;
    // The cut takes the end, so the closing requirements go first. The marker comes on top of the
    // budget, making the result 17 characters longer than it.
    return TextUnits::graphemePrefix(block, budget) + u"\n[SkillOpt 慢层已截断]"_s;
}
