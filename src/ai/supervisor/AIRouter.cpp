/*
 * Decides what a writer's request should do by asking a model for a small JSON verdict, and turns
 * that verdict into an applied route. runAIRouter first records the scene and the current workflow
 * action, waits for a usable key, then launches one AIModelRun with the fixed prompt and the
 * assembled input. The answer is laid over the local decision field by field, and a failure or
 * timeout falls back to that local decision. Both ways pass applyUnlessStale, which compares the
 * recorded scene with the present one and drops the verdict when they differ. A cancelled run
 * applies nothing and marks its workflow run cancelled while that still carries the recorded
 * action.
 */
#include "ai/supervisor/AIRouter.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>

#include "ai/chat/ChatServices.h"
#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/ChapterCandidateParsing.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "ai/supervisor/SupervisorServices.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterRecords.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kRouterTitle = u"AI 意图判断"_s;
const QString kRouterStopped = u"已停止本轮 AI 意图判断"_s;
// Also a marker: endJudgingLine compares the status bar with this exact text to tell whether the
// line is still the router's, so runAIRouter must set it from this constant.
const QString kRouterJudging = u"AI 正在判定本轮动作"_s;
constexpr int kRouterClueLimit = 5;

// The labels go into the model's input as the local mode. Each one is also a word parseRouterMode
// accepts, so a model that echoes the label instead of the English word is still understood.
QString routerModeLabel(AISupervisorMode mode)
{
    switch (mode) {
    case AISupervisorMode::ask:
        return u"问"_s;
    case AISupervisorMode::edit:
        return u"改"_s;
    case AISupervisorMode::agent:
        return u"主管"_s;
    case AISupervisorMode::plan:
        return u"规划"_s;
    }
    return {};
}

