#include "ai/supervisor/SupervisorEntry.h"

#include "ai/chat/ChatBoundaries.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "ai/supervisor/SupervisorServices.h"
#include "ai/supervisor/SupervisorWorkflowPlan.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "editor/EditorTopic.h"
#include "typst/TypstTopic.h"
#include "vault/VaultTopic.h"

namespace {

void recordSupervisorEvent(AppModel &model, AIInteractionEventKind kind, const QString &title, const QString &detail,
                           const QString &source)
{
    model.aiRuns().recordAIInteractionEvent(kind, title, detail, source, QString(), QString(), QString());
}

// The same line in the assistant and the window.
void tellSupervisorStatus(AppModel &model, const QString &whenConfirmed, const QString &otherwise)
{
    const QString line = model.aiProvider().isAIConnectionConfirmed() ? whenConfirmed : otherwise;
    model.chat().aiChatStatus = line;
    model.shell().statusText = line;
}

void publishSupervisorPlan(AppModel &model, const AISupervisorActionPlan &plan, const QString &instruction)
{
    ChatTopic &chat = model.chat();
    chat.aiSupervisorPlan = plan;
    chat.supervisorRouting->recordActionPlan(plan, instruction);
}

AIStatusHandler supervisorChatStatusSink(AppModel &model)
{
    return [&model](const QString &text) { model.chat().aiChatStatus = text; };
}

// The outline to fill waits for the AI connection; it goes on only in the
// vault it was typed in.
void fillOutlineOnceConnected(AppModel &model, const AISupervisorRouteDecision &local, const QString &request)
{
    ChatTopic &chat = model.chat();
    publishSupervisorPlan(
        model, chat.supervisorRouting->makeActionPlan(local, request, AISupervisorPlanStatus::routing), request);
    tellSupervisorStatus(model, QStringLiteral("正在准备补齐细纲提案..."),
                         QStringLiteral("正在确认 AI 连接，成功后补齐细纲"));
    const int generation = model.vault().projectOpenPipelineGeneration;
    model.aiProvider().ensureAIConnectionReady(
        QStringLiteral("补齐章节细纲"), supervisorChatStatusSink(model),
        [&model, generation, local, request](const std::optional<QString> &key) {
            if (model.vault().projectOpenPipelineGeneration != generation)
                return;
            if (key) {
                applyRouteVerdict(model, local);
                return;
            }
            AISupervisorActionPlan plan = model.chat().aiSupervisorPlan();
            plan.status = AISupervisorPlanStatus::needsConfiguration;
            plan.summary = QStringLiteral("需要先配置或修正 AI 连接；已保留本次细纲补齐输入，配置完成后可继续发送。");
            publishSupervisorPlan(model, plan, request);
            recordSupervisorEvent(model, AIInteractionEventKind::waitingConfig, QStringLiteral("补齐章节细纲等待配置"),
                                  plan.summary, QStringLiteral("ProviderCompatibilityMatrix"));
        });
}

// The request goes into the conversation as sent, the command runs, and its
// own line (the compile started, or why none could) is the answer, a local one.
void runBookPreviewRequest(AppModel &model, const QString &request)
{
    ChatTopic &chat = model.chat();
    chat.appendAIChatMessage(QStringLiteral("user"), request, AIChatScope::none);
    if (TextUnits::trimmed(chat.aiChatInput()) == request)
        chat.aiChatInput = QString();
    TypstTopic &typst = model.typst();
    typst.requestBookPreview();
    // A compile that did not start (no file, another preview, a failed save)
    // left its reason in the status line.
    const QString started = QStringLiteral("正在生成书籍预览...");
    const QString line = typst.typstCompileStatus() == started ? started : model.shell().statusText();
    chat.appendLocalReport(QStringLiteral("已运行「生成书籍预览」：") + line, AIChatScope::none);
    chat.aiChatStatus = QStringLiteral("本地命令：生成书籍预览 · ") + line;
    recordSupervisorEvent(model, AIInteractionEventKind::planned, QStringLiteral("书籍预览本地直达"),
                          QStringLiteral("输入点名书籍预览，已运行「生成书籍预览」，未调用模型，也未进入章节流程。"),
                          QStringLiteral("RightAssistantLocalCommand"));
}

} // namespace

