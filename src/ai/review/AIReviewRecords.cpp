/*
 * Decides which gate findings keep a chapter candidate from being accepted, words the report's
 * status line and looks up the chosen variant. One predicate recognises the skipped re-check
 * notes; blocksAcceptance and skippedAIRecheck both use it, so a note that counts as evidence of a
 * skip never blocks acceptance.
 */
#include "ai/review/AIReviewRecords.h"

#include <algorithm>

#include "app/JsonWriter.h"

namespace {

bool isSkippedRecheckNote(const ChapterCandidateGateIssue &issue)
{
    return issue.category.contains(u"验收门") &&
           (issue.detail.contains(u"AI 二次验收") || issue.detail.contains(u"未运行 AI"));
}

} // namespace

bool ChapterCandidateGateIssue::blocksAcceptance() const
{
    // Must come before the level test: a skip note whose level is "fail" would otherwise block.
    if (isSkippedRecheckNote(*this))
        return false;
    // Substring match, so "FAILED" blocks, while "warn" or a bare "error" does not.
    return level.contains(u"阻断") || level.toLower().contains(u"fail");
}

QList<ChapterCandidateGateIssue> ChapterCandidateGateReport::acceptanceGateIssues() const
{
    QList<ChapterCandidateGateIssue> blocking;
    for (const ChapterCandidateGateIssue &issue : issues) {
        if (issue.blocksAcceptance())
            blocking.append(issue);
    }
    return blocking;
}

QList<ChapterCandidateGateIssue> gateBlockingIssues(const ChapterCandidateGateReport &report)
{
    QList<ChapterCandidateGateIssue> blocking;
    for (const ChapterCandidateGateIssue &issue : report.issues) {
        // Skip notes get no exemption here, so one with level "fail" is listed although
        // acceptanceGateIssues leaves it out.
        const QString lowered = issue.level.toLower();
        if (lowered.contains(u"fail") || lowered.contains(u"error") || lowered.contains(u"block") ||
            issue.level.contains(u"失败") || issue.level.contains(u"阻断"))
            blocking.append(issue);
    }
    return blocking;
}

bool ChapterCandidateGateReport::skippedAIRecheck() const
{
    if (summary.contains(u"AI 二次验收已跳过"))
        return true;
    if (logicDeepReviewSummary && logicDeepReviewSummary->contains(u"未运行 AI 二次深审"))
        return true;
    return std::any_of(issues.cbegin(), issues.cend(), isSkippedRecheckNote);
}

QString ChapterCandidateGateReport::summaryLine(qsizetype nonBlankCount) const
{
    QString status;
    // The skip wording replaces the passed flag only when nothing blocks; with one blocking issue,
    // the flag picks the text.
    if (skippedAIRecheck() && acceptanceGateIssues().isEmpty())
        status = QStringLiteral("AI 二次验收已跳过");
    else
        status = passed ? QStringLiteral("自动验收通过") : QStringLiteral("自动验收未通过");
    if (repairedOnce)
        status += QStringLiteral("；已做一次定向修复");
    return status + QStringLiteral("：") + QString::number(nonBlankCount) + QStringLiteral(" 个非空白字符，") +
           QString::number(issues.size()) + QStringLiteral(" 条提示。") + summary;
}

const AIGeneratedVariant *AIGenerationReviewStore::selectedVariant() const
{
    for (const AIGeneratedVariant &variant : variants) {
        // The pointer refers into variants, so it is valid only until that list changes or the
        // store is destroyed.
        if (variant.id == selectedVariantID)
            return &variant;
    }
    return nullptr;
}

NV_JSON_CODEC_INSTANCE(AIGenerationReviewStore);