// QJsonObject::value gives an undefined value for a missing key, so a missing field and one of
// another type, such as a number, both read as nullopt. An empty string is still a string and is
// returned.
std::optional<QString> stringField(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The run and the action record the router's plan left; a newer plan on the
// same run replaces the record, and then the run is no longer this router's.
struct RouterRunMark {
    QString runID;
    QString actionID;
};

// constLast needs a non-empty list, hence the check; a run without actions is marked with an empty
// action id.
RouterRunMark routerRunMark(AppModel &model)
{
    const AIWorkflowRun &run = model.aiRuns().aiWorkflowRun();
    return {run.id, run.actions.isEmpty() ? QString() : run.actions.constLast().id};
}

// The plan is stored on the chat topic and recorded with the routing service together, so a status
// change is both shown and kept. Callers edit a copy of the plan and hand it back through here.
void publishPlan(AppModel &model, const AISupervisorActionPlan &plan, const QString &instruction)
{
    ChatTopic &chat = model.chat();
    chat.aiSupervisorPlan = plan;
    chat.supervisorRouting->recordActionPlan(plan, instruction);
}

void recordRouterEvent(AppModel &model, AIInteractionEventKind kind, const QString &title, const QString &detail,
                       const QString &source)
{
    model.aiRuns().recordAIInteractionEvent(kind, title, detail, source, QString(), QString(), QString());
}

// The status bar's judging line is the router's own: it ends with the
// router's call, while nothing newer took the status bar.
void endJudgingLine(AppModel &model, const AIModelRun &run)
{
    ShellTopic &shell = model.shell();
    // Exact equality is the ownership test: once anything else has written to the status bar, this
    // ending leaves it alone.
    if (shell.statusText() != kRouterJudging)
        return;
    if (run.ending() == AIModelRun::Ending::answered)
        shell.statusText = u"AI 已判定本轮动作"_s;
    else if (run.ending() == AIModelRun::Ending::cancelled && !run.timedOut())
        shell.statusText = kRouterStopped;
    else
        shell.statusText = u"AI Router 暂不可用，已用本地安全兜底"_s;
}

void waitForConfiguration(AppModel &model, const QString &request)
{
    AIProviderTopic &provider = model.aiProvider();
    // Starts from the plan already on show, so its other fields survive and the configuration
    // check is appended to the checks it has.
    AISupervisorActionPlan plan = model.chat().aiSupervisorPlan();
    plan.status = AISupervisorPlanStatus::needsConfiguration;
    plan.summary = u"需要先配置或修正 AI 连接；已保留本次输入，配置完成后可继续发送。"_s;
    AISupervisorContractCheck check;
    check.title = u"AI 配置"_s;
    check.status = AISupervisorContractStatus::needsConfiguration;
    // Both texts keep the request for later; which one is shown depends on whether a usable key
    // exists and failed its test or none was entered.
    check.detail = provider.hasUsableAPIKey()
                       ? u"已自动测试当前 API 配置；未通过时会打开 AI 服务设置，输入新 Key 会替换旧 Key。"_s
                       : u"已打开 AI 服务设置；填写 Key 后可测试并继续发送。"_s;
    plan.contractChecks.append(check);
    publishPlan(model, plan, request);
    recordRouterEvent(model, AIInteractionEventKind::waitingConfig, u"AI Router 等待配置"_s, plan.summary,
                      u"ProviderCompatibilityMatrix"_s);
}

// The writer changed what the verdict was about: nothing is dispatched.
void dropStaleVerdict(AppModel &model, const QString &request)
{
    ChatTopic &chat = model.chat();
    chat.aiChatStatus = u"输入或当前文件已变化，本轮 AI 判定已作废；请重新发送。"_s;
    // Only the status changes to blocked; the plan still shows which action had been considered.
    AISupervisorActionPlan plan = chat.aiSupervisorPlan();
    plan.status = AISupervisorPlanStatus::blocked;
    publishPlan(model, plan, request);
    recordRouterEvent(model, AIInteractionEventKind::failed, u"AI 判定已过期"_s,
                      u"AI Router 判断期间输入、当前文件、选区或当前章已变化，本轮未执行任何动作。"_s,
                      u"AISupervisorRouter"_s);
}

// Takes a fresh snapshot and compares it field by field with the one from the start. If the
// selection started at 10 when the request was sent and starts at 40 now, the verdict is dropped,
// even when the file is the same. The local fallback passes the same test, because it was also
// decided for the old scene.
void applyUnlessStale(AppModel &model, const RouterSceneSnapshot &scene, const QString &request,
                      const AISupervisorRouteDecision &verdict)
{
    if (routerSceneSnapshot(model) != scene) {
        dropStaleVerdict(model, request);
        return;
    }
    applyRouteVerdict(model, verdict);
}

// Stopped or replaced: its own run is marked cancelled while the run is
// still as this router left it; the lines are its own only while no newer
// foreground run took over.
void recordRouterCancelled(AppModel &model, const AIModelRun &run, const RouterRunMark &mark)
{
    AIRunsTopic &runs = model.aiRuns();
    // After a replacement, the status lines belong to the newer foreground run. The workflow run
    // below is still examined, since it is matched by its ids and not by who holds the foreground.
    if (!run.isSuperseded()) {
        model.aiProvider().aiStatus = u"AI 请求已取消"_s;
        model.chat().aiChatStatus = kRouterStopped;
    }
    std::optional<AIWorkflowRun> found = runs.findAIWorkflowRun(mark.runID);
    // The last action's id must still be the one marked at the start. A newer plan on the same run
    // puts another action there, and cancelling the run then would stop work that this router did
    // not begin. The empty check also guards constLast.
    if (!found || found->id != mark.runID || found->actions.isEmpty() ||
        found->actions.constLast().id != mark.actionID)
        return;
    // The lookup result is held by value, so the new status takes effect only through the save
    // below.
    found->status = AIWorkflowRunStatus::cancelled;
    found->updatedAt = displayTimestampNow();
    runs.saveAIWorkflowRuns(*found);
}

// The order of the checks matters. A run of a closed vault is left before anything is written, a
// real cancellation then ends without any action, and only a failure or a timeout goes on to the
// local decision.
void handleAIRouterFailure(AppModel &model, const AIModelRun &run, const QString &request,
                           const AISupervisorRouteDecision &local, const RouterSceneSnapshot &scene,
                           const RouterRunMark &mark)
{
    if (run.belongsToClosedVault())
        return;
    // A timeout also ends as cancelled, with timedOut set. It is treated as an unavailable router
    // and not as the writer's stop, so the request is still served locally.
    if (run.ending() == AIModelRun::Ending::cancelled && !run.timedOut()) {
        recordRouterCancelled(model, run, mark);
        return;
    }
    // Only a failed run has a failure message to quote; what else reaches this point is the
    // timeout, which gets its own text.
    const QString message = run.ending() == AIModelRun::Ending::failed ? run.failureMessage()
                                                                          : u"AI 请求超时，已释放前台通道。"_s;
    applyUnlessStale(model, scene, request, aiRouterFallbackVerdict(message, local));
}

} // namespace

