/*
 * Expands a one-line story idea into a full outline candidate that the author reviews as a diff.
 * bootstrapNovelFromIdea passes the key check and request admission first, then
 * prepareMainOutlineForIdea settles which vault file is the target, and the file's present text
 * becomes the base for both the prompt and the review. The model's answer goes to the review panel
 * and is recorded as an outcome waiting for review; the answer handler itself does not write it to
 * the outline. Other endings are reported by bootstrapRunEnded, and a retry starts the whole path
 * again from the idea kept in the task's payload.
 */
#include "ai/supervisor/IdeaBootstrap.h"

#include <QFileInfo>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "skills/BaseSystemPrompt.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kIdeaTaskTitle = u"从 IDEA 建书"_s;
const QString kIdeaStoppedReason = u"用户已停止从 IDEA 建书"_s;
// Limits just the outline text placed in the prompt, counted in graphemes. The review still
// receives the uncut base.
constexpr qsizetype kOutlineBaseCut = 9000;

struct IdeaOutlineSection {
    QStringView heading;
    QStringView instruction;
};

// The array order is the order of the headings in the requested outline. Heading and instruction
// are views of string literals, so nothing here owns memory.
constexpr IdeaOutlineSection kOutlineSections[] = {
    {u"## 故事一句话", u"用一句能驱动整本书的句子写清主角、压力、目标、代价和真正冲突。"},
    {u"## 创作定位", u"写清类型主轴、阅读承诺、不是哪类故事、目标体量。"},
    {u"## 核心体验", u"写清读者第一感受、前中后段体验变化、完结后的余味。"},
    {u"## 世界规则 / 现实压力", u"若是现实题材，写制度、行业、家庭或时代压力；若是幻想/科幻，写世界规则、代价和边界。"},
    {u"## 人物阵列", u"至少给主角、对照者、阻力者、关系压力承载者。每个人必须有目标、恐惧、错误和会伤人的理由。"},
    {u"## 主线与支线", u"主线要能推动完结；支线必须服务主线，不开无关副本。"},
    {u"## 卷结构 / 长篇推进", u"给 1 到 3 卷结构；每卷写开端、转折、不可逆后果和结尾钩子。"},
    {u"## 第一章施工任务", u"写出第一章必须发生的具体场面、人物动作、冲突、信息投放、章末钩子和禁写项。"},
    {u"## 埋点与回收计划", u"列出 5 到 8 个伏笔/关系钩子，并标注预计回收位置。"},
    {u"## 明确禁写项", u"写清这本书不能被写偏成什么。"},
    {u"## 待作者确认", u"列出信息不足时你做出的假设；每条都要能被作者一句话确认或推翻。"},
};
// Adding or removing a section stops the build until this count is changed as well.
static_assert(std::size(kOutlineSections) == 11);

void tellPreparationFailure(AppModel &model, const QString &reason)
{
    model.chat().aiChatStatus = u"主纲要入口准备失败："_s + reason;
    model.shell().statusText = u"无法准备主纲要文件"_s;
}

// The ending of the run on the main thread. A run another foreground run
// replaced leaves that run's lines alone; one of a closed vault writes nothing.
void bootstrapRunEnded(AppModel &model, AIModelRun *run)
{
    // Scheduled before any return so that every ending frees the run; it cannot be deleted
    // directly while its own signal is being delivered.
    run->deleteLater();
    if (run->belongsToClosedVault())
        return;
    AIProviderTopic &provider = model.aiProvider();
    ChatTopic &chat = model.chat();
    switch (run->ending()) {
    case AIModelRun::Ending::cancelled:
        if (run->isSuperseded())
            return;
        provider.aiStatus = u"已停止从 IDEA 建书"_s;
        chat.aiChatStatus = u"已停止主纲候选生成"_s;
        model.taskCenter().taskCenterStatus = kIdeaStoppedReason;
        return;
    case AIModelRun::Ending::failed:
        provider.aiStatus = u"从 IDEA 建书失败"_s;
        chat.aiChatStatus = run->failureMessage();
        model.shell().statusText = u"主纲候选生成失败"_s;
        return;
    // An answered run needs nothing more, since its answer handler has already written the status
    // lines. The other two are listed so that the switch names each ending.
    case AIModelRun::Ending::answered:
    case AIModelRun::Ending::refused:
    case AIModelRun::Ending::running:
        return;
    }
}

} // namespace

// A project name that is empty or just spaces falls back to the last part of the vault's path: a
// vault in /books/Night gives Night.
QString ideaBootstrapBookTitle(AppModel &model)
{
    VaultTopic &vault = model.vault();
    const QString name = TextUnits::trimmed(vault.projectMetadata().projectName);
    return name.isEmpty() ? QFileInfo(standardizedPath(vault.projectRoot())).fileName() : name;
}

