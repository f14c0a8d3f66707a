// The Memory Delta request: one model call for the finalized chapter that is
// open, whose answer (or, after a failed call, the local fallback draft)
// becomes a pending review of the chapter's handoff file. The start and the
// endings run on the main thread, the call itself in the gateway.

#include "memory/ChapterMemoryDelta.h"

#include <QFileInfo>
#include <QSet>

#include "ai/chat/ChatContextFiles.h"
#include "ai/chat/ChatTopic.h"
#include "ai/context/ContextPack.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIGenerationServices.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/runtime/AIModelRun.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/LocalFallbackMemoryDelta.h"
#include "memory/MemoryBridge.h"
#include "memory/MemoryDeltaConfirm.h"
#include "memory/ProjectMemoryRecall.h"
#include "research/ResearchRecords.h"
#include "skills/BaseSystemPrompt.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kTitle = u"记忆增量"_s;
const QString kFallbackTitle = u"记忆增量（本地兜底）"_s;
const QString kPreflightTitle = u"AI 抽取本书记忆"_s;
const QString kWorkflowAction = u"extractChapterMemory"_s;
const QString kStopped = u"用户已停止记忆增量"_s;
const QString kStoppedStatus = u"已停止记忆增量"_s;
const QString kInReview = u"记忆增量已进入提案差异，等待确认写入"_s;
const QString kFallbackSummary = u"记忆增量 AI 生成失败，已生成本地兜底提案"_s;
constexpr qsizetype kFileBlockLimit = 9000;
constexpr int kStoryBibleLimit = 6;
constexpr int kBridgeLimit = 6;
constexpr int kRecallLimit = 8;
constexpr int kSkillLimit = 6;
constexpr int kResearchLimit = 6;

const QString kGate =
    u"### 记忆抽取门禁\n本章已经确认定稿。本轮只从定稿正文、细纲、交接记录和 Story Bible 中抽取可追溯记忆。\n"
    u"外部资料库只能作为排雷参考；除非资料已被作者确认并写入正文、主纲要、Story Bible 或交接记录，不得升格为 canon。\n"
    u"Memory Delta operation 的证据必须来自正文、细纲、交接记录、Story Bible 或已确认本书记忆；资料证据只能触发 "
    u"SKIP / CONFLICT / 排雷备注，不能成为 INSERT / UPDATE 的唯一证据。\n\n"_s;

const QString kResearchBoundary =
    u"### 资料证据边界（Memory Delta）\n- 资料库、MarkItDown、AI OCR、AI 资料理解和 AI 资料总汇都是 research evidence。\n"
    u"- 它们可以用于排雷、常识校验、写作参考、资料证据引用和 Story Bible 候选来源。\n"
    u"- 除非同一事实已经被作者确认并写入正文、主纲要、Story Bible 或交接记录，不得作为 canon、Memory Delta "
    u"operation、正文修改或章节顺序依据。\n- 所有从资料转出的设定都必须保持“待确认资料候选”；作者确认前不写 Story "
    u"Bible 真源。"_s;

const QString kOutputRules =
    u"\n\n### 输出要求\n- 只输出 Memory Delta。\n- 先输出给作者看的 Markdown 摘要，再输出且只输出一个 fenced `json` "
    u"机读块。\n- JSON 顶层必须是 `memory_delta`，包含 `unit` 和 `operations` 数组。\n- 每个 operation 必须包含："
    u"`operation`、`memory_key`、`memory_class`、`statement`、`confirmed_canon`、`changed_canon`、"
    u"`character_state`、`relationship_state`、`next_hook`、`next_constraint`、`exclusions`。\n- 每个 operation "
    u"必须能对应上方至少一个 Memory Skill；不满足任何技能或证据不足时使用 `SKIP`。\n- `operation` 只能是 "
    u"`INSERT`、`UPDATE`、`DELETE`、`SKIP`、`CONFLICT`；证据不足时用 `SKIP`，发现设定冲突时用 `CONFLICT`。\n- "
    u"只写正文和交接记录能支持的事实。\n- 不把推断、资料参考、MarkItDown 提取文本、AI OCR 文本、AI 资料理解或脑补设定"
    u"写成已确认 canon。\n- 如果某条资料和正文 / Story Bible 冲突，只能输出 CONFLICT 或待审问题，不得自动覆盖本书记忆。"
    u"\n- 对不确定内容写入“明确排除项”或留空，不要补完。"_s;