const QString &routerSystemPrompt()
{
    static const QString prompt = [] {
        // The action list is generated from the enum's traits, so a case added there is offered to
        // the model without an edit here. Mode and scope words are typed by hand and have to stay
        // among those parseRouterMode and parseRouterScope accept.
        const QString actions = [] {
            QStringList names;
            for (const auto &entry : json::EnumTraits<AISupervisorRouteAction>::cases)
                names.append(rawValue(entry.value));
            return names.join(u'|');
        }();
        QStringList lines{
            u"你是 Norvelle 写作软件的 AI Router。你的任务不是回答正文问题，而是判断用户这一轮应该走哪个受控动作。"_s,
            QString(),
            u"只输出 JSON 对象，不要输出解释、Markdown 或代码块。字段："_s,
            u"{"_s,
            u"  \"mode\": \"ask|edit|agent|plan\","_s,
            u"  \"scope\": \"none|currentSelection|currentEditor|currentChapter|projectSettings|selectedItems\","_s,
            u"  \"action\": \""_s + actions + u"\","_s,
            u"  \"confidence\": 0.0,"_s,
            u"  \"reason\": \"一句中文理由\""_s,
            u"}"_s,
            QString(),
            u"判断规则："_s,
        };
        // Action names inside these rules are plain text, unlike the generated list above, so
        // renaming an action means editing them too. The rules also separate requests that look
        // alike, such as continuing the open text (editCurrentFile) and drafting the chapter
        // (generateChapterDraft).
        static constexpr QStringView rules[] = {
            u"用户只有故事 IDEA、脑洞、题材想法，或要求“从零开始写完整小说 / 帮我把这个创意变成书”：mode=plan，scope=projectSettings，action=bootstrapNovelFromIdea。",
            u"用户要求“落实主纲 / 生成项目工程 / 主纲工程化 / 预览并生成项目工程”：mode=agent，scope=projectSettings，action=previewProjectEngineering。",
            u"用户只是提问、解释、询问该不该改、或说不要改：mode=ask，action=chat。",
            u"用户要求改写/润色/降低 AI 味/替换这段：优先 editSelection；没有选区时用 editCurrentFile。",
            u"用户要求“续写/继续写/补写/从当前末尾/只输出新增/可追加”，且当前已打开正文：mode=edit，scope=currentEditor，action=editCurrentFile；这是追加型正文候选，不要选择 generateChapterDraft。",
            u"用户明确要求生成当前章正文候选：action=generateChapterDraft。",
            u"用户要求补/打开细纲：action=openChapterOutline。",
            u"用户要求打开/继续当前章正文：action=openChapterDraft。",
            u"用户要求打开交接记录：action=openChapterHandoff。",
            u"用户明确说确认定稿：action=finalizeChapter。",
            u"用户明确说抽取记忆/Memory Delta：action=extractChapterMemory。",
            u"用户要求新建下一章：action=prepareNextChapter。",
            u"用户要求打开资料或设定面板：分别使用 openChapterResearch 或 openNovelSettings。",
            u"用户要求更新/整理/生成 Storygraph、故事图谱、人物关系图、伏笔图、时间线图或章节矩阵：action=updateStorygraph，只生成待审 Storygraph Delta。",
            u"用户明确要求现在导出、生成、输出或保存 DOCX/PDF/Markdown/HTML/JSON/纯文本手稿：action=exportManuscript，允许打开系统保存面板，用户确认前不得生成文件。",
            u"用户询问能否成书、能否导出/发布、导出前缺什么、上次导出在哪或 DOCX/PDF readiness：action=inspectManuscriptReadiness，只刷新只读编排清单，不直接导出。",
            u"用户要求“记住/以后/下次/不要再这样/按这个风格/加入规则/写进规则”：action=captureSkillFeedback，只进入 SkillOpt 和 Skills 成长候选。",
            u"用户问“下一步写什么 / 接下来做什么 / 先写哪章 / 哪些章缺细纲或交接 / 伏笔线哪里断”：mode=plan，scope=projectSettings，action=planProject，并优先读取章节智能队列，不新增按钮入口。",
            u"用户问“本章/当前章下一步”或点击“问 AI 下一步”：mode=ask，scope=currentChapter，action=chat，只回答建议和风险；不得选择 generateChapterDraft，除非用户明确说“生成正文候选/写正文/重写/续写”。",
            u"用户说落实或执行，但没有明确工具：action=superviseChapter，让章节主管先判断。",
            u"用户问全书计划、优先级、路线：mode=plan，scope=projectSettings，action=planProject。",
            u"写入类动作只会进入提案差异或受控章节流程；不要选择未列出的动作。",
        };
        for (QStringView rule : rules)
            lines.append(u"- "_s + rule.toString());
        return lines.join(u'\n');
    }();
    return prompt;
}

