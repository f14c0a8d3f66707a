// The prompt box's commands: templates, the context pack, copying, and the
// generations that start from its text: into the prompt box, a rewrite
// proposal of the open file and a proposal for review.

#include <memory>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIGenerationServices.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ProposalGeneration.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "prompts/BuiltInPrompts.h"
#include "prompts/PromptKind.h"
#include "skills/DeAIRadar.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The first two titles name their command alike to the admission check, the key preflight, the run
// and its history entry.
const QString kPromptBoxTitle = QStringLiteral("生成到提示词框");
const QString kRewriteTitle = QStringLiteral("生成改写提案");
const QString kProposalTitle = QStringLiteral("生成提案到审阅");

// The instruction of the prompt-box and rewrite generations: the prompt box
// as typed, or the compact context pack when it is blank.
struct WritingTask {
    QString instruction;
    // Read by the rewrite alone, which then logs that it ran on the smaller context.
    bool compactPack = false;
};

WritingTask writingTaskFromPromptBox(AppModel &app)
{
    const QString raw = app.shell().promptText();
    if (!TextUnits::isBlank(raw))
        return {raw, false};
    // The compact pack is the fallback for a blank box, so a generation can start without any
    // typed instruction; the box itself stays blank.
    return {app.chat().compactContextPackPrompt(), true};
}

// The request of a prompt-box or rewrite generation (purpose defaultGeneration).
AIModelRunRequest writingTaskRequest(AppModel &app, const QString &title, const WritingTask &task,
                                     const QString &memoryBridge)
{
    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::defaultGeneration;
    request.title = title;
    // Both prompts read the book's style files: once for the request.
    const SkillFileReads::Scope reads;
    request.instructions = app.aiReview().generationServices->baseSystemPrompt();
    request.input = app.aiReview().generationServices->writingTaskPrompt(task.instruction, memoryBridge);
    const QString open = app.editor().selectedURL();
    // With no file open the path stays empty and the vault is not asked to map an empty URL.
    request.relatedPath = open.isEmpty() ? QString() : app.vault().vaultRelativePath(open);
    request.historyAction = title;
    // History keeps the bare instruction, not the full input that writingTaskPrompt() builds from
    // it and the memory bridge.
    request.historyPrompt = task.instruction;
    request.cancelledMessage = QStringLiteral("用户已停止生成");
    request.describesProviderErrors = true;
    return request;
}

} // namespace

// Only returns the text; loadPromptTemplate() is what puts it in the prompt box. Kinds that depend
// on a chapter take it from the current state, so the same kind can give another text after a
// different file is opened.
QString AIReviewTopic::promptTemplateText(PromptKind kind) const
{
    AppModel &app = model();
    SkillsTopic &skills = app.skills();
    switch (kind) {
    case PromptKind::bookOutline:
        return skills.promptTemplateTextOrBookOutline();
    case PromptKind::chapterOneOutline:
        return skills.promptTemplateTextOrChapterOutline(promptKindTemplateID(kind), skills.currentChapterSpec());
    case PromptKind::chapterOneDraft:
        return skills.promptTemplateTextOrChapterDraft(promptKindTemplateID(kind), skills.currentChapterSpec());
    case PromptKind::reviseCurrentText:
        return skills.promptTemplateTextOrRevision(std::nullopt);
    case PromptKind::memoryDelta:
        return skills.memoryDeltaSkillPrompt();
    case PromptKind::settingCheck:
        return skills.promptTemplateTextOrSettingCheck(std::nullopt);
    case PromptKind::contextPack:
        return app.chat().contextPackPrompt();
    case PromptKind::handoff: {
        const QString open = app.editor().selectedURL();
        // Without an open file there is no chapter title to build the record from, so the
        // first-chapter skeleton is used.
        if (open.isEmpty())
            return firstChapterHandoffSkeleton();
        return chapterHandoffRecordText(app.chapters().chapterDisplayTitle(open));
    }
    }
    // Each listed kind returns inside the switch. A new PromptKind without a case would end here
    // with an empty text, and loadPromptTemplate() would then empty the prompt box.
    return {};
}

void AIReviewTopic::loadPromptTemplate(PromptKind kind)
{
    ShellTopic &shell = model().shell();
    shell.promptText = promptTemplateText(kind);
    shell.statusText = QStringLiteral("已生成指令");
}