QString ideaBootstrapPrompt(const QString &idea, const QString &outlineRelativePath, const QString &outlineBase,
                            const QString &bookTitle)
{
    QString prompt =
        u"### 任务\n用户只有一个故事 IDEA。请把它展开成可进入 Norvelle 工程化流程的主纲要候选。\n\n### 用户 IDEA\n"_s;
    prompt += idea;
    prompt += u"\n\n### 目标主纲要文件\n"_s + outlineRelativePath;
    prompt += u"\n\n### 当前主纲要基底\n"_s;
    // A blank outline is replaced by a sentence asking for a first version, so the model is not
    // shown an empty section that it might take for lost input.
    prompt += TextUnits::isBlank(outlineBase) ? u"暂无。请从 IDEA 建立第一版主纲。"_s
                                              : TextUnits::graphemePrefix(outlineBase, kOutlineBaseCut);
    prompt += u"\n\n### 输出边界\n"
              u"- 只输出完整主纲要候选 Markdown，不写正文。\n"
              u"- 这是提案差异候选，接受前不会覆盖主纲要。\n"
              u"- 不要要求用户先回答一堆问题；信息不足时做 3 到 5 个明确假设，并把假设写入“待作者确认”。\n"
              u"- 目标是让一个只有 IDEA 的作者下一步可以直接生成项目工程、建立 Story Bible 候选，并开始第一章。"_s;
    prompt += u"\n\n### 必须包含的栏目\n# "_s + bookTitle + u" 主纲要"_s;
    // Each section adds a blank line, its heading and its instruction below the title, which gives
    // the model a skeleton to fill in order.
    for (const IdeaOutlineSection &section : kOutlineSections) {
        prompt += u"\n\n"_s;
        prompt += section.heading;
        prompt += u'\n';
        prompt += section.instruction;
    }
    return prompt;
}

Result<QString> prepareMainOutlineForIdea(AppModel &model)
{
    VaultTopic &vault = model.vault();
    // Read before an outline may be created below, so the later branch goes by the state found on
    // entry: a recorded outline is opened, and one that was not recorded is set as the main
    // outline.
    const bool recorded = vault.hasStoredMainOutline();
    QString outline = vault.mainOutlineURL();
    if (outline.isEmpty()) {
        Result<QString> made = vault.ensureDefaultMainOutline();
        if (!made)
            return made;
        outline = *made;
    }
    // A path recorded in the project file may point anywhere; the proposal's
    // target must be a file of this vault.
    const Result<QString> inside = VaultFiles::resolve(vault.projectRoot(), outline);
    if (!inside)
        return failure(AppError::Code::Other, u"主纲要不在当前 Vault 内"_s);
    // From here the resolved path is used, so the file that passed the vault check is the same one
    // that is opened, recorded and returned.
    outline = *inside;
    if (recorded) {
        EditorTopic &editor = model.editor();
        // Both paths are standardized before comparing, so another spelling of the same path does
        // not open the file again.
        if (standardizedPath(editor.selectedURL()) != standardizedPath(outline))
            editor.openFile(outline);
    } else if (!vault.setMainOutline(outline)) {
        return failure(AppError::Code::Other, vault.mainOutlineStatus());
    }
    return outline;
}

