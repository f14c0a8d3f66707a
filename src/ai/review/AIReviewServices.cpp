#include "ai/review/AIReviewServices.h"

#include "ai/runs/AIWorkflowReview.h"

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "vault/VaultTopic.h"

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
        return aiReviewAcceptanceChecks(m_model, proposal, AIWorkflowArtifactStatus::pendingReview);
    }
    void registerArtifact(const AIGenerationReviewStore &proposal, const QString &taskCenterID) override
    {
        registerAIReviewArtifact(m_model, proposal, taskCenterID);
    }
    void recordResolution(const AIGenerationReviewStore &proposal, AIWorkflowArtifactStatus status,
                          const QString &title) override
    {
        recordAIReviewResolution(m_model, proposal, status, title);
    }

private:
    AppModel &m_model;
};

// Until chapter commits are registered for review: there is none to resolve.
class ChapterCommitsStandIn final : public AIReviewChapterCommits
{
public:
    void resolve(const AIGenerationReviewStore &, bool) override {}
    void restoreToPendingReview(const AIGenerationReviewStore &) override {}
    void projectMemory(const QString &, const QString &, const QString &) override {}
    void recordPostAcceptLoop(const AIGenerationReviewStore &) override {}
};

class OptimizerFeedbackStandIn final : public AIReviewOptimizerFeedback
{
public:
    void record(const AIGenerationReviewStore &, bool) override {}
};

class CollectionsStandIn final : public ChapterCollectionsRefresh
{
public:
    void refresh(const QString &) override {}
};

// Until the memory pipeline writes handoff records and memory: nothing is
// written, and the delta is handed to the writer in the prompt box.
class MemoryConfirmationStandIn final : public MemoryDeltaConfirmation
{
public:
    explicit MemoryConfirmationStandIn(AppModel &model)
        : m_model(model)
    {}
    std::optional<MemoryDeltaConfirmationSummary> confirm(const QString &delta, const QString &,
                                                          const QString &) override
    {
        m_model.shell().statusText = QStringLiteral("记忆管线尚未接入，记忆增量未写入");
        m_model.shell().promptText = QStringLiteral("记忆管线尚未接入，记忆增量未写入交接记录或本书记忆。\n\n"
                                                    "以下是本次生成的记忆增量，请手动处理：\n\n") +
                                     delta;
        return std::nullopt;
    }

private:
    AppModel &m_model;
};

class OutlinePreviewStandIn final : public MainOutlineEngineeringPreview
{
public:
    explicit OutlinePreviewStandIn(AppModel &model)
        : m_model(model)
    {}
    void preview() override { m_model.vault().mainOutlineStatus = QStringLiteral("项目工程预览尚未接入"); }

private:
    AppModel &m_model;
};

} // namespace

AIReviewServices AIReviewServices::standard(AppModel &model)
{
    return AIReviewServices{std::make_shared<WorkflowLink>(model),
                            std::make_shared<ChapterCommitsStandIn>(),
                            std::make_shared<OptimizerFeedbackStandIn>(),
                            std::make_shared<CollectionsStandIn>(),
                            std::make_shared<MemoryConfirmationStandIn>(model),
                            std::make_shared<OutlinePreviewStandIn>(model)};
}
