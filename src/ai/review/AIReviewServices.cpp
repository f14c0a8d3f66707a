/*
 * Connects the AI review's service interfaces to the rest of the application through small
 * adapters. Each adapter keeps a reference to the AppModel and hands its calls on to a function or
 * topic that does the work, holding no other state. The factory at the end builds one of each
 * around the same model, so effects made through one adapter are seen by the others through that
 * model.
 */
#include "ai/review/AIReviewServices.h"

#include "ai/director/ChapterCommits.h"
#include "ai/director/ChapterPostAcceptLoop.h"
#include "ai/runs/AIWorkflowReview.h"

#include "app/AppModel.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "memory/MemoryDeltaConfirm.h"
#include "skills/SkillGrowthTopic.h"

namespace {

// The proposal's trace on its workflow run, and the acceptance gate.
class WorkflowLink final : public AIReviewWorkflowLink
{
public:
    explicit WorkflowLink(AppModel &model)
        : m_model(model)
    {}
    QList<AISupervisorContractCheck> editingSessionChecks(const AIGenerationReviewStore &proposal) override
    {
        // The checks are requested for the pendingReview status, whatever status the proposal
        // itself carries.
        return aiReviewAcceptanceChecks(m_model, proposal, AIWorkflowArtifactStatus::pendingReview);
    }
    void registerArtifact(const AIGenerationReviewStore &proposal, const QString &taskCenterID) override
    {
        registerAIReviewArtifact(m_model, proposal, taskCenterID);
    }
    void recordResolution(const AIGenerationReviewStore &proposal, AIWorkflowArtifactStatus status,
                          const QString &title) override
    {
        // The caller chooses the status and title here, unlike DirectorChapterCommits::resolve,
        // which derives the status from a bool.
        recordAIReviewResolution(m_model, proposal, status, title);
    }

private:
    // Not owned: the model must outlive every adapter, including those kept alive by copies of the
    // shared pointers.
    AppModel &m_model;
};

// The director's chapter commits: the writer's decisions and the confirmed
// Memory Delta move the review's commit; an accepted chapter opens its loop.
class DirectorChapterCommits final : public AIReviewChapterCommits
{
public:
    explicit DirectorChapterCommits(AppModel &model)
        : m_model(model)
    {}
    void resolve(const AIGenerationReviewStore &proposal, bool accepted) override
    {
        // A refusal is passed on as skipped: accepted == true gives applied, false gives skipped.
        resolveChapterCommitReview(m_model, proposal,
                                   accepted ? AIWorkflowArtifactStatus::applied : AIWorkflowArtifactStatus::skipped);
    }
    void restoreToPendingReview(const AIGenerationReviewStore &proposal) override
    {
        restoreChapterCommit(m_model, proposal);
    }
    void projectMemory(const QString &sourcePath, const QString &handoffPath, const QString &deltaExcerpt) override
    {
        // Works from the two paths and the excerpt, not from a proposal, so the caller must supply
        // the paths itself.
        projectChapterCommitMemory(m_model, sourcePath, handoffPath, deltaExcerpt);
    }
    void recordPostAcceptLoop(const AIGenerationReviewStore &applied) override
    {
        startChapterPostAcceptLoop(m_model, applied);
    }

private:
    AppModel &m_model;
};

// The writer's decision as a lesson of the skill optimizer.
class OptimizerFeedback final : public AIReviewOptimizerFeedback
{
public:
    explicit OptimizerFeedback(AppModel &model)
        : m_model(model)
    {}
    void record(const AIGenerationReviewStore &review, bool accepted) override
    {
        // The topic is fetched from the model on each call instead of being cached in the adapter.
        m_model.skillGrowth().recordSkillOptimizerFeedback(review, accepted);
    }

private:
    AppModel &m_model;
};

// The chapter collections made again from the cards and the outline.
class CollectionsRefresh final : public ChapterCollectionsRefresh
{
public:
    explicit CollectionsRefresh(AppModel &model)
        : m_model(model)
    {}
    void refresh(const QString &source) override { m_model.chapters().rebuildChapterCollections(source); }

private:
    AppModel &m_model;
};

// Splits confirming a Memory Delta into a refusal query, which is const and looks at the delta
// text without the model, and the confirmation, which gets the model and both file paths.
class MemoryConfirmation final : public MemoryDeltaConfirmation
{
public:
    explicit MemoryConfirmation(AppModel &model)
        : m_model(model)
    {}
    std::optional<QString> refusal(const QString &delta) const override { return memoryDeltaRefusal(delta); }
    std::optional<MemoryDeltaConfirmationSummary> confirm(const QString &delta, const QString &sourceFile,
                                                          const QString &handoffFile) override
    {
        // The optional result is returned unchanged, so callers must handle an empty one; this
        // adapter does not call refusal first.
        return confirmMemoryDelta(m_model, delta, sourceFile, handoffFile);
    }

private:
    AppModel &m_model;
};

// Lets the review trigger the outline preview without depending on the function behind it; the
// call takes no proposal and passes only the model.
class OutlinePreview final : public MainOutlineEngineeringPreview
{
public:
    explicit OutlinePreview(AppModel &model)
        : m_model(model)
    {}
    void preview() override { previewMainOutlineEngineering(m_model); }

private:
    AppModel &m_model;
};

} // namespace

AIReviewServices AIReviewServices::standard(AppModel &model)
{
    // The initialisers are positional, so their order must match what AIReviewServices expects.
    // Each call creates new adapters; two bundles made from one model share just that model.
    return AIReviewServices{std::make_shared<WorkflowLink>(model),
                            std::make_shared<DirectorChapterCommits>(model),
                            std::make_shared<OptimizerFeedback>(model),
                            std::make_shared<CollectionsRefresh>(model),
                            std::make_shared<MemoryConfirmation>(model),
                            std::make_shared<OutlinePreview>(model)};
}
