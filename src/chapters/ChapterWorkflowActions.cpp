/*
 * Carries out the steps of a chapter's workflow, from outline through draft and handoff to the
 * next chapter, and words the hint that tells the writer which step is due. The steps that open a
 * file first have ChaptersTopic settle the chapter and create the one file wanted, then open it in
 * the editor. Results reach the writer through state shared on the model's topics (status lines,
 * prompt box, chat scope), so a later write replaces an earlier one and the order of the calls
 * matters. When the files cannot be made ready, the step reports that and stops.
 */
#include "chapters/ChapterWorkflowActions.h"

#include <QFileInfo>
#include <QStringList>

#include "ai/chat/AIChatScope.h"
#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/ChapterMemoryDelta.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The assistant prefilled for the current chapter.
void prefillForChapter(AppModel &model, const QString &prompt, const QString &instruction)
{
    prefillAIChat(model, prompt, instruction);
    // Set after the prefill, so that the current chapter is the scope that stands whatever the
    // prefill leaves there.
    model.chat().aiChatScope = AIChatScope::currentChapter;
}

// The status line names the step that failed, while the prompt box is overwritten with the
// detailed reason.
void reportStepFailure(AppModel &model, const QString &status, const QString &reason)
{
    model.shell().statusText = status;
    model.shell().promptText = reason;
}

const QString kOutlineInstruction = QStringLiteral(
    "先把场景、动作、冲突、人物状态、下一章钩子整理成可执行细纲；只生成待审提案，不写正文，不直接改正文。");

} // namespace

// True means only that the run has started; its proposal comes later. On a refusal both status
// lines already hold the reason, so a caller should return without writing its own.
bool startChapterOutlineProposal(AppModel &model, const ChapterWorkflowFiles &files, const QString &instruction)
{
    const ChapterOutlineCompletionStart start = model.chapters().startChapterOutlineCompletion(files, instruction);
    if (start.started())
        return true;
    // Nothing runs: no "正在生成…", and no proposal waits in the workflow.
    model.shell().statusText = start.refusal;
    model.chat().aiChatStatus = start.refusal;
    return false;
}

// Call this after the completion has started: the record is attached to the run that is current at
// that moment. With no run, the outcome is still recorded but nothing is linked to it.
void recordChapterOutlineProposalOutcome(AppModel &model, const QString &handler, const QString &title,
                                         const QString &detail, const QString &artifactSummary,
                                         const QString &outlineURL)
{
    AIWorkflowOutcomeArtifact artifact;
    artifact.kind = AIWorkflowArtifactKind::proposal;
    artifact.status = AIWorkflowArtifactStatus::pendingReview;
    artifact.title = QStringLiteral("章节细纲补全提案");
    artifact.summary = artifactSummary;
    artifact.relativePath = model.vault().vaultRelativePath(outlineURL);
    const AIWorkflowArtifactRef recorded = recordAIWorkflowOutcome(
        model.aiRuns(), AIWorkflowActionOutcomeStatus::waitingReview, handler, title, detail, artifact);
    // The completion resolves it should it fail or stop.
    if (AIModelRun *run = model.chapters().chapterOutlineCompletionRun)
        run->workflowArtifact = recorded;
}