void sendAssistantRequest(AppModel &model, SupervisorSend send)
{
    ChatTopic &chat = model.chat();
    SupervisorDirectorHook &director = *chat.supervisorDirector;
    SupervisorRouting &routing = *chat.supervisorRouting;
    const SupervisorText text = SupervisorText::of(chat.aiChatInput());
    // The selection the writer made last, also when the editor has only
    // reported it and not yet saved it (the quiet save publishes nothing).
    model.editor().publishReportedEditorSession();

    // 1. Nothing to send.
    if (text.trimmed.isEmpty()) {
        chat.aiChatStatus = QStringLiteral("先输入你要问、改或落实的内容；空输入不会自动调用 AI");
        model.shell().statusText = QStringLiteral("AI 输入为空，未调用模型");
        return;
    }

    // 2. Wording that forbids writing: a read-only answer, no router, no
    // director, no proposal; the plan starts empty.
    RoutingFacts facts = routingFacts(model);
    if (send == SupervisorSend::readOnly || forbidsWriting(text, facts)) {
        const AISupervisorRouteDecision local = localRoutePreJudgment(text, facts);
        chat.aiSupervisorMode = AISupervisorMode::ask;
        chat.aiChatScope = asksForChatOnlyAnswer(text.trimmed)
                               ? AIChatScope::none
                               : availableChatScope(local.scope, AISupervisorMode::ask, text, facts);
        tellSupervisorStatus(model, QStringLiteral("正在准备只读回答..."),
                             QStringLiteral("正在确认 AI 连接，成功后只读回答"));
        chat.aiSupervisorPlan = AISupervisorActionPlan::empty();
        recordSupervisorEvent(model, AIInteractionEventKind::planned, QStringLiteral("AI 问答直达"),
                              send == SupervisorSend::readOnly
                                  ? QStringLiteral("本轮只读判断下一步，跳过 Router、Director 和提案生成。")
                                  : QStringLiteral("用户显式要求只回答或禁止写入，本轮跳过 Router、Director 和提案生成。"),
                              QStringLiteral("RightAssistantReadOnlyGuard"));
        routing.sendChat();
        return;
    }

    // The book preview named as a request is the window's own command
    // (Norvelle › 生成书籍预览), ahead of every chapter rule: a chapter open
    // in the editor does not make it a chapter turn.
    if (asksForBookPreview(text.trimmed)) {
        runBookPreviewRequest(model, text.trimmed);
        return;
    }

    // 3–4. The director may set up a chapter range and take a queue step.
    if (director.enterChapterRange(text.trimmed))
        chat.aiChatStatus = director.runtimeStatusSummary();
    if (director.isQueueStepRequest(text.trimmed) && director.runQueueStep(text.trimmed))
        return;

    // 5. The local verdict (the director may have changed the chapter).
    facts = routingFacts(model);
    const AISupervisorRouteDecision local = localRoutePreJudgment(text, facts);

    // 6. A plain question: straight to the chat; the plan stays as it was.
    if (isFastPathQuestion(text, local, facts)) {
        chat.aiSupervisorMode = AISupervisorMode::ask;
        chat.aiChatScope = availableChatScope(local.scope, AISupervisorMode::ask, text, facts);
        tellSupervisorStatus(model, QStringLiteral("正在准备回答..."), QStringLiteral("正在确认 AI 连接，成功后自动发送"));
        recordSupervisorEvent(model, AIInteractionEventKind::planned, QStringLiteral("AI 问答直达"),
                              QStringLiteral("简单只读问题跳过 Router，直接进入聊天回答。"),
                              QStringLiteral("RightAssistantFastPath"));
        routing.sendChat();
        return;
    }

    // 7. What was understood.
    recordSupervisorEvent(model, AIInteractionEventKind::understood, QStringLiteral("AI 已接收用户意图"), local.reason,
                          local.source);

    // 8. An outline to fill in.
    if (local.action == AISupervisorRouteAction::openChapterOutline &&
        ChapterReadiness::asksToFillChapterOutline(text.lowered)) {
        fillOutlineOnceConnected(model, local, text.trimmed);
        return;
    }

    // 9. A decisive local verdict needs no model.
    if (isDecisiveLocalVerdict(local)) {
        applyRouteVerdict(model, local);
        return;
    }

    // 10. The router.
    AIProviderTopic &provider = model.aiProvider();
    if (provider.onlineAIEnabled() && provider.hasUsableAPIKey()) {
        if (!model.aiRuns().admitAIModelRequest(AIModelRuntimePurpose::router, QStringLiteral("AI 意图判断")))
            return;
        const AISupervisorActionPlan plan =
            routing.makeActionPlan(local, text.trimmed, AISupervisorPlanStatus::routing);
        publishSupervisorPlan(model, plan, text.trimmed);
        recordSupervisorEvent(model, AIInteractionEventKind::planned, QStringLiteral("AI Router 本地预判已建立"),
                              plan.summary, local.source);
        tellSupervisorStatus(model, QStringLiteral("AI Router 正在准备判断入口..."),
                             QStringLiteral("正在确认 AI 连接，成功后判断入口"));
        routing.startRouter(text.trimmed, local);
        return;
    }

    // 11. No usable connection: the input stays and nothing is acted on.
    AISupervisorActionPlan plan =
        routing.makeActionPlan(local, text.trimmed, AISupervisorPlanStatus::needsConfiguration);
    plan.summary = QStringLiteral("需要先配置或启用 AI 连接；本地写作可继续，配置完成后可继续发送。");
    publishSupervisorPlan(model, plan, text.trimmed);
    recordSupervisorEvent(model, AIInteractionEventKind::waitingConfig, QStringLiteral("AI Router 等待配置"),
                          plan.summary, QStringLiteral("AISupervisor"));
    provider.showAIConfigurationNeeded(QStringLiteral("AI 意图判断"), supervisorChatStatusSink(model));
}