// Collects the live state of the editor, vault, chapters and chat into plain values, so the text
// can then be built without the model. Fields with nothing to show stay empty, and
// aiRouterInputText puts the placeholder in.
RouterInputScene routerInputScene(AppModel &model, const QString &request, const AISupervisorRouteDecision &local)
{
    ChatTopic &chat = model.chat();
    RouterInputScene scene;
    // The path is made vault-relative only for an open file; an empty selectedURL leaves openFile
    // empty, which reads as "none open".
    if (const QString open = model.editor().selectedURL(); !open.isEmpty())
        scene.openFile = model.vault().vaultRelativePath(open);
    if (const std::optional<CurrentChapterContext> &context = model.chapters().currentChapterContext())
        scene.chapter = context->chapterDisplayLabel();
    // A selection flag alone is not enough: the snapshot can still be absent, and the label then
    // stays empty.
    if (hasEditorSelection(model)) {
        if (const std::optional<EditorSelectionSnapshot> selection = currentEditorSelectionSnapshot(model))
            scene.selection = selectionRouterLabel(*selection);
    }
    scene.chosenItems = chat.aiChatSelectedURLs().size();
    scene.nextStepHint = chapterNextStepHint(model);
    // The clue search uses the scope of the local decision, so that guess shapes the input before
    // the model has judged anything.
    scene.contextClues = chat.autoContextClueBlock(request, local.scope, kRouterClueLimit);
    scene.smartQueueHint = chapterSmartQueueHint(model, request);
    // Empty unless the request continues the newest director run.
    scene.directorContext = directorRuntimeRecoveryContext(model, request);
    return scene;
}

QString aiRouterInputText(const RouterInputScene &scene, const QString &request,
                          const AISupervisorRouteDecision &local)
{
    // An explicit placeholder tells the model that nothing is open, bound or selected, where a
    // blank after the colon would leave it guessing.
    const auto orElse = [](const QString &text, const QString &fallback) {
        return text.isEmpty() ? fallback : text;
    };
    QString text = u"### 用户输入\n"_s + request;
    text += u"\n\n### 当前工作现场\n当前文件："_s + orElse(scene.openFile, u"未打开"_s);
    text += u"\n当前章："_s + orElse(scene.chapter, u"未绑定"_s);
    text += u"\n当前选区："_s + orElse(scene.selection, u"无"_s);
    // Just the number of chosen items is sent, not their names: 3 gives "3 项" and 0 gives "无".
    text += u"\n手动授权上下文："_s + (scene.chosenItems > 0 ? QString::number(scene.chosenItems) + u" 项"_s : u"无"_s);
    text += u"\n\n### 章节下一步提示\n"_s + scene.nextStepHint;
    text += u"\n\n### 自动上下文线索（本地召回，只辅助判断动作）\n"_s + scene.contextClues;
    text += u"\n\n### 章节智能队列线索（只读投影）\n"_s + scene.smartQueueHint;
    // The director text is appended as it comes, without a heading from here, so an empty one
    // leaves no trace in the input.
    if (!scene.directorContext.isEmpty())
        text += u"\n\n"_s + scene.directorContext;
    // The mode is written as its Chinese label, scope and action as their raw values; an edit
    // decision therefore starts with "mode=改".
    text += u"\n\n### 本地兜底预判\nmode="_s + routerModeLabel(local.mode) + u"\nscope="_s + rawValue(local.scope) +
            u"\naction="_s + rawValue(local.action);
    text += u"\n\n请以用户真实意图为准；本地预判只作参考。"_s;
    return text;
}

