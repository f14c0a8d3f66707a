#pragma once

// What the plan card and the chapter-flow card of the assistant panel show,
// from plain inputs: the status, mode and check words with their symbols and
// tints, the chips, the list limits, the flow's badge, summary and detail
// rows. Nothing here reads the application state.

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/chat/AIChatRecords.h"
#include "ai/chat/AssistantPresentation.h"

// A symbol with its word (empty for a check) and the tint of the word or symbol.
struct AssistantSymbolWord {
    QString systemImage;
    QString word;
    AssistantTint tint = AssistantTint::secondary;
    friend bool operator==(const AssistantSymbolWord &, const AssistantSymbolWord &) = default;
};

// --- the plan card

constexpr int kAssistantPlanShownOutputs = 3;
constexpr int kAssistantPlanShownChecks = 4;

AssistantSymbolWord assistantPlanStatusPresentation(AISupervisorPlanStatus status);
QString assistantPlanModeWord(AISupervisorMode mode);
AssistantSymbolWord assistantContractCheckPresentation(AISupervisorContractStatus status);
// "模式 " + the mode word, "范围 " + the scope label, the action name as it stands.
QStringList assistantPlanChips(const AISupervisorActionPlan &plan);
// The summary line is shown only when the summary holds more than white space.
bool assistantPlanShowsSummary(const QString &summary);
// "预期产物：" and the first three outputs joined by " / "; empty without outputs.
QString assistantPlanExpectedOutputsLine(const QStringList &outputs);
// The first four checks, in list order.
QList<AISupervisorContractCheck> assistantPlanShownChecks(const QList<AISupervisorContractCheck> &checks);

// --- the chapter-draft flow card

struct AssistantChapterFlowInputs {
    // The pending review's editing session is a chapter draft candidate.
    bool chapterDraftCandidate = false;
    bool hasOpenCommit = false;
    QString commitNextStepHint;
    QString writeStatusLine;
    QString writeDetailLine;
    QString gateStatusNote;
    QString nextStepHint;
};

inline const QString kAssistantChapterFlowFixedChain = QStringLiteral(
    "固定链路：检查细纲 -> 读取交接 / Story Bible / 本书记忆 -> 生成正文候选 -> 章节合约验收 -> "
    "提案差异待接受；接受前不改正文、Memory、Storygraph 或章节顺序。");

// "待审", "待闭合" or "受控".
QString assistantChapterFlowBadge(const AssistantChapterFlowInputs &in);
QString assistantChapterFlowSummary(const AssistantChapterFlowInputs &in);
// "链路" while the details are closed, "收起" while open.
QString assistantChapterFlowToggleTitle(bool detailsShown);
// The flow's one-line form of a status text (the status card's compaction).
inline QString assistantCompactStatusLine(const QString &text)
{
    return compactStatusDetail(text);
}

// A labelled row; `value` is what the row shows (trimmed, "暂无" when empty).
struct AssistantDetailRow {
    QString title;
    QString value;
    friend bool operator==(const AssistantDetailRow &, const AssistantDetailRow &) = default;
};
// "写入状态", "目标与状态", then "接受后闭环" with an open commit and "下一步"
// when the hint holds more than white space.
QList<AssistantDetailRow> assistantChapterFlowDetailRows(const AssistantChapterFlowInputs &in);