void AIReviewTopic::loadContextPackIntoPrompt()
{
    ShellTopic &shell = model().shell();
    // Takes the full pack, built before this call returns, not the compact one that a generation
    // from a blank box uses.
    shell.promptText = model().chat().contextPackPrompt();
    shell.statusText = QStringLiteral("已生成指令");
}

void AIReviewTopic::copyPromptText()
{
    ShellTopic &shell = model().shell();
    const QString text = shell.promptText();
    // A blank box leaves both the clipboard and the status line as they were.
    if (TextUnits::isBlank(text))
        return;
    model().userPrompt().copyToClipboard(text);
    shell.statusText = QStringLiteral("指令已复制");
}

// Works in three stages: admission and key check now, the memory bridge on the pool, then the
// request and its launch in the callback. State can change between the stages, so the callback
// carries copies of the task and the key and looks up the topics again.
void AIReviewTopic::generateToPromptBox()
{
    AppModel &app = model();
    AIProviderTopic &provider = app.aiProvider();
    if (!app.aiRuns().admitAIModelRequest(AIModelRuntimePurpose::defaultGeneration, kPromptBoxTitle))
        return;
    const std::optional<QString> key = provider.preflightOnlineAIRequest(kPromptBoxTitle, {});
    // A missing and an empty key both end the command here, before a blank box costs the building
    // of the compact pack, which reads vault files.
    if (!key || key->isEmpty())
        return;
    const WritingTask task = writingTaskFromPromptBox(app);
    // The chapter's memory bridge is made on the pool; the run starts with it.
    const int vaultGeneration = app.vault().projectOpenPipelineGeneration;
    makeWritingTaskMemoryBridge(
        app, this, task.instruction, [this, task, key = *key, vaultGeneration](const QString &bridge) {
            AppModel &live = model();
            // The vault may have been replaced while the bridge was made. If the number captured
            // was 3 and the live one is 4, the task belongs to the earlier vault and is dropped
            // without a request.
            if (live.vault().projectOpenPipelineGeneration != vaultGeneration)
                return;
            AIProviderTopic &liveProvider = live.aiProvider();
            // The instruction is the one captured at the command, so typing during the wait does
            // not reach the request. The related path, by contrast, is read inside this call and
            // names the file open now.
            AIModelRunRequest request = writingTaskRequest(live, kPromptBoxTitle, task, bridge);
            request.retryAction = QStringLiteral("generateToPromptBox");
            request.stoppedStatus = QStringLiteral("已停止生成到提示词框");
            request.failedTaskTitle = QStringLiteral("生成到提示词框失败");
            request.sentLog = {QStringLiteral("生成请求"), QStringLiteral("已发送请求到 ") + liveProvider.modelName()};
            request.completionSummary = [](const ModelAnswer &answer) -> QString {
                // The same blank test as in the answer handler, so the summary and what happened
                // to the prompt box agree.
                if (TextUnits::isBlank(answer.text))
                    return QStringLiteral("AI 返回为空，提示词框未覆盖");
                return QStringLiteral("已生成 ") + QString::number(TextUnits::graphemeCount(answer.text)) +
                       QStringLiteral(" 字符到提示词框");
            };
            // The task's id, known once the run is launched, for the ending.
            const auto taskID = std::make_shared<QString>();
            // The handler is stored in the request before launch() yields an id, so it holds a
            // shared string that is filled after the launch and read when the answer comes.
            // Capturing the id by value here would freeze it empty.
            request.answerHandler = [this, taskID](const ModelAnswer &answer) {
                AppModel &current = model();
                ShellTopic &shell = current.shell();
                // A blank answer never wipes the writer's instruction.
                if (TextUnits::isBlank(answer.text)) {
                    // Blank text is handled as a warning on the task and not as a failed run:
                    // unlike the rewrite, this request sets no blankAnswerError.
                    current.taskCenter().appendTaskLog(*taskID, QStringLiteral("AI 返回为空，提示词框未覆盖"),
                                                       QStringLiteral("生成结果"), NORVELLETaskLogLevel::warning,
                                                       NORVELLETaskEventPhase::checkpoint, QString());
                    current.aiProvider().aiStatus = QStringLiteral("AI 返回为空");
                    shell.statusText = QStringLiteral("AI 返回为空，提示词框未覆盖");
                    return;
                }
                // Replaces what the box holds when the answer arrives, not only the instruction
                // that was sent.
                shell.promptText = answer.text;
                current.aiProvider().aiStatus = QStringLiteral("AI 生成完成");
                shell.statusText = QStringLiteral("已生成到提示词框");
            };
            // The topic is the run's parent, so a run that never reports finished is still
            // destroyed with it. The request is moved from and must not be used below.
            auto *run = new AIModelRun(live, std::move(request), this);
            connect(run, &AIModelRun::finished, this, [this, run] {
                // Deleted later, not at once, because the run is still emitting the signal that
                // led here; it also stays valid for the reads that follow.
                run->deleteLater();
                // Only a failure writes status lines here. Success has its lines from the answer
                // handler, and the text for a stop was given as stoppedStatus.
                if (run->ending() == AIModelRun::Ending::failed) {
                    model().aiProvider().aiStatus = run->failureMessage();
                    model().shell().statusText = QStringLiteral("AI 调用失败（右侧内容未覆盖）");
                }
            });
            // A run that did not start is deleted on the spot, and the return keeps promptBoxRun
            // and the two "generating" lines from being set for it.
            if (!run->launch(key)) {
                delete run;
                return;
            }
            *taskID = run->taskCenterID();
            promptBoxRun = run;
            liveProvider.aiStatus = QStringLiteral("AI 正在生成...");
            live.shell().statusText = QStringLiteral("AI 正在生成");
        });
}