void applyRouteVerdict(AppModel &model, const AISupervisorRouteDecision &verdict)
{
    ChatTopic &chat = model.chat();
    SupervisorRouting &routing = *chat.supervisorRouting;
    const SupervisorText text = SupervisorText::of(chat.aiChatInput());
    const AISupervisorRouteDecision final = applyRouteOverrides(
        verdict, text, routingFacts(model),
        [&routing](const QString &lowered) { return routing.chapterStateGateMessage(lowered); });

    chat.aiSupervisorMode = final.mode;
    chat.aiChatScope = final.scope;
    chat.aiChatStatus = final.source + QStringLiteral("：") + final.reason;
    // The plan, the phases and the outcomes of this verdict are one store write.
    const AIRunsTopic::SaveBatch saves(model.aiRuns());
    publishSupervisorPlan(model, routing.makeActionPlan(final, text.trimmed, AISupervisorPlanStatus::dispatched),
                          text.trimmed);
    recordSupervisorEvent(model, AIInteractionEventKind::planned,
                          QStringLiteral("AI 已判定动作：") + rawValue(final.action), final.reason, final.source);

    if (chat.aiSupervisorPlan().status == AISupervisorPlanStatus::blocked) {
        chat.aiChatStatus = QStringLiteral("AI 判定已被契约拦截：请先补齐目标文件、选区或章节绑定");
        model.shell().statusText = QStringLiteral("AI Workflow 已阻止不安全动作");
        recordSupervisorEvent(model, AIInteractionEventKind::failed, QStringLiteral("AI 动作契约未通过"),
                              chat.aiSupervisorPlan().summary, QStringLiteral("AISupervisorContract"));
        return;
    }
    dispatchRouteVerdict(model, final);
}