const QString kFinalizeFirst =
    u"请先点“确认定稿”。\n\nNorvelle 不会从草稿直接写入本书记忆。正确顺序是：\n1. 正文完成后确认定稿。\n2. "
    u"生成定稿交接记录和 episode。\n3. 再抽取本章记忆，确认后写入 Story Bible / engrams.yaml。"_s;

// What the start fixed and the endings need besides the run's own records.
struct MemoryDeltaRequest {
    QString body;    // absolute
    QString handoff; // absolute
    QString instruction;
    QString prompt;
    PromptRunStart historyStart;
};

QString readableText(const QString &path)
{
    const Result<QString> text = TextFile::readUtf8(path);
    return text ? *text : QString();
}

// Hands `output` to the review as a Memory Delta of the handoff file, its
// baseline the handoff as it reads now.
void prepareMemoryDeltaReview(AppModel &model, const MemoryDeltaRequest &request, const QString &title,
                              const QString &output, const QString &taskID)
{
    const QString base = readableText(request.handoff);
    AIGenerationReviewInput input;
    input.sourceAction = title;
    input.baseText = base;
    input.output = output;
    input.baseDocumentHash = Hashing::sha256Hex(base);
    input.targetFilePath = model.vault().vaultRelativePath(request.handoff);
    input.sourceFilePath = model.vault().vaultRelativePath(request.body);
    input.taskCenterID = taskID;
    model.aiReview().prepareAIGenerationReview(input);
    model.shell().showRightPanel(RightPanelMode::aiReview, QString());
}

void recordWaitingReview(AppModel &model, const QString &title, const QString &detail, const QString &taskID)
{
    AIWorkflowOutcomeArtifact artifact;
    artifact.kind = AIWorkflowArtifactKind::memoryDelta;
    recordAIWorkflowOutcome(model.aiRuns(), AIWorkflowActionOutcomeStatus::waitingReview, kWorkflowAction, title,
                            detail, artifact, taskID);
}

void presentMemoryDeltaProposal(AppModel &model, const MemoryDeltaRequest &request, const QString &answer,
                                const QString &taskID)
{
    prepareMemoryDeltaReview(model, request, kTitle, answer, taskID);
    model.aiProvider().aiStatus = u"记忆增量已进入提案差异"_s;
    model.shell().statusText = u"请在提案差异中确认 Memory Delta"_s;
    recordWaitingReview(model, u"Memory Delta 等待审阅"_s, u"AI 已生成记忆增量提案，确认前不写入本书记忆。"_s, taskID);
}

void handleMemoryDeltaFailure(AppModel &model, const MemoryDeltaRequest &request, const QString &message,
                              const QString &taskID)
{
    const QString draft = localFallbackMemoryDelta(model, request.body, request.handoff, message);
    prepareMemoryDeltaReview(model, request, kFallbackTitle, draft, taskID);
    model.aiProvider().aiStatus = u"AI 调用失败，已生成本地记忆草稿"_s;
    model.shell().statusText = u"记忆增量已降级为本地提案"_s;
    model.shell().promptText = message;
    QString sentence = message;
    while (sentence.endsWith(u'。'))
        sentence.chop(1);
    recordWaitingReview(model, u"Memory Delta 本地兜底等待审阅"_s,
                        u"AI 调用失败："_s + sentence + u"。已生成本地兜底提案，接受前不写入本书记忆。"_s, taskID);
}

