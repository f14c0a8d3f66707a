/*
 * Turns trust summaries and plain line records into what the context overview displays. One
 * summary feeds the panel tint, the collapsed line and the evidence rows; the relevance flags
 * select the inspector kinds, and a separate builder fills in each kind. The builders do not check
 * relevance themselves, so the caller has to build just the kinds it was given. Texts take one of
 * two forms: compacted for single lines, or passed through the detail helper for the disclosure
 * blocks. The functions share no state and can be called in any order.
 */
#include "ai/chat/AssistantContextOverviewPresentation.h"

#include "app/TextUnits.h"

QString assistantContextDetailText(const QString &text)
{
    return assistantRowValue(text);
}

// Follows the same flag as the collapsed line's tint, so the header and that line change colour
// together.
AssistantTint assistantContextPanelTint(const AITrustSummaryPresentation &summary)
{
    return summary.needsAttention ? AssistantTint::orange : AssistantTint::accent;
}

// Both branches of the choice are existing strings in `summary`, so the reference binds to one of
// them without a copy. With an empty next action and the evidence "3 sources", the line shows the
// evidence. Attention changes the icon and the tint, not which text is chosen.
AssistantContextSummaryLine assistantContextSummaryLine(const AITrustSummaryPresentation &summary)
{
    // Only an empty next action gives way: one of blanks compacts to "暂无".
    const QString &line = summary.nextAction.isEmpty() ? summary.evidence : summary.nextAction;
    if (summary.needsAttention)
        return {QStringLiteral("exclamationmark.triangle"), AssistantTint::orange, assistantContextDisplayValue(line)};
    return {QStringLiteral("checkmark.circle"), AssistantTint::accent, assistantContextDisplayValue(line)};
}

QString assistantContextToggleTitle(bool expanded)
{
    return expanded ? QStringLiteral("收起") : QStringLiteral("依据");
}

QList<AssistantContextEvidenceRow> assistantContextEvidenceRows(const AITrustSummaryPresentation &summary)
{
    // The rows are there even when a value is empty, so a view can rely on three in this order.
    // Each is filled by position as icon, title, value; all three are QString, so reordering the
    // struct's members would mix them up without a compile error.
    return {{QStringLiteral("quote.bubble"), QStringLiteral("依据"), assistantContextDisplayValue(summary.evidence)},
            {QStringLiteral("lock.shield"), QStringLiteral("边界"), assistantContextDisplayValue(summary.boundary)},
            {QStringLiteral("arrow.forward.circle"), QStringLiteral("下一步"),
             assistantContextDisplayValue(summary.nextAction)}};
}

// The order of the checks is the order of display. Memory and manuscript alone give {memory,
// manuscript}; with no flag set the list is empty.
QList<AssistantContextInspectorKind> assistantContextInspectors(const AssistantContextRelevance &relevance)
{
    QList<AssistantContextInspectorKind> kinds;
    if (relevance.novelSettings)
        kinds.append(AssistantContextInspectorKind::storyBible);
    if (relevance.memory)
        kinds.append(AssistantContextInspectorKind::memory);
    if (relevance.manuscriptDelivery)
        kinds.append(AssistantContextInspectorKind::manuscript);
    return kinds;
}

AssistantTint assistantStoryBibleInspectorTint(bool candidatesPending)
{
    return candidatesPending ? AssistantTint::orange : AssistantTint::accent;
}

AssistantTint assistantMemoryInspectorTint(const MemoryTrustInspectorPresentation &memory)
{
    return memory.needsAttention ? AssistantTint::orange : AssistantTint::accent;
}

// Blocked is tested first and hides the other flag: (true, true) and (true, false) are both red,
// (false, true) is orange.
AssistantTint assistantManuscriptInspectorTint(bool blocked, bool needsAttention)
{
    if (blocked)
        return AssistantTint::red;
    return needsAttention ? AssistantTint::orange : AssistantTint::accent;
}

