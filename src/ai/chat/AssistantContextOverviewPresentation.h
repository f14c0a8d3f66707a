#pragma once

// What the assistant's context overview shows, from plain inputs: the
// header and its tint, the collapsed line, the evidence rows, the detail
// blocks, and the three trust inspectors (Story Bible / Codex, Memory,
// manuscript / export) with their relevance order, tints and texts.
// Nothing here reads the application state.

#include <QList>
#include <QString>

#include "ai/chat/AssistantPlanFlowPresentation.h"
#include "overview/BookStatusRecords.h"

// The one-line form of a trust line (the status card's compaction).
inline QString assistantContextDisplayValue(const QString &text)
{
    return compactStatusDetail(text);
}
// A detail block's text: trimmed only, "暂无" when nothing is left.
QString assistantContextDetailText(const QString &text);

// Orange when the summary needs attention, else the accent colour.
AssistantTint assistantContextPanelTint(const AITrustSummaryPresentation &summary);

struct AssistantContextSummaryLine {
    QString systemImage;
    AssistantTint tint = AssistantTint::accent;
    QString text;
    friend bool operator==(const AssistantContextSummaryLine &, const AssistantContextSummaryLine &) = default;
};
// The collapsed line: the next action, or the evidence when the next action is empty.
AssistantContextSummaryLine assistantContextSummaryLine(const AITrustSummaryPresentation &summary);
// "收起" while expanded, "依据" while collapsed.
QString assistantContextToggleTitle(bool expanded);

struct AssistantContextEvidenceRow {
    QString systemImage;
    QString title;
    QString value;
    friend bool operator==(const AssistantContextEvidenceRow &, const AssistantContextEvidenceRow &) = default;
};
// "依据", "边界" and "下一步", each in its one-line form.
QList<AssistantContextEvidenceRow> assistantContextEvidenceRows(const AITrustSummaryPresentation &summary);

// --- the trust inspectors

enum class AssistantContextInspectorKind { storyBible, memory, manuscript };

struct AssistantContextRelevance {
    bool novelSettings = false;
    bool memory = false;
    bool manuscriptDelivery = false;
};
// The inspectors that matter, in the order Story Bible / Codex, Memory, manuscript / export.
QList<AssistantContextInspectorKind> assistantContextInspectors(const AssistantContextRelevance &relevance);

// The Story Bible lines the inspector shows.
struct AssistantStoryBibleLines {
    QString codexHeadline;
    QString codexSummary;
    QString candidateGateLine;
    bool candidatesPending = false;
};
// The manuscript delivery lines the inspector shows.
struct AssistantManuscriptDeliveryLines {
    QString headline;
    QString statusLabel;
    QString summaryLine;
    QString trustSummary;
    QString candidateIsolationNote;
    bool blocked = false;
    bool needsAttention = false;
};

AssistantTint assistantStoryBibleInspectorTint(bool candidatesPending);
AssistantTint assistantMemoryInspectorTint(const MemoryTrustInspectorPresentation &memory);
// Red while blocked, else orange when it needs attention, else the accent colour.
AssistantTint assistantManuscriptInspectorTint(bool blocked, bool needsAttention);

struct AssistantInspectorBody {
    QString text;
    bool medium = false;
    friend bool operator==(const AssistantInspectorBody &, const AssistantInspectorBody &) = default;
};
struct AssistantContextInspector {
    AssistantContextInspectorKind kind = AssistantContextInspectorKind::storyBible;
    QString identifier;
    QString toolTip;
    AssistantTint tint = AssistantTint::accent;
    QString title;
    QString systemImage;
    QString tag;
    QList<AssistantInspectorBody> bodies;
    QString disclosureTitle;
    QString disclosureImage;
    // Titles and texts as shown (assistantContextDetailText).
    QList<AssistantDetailRow> details;
    friend bool operator==(const AssistantContextInspector &, const AssistantContextInspector &) = default;
};

AssistantContextInspector assistantStoryBibleInspector(const AssistantStoryBibleLines &lines);
AssistantContextInspector assistantMemoryInspector(const MemoryTrustInspectorPresentation &memory);
AssistantContextInspector assistantManuscriptInspector(const AssistantManuscriptDeliveryLines &lines);