// The run's own request, when the runtime's watchdog ended it as timed out.
const AIModelRuntimeRequestRecord *timedOutRequest(const AIRunsTopic &runs, const QString &requestID)
{
    for (const AIModelRuntimeRequestRecord &record : runs.aiModelRuntimeState().recent) {
        if (record.id == requestID)
            return record.status == AIModelRuntimeRequestStatus::failed &&
                           record.healthStatus == AIModelRuntimeHealthStatus::timedOut
                       ? &record
                       : nullptr;
    }
    return nullptr;
}

void memoryDeltaRunEnded(AppModel &model, AIModelRun &run, const MemoryDeltaRequest &request)
{
    switch (run.ending()) {
    case AIModelRun::Ending::answered:
        presentMemoryDeltaProposal(model, request, run.answer().text, run.taskCenterID());
        break;
    case AIModelRun::Ending::failed:
        handleMemoryDeltaFailure(model, request, run.failureMessage(), run.taskCenterID());
        break;
    case AIModelRun::Ending::cancelled: {
        // A closed vault's run writes nothing; one that another run replaced
        // leaves the status lines and the review to its successor.
        if (run.belongsToClosedVault() || run.isSuperseded())
            break;
        AIRunsTopic &runs = model.aiRuns();
        if (timedOutRequest(runs, run.requestID())) {
            // The watchdog ended the request and failed its task: a time-out,
            // which the writer gets the local draft for like any failure.
            const QString message = u"AI 请求超时，已释放前台通道。"_s;
            model.history().appendPromptHistory(kTitle, request.instruction, request.prompt, QString(), message,
                                                request.historyStart);
            model.taskCenter().appendTaskLog(run.taskCenterID(), kFallbackSummary, kTitle,
                                             NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::error, QString());
            handleMemoryDeltaFailure(model, request, message, run.taskCenterID());
            break;
        }
        // Stopped: the run's own stop line stands only when the stop was its own.
        if (model.shell().statusText() == kStoppedStatus) {
            model.aiProvider().aiStatus = u"记忆增量请求已取消"_s;
            model.taskCenter().taskCenterStatus = kStopped;
        }
        break;
    }
    case AIModelRun::Ending::running:
    case AIModelRun::Ending::refused:
        break;
    }
}

// The run of the request, made at the click: its token marks the request as
// under way while the prompt is built (a second click is refused), and Stop
// or another vault reaches it there already.
AIModelRun *newMemoryDeltaRun(AppModel &model, const MemoryDeltaRequest &fixed)
{
    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::memoryDelta;
    request.title = kTitle;
    request.instructions = baseSystemPrompt(model);
    request.taskKind = NORVELLETaskKind::aiGeneration;
    request.relatedPath = model.vault().vaultRelativePath(fixed.handoff);
    request.retryAction = u"memoryDelta"_s;
    request.cancelledMessage = kStopped;
    request.stoppedStatus = kStoppedStatus;
    request.historyAction = kTitle;
    request.historyPrompt = fixed.instruction;
    request.sentLog = {kTitle, u"已发送 Memory Delta 请求"_s};
    request.completionSummary = [](const ModelAnswer &) { return kInReview; };
    // A runaway answer never reaches the review: refused as it arrives, it
    // ends as a failure (the local draft is offered, as for any failure).
    request.answerRefusal = [](const ModelAnswer &answer) { return memoryDeltaRefusal(answer.text); };
    request.failedTaskTitle = kFallbackSummary;
    request.describesProviderErrors = true;
    return new AIModelRun(model, std::move(request), &model.aiRuns());
}

// Sends the request whose prompt is ready: the run's preparation, task and
// registration as the foreground run, then the call. A run that no longer
// holds the foreground (stopped, replaced, another vault) sends nothing.
void launchMemoryDeltaRun(AppModel &model, AIModelRun *run, const MemoryDeltaRequest &fixed, const QString &key)
{
    AIRunsTopic &runs = model.aiRuns();
    if (!runs.holdsForeground(run->token())) {
        delete run;
        return;
    }
    run->setInput(fixed.prompt);
    std::optional<TaskCenterTopic::SaveBatch> batch(std::in_place, model.taskCenter());
    const bool launched = run->launch(key);
    batch.reset();
    if (!launched) {
        runs.releaseForeground(run->token());
        delete run;
        return;
    }
    model.aiProvider().aiStatus = u"AI 正在生成记忆增量..."_s;
    model.shell().statusText = u"AI 正在生成记忆增量"_s;
    QObject::connect(run, &AIModelRun::finished, run, [&model, run, fixed] {
        run->deleteLater();
        memoryDeltaRunEnded(model, *run, fixed);
    });
}

} // namespace