// The gates run from cheap to lasting: a blank idea, the key and the admission each end the call
// before any outline is created or opened.
void bootstrapNovelFromIdea(AppModel &model, const QString &idea)
{
    ChatTopic &chat = model.chat();
    ShellTopic &shell = model.shell();
    const QString trimmedIdea = TextUnits::trimmed(idea);
    if (trimmedIdea.isEmpty()) {
        chat.aiChatStatus = u"请先输入故事 IDEA"_s;
        shell.statusText = u"没有可展开的故事想法"_s;
        return;
    }
    const std::optional<QString> key = model.aiProvider().preflightOnlineAIRequest(
        u"从故事 IDEA 生成主纲候选"_s, [&chat](const QString &text) { chat.aiChatStatus = text; });
    // An empty key is turned away like a missing one; the preflight was given the chat status line
    // for its messages, so nothing is added here.
    if (!key || key->isEmpty())
        return;
    AIRunsTopic &runs = model.aiRuns();
    if (!runs.admitAIModelRequest(AIModelRuntimePurpose::defaultGeneration, kIdeaTaskTitle))
        return;

    const Result<QString> outline = prepareMainOutlineForIdea(model);
    if (!outline) {
        tellPreparationFailure(model, outline.error().message);
        return;
    }
    VaultTopic &vault = model.vault();
    QString base;
    // A file that does not exist leaves the base empty, which the prompt words as a request for a
    // first version.
    if (QFileInfo::exists(*outline)) {
        Result<QString> read = VaultFiles::readUtf8(vault.projectRoot(), *outline);
        if (!read && read.error().code == AppError::Code::NotUtf8) {
            // A base read as empty would make the diff replace the whole outline.
            chat.aiChatStatus = u"主纲要不是 UTF-8 文本，无法生成提案差异"_s;
            shell.statusText = u"无法准备主纲要文件"_s;
            return;
        }
        if (read)
            base = std::move(*read);
    }
    const QString target = vault.vaultRelativePath(*outline);
    const QString prompt = ideaBootstrapPrompt(trimmedIdea, target, base, ideaBootstrapBookTitle(model));
    const QString systemPrompt = baseSystemPrompt(model);

    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::defaultGeneration;
    request.title = kIdeaTaskTitle;
    request.instructions = systemPrompt;
    request.input = prompt;
    request.linkToWorkflowRun = true;
    request.taskKind = NORVELLETaskKind::aiGeneration;
    request.relatedPath = target;
    // Must equal the name given to registerRetryHandler below, and the payload key "idea" must
    // equal the one read there, or a retry would not find its handler or its text.
    request.retryAction = u"bootstrapNovelFromIdea"_s;
    request.taskPayload = {{u"idea"_s, trimmedIdea}};
    request.cancelledMessage = kIdeaStoppedReason;
    request.historyAction = kIdeaTaskTitle;
    request.historyPrompt = systemPrompt;
    // An empty answer has nothing to review: a failed run, never a finished one.
    request.blankAnswerError = u"AI 返回为空，无法审阅"_s;
    // Judges the answer by its size before it can become a candidate for review.
    request.answerRefusal = [](const ModelAnswer &answer) { return oversizedCandidateRefusal(answer.text); };
    request.failedTaskTitle = u"从 IDEA 建书失败"_s;
    request.describesProviderErrors = true;
    const QString summary = u"故事 IDEA 已生成主纲候选，等待提案差异确认"_s;
    request.completionSummary = [summary](const ModelAnswer &) { return summary; };
    // The task's id, known once the run is launched, for the ending.
    const auto taskID = std::make_shared<QString>();
    // The handler keeps copies of base and target, so the review compares with the text the prompt
    // was built from, whatever happens to the file during the call. The task id comes through the
    // shared pointer because it is not yet known when this lambda is made.
    request.answerHandler = [&model, taskID, base, target](const ModelAnswer &answer) {
        AIGenerationReviewInput input;
        input.sourceAction = kIdeaTaskTitle;
        input.baseText = base;
        input.output = answer.text;
        // The hash is taken from the same captured base, so the review's text and hash belong
        // together.
        input.baseDocumentHash = Hashing::sha256Hex(base);
        input.targetFilePath = target;
        input.taskCenterID = *taskID;
        model.aiReview().prepareAIGenerationReview(input);
        model.shell().showRightPanel(RightPanelMode::aiReview, QString());
        model.aiProvider().aiStatus = u"主纲候选已进入提案差异"_s;
        model.chat().aiChatStatus = u"已生成主纲候选；接受后再预览并生成项目工程"_s;
        model.shell().statusText = u"IDEA 已转为主纲候选"_s;
        AIWorkflowOutcomeArtifact artifact;
        artifact.kind = AIWorkflowArtifactKind::proposal;
        artifact.title = u"主纲候选"_s;
        artifact.relativePath = target;
        recordAIWorkflowOutcome(model.aiRuns(), AIWorkflowActionOutcomeStatus::waitingReview,
                                u"bootstrapNovelFromIdea"_s, u"主纲候选等待审阅"_s, target, artifact, *taskID);
    };
    auto *run = new AIModelRun(model, std::move(request), &chat);
    QObject::connect(run, &AIModelRun::finished, &chat, [&model, run] { bootstrapRunEnded(model, run); });
    // A run that did not launch is deleted here, and the idea is not taken from the chat, since
    // takeAIChatRequest comes after this check.
    if (!run->launch(*key)) {
        delete run;
        return;
    }
    *taskID = run->taskCenterID();
    takeAIChatRequest(model, trimmedIdea);
    model.aiProvider().aiStatus = u"AI 正在把 IDEA 展开成主纲候选..."_s;
    chat.aiChatStatus = u"从 IDEA 建书：正在生成可审阅主纲"_s;
    shell.statusText = u"AI 正在生成主纲候选"_s;
}

void registerIdeaBootstrapRetryHandler(AppModel &model, TaskCenterTopic &center)
{
    // The stored idea goes through the full entry again, so key, admission and outline are checked
    // anew and the present outline text becomes the base. A payload without an idea yields an
    // empty string, which stops at the blank-idea check.
    center.registerRetryHandler(u"bootstrapNovelFromIdea"_s, [&model](const NORVELLETaskRecord &task) {
        bootstrapNovelFromIdea(model, task.payload.value(u"idea"_s));
        return std::optional<QString>();
    });
}