QString aiRouterInputText(AppModel &model, const QString &request, const AISupervisorRouteDecision &local)
{
    return aiRouterInputText(routerInputScene(model, request, local), request, local);
}

// Reads what a model may write instead of the exact word: " Edit " gives edit and "supervise"
// gives agent, while "rewrite" gives nullopt and leaves the local mode in place.
std::optional<AISupervisorMode> parseRouterMode(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    using M = AISupervisorMode;
    const QString word = TextUnits::trimmed(*text).toLower();
    if (word == u"ask" || word == u"问")
        return M::ask;
    if (word == u"edit" || word == u"改")
        return M::edit;
    if (word == u"agent" || word == u"supervise" || word == u"supervisor" || word == u"主管" || word == u"落实")
        return M::agent;
    if (word == u"plan" || word == u"规划")
        return M::plan;
    return std::nullopt;
}

std::optional<AIChatScope> parseRouterScope(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    using S = AIChatScope;
    // The word is lower-cased before the comparisons, so the accepted words must be written in
    // lower case: the prompt's currentSelection is matched as "currentselection", and a mixed-case
    // literal here could never match.
    const QString word = TextUnits::trimmed(*text).toLower();
    if (word == u"none" || word == u"只聊天")
        return S::none;
    if (word == u"currentselection" || word == u"selection" || word == u"当前选区")
        return S::currentSelection;
    if (word == u"currenteditor" || word == u"editor" || word == u"当前编辑区")
        return S::currentEditor;
    if (word == u"currentchapter" || word == u"chapter" || word == u"当前章")
        return S::currentChapter;
    if (word == u"projectsettings" || word == u"project" || word == u"大纲与设定")
        return S::projectSettings;
    if (word == u"selecteditems" || word == u"files" || word == u"选中文件/文件夹")
        return S::selectedItems;
    return std::nullopt;
}

