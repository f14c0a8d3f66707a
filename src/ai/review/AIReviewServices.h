#pragma once

// What the review of a proposal asks of subsystems that record, confirm or
// refresh around it: the workflow run, chapter commits, the skill optimizer,
// the chapter collections, the memory pipeline and the project engineering
// preview. One small interface each; AIReviewTopic holds one of every kind
// (`services`), the program's own (`AIReviewServices::standard`). Tests put in
// fakes.
// Main thread.

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/review/AIReviewRecords.h"
#include "ai/runs/AIWorkflowRecords.h"

class AppModel;

// The proposal as a candidate artifact of the current workflow run.
class AIReviewWorkflowLink
{
public:
    virtual ~AIReviewWorkflowLink() = default;
    // The acceptance gate of a pending proposal, in order.
    virtual QList<AISupervisorContractCheck> editingSessionChecks(const AIGenerationReviewStore &proposal) = 0;
    // A new pending proposal becomes an artifact of the current run; the
    // task that made it (may be empty) is linked to that run.
    virtual void registerArtifact(const AIGenerationReviewStore &proposal, const QString &taskCenterID) = 0;
    // The proposal's artifact ends (applied, skipped) or goes back to review.
    virtual void recordResolution(const AIGenerationReviewStore &proposal, AIWorkflowArtifactStatus status,
                                  const QString &title) = 0;
};

// The chapter commit a chapter candidate was registered under.
class AIReviewChapterCommits
{
public:
    virtual ~AIReviewChapterCommits() = default;
    virtual void resolve(const AIGenerationReviewStore &proposal, bool accepted) = 0;
    virtual void restoreToPendingReview(const AIGenerationReviewStore &proposal) = 0;
    virtual void projectMemory(const QString &sourcePath, const QString &handoffPath, const QString &deltaExcerpt) = 0;
    virtual void recordPostAcceptLoop(const AIGenerationReviewStore &applied) = 0;
};

// Accepted and rejected proposals as the skill optimizer's feedback.
class AIReviewOptimizerFeedback
{
public:
    virtual ~AIReviewOptimizerFeedback() = default;
    virtual void record(const AIGenerationReviewStore &proposal, bool accepted) = 0;
};

// The chapter collections and smart queues.
class ChapterCollectionsRefresh
{
public:
    virtual ~ChapterCollectionsRefresh() = default;
    virtual void refresh(const QString &reason) = 0;
};

// What a confirmed memory delta wrote.
struct MemoryDeltaConfirmationSummary {
    QString headline;
    QString summaryLines; // joined by "\n"
    QString sourcePath;   // vault-relative
    QString handoffPath;  // vault-relative
    // The targets whose write failed ("全局记忆", "engram", "Story Bible"),
    // each reported by its writer; the status line names them after the
    // headline ("；未完成：…").
    QStringList unfinished;
    // The delta's own summary line (memoryDeltaSummaryLine); empty when it
    // names no statement.
    QString deltaLine;
};

// The memory pipeline's confirmation of a delta into the handoff record,
// the global memory and the engrams.
class MemoryDeltaConfirmation
{
public:
    virtual ~MemoryDeltaConfirmation() = default;
    // Why the delta cannot be confirmed at all (too large), asked before
    // anything else; none when it can.
    virtual std::optional<QString> refusal(const QString &) const { return std::nullopt; }
    // None when nothing was confirmed; the pipeline has then said why.
    virtual std::optional<MemoryDeltaConfirmationSummary> confirm(const QString &delta, const QString &sourceFile,
                                                                  const QString &handoffFile) = 0;
};

// The project engineering preview of an accepted master outline.
class MainOutlineEngineeringPreview
{
public:
    virtual ~MainOutlineEngineeringPreview() = default;
    // Shows the preview (showingOutlineEnrichmentPreview) or reports in mainOutlineStatus.
    virtual void preview() = 0;
};

struct AIReviewServices {
    std::shared_ptr<AIReviewWorkflowLink> workflow;
    std::shared_ptr<AIReviewChapterCommits> chapterCommits;
    std::shared_ptr<AIReviewOptimizerFeedback> optimizer;
    std::shared_ptr<ChapterCollectionsRefresh> collections;
    std::shared_ptr<MemoryDeltaConfirmation> memory;
    std::shared_ptr<MainOutlineEngineeringPreview> outlinePreview;

    // The program's services for `model`.
    static AIReviewServices standard(AppModel &model);
};