// Takes the same stages as generateToPromptBox(), but the answer becomes a review proposal and the
// editor text is not written here. What the proposal is compared with and aimed at is therefore
// fixed before the wait.
void AIReviewTopic::generateReplacingEditor()
{
    AppModel &app = model();
    AIProviderTopic &provider = app.aiProvider();
    if (!app.aiRuns().admitAIModelRequest(AIModelRuntimePurpose::defaultGeneration, kRewriteTitle))
        return;
    // Checked before the key, since without an open file there is neither a base text nor a target
    // for the proposal.
    if (app.editor().selectedURL().isEmpty()) {
        provider.aiStatus = QStringLiteral("请先打开一个正文文件");
        app.shell().statusText = QStringLiteral("未找到可改写的正文文件");
        return;
    }
    const std::optional<QString> key = provider.preflightOnlineAIRequest(kRewriteTitle, {});
    if (!key || key->isEmpty())
        return;
    const WritingTask task = writingTaskFromPromptBox(app);
    // The chapter's memory bridge is made on the pool; the run starts with it.
    // The proposal belongs to the file open now, whatever is open when the answer comes.
    const QString base = app.editor().currentEditorPlainText();
    // Hashed from the very string kept as base, so the text and the hash in the review input
    // belong together even if the editor changes meanwhile.
    const QString baseHash = Hashing::sha256Hex(base);
    const QString target = app.vault().vaultRelativePath(app.editor().selectedURL());
    const int vaultGeneration = app.vault().projectOpenPipelineGeneration;
    makeWritingTaskMemoryBridge(
        app, this, task.instruction,
        [this, task, key = *key, base, baseHash, target, vaultGeneration](const QString &bridge) {
            AppModel &live = model();
            // The captured target is a vault-relative path, and in another vault the same path
            // could name a different file.
            if (live.vault().projectOpenPipelineGeneration != vaultGeneration)
                return;
            AIProviderTopic &liveProvider = live.aiProvider();
            AIModelRunRequest request = writingTaskRequest(live, kRewriteTitle, task, bridge);
            request.retryAction = QStringLiteral("generateReplacingEditor");
            request.stoppedStatus = QStringLiteral("已停止生成改写提案");
            request.failedTaskTitle = QStringLiteral("生成改写提案失败");
            // An empty candidate cannot be compared with the base, so blank text counts as an
            // error here.
            request.blankAnswerError = QStringLiteral("AI 返回为空，无法审阅");
            request.answerRefusal = [](const ModelAnswer &answer) { return oversizedCandidateRefusal(answer.text); };
            request.sentLog = {QStringLiteral("改写请求"),
                               QStringLiteral("已发送改写请求；结果只进入提案差异，不直接覆盖正文。")};
            // Set only when the prompt box was blank at the time of the command; the task's log
            // then tells that the instruction was the compact pack.
            if (task.compactPack)
                request.planLogs.append(
                    {QStringLiteral("上下文策略"), QStringLiteral("本轮使用精简上下文改写候选，优先保证返回稳定性。")});
            request.completionSummary = [](const ModelAnswer &answer) -> QString {
                return QStringLiteral("已生成 ") + QString::number(TextUnits::graphemeCount(answer.text)) +
                       QStringLiteral(" 字符改写提案，等待提案差异");
            };
            // Filled after the launch, as in generateToPromptBox().
            const auto taskID = std::make_shared<QString>();
            request.answerHandler = [this, taskID, base, baseHash, target](const ModelAnswer &answer) {
                AppModel &current = model();
                AIGenerationReviewInput input;
                input.sourceAction = kRewriteTitle;
                input.baseText = base;
                input.output = answer.text;
                input.baseDocumentHash = baseHash;
                input.targetFilePath = target;
                input.showQuickSheet = true;
                input.offerAppendPreview = true;
                // Empty when the two texts cannot be compared; the quality log entry below is then
                // left out.
                input.deAIQualityReport = deAIQualityReportIfComparable(base, answer.text);
                input.taskCenterID = *taskID;
                // Passed without a move because the report in input is read again just below.
                prepareAIGenerationReview(input);
                if (input.deAIQualityReport) {
                    // The sign of delta picks the level: -2 is logged as a warning, 0 and 3 as
                    // plain information.
                    current.taskCenter().appendTaskLog(
                        *taskID, input.deAIQualityReport->summary, QStringLiteral("去AI质量"),
                        input.deAIQualityReport->delta < 0 ? NORVELLETaskLogLevel::warning : NORVELLETaskLogLevel::info,
                        NORVELLETaskEventPhase::checkpoint, QString());
                }
                current.aiProvider().aiStatus = QStringLiteral("改写提案已生成，等待审阅");
                current.shell().statusText = QStringLiteral("待审正文提案已生成；接受前不改正文");
            };
            auto *run = new AIModelRun(live, std::move(request), this);
            connect(run, &AIModelRun::finished, this, [this, run] {
                run->deleteLater();
                if (run->ending() == AIModelRun::Ending::failed) {
                    model().aiProvider().aiStatus = run->failureMessage();
                    model().shell().statusText = QStringLiteral("AI 调用失败（已保留当前指令）");
                }
            });
            if (!run->launch(key)) {
                // Nothing has been stored in rewriteRun yet, so this delete leaves no dangling
                // handle behind.
                delete run;
                return;
            }
            *taskID = run->taskCenterID();
            rewriteRun = run;
            liveProvider.aiStatus = QStringLiteral("AI 正在生成改写提案...");
            live.shell().statusText = QStringLiteral("AI 正在生成改写提案");
        });
}