AISupervisorRouteDecision parseAIRouterVerdict(const QString &answer, const AISupervisorRouteDecision &fallback)
{
    QJsonParseError error{};
    // Text around the JSON is cut away first, so an answer wrapped in prose can still be read. On
    // a parse error or a top-level array the local decision returns untouched, its source
    // included.
    const QJsonDocument document = QJsonDocument::fromJson(extractJSONSpan(answer).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fallback;
    const QJsonObject object = document.object();
    // Starting from the local decision makes each field optional. With a local edit decision, an
    // answer holding just mode plan and confidence 1.7 gives mode plan, confidence 1.0, and the
    // local scope, action and reason.
    AISupervisorRouteDecision verdict = fallback;
    if (const std::optional<AISupervisorMode> mode = parseRouterMode(stringField(object, "mode"_L1)))
        verdict.mode = *mode;
    if (const std::optional<AIChatScope> scope = parseRouterScope(stringField(object, "scope"_L1)))
        verdict.scope = *scope;
    // Two steps can fail, a value that is no string and a name that is no known action; either way
    // the local action stands.
    if (const std::optional<QString> raw = stringField(object, "action"_L1)) {
        if (const std::optional<AISupervisorRouteAction> action = parseRouteAction(*raw))
            verdict.action = *action;
    }
    // The answer is a model's: a confidence outside [0, 1] and a reason of
    // any length are bounded before the verdict is shown or recorded.
    if (const QJsonValue confidence = object.value("confidence"_L1); confidence.isDouble())
        verdict.confidence = std::clamp(confidence.toDouble(), 0.0, 1.0);
    // A blank reason does not erase the local one. The cut counts graphemes, so it cannot split a
    // composed character.
    if (const std::optional<QString> reason = stringField(object, "reason"_L1)) {
        if (const QString trimmed = TextUnits::trimmed(*reason); !trimmed.isEmpty())
            verdict.reason = TextUnits::graphemePrefix(trimmed, kRouterReasonLength);
    }
    verdict.source = u"AI 判定"_s;
    return verdict;
}

RouterSceneSnapshot routerSceneSnapshot(AppModel &model)
{
    // A selection made while the router judged counts as a change of the scene.
    model.editor().publishReportedEditorSession();
    RouterSceneSnapshot scene;
    // The trimmed text is compared, so spaces added around the request while the router judges do
    // not make its verdict stale.
    scene.request = SupervisorText::of(model.chat().aiChatInput()).trimmed;
    scene.selectedURL = model.editor().selectedURL();
    // Without a selection the hash stays empty and the location 0, so two scenes without one
    // compare equal; making or clearing a selection flips hasSelection and counts as a change.
    if (hasEditorSelection(model)) {
        if (const std::optional<EditorSelectionSnapshot> selection = currentEditorSelectionSnapshot(model)) {
            scene.hasSelection = true;
            scene.selectionHash = selection->documentHash;
            scene.selectionLocation = selection->location;
        }
    }
    if (const std::optional<CurrentChapterContext> &context = model.chapters().currentChapterContext())
        scene.chapterPath = context->relativePath;
    return scene;
}

// Mode, scope, action and confidence stay those of the local decision; only the reason and source
// change, so the writer can see why the model was not used.
AISupervisorRouteDecision aiRouterFallbackVerdict(const QString &message, const AISupervisorRouteDecision &local)
{
    AISupervisorRouteDecision fallback = local;
    fallback.reason = u"AI Router 暂不可用，已用本地安全兜底："_s + message;
    fallback.source = u"本地兜底"_s;
    return fallback;
}

void runAIRouter(AppModel &model, const QString &request, const AISupervisorRouteDecision &local)
{
    // Scene, action mark and vault generation are taken before the connection check, whose answer
    // may come later. Edits made during that check therefore count as changes too, not just those
    // made during the model call.
    const RouterSceneSnapshot scene = routerSceneSnapshot(model);
    const RouterRunMark mark = routerRunMark(model);
    const int generation = model.vault().projectOpenPipelineGeneration;
    AIStatusHandler sink = [&model](const QString &text) { model.chat().aiChatStatus = text; };
    // The request, the local decision and the snapshots are captured by value, because the
    // caller's references may be gone by the time the callback runs; the model is captured by
    // reference and must outlive it.
    model.aiProvider().ensureAIConnectionReady(
        kRouterTitle, sink, [&model, request, local, scene, mark, generation](const std::optional<QString> &key) {
            // A different generation means the project was opened anew while the key was being
            // checked. Returning silently keeps an old request from writing into the new project's
            // chat or plan.
            if (model.vault().projectOpenPipelineGeneration != generation)
                return;
            if (!key) {
                waitForConfiguration(model, request);
                return;
            }
            AIModelRunRequest call;
            call.purpose = AIModelRuntimePurpose::router;
            call.title = kRouterTitle;
            call.opensTask = false;
            // A router answer is no outcome of the plan's action: the
            // dispatched plan goes on the routing plan's run.
            call.offWorkflowRuns = true;
            call.instructions = routerSystemPrompt();
            // The input is built from the state at this moment, while scene dates from before the
            // connection check. If the two differ and stay so, the later comparison drops the
            // verdict.
            call.input = aiRouterInputText(model, request, local);
            call.historyAction = kRouterTitle;
            call.historyPrompt = request;
            call.describesProviderErrors = true;
            call.cancelledMessage = kRouterStopped;
            call.stoppedStatus = kRouterStopped;
            auto *run = new AIModelRun(model, std::move(call), &model.chat());
            // Connected before launch, so an ending cannot be missed however early it comes.
            QObject::connect(run, &AIModelRun::finished, run, [&model, run, request, local, scene, mark] {
                // The slot runs inside the run's own signal, so deletion is put off to the event
                // loop; the lines below still read the run's ending and answer.
                run->deleteLater();
                // Has to come before the verdict is applied: applying may write its own status
                // line, which this one would otherwise no longer recognise as the judging line or
                // would arrive too late to precede.
                endJudgingLine(model, *run);
                if (run->ending() == AIModelRun::Ending::answered) {
                    applyUnlessStale(model, scene, request, parseAIRouterVerdict(run->answer().text, local));
                    return;
                }
                // A refused run gets no fallback: no local decision is applied and the workflow
                // run is not touched here.
                if (run->ending() != AIModelRun::Ending::refused)
                    handleAIRouterFailure(model, *run, request, local, scene, mark);
            });
            // A run that did not launch is deleted at once, and the lines below are skipped so no
            // status claims that judging is under way.
            if (!run->launch(*key)) {
                delete run;
                return;
            }
            model.aiProvider().aiStatus = u"AI 正在判断本轮意图..."_s;
            model.chat().aiChatStatus = u"AI Router 正在判断：问、改、落实还是规划"_s;
            model.shell().statusText = kRouterJudging;
        });
}