namespace {

// The outline action for chapter `number` (resolved when none), beside
// `anchor` when it is a file of that chapter.
void openOutline(AppModel &model, const QString &anchor, std::optional<qint64> number, const QString &text,
                 std::optional<bool> generate)
{
    ChaptersTopic &chapters = model.chapters();
    // The flags stand for outline, draft and handoff in that order, so a missing draft or handoff
    // stays missing here.
    const auto files = chapters.ensureChapterWorkflowFiles(anchor, number, true, false, false);
    if (!files) {
        reportStepFailure(model, QStringLiteral("细纲步骤失败"), files.error().message);
        return;
    }
    model.editor().openFile(files->outline);
    model.chat().aiChatScope = AIChatScope::currentChapter;
    // An explicit choice wins; without one, the wording of the request decides between generating
    // and merely opening.
    const bool fill = generate.value_or(ChapterReadiness::asksToFillChapterOutline(text.toLower()));
    const QString n = QString::number(files->spec.number);
    // The composer holds the writer's own request; only the chapter control
    // opening the outline, which carries none, hands over the next one.
    if (text.isEmpty() && !fill)
        prefillForChapter(model, QStringLiteral("补齐第") + n + QStringLiteral("章细纲"), kOutlineInstruction);

    QStringList prompt;
    const QString outlineTemplate = TextUnits::trimmed(
        model.skills().promptTemplateTextOrChapterOutline(QStringLiteral("chapter-outline"), files->spec));
    if (!outlineTemplate.isEmpty())
        prompt.append(outlineTemplate);
    if (!text.isEmpty())
        prompt.append(QStringLiteral("### 用户本轮约束\n") + text);
    // The template comes first and the writer's constraints follow under their own heading. An
    // empty part is left out, so the join adds no stray gap; with both empty the prompt box is
    // cleared.
    model.shell().promptText = prompt.join(QStringLiteral("\n\n"));

    ChatTopic &chat = model.chat();
    if (fill) {
        // The completion takes its instruction from the prompt box, which must therefore be filled
        // before this call. A refusal returns before the request is taken or any progress line is
        // written, with the outline left open.
        if (!startChapterOutlineProposal(model, *files, model.shell().promptText()))
            return;
        takeAIChatRequest(model, text);
        model.aiProvider().aiStatus = QStringLiteral("AI 正在补齐细纲");
        chat.aiChatStatus = QStringLiteral("第") + n +
                            QStringLiteral("章细纲已打开；正在生成待审细纲提案，接受后再生成正文候选。");
        model.shell().statusText = QStringLiteral("正在生成第") + n + QStringLiteral("章细纲补全提案");
        recordChapterOutlineProposalOutcome(model, QStringLiteral("openChapterOutline"),
                                            QStringLiteral("章节细纲补全提案已启动"),
                                            QStringLiteral("第") + n + QStringLiteral("章细纲补全进入待审提案；接受前不写正文"),
                                            QStringLiteral("第") + n + QStringLiteral("章细纲补全；接受前不会写正文。"),
                                            files->outline);
        return;
    }
    // A request to open the outline is done with it open.
    takeAIChatRequest(model, text);
    model.aiProvider().aiStatus = QStringLiteral("细纲补全已准备");
    chat.aiChatStatus =
        QStringLiteral("第") + n + QStringLiteral("章细纲已打开；下一步补齐可执行细纲，接受后再生成正文候选。");
    model.shell().statusText = QStringLiteral("章节工作流：细纲已打开，下一步补细纲提案");
    model.shell().showRightPanel(RightPanelMode::takeover, QString());
}

} // namespace

// A blank request leaves the number unset, and ensureChapterWorkflowFiles works out the chapter.
// Other text is resolved here, because it may mean a chapter that is not open: with chapter 7
// open, a request for 下一章 that names no number itself resolves to 8.
void openChapterOutline(AppModel &model, const QString &request, std::optional<bool> generate)
{
    const QString text = TextUnits::trimmed(request);
    std::optional<qint64> number;
    if (!text.isEmpty())
        number = model.chapters().resolveChapterNumber(text, QString());
    openOutline(model, QString(), number, text, generate);
}

// Both handlers keep a reference to the model, so it must outlive them. A returned text is a
// refusal; an empty optional says the action was called, not that a run started, since the actions
// report their own failures in the status lines.
void registerChapterWorkflowRetryHandlers(AppModel &model, TaskCenterTopic &center)
{
    // A failed or stopped outline completion runs again for the outline its
    // task names, through the outline action as the writer would start it.
    center.registerRetryHandler(QStringLiteral("generateChapterOutline"), [&model](const NORVELLETaskRecord &task) {
        const QString outline = resolveStoredVaultPath(model.vault().projectRoot(), task.relatedPath);
        // The number comes from the task's own outline, and that path also serves as the anchor
        // below, so the retry finds the right chapter even while another one is open.
        const std::optional<qint64> number = ChapterReadiness::chapterNumberOfFile(outline);
        if (outline.isEmpty() || !number)
            return std::optional<QString>(QStringLiteral("无法重试：细纲文件不在当前 Vault"));
        // The empty text leaves the user's constraint section out of the prompt, and the explicit
        // true generates without reading any wording.
        openOutline(model, outline, number, QString(), true);
        return std::optional<QString>();
    });
    // A Memory Delta request runs again for the chapter open now, with its own refusals.
    center.registerRetryHandler(QStringLiteral("memoryDelta"), [&model](const NORVELLETaskRecord &) {
        requestChapterMemoryDelta(model);
        return std::optional<QString>();
    });
}