// Goes through its checks in order: an open target, a question that only wants advice, a running
// AI task, the connection, and last whether the target is still the same. The callback started is
// called only when the generation really began; each earlier exit leaves it uncalled.
void AIReviewTopic::generateProposalFromPrompt(const std::function<void()> &started)
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    AIProviderTopic &provider = app.aiProvider();
    const QString target = app.editor().selectedURL();
    if (target.isEmpty()) {
        provider.aiStatus = QStringLiteral("没有明确 AI 写入目标");
        shell.statusText = QStringLiteral("请先打开正文，或用编辑区章控 / 右侧 AI 输入生成正文候选");
        return;
    }
    // Trimmed for the question test and for the chat input; the comparison after the connection
    // check uses the text as typed.
    const QString question = TextUnits::trimmed(shell.promptText());
    if (isReadOnlyNextStepQuestion(question)) {
        // Advice only: the read-only chat answers, nothing is generated.
        ChatTopic &chat = app.chat();
        chat.aiChatInput = question;
        // Without a current chapter the question is asked against the project settings instead.
        chat.aiChatScope = app.chapters().currentChapterContext() ? AIChatScope::currentChapter
                                                                   : AIChatScope::projectSettings;
        chat.aiChatStatus = QStringLiteral("已识别为只读下一步判断；不会生成正文候选");
        shell.statusText = QStringLiteral("AI 下一步判断改走只读对话");
        // Takes no arguments: the question and the scope must already be in the chat topic. It
        // also writes aiChatStatus itself, so the line set above lasts only until this call.
        chat.sendAIChat();
        return;
    }
    // An empty reason means that nothing blocks the request. Asked before the connection check, so
    // a busy application does not begin one.
    if (const QString reason = app.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::quickProposal, Clock::now());
        !reason.isEmpty()) {
        provider.aiStatus = QStringLiteral("已有 AI 任务运行中");
        shell.statusText = reason;
        return;
    }
    // The target as the command was given: the open file and the instruction as typed.
    const QString lockedPrompt = shell.promptText();
    // The connection check can answer after this topic is gone. Both callbacks therefore test the
    // guard before touching anything and do not capture this.
    const QPointer<AIReviewTopic> guard(this);
    const AIStatusHandler progress = [guard](const QString &message) {
        if (guard)
            guard->aiReviewStatus = message;
    };
    // The target and the prompt travel as copies, to be compared with the live ones once the key
    // arrives.
    provider.ensureAIConnectionReady(kProposalTitle, progress, [guard, target, lockedPrompt, started](std::optional<QString> key) {
        if (!guard)
            return;
        AppModel &current = guard->model();
        ShellTopic &currentShell = current.shell();
        // A status line that is already there is kept, as it may explain the refusal better; only
        // a blank one gets the general text.
        if (!key) {
            // The check never set isGenerating: a run started meanwhile keeps its state.
            if (TextUnits::isBlank(currentShell.statusText()))
                currentShell.statusText = QStringLiteral("生成预检未通过");
            return;
        }
        // The prompt is compared exactly, so one space added at the end during the check already
        // stops the generation. startProposalGeneration() is handed no target or prompt, which
        // makes this the place where a switch to another file is caught.
        if (current.editor().selectedURL() != target || currentShell.promptText() != lockedPrompt) {
            current.aiProvider().aiStatus = QStringLiteral("生成目标已变化");
            guard->aiReviewStatus =
                QStringLiteral("AI 连接已确认，但当前文件或指令已变化。请重新点击生成，避免写入错位。");
            currentShell.statusText = QStringLiteral("生成已暂停：目标或指令已变化");
            // Recorded as waiting, not as failed: the connection is confirmed and the writer only
            // has to give the command again.
            current.aiRuns().recordAIInteractionEvent(
                AIInteractionEventKind::waitingConfig, QStringLiteral("生成提案到审阅 已暂停"),
                QStringLiteral("连接确认期间当前文件或指令发生变化，已要求用户重新确认。"),
                QStringLiteral("AIGenerationPreflight"), QString(), QString(), QString());
            return;
        }
        // The order of the operands matters. The generation must run first, since started may be
        // empty, as it is on a retry; testing it first would skip the generation itself. With both
        // true the caller is told.
        if (startProposalGeneration(current, *key) && started)
            started();
    });
}

