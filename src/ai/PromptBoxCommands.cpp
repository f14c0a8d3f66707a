// The prompt box's commands: templates, the context pack, copying, and the
// two generations that start from its text.

#include "ai/AIModelRun.h"
#include "ai/AIProviderTopic.h"
#include "ai/AIReviewTopic.h"
#include "ai/AIRunsTopic.h"
#include "ai/ChatTopic.h"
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
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

namespace {

// One title serves the connection check, the run and its history entry, so all three show the same
// name.
const QString kPromptBoxTitle = QStringLiteral("生成到提示词框");
const QString kProposalTitle = QStringLiteral("生成提案到审阅");

// The rule layers every prose prompt carries, after the run's own instruction.
QString writingInstructions(const AppModel &app, const QString &lead)
{
    return app.skills().ruleLayerInstructions(lead);
}

// Creates a run owned by `owner` and starts it; `answered` is called only when the run ends with
// an answer. Returns null when the run does not start, otherwise a pointer that stays valid only
// until the run has finished and the event loop has deleted it.
AIModelRun *startRun(AppModel &app, QObject *owner, AIModelRunRequest request,
                     const std::function<void(AIModelRun &)> &answered)
{
    auto *run = new AIModelRun(app, std::move(request), owner);
    // With `owner` as the context object, Qt drops the connection when the owner is destroyed, so
    // `answered` is not called after that.
    QObject::connect(run, &AIModelRun::finished, owner, [run, answered] {
        if (run->ending() == AIModelRun::Ending::answered)
            answered(*run);
        // Deferred because the run is still emitting its own signal here; it is released for every
        // ending, not just an answered one.
        run->deleteLater();
    });
    if (!run->start()) {
        delete run;
        return nullptr;
    }
    return run;
}

} // namespace

// Only composes the text; loadPromptTemplate is what puts it into the prompt box.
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
    // With no file open there is no chapter title to fill in, so the handoff is the first
    // chapter's skeleton.
    case PromptKind::handoff: {
        const QString open = app.editor().selectedURL();
        if (open.isEmpty())
            return firstChapterHandoffSkeleton();
        return chapterHandoffRecordText(app.chapters().chapterDisplayTitle(open));
    }
    }
    return {};
}

void AIReviewTopic::loadPromptTemplate(PromptKind kind)
{
    ShellTopic &shell = model().shell();
    shell.promptText = promptTemplateText(kind);
    shell.statusText = QStringLiteral("已生成指令");
}

// Gives the same text as loadPromptTemplate with PromptKind::contextPack, without going through
// the switch.
void AIReviewTopic::loadContextPackIntoPrompt()
{
    ShellTopic &shell = model().shell();
    shell.promptText = model().chat().contextPackPrompt();
    shell.statusText = QStringLiteral("已生成指令");
}

void AIReviewTopic::copyPromptText()
{
    ShellTopic &shell = model().shell();
    const QString text = shell.promptText();
    // Blank text leaves both the clipboard and the status line as they were.
    if (TextUnits::isBlank(text))
        return;
    model().userPrompt().copyToClipboard(text);
    shell.statusText = QStringLiteral("指令已复制");
}

// Sends the prompt box's text together with the context pack and puts the answer back into the
// same box. The preflight comes first, so a refused request builds no pack and starts no run.
void AIReviewTopic::generateToPromptBox()
{
    AppModel &app = model();
    AIProviderTopic &provider = app.aiProvider();
    if (!provider.preflightOnlineAIRequest(kPromptBoxTitle, {}))
        return;
    const QString prompt = app.shell().promptText();
    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::defaultGeneration;
    request.title = kPromptBoxTitle;
    request.instructions =
        writingInstructions(app, QStringLiteral("你是中文长篇小说写作工作台里的助手。按下面的写作任务直接给出结果文本，"
                                                "它会放回提示词草稿，不会写入正文；不要输出额外说明。"));
    request.input = QStringLiteral("## 写作任务\n") + prompt + QStringLiteral("\n\n## 当前上下文\n") +
                    app.chat().contextPackPrompt();
    // Has to equal the name registered in registerRetryHandlers, which is how a retry leads back
    // to this command.
    request.retryAction = QStringLiteral("generateToPromptBox");
    request.relatedPath = app.editor().selectedURL();
    request.historyAction = kPromptBoxTitle;
    // The history gets only what stood in the box, not the context pack added to the input.
    request.historyPrompt = prompt;
    provider.aiStatus = QStringLiteral("AI 正在生成...");
    // The answer replaces the box's whole text, including what was typed during the run. `this`
    // can be captured plainly because it is also the owner startRun connects with.
    promptBoxRun = startRun(app, this, std::move(request), [this](AIModelRun &run) {
        AppModel &current = model();
        current.shell().promptText = run.answer().text;
        current.aiProvider().aiStatus = QStringLiteral("AI 已生成到提示词框");
        current.shell().statusText = QStringLiteral("AI 输出已写回提示词框，正文未改动");
    });
}

