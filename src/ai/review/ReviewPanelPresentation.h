#pragma once

// What the review views say about the one pending proposal: the panel's
// title and lock note, the accept caption and help, the gate-blocked help,
// the empty message, and the quick sheet's kind texts. One decision, pure,
// computed from the proposal, its status line and whether a request runs.

#include <QString>

struct AIGenerationReviewStore;
struct AIGeneratedVariant;
struct AIParagraphDiffRow;
struct ChapterCandidateGateReport;

// Why the panel shows no proposal (only when it holds no candidates).
enum class AIReviewPanelState { open, generating, failed, idle };
// What kind of proposal is open, first match wins in this order.
enum class AIReviewProposalClass { none, memoryDelta, chapterOutline, chapterDraftCandidate, selection, file };
// The kinds the quick sheet names, as the write state names them
// (pendingReviewKindLabel): a chapter candidate is not a plain text change.
enum class AIReviewSheetKind { memoryDelta, chapterOutline, chapterDraftCandidate, textChange };

struct AIReviewPanelPresentation {
    AIReviewPanelState state = AIReviewPanelState::idle;
    AIReviewProposalClass proposalClass = AIReviewProposalClass::none;
    AIReviewSheetKind sheetKind = AIReviewSheetKind::textChange;

    // The panel.
    QString title;
    QString lockNote;
    QString acceptTitle;
    QString acceptHelp;
    QString acceptBlockedHelp;
    QString emptyMessage;
    QString rejectTitle;
    QString rejectHelp;
    QString writeBoundary;
    QString editorTitle;
    QString editorHelp;
    // A chapter draft candidate whose gate report still has blocking issues.
    bool gateBlocks = false;

    // The quick sheet.
    QString sheetTitle;
    QString sheetNote;
    QString sheetAcceptTitle;
    QString sheetAcceptHelp;
    QString sheetRejectTitle;
    QString sheetRejectHelp;

    friend bool operator==(const AIReviewPanelPresentation &, const AIReviewPanelPresentation &) = default;
};

AIReviewPanelPresentation aiReviewPanelPresentation(const AIGenerationReviewStore &review, const QString &reviewStatus,
                                                    bool requestRunning);

// A session of kind 章节正文候选, or, without a session of that kind, a gate report.
bool isChapterDraftCandidateReview(const AIGenerationReviewStore &review);
AIReviewSheetKind aiReviewSheetKind(const AIGenerationReviewStore &review);

// "原文 N 字 / 候选 M 字" (a Memory Delta: "交接记录 N 字 / 增量 M 字").
QString candidateLengthSummary(const AIGenerationReviewStore &review, const AIGeneratedVariant &candidate);
// "L3 / R4"; "L-" or "R-" for a side without a paragraph.
QString paragraphPositionLabel(const AIParagraphDiffRow &row);
// "标题 · N 字符", the picker's entry and the sheet's candidate line.
QString variantPickerEntry(const AIGeneratedVariant &variant);

// The two lines "稍后处理" writes for a proposal still pending.
struct AIReviewDeferMessages {
    QString reviewStatus;
    QString statusText;
};
AIReviewDeferMessages aiReviewDeferMessages(AIReviewSheetKind kind);

// The gate card's title and symbol; `sheet` gives the sheet's longer failure title.
struct AIReviewGateHeading {
    QString title;
    QString symbol;
};
AIReviewGateHeading aiReviewGateHeading(const ChapterCandidateGateReport &report, bool sheet);
