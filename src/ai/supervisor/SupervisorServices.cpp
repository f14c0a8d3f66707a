/*
 * Supplies the program's own director hook and routing, the two objects ChatTopic asks when it
 * takes a turn, and the switch that turns a verdict into a call on the feature that does the work.
 * Both objects hold nothing but a reference to the AppModel, so whatever they do goes through its
 * topics. A verdict comes to the switch from dispatchRouteVerdict, which calls runHandler after
 * its preflight and listens to the status lines while the handler runs. A handler returns nothing:
 * it reports by writing one of those lines or by recording an outcome on the run.
 */
#include "ai/supervisor/SupervisorServices.h"

#include "ai/chat/AssistantLines.h"
#include "ai/chat/ChatServices.h"
#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/CurrentFileProposal.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/AIRouter.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "ai/supervisor/SupervisorWorkflowPlan.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChapterWorkflowActions.h"
#include "memory/ChapterMemoryDelta.h"
#include "skills/SkillGrowthTopic.h"
#include "storygraph/StorygraphTopic.h"

namespace {

// The director keeps no runs that can be continued yet: it never takes a turn.
class StandardSupervisorDirectorHook final : public SupervisorDirectorHook
{
public:
    // The model is borrowed by reference, so it has to outlive every shared pointer to this hook.
    explicit StandardSupervisorDirectorHook(AppModel &model)
        : m_model(model)
    {
    }
    bool enterChapterRange(const QString &) override { return false; }
    bool isQueueStepRequest(const QString &request) override
    {
        // A continuation is still recognised although runQueueStep then answers false, so a caller
        // that asks both learns what the request was and that the turn is still its own.
        return isDirectorContinuationRequest(m_model, request);
    }
    bool runQueueStep(const QString &) override { return false; }
    QString runtimeStatusSummary() override { return directorRuntimeStatusSummaryLine(m_model); }

private:
    AppModel &m_model;
};

// The plan from the action registry, recorded on the workflow run; the AI
// router; the dispatch's handler is the handler table below. There is no
// chapter state gate yet.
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
    // nullopt means no objection: the preflight adds its blocked chapter check only when there is
    // a message here.
    std::optional<QString> chapterStateGateMessage(const QString &) override { return std::nullopt; }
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

// An action whose handler is not built yet says so, and its run records
// that nothing was done (so the run never reads as a finished action).
void reportSupervisorActionNotBuilt(AppModel &model, AISupervisorRouteAction action, const QString &title)
{
    // The outcome recorded below matters as much as the text. dispatchRouteVerdict adds a result
    // of its own when the outcome count has not changed, and this line holds none of its failure
    // words, so without the record the run would end as applied or producedArtifact.
    const QString line = title + QStringLiteral("尚未接入，未做任何改动");
    model.chat().aiChatStatus = line;
    model.shell().statusText = line;
    recordAIWorkflowOutcome(model.aiRuns(), AIWorkflowActionOutcomeStatus::rejected, rawValue(action), line, QString(),
                            std::nullopt);
}

} // namespace

std::shared_ptr<SupervisorDirectorHook> standardSupervisorDirectorHook(AppModel &model)
{
    return std::make_shared<StandardSupervisorDirectorHook>(model);
}

std::shared_ptr<SupervisorRouting> standardSupervisorRouting(AppModel &model)
{
    return std::make_shared<StandardSupervisorRouting>(model);
}

void runSupervisorActionHandler(AppModel &model, const AISupervisorRouteDecision &verdict)
{
    using A = AISupervisorRouteAction;
    ChatTopic &chat = model.chat();
    ShellTopic &shell = model.shell();
    // Read from the composer at dispatch time and trimmed. The handlers that need the writer's
    // words get this copy; the others work from the model alone.
    const QString request = TextUnits::trimmed(chat.aiChatInput());
    // There is no default label, so a compiler that checks enum switches can point at an action
    // added without a handler. Such an action would fall through and do nothing.
    switch (verdict.action) {
    case A::chat:
        // Goes through the routing object rather than straight to ChatTopic, so a test double put
        // in its place receives the chat turn too.
        chat.supervisorRouting->sendChat();
        return;
    case A::bootstrapNovelFromIdea:
        reportSupervisorActionNotBuilt(model, A::bootstrapNovelFromIdea, QStringLiteral("从故事 IDEA 起书"));
        return;
    case A::editSelection:
        // On the dispatch path the preflight has already stopped this action if there was no
        // selection.
        aiRewriteCurrentSelection(model);
        return;
    case A::editCurrentFile:
        generateCurrentFileProposal(model, request);
        return;
    case A::superviseChapter:
        askChapterNextStep(model);
        return;
    case A::planProject:
        askWhatToWriteNext(model);
        return;
    case A::generateChapterDraft:
        generateChapterDraft(model, std::nullopt, request);
        return;
    case A::openChapterOutline:
        // The lowered copy is only for the test of the wording; the handler gets the request in
        // its own letter case.
        openChapterOutline(model, request, ChapterReadiness::asksToFillChapterOutline(request.toLower()));
        return;
    case A::openChapterDraft:
        openChapterDraft(model);
        return;
    case A::openChapterHandoff:
        openChapterHandoff(model);
        return;
    case A::finalizeChapter:
        finalizeChapter(model);
        return;
    case A::extractChapterMemory:
        requestChapterMemoryDelta(model);
        return;
    case A::prepareNextChapter:
        prepareNextChapter(model);
        return;
    case A::openChapterResearch:
        refreshCurrentChapterResearch(model);
        shell.showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
        return;
    case A::openNovelSettings:
        shell.showRightPanel(RightPanelMode::novelSettings, QString());
        return;
    case A::captureSkillFeedback:
        model.skillGrowth().captureSkillPreference(request, QString());
        return;
    case A::previewProjectEngineering:
        previewMainOutlineEngineering(model);
        return;
    case A::updateStorygraph:
        model.storygraph().proposeStorygraphDelta(QStringLiteral("AI Router"), true);
        return;
    case A::inspectManuscriptReadiness:
        reportSupervisorActionNotBuilt(model, A::inspectManuscriptReadiness, QStringLiteral("检查成书状态"));
        return;
    case A::exportManuscript:
        reportSupervisorActionNotBuilt(model, A::exportManuscript, QStringLiteral("导出手稿"));
        return;
    }
}
