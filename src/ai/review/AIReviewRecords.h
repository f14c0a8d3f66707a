#pragma once

// The pending AI proposal and what it is made of: candidate versions, the
// editing session that documents its write boundary, the chapter candidate
// gate report with the queries every reader judges it by, and the rows of
// the paragraph diff. Plain values with JSON forms (keys = field names).

#include <optional>

#include <QList>
#include <QString>

#include "app/Json.h"
#include "app/SharedRecords.h"
#include "editor/EditorRecords.h"

enum class AIEditingSessionKind {
    chatAnswerProposal,
    selectionRewrite,
    currentFileProposal,
    chapterDraftCandidate,
    memoryDelta,
    rollbackProposal,
    restoreProposal
};

// The raw values are also the kinds' display labels.
template <>
struct json::EnumTraits<AIEditingSessionKind> {
    static constexpr std::array cases{
        EnumCase{AIEditingSessionKind::chatAnswerProposal, u"聊天回答提案"},
        EnumCase{AIEditingSessionKind::selectionRewrite, u"选区改写"},
        EnumCase{AIEditingSessionKind::currentFileProposal, u"当前文件提案"},
        EnumCase{AIEditingSessionKind::chapterDraftCandidate, u"章节正文候选"},
        EnumCase{AIEditingSessionKind::memoryDelta, u"Memory Delta"},
        EnumCase{AIEditingSessionKind::rollbackProposal, u"回滚提案"},
        EnumCase{AIEditingSessionKind::restoreProposal, u"恢复提案"},
    };
};

enum class AIEditingSessionStatus { none, pending, applied, rejected };

template <>
struct json::EnumTraits<AIEditingSessionStatus> {
    static constexpr std::array cases{
        EnumCase{AIEditingSessionStatus::none, u"none"},
        EnumCase{AIEditingSessionStatus::pending, u"pending"},
        EnumCase{AIEditingSessionStatus::applied, u"applied"},
        EnumCase{AIEditingSessionStatus::rejected, u"rejected"},
    };
};

enum class AIEditingTargetKind { none, currentFile, currentSelection };

template <>
struct json::EnumTraits<AIEditingTargetKind> {
    static constexpr std::array cases{
        EnumCase{AIEditingTargetKind::none, u"none"},
        EnumCase{AIEditingTargetKind::currentFile, u"currentFile"},
        EnumCase{AIEditingTargetKind::currentSelection, u"currentSelection"},
    };
};

// One candidate version of a proposal.
struct AIGeneratedVariant {
    QString id = newUuidString();
    QString title;
    QString text;
    QString sourceAction;
    QString createdAt = displayTimestampNow();

    friend bool operator==(const AIGeneratedVariant &, const AIGeneratedVariant &) = default;

    template <typename R = AIGeneratedVariant>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("title", &R::title), json::field("text", &R::text),
                          json::field("sourceAction", &R::sourceAction), json::field("createdAt", &R::createdAt)};
    }
};

// One finding of the chapter candidate gate.
struct ChapterCandidateGateIssue {
    QString id = newUuidString();
    QString level; // "fail", "warn" or the validator's own level text
    QString category;
    QString detail;

    friend bool operator==(const ChapterCandidateGateIssue &, const ChapterCandidateGateIssue &) = default;

    // Whether the issue keeps the candidate out of a chapter body: a level
    // naming a failure or a block, except the notes that the AI re-check was
    // skipped.
    bool blocksAcceptance() const;

    template <typename R = ChapterCandidateGateIssue>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("level", &R::level),
                          json::field("category", &R::category), json::field("detail", &R::detail)};
    }
};

// The gate's verdict on a chapter candidate. Every reader judges it through
// the queries below, so all agree on what blocks.
struct ChapterCandidateGateReport {
    bool passed = false;
    bool repairedOnce = false;
    QString summary;
    QList<ChapterCandidateGateIssue> issues; // local hard-check issues first
    QString repairInstructions;
    QString rawValidatorOutput;
    std::optional<QString> logicDeepReviewSummary;
    QString checkedAt = displayTimestampNow();