// Asks for a full replacement text of the open file and hands it to the review, not to the editor.
// The checks run in order: an open file, no blocking AI task, a ready connection. The file is
// compared with `target` twice more, before the request is built and when the answer arrives,
// since the author can switch files during either wait.
void AIReviewTopic::generateProposalFromPrompt()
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
    if (const QString reason = app.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::quickProposal, Clock::now());
        !reason.isEmpty()) {
        provider.aiStatus = QStringLiteral("已有 AI 任务运行中");
        shell.statusText = reason;
        return;
    }
    // The callbacks below can run after this topic is gone, so they hold a guarded pointer and
    // test it before use.
    const QPointer<AIReviewTopic> guard(this);
    provider.ensureAIConnectionReady(kProposalTitle, {}, [guard, target](std::optional<QString> key) {
        // The key serves only as the go-ahead; it is not put into the request built here.
        if (!guard || !key)
            return;
        AppModel &current = guard->model();
        if (current.editor().selectedURL() != target)
            return;
        // Prompt and text are read only now, once the connection is ready, so edits made while
        // waiting for it are part of the request.
        const QString prompt = current.shell().promptText();
        // This one copy is sent to the model and later becomes the review's base text and hash, so
        // all three describe the same version of the file.
        const QString base = current.editor().currentEditorPlainText();
        const QString relative = current.vault().vaultRelativePath(target);
        AIModelRunRequest request;
        request.purpose = AIModelRuntimePurpose::quickProposal;
        request.title = kProposalTitle;
        request.instructions = writingInstructions(
            current, QStringLiteral("你是中文长篇小说写作工作台里的助手。按写作任务改写或续写当前文件，"
                                    "输出可以直接替换当前文件正文的完整文本；结果先进入提案差异由作者审阅。"));
        request.input = QStringLiteral("## 写作任务\n") + prompt + QStringLiteral("\n\n## 当前文件：") + relative +
                        QStringLiteral("\n\n") + base;
        request.retryAction = QStringLiteral("generateToEditor");
        request.stoppedStatus = QStringLiteral("已停止生成提案");
        request.relatedPath = target;
        request.historyAction = kProposalTitle;
        request.historyPrompt = prompt;
        guard->proposalRun =
            startRun(current, guard, std::move(request), [guard, target, base, relative](AIModelRun &run) {
                if (!guard)
                    return;
                AppModel &ending = guard->model();
                // The proposal belongs to the file it was made from; it never lands on another one.
                if (ending.editor().selectedURL() != target) {
                    // Only the file open at this moment counts: switching away and back before the
                    // answer arrives still leads to the review.
                    guard->aiReviewStatus = QStringLiteral("AI 提案未进入审阅：生成期间已切换到其他文件");
                    ending.shell().statusText =
                        QStringLiteral("请重新打开 ") + relative + QStringLiteral(" 后再生成提案");
                    return;
                }
                // A blank answer ends here, because as a full replacement text it would stand for
                // an emptied file.
                if (TextUnits::isBlank(run.answer().text)) {
                    guard->aiReviewStatus = QStringLiteral("AI 返回为空，无法审阅");
                    return;
                }
                AIGenerationReviewInput input;
                input.sourceAction = kProposalTitle;
                input.baseText = base;
                input.output = run.answer().text;
                // Taken from the text that was sent, not from the editor as it is now; if the
                // author typed during the run, the two hashes differ.
                input.baseDocumentHash = Hashing::sha256Hex(base);
                input.targetFilePath = relative;
                input.showQuickSheet = true;
                input.offerAppendPreview = true;
                // Copied now, because startRun schedules the run's deletion as soon as this
                // handler returns.
                input.taskCenterID = run.taskCenterID();
                guard->prepareAIGenerationReview(input);
                ending.shell().statusText = QStringLiteral("AI 提案已生成，请在提案差异中审阅");
            });
    });
}

void AIReviewTopic::registerRetryHandlers(TaskCenterTopic &center)
{
    // The commands do their own checks and say why when they cannot run.
    center.registerRetryHandler(QStringLiteral("generateToEditor"), [this](const NORVELLETaskRecord &) {
        generateProposalFromPrompt();
        return std::optional<QString>();
    });
    center.registerRetryHandler(QStringLiteral("generateToPromptBox"), [this](const NORVELLETaskRecord &) {
        generateToPromptBox();
        // An empty optional is returned even when the command declined to start; its reason is
        // then found in the status lines.
        return std::optional<QString>();
    });
}