// Returns whether the editor opened the draft, which is created from its skeleton when missing.
// With no anchor given, ensureChapterWorkflowFiles looks at the file open in the editor before the
// selected folder and the current chapter context.
bool openChapterDraft(AppModel &model)
{
    const auto files = model.chapters().ensureChapterWorkflowFiles(QString(), std::nullopt, false, true, false);
    if (!files) {
        reportStepFailure(model, QStringLiteral("正文步骤失败"), files.error().message);
        return false;
    }
    // The editor reports a failed open itself; the step's line follows it in both cases.
    const bool opened = model.editor().openFile(files->draft);
    model.shell().statusText = QStringLiteral("章节工作流：正文已就绪，离线可手写");
    return opened;
}

// False covers both a handoff that could not be made ready and one the editor failed to open. The
// status line takes its number from the returned spec, as the chapter is settled inside the call.
bool openChapterHandoff(AppModel &model)
{
    const auto files = model.chapters().ensureChapterWorkflowFiles(QString(), std::nullopt, false, false, true);
    if (!files) {
        reportStepFailure(model, QStringLiteral("打开交接记录失败"), files.error().message);
        return false;
    }
    const bool opened = model.editor().openFile(files->handoff);
    model.shell().statusText =
        QStringLiteral("已打开第") + QString::number(files->spec.number) + QStringLiteral("章交接记录");
    return opened;
}

// The result reports the confirmation alone: whether the handoff then opens in the editor does not
// change it.
bool finalizeChapter(AppModel &model)
{
    // Nothing below may say "已确认定稿" when the handoff was not written.
    if (!confirmChapterFinalization(model)) {
        // The status text is quoted as the confirmation left it, so nothing may write to it
        // between the two calls.
        model.chat().aiChatStatus = QStringLiteral("定稿未完成：") + model.shell().statusText();
        return false;
    }
    // A book-wide entry that failed keeps its line; the next step's does not cover it.
    const bool bookEntryFailed = model.shell().statusText() == u"全局交接记录写入失败";
    model.shell().promptText = model.skills().memoryDeltaSkillPrompt();
    // The next step is the bar's and the status lines': the composer keeps
    // what the writer typed.
    model.chat().aiChatScope = AIChatScope::currentChapter;
    openChapterHandoff(model);
    // A usable key decides only which of these lines is shown; the finalization stands either way.
    model.aiProvider().aiStatus = model.aiProvider().hasUsableAPIKey()
                                      ? QStringLiteral("定稿交接已确认，可抽取 Memory Delta")
                                      : QStringLiteral("AI 未配置，已保留本地交接记录");
    model.chat().aiChatStatus = QStringLiteral("当前章已确认定稿；下一步抽取 Memory Delta，确认前不会写入本书记忆。");
    if (!bookEntryFailed)
        model.shell().statusText = QStringLiteral("章节工作流：已确认定稿，下一步抽取 Memory Delta");
    model.shell().showRightPanel(RightPanelMode::takeover, QString());
    return true;
}

bool prepareNextChapter(AppModel &model)
{
    ChaptersTopic &chapters = model.chapters();
    const QString container = chapters.selectedContainerURL();
    // A selected container that is no manuscript folder is ignored, and the empty folder leaves
    // the place to createNextChapter.
    const QString folder = !container.isEmpty() && chapters.isManuscriptContainerURL(container) ? container : QString();
    // After a failed creation (it said why) the chapter still open is not the
    // next one: preparing it would offer to regenerate a real draft.
    const Result<QString> created = chapters.createNextChapter(true, folder);
    // A creation that succeeded but whose file is not the open one stops here too, since
    // everything below works from the open file.
    if (!created || model.editor().selectedURL() != standardizedPath(*created))
        return false;

    const QString open = model.editor().selectedURL();
    const std::optional<qint64> number = ChapterReadiness::chapterNumberOfFile(open);
    ChatTopic &chat = model.chat();
    // A new file whose number cannot be read still counts as success, but it gets general status
    // lines and neither a prompt nor a chat scope.
    if (open.isEmpty() || !number) {
        chat.aiChatStatus = QStringLiteral("下一章三件套已准备；先补细纲，细纲可用后再生成正文候选。");
        model.shell().statusText = QStringLiteral("下一章已准备");
        return true;
    }
    // Anchoring on the open file keeps the companions in its folder when that is a manuscript
    // folder; the number alone could lead to another volume.
    const ChapterWorkflowFiles files = chapters.chapterWorkflowFiles(*number, open);
    chat.aiChatScope = AIChatScope::currentChapter;
    const QString n = QString::number(*number);
    // The prompt box holds the next step's prompt; the composer keeps what
    // the writer typed.
    if (ChapterReadiness::chapterOutlineIsExecutable(files.outline)) {
        // Either branch only fills the prompt box for the step that is due and starts no
        // generation.
        model.shell().promptText =
            model.skills().promptTemplateTextOrChapterDraft(QStringLiteral("chapter-draft"), files.spec);
        chat.aiChatStatus = QStringLiteral("第") + n + QStringLiteral("章三件套已准备；细纲可用，下一步生成正文候选。");
        model.shell().statusText = QStringLiteral("下一章已准备：可生成正文候选");
    } else {
        model.shell().promptText =
            model.skills().promptTemplateTextOrChapterOutline(QStringLiteral("chapter-outline"), files.spec);
        chat.aiChatStatus =
            QStringLiteral("第") + n + QStringLiteral("章三件套已准备；下一步先补细纲，细纲可用后再生成正文候选。");
        model.shell().statusText = QStringLiteral("下一章已准备：先补细纲");
    }
    model.shell().showRightPanel(RightPanelMode::takeover, QString());
    return true;
}