    friend bool operator==(const ChapterCandidateGateReport &, const ChapterCandidateGateReport &) = default;

    // The issues that block, in their order.
    QList<ChapterCandidateGateIssue> acceptanceGateIssues() const;
    bool skippedAIRecheck() const;
    // "自动验收通过；已做一次定向修复：3120 个非空白字符，2 条提示。" + summary.
    QString summaryLine(qsizetype nonBlankCount) const;

    template <typename R = ChapterCandidateGateReport>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("passed", &R::passed),
                          json::field("repairedOnce", &R::repairedOnce),
                          json::field("summary", &R::summary),
                          json::field("issues", &R::issues),
                          json::field("repairInstructions", &R::repairInstructions),
                          json::field("rawValidatorOutput", &R::rawValidatorOutput),
                          json::field("logicDeepReviewSummary", &R::logicDeepReviewSummary),
                          json::field("checkedAt", &R::checkedAt)};
    }
};

// The issues a chapter commit lists as blocking, in their order: a level
// holding "fail", "error" or "block" in any letter case, or "失败" or "阻断".
// Wider than acceptanceGateIssues (which decides whether a candidate may be
// accepted): a commit also records errors and blocks the gate let through.
QList<ChapterCandidateGateIssue> gateBlockingIssues(const ChapterCandidateGateReport &report);

// The record of one proposal's write boundary.
struct AIEditingSession {
    QString id = newUuidString();
    AIEditingSessionKind kind = AIEditingSessionKind::currentFileProposal;
    AIEditingSessionStatus status = AIEditingSessionStatus::pending;
    std::optional<QString> workflowRunID;
    std::optional<QString> artifactID;
    std::optional<QString> storyRuntimeContractID;
    std::optional<QString> chapterCommitID;
    QString sourceAction;
    AIEditingTargetKind targetKind = AIEditingTargetKind::none;
    QString targetFilePath;
    QString sourceFilePath;
    QString baseDocumentHash;
    QString baseTextChecksum;
    QString selectedVariantID;
    std::optional<QString> appliedVariantID;
    int variantCount = 0;
    QString writeBoundary;
    QString rollbackPolicy;
    std::optional<QString> backupPath;
    QString validationSummary;
    QString createdAt = displayTimestampNow();
    QString updatedAt = displayTimestampNow();

    friend bool operator==(const AIEditingSession &, const AIEditingSession &) = default;

    template <typename R = AIEditingSession>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("status", &R::status),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("artifactID", &R::artifactID),
                          json::field("storyRuntimeContractID", &R::storyRuntimeContractID),
                          json::field("chapterCommitID", &R::chapterCommitID),
                          json::field("sourceAction", &R::sourceAction),
                          json::field("targetKind", &R::targetKind),
                          json::field("targetFilePath", &R::targetFilePath),
                          json::field("sourceFilePath", &R::sourceFilePath),
                          json::field("baseDocumentHash", &R::baseDocumentHash),
                          json::field("baseTextChecksum", &R::baseTextChecksum),
                          json::field("selectedVariantID", &R::selectedVariantID),
                          json::field("appliedVariantID", &R::appliedVariantID),
                          json::field("variantCount", &R::variantCount),
                          json::field("writeBoundary", &R::writeBoundary),
                          json::field("rollbackPolicy", &R::rollbackPolicy),
                          json::field("backupPath", &R::backupPath),
                          json::field("validationSummary", &R::validationSummary),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// One AI proposal. The default value is the empty proposal.
struct AIGenerationReviewStore {
    QString sourceAction;
    QString baseText;
    QList<AIGeneratedVariant> variants; // in display order
    QString selectedVariantID;
    QList<int> selectedParagraphIndexes;
    std::optional<EditorSelectionSnapshot> selectionTarget;
    AIEditingTargetKind targetKind = AIEditingTargetKind::none;
    QString targetFilePath; // vault-relative; the handoff record of a Memory Delta
    QString sourceFilePath; // vault-relative; the body source of a Memory Delta
    QString baseDocumentHash;
    AIEditingSessionStatus status = AIEditingSessionStatus::none;
    std::optional<QString> appliedVariantID;
    std::optional<QString> appliedAt;
    std::optional<QString> backupPath; // vault-relative path of the pre-write snapshot
    std::optional<ChapterCandidateGateReport> chapterGateReport;
    std::optional<DeAIQualityReport> deAIQualityReport;
    std::optional<AIEditingSession> editingSession;
    std::optional<QString> storyRuntimeContractID;
    std::optional<QString> chapterCommitID;
    QString createdAt = displayTimestampNow();

