/*
 * Maps the supervisor plan and the chapter flow to the words, symbols, tints and rows of their two
 * cards. The functions depend on their arguments alone, so the same input gives the same card.
 * Long lists are cut by the limits in the header, and status texts pass through the compaction or
 * the row filler of AssistantPresentation, which put "暂无" in place of an empty text.
 */
#include "ai/chat/AssistantPlanFlowPresentation.h"

#include "app/TextUnits.h"

AssistantSymbolWord assistantPlanStatusPresentation(AISupervisorPlanStatus status)
{
    // The idle case leaves the switch and shares the return below, which also catches a value
    // outside the enumerators. With no default label, compilers can warn when a new status has no
    // case.
    switch (status) {
    case AISupervisorPlanStatus::idle:
        break;
    case AISupervisorPlanStatus::routing:
        return {QStringLiteral("sparkles"), QStringLiteral("判断中"), AssistantTint::secondary};
    case AISupervisorPlanStatus::dispatched:
        return {QStringLiteral("checkmark.circle"), QStringLiteral("已分派"), AssistantTint::accent};
    case AISupervisorPlanStatus::needsConfiguration:
        return {QStringLiteral("key"), QStringLiteral("需要配置"), AssistantTint::accent};
    case AISupervisorPlanStatus::blocked:
        return {QStringLiteral("exclamationmark.triangle"), QStringLiteral("已阻止"), AssistantTint::orange};
    }
    return {QStringLiteral("circle"), QStringLiteral("待命"), AssistantTint::secondary};
}

QString assistantPlanModeWord(AISupervisorMode mode)
{
    switch (mode) {
    case AISupervisorMode::ask:
        break;
    case AISupervisorMode::edit:
        return QStringLiteral("改");
    case AISupervisorMode::agent:
        return QStringLiteral("主管");
    case AISupervisorMode::plan:
        return QStringLiteral("规划");
    }
    return QStringLiteral("问");
}

// Passing is the fallback look: the pass case breaks out to the last return. The word stays empty
// since these checks are shown by symbol and tint.
AssistantSymbolWord assistantContractCheckPresentation(AISupervisorContractStatus status)
{
    switch (status) {
    case AISupervisorContractStatus::pass:
        break;
    case AISupervisorContractStatus::warning:
        return {QStringLiteral("exclamationmark.circle"), QString(), AssistantTint::orange};
    case AISupervisorContractStatus::needsConfiguration:
        return {QStringLiteral("key"), QString(), AssistantTint::accent};
    case AISupervisorContractStatus::blocked:
        return {QStringLiteral("xmark.octagon"), QString(), AssistantTint::red};
    }
    return {QStringLiteral("checkmark.circle"), QString(), AssistantTint::accent};
}

QStringList assistantPlanChips(const AISupervisorActionPlan &plan)
{
    return {QStringLiteral("模式 ") + assistantPlanModeWord(plan.mode),
            QStringLiteral("范围 ") + rawValue(plan.scope), plan.actionName};
}

bool assistantPlanShowsSummary(const QString &summary)
{
    return !TextUnits::isBlank(summary);
}

QString assistantPlanExpectedOutputsLine(const QStringList &outputs)
{
    if (outputs.isEmpty())
        return QString();
    // With outputs a, b, c, d the line ends in "a / b / c". A shorter list is taken whole, as mid
    // stops at its end.
    return QStringLiteral("预期产物：") + outputs.mid(0, kAssistantPlanShownOutputs).join(QStringLiteral(" / "));
}

QList<AISupervisorContractCheck> assistantPlanShownChecks(const QList<AISupervisorContractCheck> &checks)
{
    // Cut by position, not by severity, so the order of the incoming list decides which checks are
    // seen.
    return checks.mid(0, kAssistantPlanShownChecks);
}

QString assistantChapterFlowBadge(const AssistantChapterFlowInputs &in)
{
    // A candidate awaiting review outranks an open commit. assistantChapterFlowSummary tests in
    // the same order, which keeps badge and sentence in agreement.
    if (in.chapterDraftCandidate)
        return QStringLiteral("待审");
    if (in.hasOpenCommit)
        return QStringLiteral("待闭合");
    return QStringLiteral("受控");
}

QString assistantChapterFlowSummary(const AssistantChapterFlowInputs &in)
{
    if (in.chapterDraftCandidate)
        return QStringLiteral("正文候选待审，接受前不写入正文、Memory 或 Storygraph。");
    if (in.hasOpenCommit)
        return assistantCompactStatusLine(in.commitNextStepHint);
    // The chain starts with none of the prefixes that the compaction strips, so it keeps its
    // opening "固定链路：".
    return assistantCompactStatusLine(kAssistantChapterFlowFixedChain);
}

QString assistantChapterFlowToggleTitle(bool detailsShown)
{
    return detailsShown ? QStringLiteral("收起") : QStringLiteral("链路");
}

QList<AssistantDetailRow> assistantChapterFlowDetailRows(const AssistantChapterFlowInputs &in)
{
    QList<AssistantDetailRow> rows{
        {QStringLiteral("写入状态"), assistantRowValue(in.writeStatusLine + u'\n' + in.writeDetailLine)},
        {QStringLiteral("目标与状态"), assistantRowValue(in.gateStatusNote)}};
    // An open commit gets its row even when the hint is blank, with "暂无" as value, whereas a blank
    // next step drops its row.
    if (in.hasOpenCommit)
        rows.append({QStringLiteral("接受后闭环"), assistantRowValue(in.commitNextStepHint)});
    if (!TextUnits::isBlank(in.nextStepHint))
        rows.append({QStringLiteral("下一步"), assistantRowValue(in.nextStepHint)});
    return rows;
}