// The checks follow the workflow's order and the first unmet one decides: with a usable outline
// and no draft, the hint is about the draft even if a handoff file exists. Files are located
// without ensureChapterWorkflowFiles, so asking for a hint creates no companion file.
QString chapterNextStepHint(AppModel &model)
{
    ChaptersTopic &chapters = model.chapters();
    const QString anchor = chapters.chapterWorkflowAnchorURL();
    // Text in the composer steers the hint: with chapter 7 open and 第8章 typed, it describes
    // chapter 8.
    const ChapterWorkflowFiles files =
        chapters.chapterWorkflowFiles(chapters.resolveChapterNumber(model.chat().aiChatInput(), anchor), anchor);
    const QString open = model.editor().selectedURL();
    // An open candidate is handled before the chain, because what the writer sees is not the
    // chapter's official body, whatever state the outline and handoff are in.
    if (!open.isEmpty() && ChapterText::chapterFileRole(open) == u"候选稿") {
        if (QFileInfo::exists(files.draft))
            return QStringLiteral("下一步：当前打开的是候选稿，不是正式正文。正式正文已存在，请在章控里点「打开/建正文」回到正式正文；不要用差异合并处理整章初稿。");
        return QStringLiteral("下一步：当前打开的是候选稿，不是正式正文。若要把它定为正文，点章控主动作「转正式正文」；若要按细纲重写，在右侧 AI 输入重写目标。");
    }
    if (!QFileInfo::exists(files.outline))
        return QStringLiteral("下一步：点章控主动作「补细纲」或菜单里的「打开/建细纲」创建当前章细纲；细纲完成前不会生成正文候选。");
    if (!ChapterReadiness::chapterOutlineIsExecutable(files.outline))
        return QStringLiteral("下一步：补完细纲里的场景、动作和冲突，再点章控主动作生成正文候选。软件会先检查细纲是否可用。");
    // The label is tested rather than mere existence, so a draft file that is there but not
    // labelled 已存在 still leads to the generation hint.
    if (ChapterReadiness::draftStateLabel(files.draft) != u"已存在")
        return QStringLiteral("下一步：点章控主动作「生成正文候选」，或在右侧 AI 输入“生成当前章正文候选”。软件会创建/打开正式正文文件，生成结果只进入提案差异。");
    if (!QFileInfo::exists(files.handoff))
        return QStringLiteral("下一步：正文已存在。继续写可点「打开/建正文」；要让 AI 审校、续写或改写，点「问 AI 下一步」或直接在右侧 AI 说目标；定稿后再点「确认定稿」。");
    // A handoff file alone does not complete the chapter; one whose label is anything else falls
    // through to the last hint, which asks for confirmation.
    if (ChapterReadiness::handoffStateLabel(files.handoff) == u"已定稿交接")
        return QStringLiteral("下一步：当前章已定稿交接。可以让 AI 判断是否抽取 Memory Delta、更新 Storygraph 或准备下一章；正文继续修改时，改完后再点一次「确认定稿」刷新交接。");
    return QStringLiteral("下一步：交接记录只是模板，还没有定稿标记。点「确认定稿」写入定稿交接后，才能抽取 Memory Delta。");
}