    friend bool operator==(const AIGenerationReviewStore &, const AIGenerationReviewStore &) = default;

    // At least one candidate, and neither applied nor rejected.
    bool isPending() const
    {
        return !variants.isEmpty() && status != AIEditingSessionStatus::applied &&
               status != AIEditingSessionStatus::rejected;
    }
    // The first variant whose id is selectedVariantID; none when no variant has it.
    const AIGeneratedVariant *selectedVariant() const;
    // A selection target, or the target kind of one.
    bool isSelectionProposal() const
    {
        return selectionTarget.has_value() || targetKind == AIEditingTargetKind::currentSelection;
    }

    template <typename R = AIGenerationReviewStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("sourceAction", &R::sourceAction),
                          json::field("baseText", &R::baseText),
                          json::field("variants", &R::variants),
                          json::field("selectedVariantID", &R::selectedVariantID),
                          json::field("selectedParagraphIndexes", &R::selectedParagraphIndexes),
                          json::field("selectionTarget", &R::selectionTarget),
                          json::field("targetKind", &R::targetKind),
                          json::field("targetFilePath", &R::targetFilePath),
                          json::field("sourceFilePath", &R::sourceFilePath),
                          json::field("baseDocumentHash", &R::baseDocumentHash),
                          json::field("status", &R::status),
                          json::field("appliedVariantID", &R::appliedVariantID),
                          json::field("appliedAt", &R::appliedAt),
                          json::field("backupPath", &R::backupPath),
                          json::field("chapterGateReport", &R::chapterGateReport),
                          json::field("deAIQualityReport", &R::deAIQualityReport),
                          json::field("editingSession", &R::editingSession),
                          json::field("storyRuntimeContractID", &R::storyRuntimeContractID),
                          json::field("chapterCommitID", &R::chapterCommitID),
                          json::field("createdAt", &R::createdAt)};
    }
};

enum class AIParagraphDiffKind { unchanged, added, removed, changed };

// The raw values are also the row labels.
template <>
struct json::EnumTraits<AIParagraphDiffKind> {
    static constexpr std::array cases{
        EnumCase{AIParagraphDiffKind::unchanged, u"未改动"},
        EnumCase{AIParagraphDiffKind::added, u"新增段落"},
        EnumCase{AIParagraphDiffKind::removed, u"删除段落"},
        EnumCase{AIParagraphDiffKind::changed, u"修改段落"},
    };
};

// One row of the paragraph diff; computed on demand, never stored.
struct AIParagraphDiffRow {
    QString id;
    AIParagraphDiffKind kind = AIParagraphDiffKind::unchanged;
    std::optional<int> leftParagraphIndex;
    std::optional<int> rightParagraphIndex;
    QString leftText;
    QString rightText;

    friend bool operator==(const AIParagraphDiffRow &, const AIParagraphDiffRow &) = default;

    template <typename R = AIParagraphDiffRow>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("leftParagraphIndex", &R::leftParagraphIndex),
                          json::field("rightParagraphIndex", &R::rightParagraphIndex),
                          json::field("leftText", &R::leftText),
                          json::field("rightText", &R::rightText)};
    }
};

// Codecs compiled once, in AIReviewRecords.cpp.
NV_JSON_CODEC(AIGenerationReviewStore);