QString currentChapterTargetURL(const AppModel &model)
{
    if (const auto &context = model.chapters().currentChapterContext()) {
        if (!context->draftURL.isEmpty() && QFileInfo::exists(context->draftURL))
            return context->draftURL;
        return context->currentURL;
    }
    return model.editor().selectedURL();
}

QString memoryDeltaChapterHeader(AppModel &model, const std::optional<CurrentChapterContext> &context,
                                 const QString &bodyURL, const QString &handoffURL)
{
    const VaultTopic &vault = model.vault();
    const QString files = u"\n当前章正文："_s + vault.vaultRelativePath(bodyURL) + u"\n当前章交接："_s +
                          vault.vaultRelativePath(handoffURL);
    if (context)
        return u"当前章："_s + context->chapterDisplayLabel() + u"\n当前章类型："_s + context->documentRole +
               u"\n当前章标签："_s + context->chapterLabel + files;
    return u"当前章："_s + model.chapters().chapterDisplayTitle(bodyURL) + files;
}

QStringList memoryDeltaFileBlocks(AppModel &model, const QStringList &urls)
{
    QStringList blocks;
    QSet<QString> seen;
    for (const QString &url : urls) {
        if (url.isEmpty() || !QFileInfo::exists(url) || seen.contains(url))
            continue;
        seen.insert(url);
        QString text = aiChatContextFileText(url);
        if (TextUnits::graphemeCount(text) > kFileBlockLimit)
            text = TextUnits::graphemePrefix(text, kFileBlockLimit) + u"\n\n[已截断]"_s;
        blocks.append(u"### "_s + model.vault().vaultRelativePath(url) + u'\n' + text);
    }
    return blocks;
}

MemoryDeltaPromptInputs memoryDeltaPromptInputs(AppModel &model, const QString &instruction, const QString &bodyURL,
                                                const QString &handoffURL)
{
    const std::optional<CurrentChapterContext> &context = model.chapters().currentChapterContext();
    const QString outline = context ? context->outlineURL : QString();
    AIGenerationServices &services = *model.aiReview().generationServices;

    QStringList research;
    for (const ResearchItem &item : services.currentChapterResearchEvidence()) {
        if (research.size() >= kResearchLimit)
            break;
        research.append(researchItemEvidenceBlock(item));
    }
    QString researchText = research.join(u"\n\n"_s);
    if (researchText.isEmpty())
        researchText = u"暂无关联资料。"_s;

    MemoryDeltaPromptInputs inputs;
    inputs.leading = kGate + kResearchBoundary + u"\n\n### 当前章节\n"_s +
                     memoryDeltaChapterHeader(model, context, bodyURL, handoffURL) +
                     u"\n\n### 用户任务 / 工作流指令\n"_s + instruction + u"\n\n### 本章文件\n"_s +
                     memoryDeltaFileBlocks(model, {outline, bodyURL, handoffURL}).join(u"\n\n"_s) +
                     u"\n\n### Story Bible\n"_s + services.storyBibleSummaryForPrompt(kStoryBibleLimit);
    inputs.trailing = u"\n\n### 本章关联资料（参考，不自动入 canon）\n"_s + researchText + kOutputRules;
    inputs.instruction = instruction;
    inputs.body = bodyURL;
    inputs.handoff = handoffURL;
    inputs.memory = memoryContextSnapshot(model);
    inputs.recall = model.chat().contextPackSources().recall;
    return inputs;
}