void AIReviewTopic::registerRetryHandlers(TaskCenterTopic &center)
{
    // The commands do their own checks and say why when they cannot run; a
    // retry re-enters the command as it is now, with nothing prepared.
    center.registerRetryHandler(QStringLiteral("generateToEditor"), [this](const NORVELLETaskRecord &) {
        // No started callback is passed, so a retry reports only through the status lines.
        generateProposalFromPrompt();
        return std::optional<QString>();
    });
    // The key must equal the retryAction that generateToPromptBox() puts in its request; renaming
    // one without the other would leave its tasks without this handler.
    center.registerRetryHandler(QStringLiteral("generateToPromptBox"), [this](const NORVELLETaskRecord &) {
        generateToPromptBox();
        return std::optional<QString>();
    });
    center.registerRetryHandler(QStringLiteral("generateReplacingEditor"), [this](const NORVELLETaskRecord &) {
        // The base text, its hash and the target are taken afresh, so a retried rewrite applies to
        // the file open now and not to the one in the task record.
        generateReplacingEditor();
        return std::optional<QString>();
    });
    center.registerRetryHandler(QStringLiteral("aiRewriteCurrentSelection"), [this](const NORVELLETaskRecord &) {
        aiRewriteCurrentSelection(model());
        // The empty optional is returned whether or not the command could start, so it must not be
        // read as success.
        return std::optional<QString>();
    });
}