// One flag, candidatesPending, drives the tint, the tag and the extra detail row, so the three
// cannot disagree. The headline is shown as given, without compaction or a placeholder.
AssistantContextInspector assistantStoryBibleInspector(const AssistantStoryBibleLines &lines)
{
    AssistantContextInspector inspector;
    inspector.kind = AssistantContextInspectorKind::storyBible;
    inspector.identifier = QStringLiteral("ai.storyBibleCodexInspector");
    inspector.toolTip =
        QStringLiteral("Story Bible / Codex 可信边界：只读展示已确认设定和待审候选；AI 不能静默修改 canon。");
    inspector.tint = assistantStoryBibleInspectorTint(lines.candidatesPending);
    inspector.title = lines.codexHeadline;
    inspector.systemImage = QStringLiteral("book.closed");
    inspector.tag = lines.candidatesPending ? QStringLiteral("候选") : QStringLiteral("canon");
    // The second value of a body is its `medium` flag, off for this fixed explanation.
    inspector.bodies = {{QStringLiteral("Story Bible 是已确认设定真源；AI 提取、资料摘要和 Storygraph "
                                        "只能生成候选或投影，确认前不改 canon。"),
                         false}};
    inspector.disclosureTitle = QStringLiteral("Story Bible 边界详情");
    inspector.disclosureImage = QStringLiteral("lock.shield");
    inspector.details = {{QStringLiteral("Codex 可信摘要"), assistantContextDetailText(lines.codexSummary)}};
    // The gate line is shown only while candidates wait, so the details hold one row or two; do
    // not address them by a fixed index.
    if (lines.candidatesPending)
        inspector.details.append({QStringLiteral("候选门禁"), assistantContextDetailText(lines.candidateGateLine)});
    return inspector;
}

// Unlike the Story Bible inspector, the tag here is the status label the record brings along,
// while the tint comes from needsAttention. Whoever fills the record must keep the two in step.
AssistantContextInspector assistantMemoryInspector(const MemoryTrustInspectorPresentation &memory)
{
    AssistantContextInspector inspector;
    inspector.kind = AssistantContextInspectorKind::memory;
    inspector.identifier = QStringLiteral("ai.memoryTrustInspector");
    inspector.toolTip = QStringLiteral("Memory 可信边界：只读展示当前章召回、层级记忆、待审 Delta "
                                       "和成长候选；确认前不写长期记忆。");
    inspector.tint = assistantMemoryInspectorTint(memory);
    inspector.title = memory.headline;
    inspector.systemImage = QStringLiteral("brain");
    inspector.tag = memory.statusLabel;
    // The source chain appears twice: here unprocessed and with `medium` set, and below as a
    // detail row. When it is empty this body is empty too, while the detail row goes through the
    // helper that supplies the placeholder.
    inspector.bodies = {{memory.sourceChain, true}, {memory.boundary, false}};
    inspector.disclosureTitle = QStringLiteral("Memory 边界详情");
    inspector.disclosureImage = QStringLiteral("lock.shield");
    inspector.details = {{QStringLiteral("Memory 可信摘要"), assistantContextDetailText(memory.detail)},
                         {QStringLiteral("记忆来源链"), assistantContextDetailText(memory.sourceChain)},
                         {QStringLiteral("召回证据"), assistantContextDetailText(memory.evidence)},
                         {QStringLiteral("下一步"), assistantContextDetailText(memory.nextAction)}};
    return inspector;
}

// The two flags reach only the tint. Headline, tag and summary are shown as they come, so a
// blocked delivery needs a status label that says so; it is not derived here.
AssistantContextInspector assistantManuscriptInspector(const AssistantManuscriptDeliveryLines &lines)
{
    AssistantContextInspector inspector;
    inspector.kind = AssistantContextInspectorKind::manuscript;
    inspector.identifier = QStringLiteral("ai.manuscriptExportInspector");
    inspector.toolTip = QStringLiteral("成书 / 导出可信边界：只读展示 manifest、候选隔离、Binder Order "
                                       "和导出收据；不会执行导出或修改 canon。");
    inspector.tint = assistantManuscriptInspectorTint(lines.blocked, lines.needsAttention);
    inspector.title = lines.headline;
    inspector.systemImage = QStringLiteral("square.and.arrow.up");
    inspector.tag = lines.statusLabel;
    inspector.bodies = {{lines.summaryLine, false}};
    inspector.disclosureTitle = QStringLiteral("成书 / 导出边界详情");
    inspector.disclosureImage = QStringLiteral("checkmark.seal");
    // Details hold text ready for display, so each value goes through the helper before it is
    // stored and a view need not treat empty values itself.
    inspector.details = {{QStringLiteral("成书可信摘要"), assistantContextDetailText(lines.trustSummary)},
                         {QStringLiteral("下一步"), assistantContextDetailText(lines.candidateIsolationNote)}};
    return inspector;
}
