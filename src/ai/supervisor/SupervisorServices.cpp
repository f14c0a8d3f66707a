#include "ai/supervisor/SupervisorServices.h"

#include "ai/chat/ChatServices.h"
#include "ai/chat/ChatTopic.h"
#include "ai/director/DirectorChapterRange.h"
#include "ai/director/DirectorQueue.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/supervisor/AIRouter.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorHandlers.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "ai/supervisor/SupervisorWorkflowPlan.h"
#include "app/AppModel.h"

namespace {

// The director: the multi-chapter range, its queue step and its status line.
class StandardSupervisorDirectorHook final : public SupervisorDirectorHook
{
public:
    explicit StandardSupervisorDirectorHook(AppModel &model)
        : m_model(model)
    {
    }
    bool enterChapterRange(const QString &request) override { return startDirectorChapterRange(m_model, request); }
    bool isQueueStepRequest(const QString &request) override { return isDirectorQueueStepRequest(m_model, request); }
    bool runQueueStep(const QString &request) override { return stepDirectorQueue(m_model, request); }
    QString runtimeStatusSummary() override { return directorRuntimeStatusSummaryLine(m_model); }

private:
    AppModel &m_model;
};

// The plan from the action registry, recorded on the workflow run; the AI
// router; the chapter state gate; the dispatch's handler is the handler
// table (SupervisorHandlers.h).
class StandardSupervisorRouting final : public SupervisorRouting
{
public:
    explicit StandardSupervisorRouting(AppModel &model)
        : m_model(model)
    {
    }
    AISupervisorActionPlan makeActionPlan(const AISupervisorRouteDecision &verdict, const QString &instruction,
                                          AISupervisorPlanStatus status) override
    {
        return makeSupervisorActionPlan(m_model, verdict, instruction, status);
    }
    void recordActionPlan(const AISupervisorActionPlan &plan, const QString &instruction) override
    {
        recordAISupervisorPlan(m_model, plan, instruction);
    }
    void startRouter(const QString &request, const AISupervisorRouteDecision &localVerdict) override
    {
        runAIRouter(m_model, request, localVerdict);
    }
    std::optional<QString> chapterStateGateMessage(const QString &lowered) override
    {
        return ::chapterStateGateMessage(m_model, lowered);
    }
    void runHandler(const AISupervisorRouteDecision &verdict) override { runSupervisorActionHandler(m_model, verdict); }
    // Without online AI or a usable key the turn is refused before it takes
    // the input: the question stays in the composer.
    void sendChat() override
    {
        ChatTopic &chat = m_model.chat();
        const auto tellChat = [&chat](const QString &text) { chat.aiChatStatus = text; };
        if (m_model.aiProvider().refuseIfAIUnavailable(QStringLiteral("AI 对话"), tellChat))
            return;
        chat.sendAIChat();
    }

private:
    AppModel &m_model;
};

} // namespace

std::shared_ptr<SupervisorDirectorHook> standardSupervisorDirectorHook(AppModel &model)
{
    return std::make_shared<StandardSupervisorDirectorHook>(model);
}

std::shared_ptr<SupervisorRouting> standardSupervisorRouting(AppModel &model)
{
    return std::make_shared<StandardSupervisorRouting>(model);
}
