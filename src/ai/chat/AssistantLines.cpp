/*
 * Reads the topics of AppModel and copies what the assistant panel needs into plain input structs,
 * which the functions of AssistantPresentation.h then turn into titles, tints and lines without
 * touching the model. Some fields are filled only in the state where the presentation reads them
 * and otherwise keep their defaults. The remaining functions build the composer placeholder,
 * forward the recovery notice and answer conditions for menus. The results are snapshots, so they
 * have to be gathered again after the state changes.
 */
#include "ai/chat/AssistantLines.h"

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ReviewPanelPresentation.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowPresentation.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterCandidateStatus.h"
#include "chapters/ChaptersTopic.h"
#include "research/ResearchTopic.h"

AssistantSendButtonInputs assistantSendButtonInputs(AppModel &model, const QString &draft)
{
    AIRunsTopic &runs = model.aiRuns();
    AIProviderTopic &provider = model.aiProvider();
    AssistantSendButtonInputs in;
    in.requestRunning = runs.isAIRequestRunning();
    // assistantSendButtonState shows this message only in its running branch, so the hint is not
    // asked for otherwise.
    if (in.requestRunning)
        in.blockedMessage = runs.aiChatSendHint();
    in.draftBlank = TextUnits::isBlank(draft);
    in.onlineAIEnabled = provider.onlineAIEnabled();
    in.hasUsableKey = provider.hasUsableAPIKey();
    in.testingConnection = provider.isTestingAIConnection();
    in.connectionConfirmed = provider.isAIConnectionConfirmed();
    return in;
}

bool isAIReviewPending(AppModel &model)
{
    return model.aiReview().aiReview().isPending();
}

AssistantStatusInputs assistantStatusInputs(AppModel &model, bool conversationEmpty)
{
    ChatTopic &chat = model.chat();
    AIRunsTopic &runs = model.aiRuns();
    const AISupervisorActionPlan &plan = chat.aiSupervisorPlan();
    AssistantStatusInputs in;
    in.planTitle = plan.title;
    in.planSummary = plan.summary;
    in.planStatus = plan.status;
    in.chatInput = chat.aiChatInput();
    in.chatStatus = chat.aiChatStatus();
    in.statusText = model.shell().statusText();
    in.runtimeBusy = runs.isAIRuntimeBusy();
    in.reviewPending = isAIReviewPending(model);
    in.reviewIsChapterCandidate = isChapterDraftCandidateReview(model.aiReview().aiReview());
    in.connectionConfirmed = model.aiProvider().isAIConnectionConfirmed();
    in.hasUsableKey = model.aiProvider().hasUsableAPIKey();
    in.conversationEmpty = conversationEmpty;
    // Filled under the same flag that assistantActivitySummary tests before it returns this line.
    if (in.runtimeBusy)
        in.runtimeStatusLine = runs.aiRuntimeStatusLine();
    // Uses the test that assistantActivitySummary applies before falling back to the hint, so the
    // two must stay in step. The plan fields have to be set above this point because the test
    // reads them.
    if (!assistantPlanHasDisplayableContent(in.planStatus, in.planTitle, in.planSummary))
        in.routingHintLine = supervisorPreJudgmentLabel(model);
    // The first blocked check in list order wins: with pass, blocked A, blocked B the line names
    // A. It is recorded whatever the plan's status is; the activity summary shows it only for a
    // blocked plan.
    for (const AISupervisorContractCheck &check : plan.contractChecks) {
        if (check.status == AISupervisorContractStatus::blocked) {
            in.blockedCheckLine = check.title + QStringLiteral("：") + check.detail;
            break;
        }
    }
    // The step line counts only while it is still the current chat status. Once another status has
    // replaced it, the step is left out so that an old one does not hide newer information.
    if (const QString &step = chat.directorStepLine(); !step.isEmpty() && step == in.chatStatus)
        in.directorStepLine = step;
    return in;
}

AssistantRuntimeTitleInputs assistantRuntimeTitleInputs(AppModel &model)
{
    AIRunsTopic &runs = model.aiRuns();
    AssistantRuntimeTitleInputs in;
    in.testingConnection = model.aiProvider().isTestingAIConnection();
    in.requestRunning = runs.isAIRequestRunning();
    // The diagnostics title reads this line only while a request runs, after its test for a
    // connection check.
    if (in.requestRunning)
        in.runtimeStatusLine = runs.aiRuntimeStatusLine();
    in.needsSafeRecovery = needsAISafeRecovery(model);
    const QList<AIInteractionEvent> &events = runs.aiInteractionKernel().recentEvents;
    // The newest event is at the end of the list. The check is needed because constLast requires a
    // non-empty list.
    if (!events.isEmpty())
        in.newestEventTitle = events.constLast().title;
    return in;
}

// An editor selection outranks the open chapter, and without either the suggestions are about the
// book as a whole.
QString assistantComposerPlaceholder(AppModel &model)
{
    const QString head = QStringLiteral("一句话即可，AI 自动判断入口：");
    if (hasEditorSelection(model))
        return head + QStringLiteral("改这段 / 续写本章 / 问哪里有问题。");
    const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
    if (!chapter)
        return head + QStringLiteral("写第一章正文候选 / 下一步写什么 / 导出成书。");
    QString label = TextUnits::trimmed(chapter->chapterLabel);
    // The written label comes first, then the number, then the display label. With a blank label
    // and number 3 the text reads "写第3章正文候选 / 续写本章 / 下一步。".
    if (label.isEmpty())
        label = chapter->chapterNumber ? QStringLiteral("第") + QString::number(*chapter->chapterNumber) + u'章'
                                       : chapter->chapterDisplayLabel();
    return head + QStringLiteral("写") + label + QStringLiteral("正文候选 / 续写本章 / 下一步。");
}

bool needsAISafeRecovery(AppModel &model)
{
    return hasAIRecoveryNotice(model);
}

QString aiSafeRecoveryStatusLine(AppModel &model)
{
    return aiRecoveryHeadline(model);
}

// Asks needsAISafeRecovery first, so the detail can't appear without the notice it belongs to.
QString aiSafeRecoveryGuidanceLine(AppModel &model)
{
    return needsAISafeRecovery(model) ? aiRecoveryDetail(model) : QString();
}

std::optional<AIWorkflowRun> latestAssistantWorkflowRun(AppModel &model)
{
    return presentedAIWorkflowRun(model);
}

// Either sign will do: a connection test that left some text, or a provider report kept by the
// interaction kernel.
bool canToggleConnectionDiagnostics(AppModel &model)
{
    return !TextUnits::isBlank(model.aiProvider().connectionTestResult()) ||
           model.aiRuns().aiInteractionKernel().lastProviderReport.has_value();
}

bool hasContextBasisToShow(AppModel &model)
{
    // The picked files themselves: the status line's wording is no test of them.
    return !model.chat().aiChatSelectedURLs().isEmpty() || model.chapters().currentChapterContext().has_value() ||
           isChapterWorkContextActive(model) || isAIReviewPending(model);
}