QString memoryDeltaPrompt(const MemoryDeltaPromptInputs &inputs)
{
    const MemoryContextSnapshot &memory = inputs.memory;
    return inputs.leading + u"\n\n"_s +
           currentChapterMemoryBridgeText(memory, inputs.instruction, kBridgeLimit, inputs.recall) + u"\n\n"_s +
           recalledMemoryPromptBlock(memory.projectRoot, currentChapterRecallQuery(memory), kRecallLimit) + u"\n\n"_s +
           chapterMemorySkillSection(memory, inputs.body, inputs.handoff, kSkillLimit) + inputs.trailing;
}

QString memoryDeltaPrompt(AppModel &model, const QString &instruction, const QString &bodyURL,
                          const QString &handoffURL)
{
    return memoryDeltaPrompt(memoryDeltaPromptInputs(model, instruction, bodyURL, handoffURL));
}

bool requestChapterMemoryDelta(AppModel &model)
{
    ShellTopic &shell = model.shell();
    AIProviderTopic &provider = model.aiProvider();
    AIRunsTopic &runs = model.aiRuns();
    // The template goes to the prompt box first, so a refusal leaves it there too.
    shell.promptText = model.skills().memoryDeltaSkillPrompt();
    // Without a chapter there is nothing to wait for: that refusal comes first.
    const QString body = currentChapterTargetURL(model);
    if (body.isEmpty()) {
        provider.aiStatus = u"没有打开章节"_s;
        shell.statusText = u"请先打开一个章节"_s;
        return false;
    }
    const QString blocked = runs.aiRequestBlockReason(AIModelRuntimePurpose::memoryDelta, Clock::now());
    if (!blocked.isEmpty()) {
        provider.aiStatus = blocked;
        shell.statusText = blocked;
        return false;
    }
    // The handoff that finalization wrote, where it wrote it.
    const QString handoff = confirmedChapterHandoffURL(model);
    if (handoff.isEmpty()) {
        provider.aiStatus = u"请先确认定稿"_s;
        shell.statusText = u"未定稿，不能抽取本书记忆"_s;
        shell.promptText = kFinalizeFirst;
        return false;
    }
    if (provider.refuseIfAIUnavailable(kPreflightTitle, {}))
        return false;
    if (!runs.admitAIModelRequest(AIModelRuntimePurpose::memoryDelta, kTitle))
        return false;
    const std::optional<QString> key = provider.preflightOnlineAIRequest(kPreflightTitle, {});
    if (!key)
        return false;

    MemoryDeltaRequest fixed;
    fixed.body = body;
    fixed.handoff = handoff;
    fixed.instruction = shell.promptText();
    fixed.historyStart = model.history().promptRunStart();

    // The prompt's memory sections (recall, the hierarchy, the growth audit)
    // are made on the pool from what the main thread takes now; the request
    // goes out when they are back, unless another vault opened meanwhile.
    const auto inputs = std::make_shared<const MemoryDeltaPromptInputs>(
        memoryDeltaPromptInputs(model, fixed.instruction, body, handoff));
    const int vaultGeneration = model.vault().projectOpenPipelineGeneration;
    // Under way from here: the foreground is this request's while its prompt
    // is made, so a second click hears that it runs and sends nothing.
    AIModelRun *run = newMemoryDeltaRun(model, fixed);
    runs.registerActiveAITask(run->token(), kTitle, std::nullopt);
    runs.isGenerating = true;
    startDetachedTask<QString>(
        &runs, [inputs](const TaskHandle &) { return memoryDeltaPrompt(*inputs); },
        [&model, run, fixed, key = *key, vaultGeneration](QString prompt) mutable {
            if (model.vault().projectOpenPipelineGeneration != vaultGeneration) {
                model.aiRuns().releaseForeground(run->token());
                delete run;
                return;
            }
            fixed.prompt = std::move(prompt);
            launchMemoryDeltaRun(model, run, fixed, key);
        },
        TaskPriority::userInitiated);
    return true;
}
