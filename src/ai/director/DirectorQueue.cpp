/*
 * Decides whether a chat request is meant for the chapter queue and, if so, moves the queue by at
 * most one controlled action. isDirectorQueueStepRequest does the recognising; stepDirectorQueue
 * picks the run, stops at a pending review or acts on the run's status, and hands a running
 * queue's next chapter to stepDirectorQueueChapter. That function looks at the chapter's files to
 * choose the action, records it, dispatches it and checks that it really started. The run is held
 * as a copy during a step, while checkpoints and status changes go to the store in AIRunsTopic.
 */
#include "ai/director/DirectorQueue.h"

#include <algorithm>

#include <QFileInfo>
#include <QScopeGuard>

#include "ai/chat/ChatServices.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/ChapterCommits.h"
#include "ai/director/DirectorChapterRange.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorRuntimeStore.h"
#include "ai/director/DirectorSaveBatch.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/DraftPlaceholder.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/SupervisorHandlers.h"
#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

using RunStatus = AIDirectorRuntimeStatus;

// Phrases that turn a request into a question or a stop. Several contain a step word, such as 不要推进
// with 推进, so they have to be tested before kStepWords.
constexpr QStringView kStepRefusals[] = {
    u"要不要",   u"是否",   u"该不该", u"能不能", u"可不可以", u"只是问", u"只问",     u"只分析", u"先分析", u"只看",
    u"不要推进", u"别推进", u"不要写", u"别写",   u"不要生成", u"别生成", u"不要落实", u"别落实", u"停止",   u"暂停",
};
// Fails the build when a phrase is added or removed without adjusting the count.
static_assert(std::size(kStepRefusals) == 20);

constexpr QStringView kStepWords[] = {
    u"继续", u"接着",   u"恢复", u"下一步",   u"推进", u"执行",     u"落实",
    u"写到", u"推进到", u"到第", u"director", u"总管", u"workflow", u"检查点",
};
static_assert(std::size(kStepWords) == 14);

// The words that name the director itself: an ended queue answers only to them.
constexpr QStringView kDirectorNames[] = {u"director", u"总管", u"检查点", u"workflow"};

// Some entries are as short as 约 and 字 and turn up in ordinary sentences, so this list is
// consulted only for requests longer than 80 graphemes. Shorter ones need a whole phrase from
// kWritingPhrases.
constexpr QStringView kLongWritingWords[] = {
    u"从当前正文",   u"当前正文末尾", u"只输出", u"续写正文", u"正文候选", u"不要重复", u"约",       u"字",
    u"生成只读候选", u"接受提案",     u"追加",   u"写正文",   u"生成正文", u"完成正文", u"补完正文",
};
static_assert(std::size(kLongWritingWords) == 15);

constexpr QStringView kWritingPhrases[] = {
    u"从当前正文末尾", u"只输出续写正文", u"不重复已写正文", u"生成只读候选", u"接受提案并追加",
};

// Plain substring search that respects case. The lists hold "director" and "workflow" in lower
// case, so callers pass lowered text; "Director" would not match.
template <std::size_t N>
bool containsQueuePhrase(QStringView text, const QStringView (&phrases)[N])
{
    return std::any_of(std::begin(phrases), std::end(phrases), [text](QStringView p) { return text.contains(p); });
}

// Statuses a queue can be stepped or explained from without being named. Completed, cancelled and
// idle are left out.
bool isLiveQueueStatus(RunStatus status)
{
    return status == RunStatus::running || status == RunStatus::waitingReview || status == RunStatus::blocked ||
           status == RunStatus::failed;
}

// Writes to the conversation and also replaces the shell's status text, so it must not be used
// where another action's status text should stay visible.
void tellQueueStep(AppModel &model, const QString &line, const QString &title)
{
    model.chat().reportDirectorStep(line);
    model.shell().statusText = title;
}

// Takes the ids from the caller's copy of the run and leaves the artifact fields empty. The target
// is the chapter file a step works on, or the run's own target for steps that concern the whole
// queue.
void recordQueueCheckpoint(AppModel &model, const AIDirectorRuntimeRun &run, AIDirectorCheckpointKind kind,
                           NORVELLETaskCheckpointStatus status, const QString &summary, const QString &hint,
                           const QString &target)
{
    DirectorCheckpointReport report;
    report.runID = run.id;
    report.kind = kind;
    report.status = status;
    report.summary = summary;
    report.recoveryHint = hint;
    report.taskCenterID = run.taskCenterID;
    report.workflowRunID = run.workflowRunID;
    report.targetFilePath = target;
    model.aiRuns().recordDirectorCheckpoint(report);
}

bool queueReviewPending(AppModel &model)
{
    return model.aiReview().aiReview().isPending();
}

// Whether a chapter commit of the queue's chapters still waits for its review
// (one the writer can bring back from the task center).
bool queueCommitWaitsForReview(AppModel &model, const AIDirectorRuntimeRun &run)
{
    const QList<qint64> chapters = directorQueueChapters(run);
    const ChapterCommitStore store = model.chapters().loadChapterCommitStore();
    return std::any_of(store.commits.cbegin(), store.commits.cend(), [&chapters](const ChapterCommitRecord &commit) {
        return commit.status == ChapterCommitStatus::waitingReview && chapters.contains(commit.chapterNumber);
    });
}

} // namespace

// Picks the most recently updated run that has queue chapters and returns its position in
// store.runs, which is good only while that list keeps its order. includeEnded adds completed and
// cancelled runs; idle ones are never picked. If an ended queue is newer than a live one,
// includeEnded makes the ended one win.
std::optional<qsizetype> activeDirectorQueueRunIndex(const AIDirectorRuntimeStore &store, bool includeEnded)
{
    std::optional<qsizetype> best;
    for (qsizetype i = 0; i < store.runs.size(); ++i) {
        const AIDirectorRuntimeRun &run = store.runs.at(i);
        const bool eligible =
            isLiveQueueStatus(run.status) ||
            (includeEnded && (run.status == RunStatus::completed || run.status == RunStatus::cancelled));
        if (!eligible || directorQueueChapters(run).isEmpty())
            continue;
        // Ties keep store order: only a strictly later stamp replaces.
        if (!best || run.updatedAt > store.runs.at(*best).updatedAt)
            best = i;
    }
    return best;
}

// Expects text already trimmed and lowered. A true result keeps the request away from the queue,
// unless it names a span of chapters, which is tested earlier.
bool isChapterWritingRequest(const QString &lowered)
{
    if (classifyPromptIntent(lowered) || asksForNextChapterDraft(lowered))
        return true;
    if (TextUnits::graphemeCount(lowered) > 80 && containsQueuePhrase(lowered, kLongWritingWords))
        return true;
    return containsQueuePhrase(lowered, kWritingPhrases);
}

// The order of the tests matters: an active queue first, then a named span, then writing requests
// and read-only questions, then refusals, and step words last. So 先不要推进 is turned down although it
// contains the step word 推进. A named span needs no step word, only the absence of a refusal.
bool isDirectorQueueStepRequest(AppModel &model, const QString &request)
{
    const QString lowered = TextUnits::trimmed(request).toLower();
    if (lowered.isEmpty())
        return false;
    // Lets the search below include ended queues. Without such a name, a bare "继续" after a
    // finished queue is not taken as a step.
    const bool namesDirector = containsQueuePhrase(lowered, kDirectorNames);
    if (!activeDirectorQueueRunIndex(model.aiRuns().aiDirectorRuntime(), namesDirector))
        return false;
    // "把第5到6章都写完" names the queue's chapters: its first step, not one chapter's draft.
    if (directorRequestedChapterSpan(request))
        return !containsQueuePhrase(lowered, kStepRefusals);
    if (isChapterWritingRequest(lowered) || isReadOnlyNextStepQuestion(lowered))
        return false;
    if (containsQueuePhrase(lowered, kStepRefusals))
        return false;
    return containsQueuePhrase(lowered, kStepWords);
}

// A draft that can't be read counts as needing generation, the same as a placeholder. The read is
// tested first because the text exists only when it succeeded.
bool chapterDraftNeedsGeneration(const QString &draftURL)
{
    const Result<QString> read = TextFile::readUtf8(draftURL);
    return !read || isPlaceholderChapterDraft(*read);
}

// Follows the order of directorQueueChapters and skips completed and blocked chapters alike. With
// chapters 5, 6, 7, where 5 is completed and 6 blocked, it returns 7. An empty result means no
// chapter is left to step, not that each one was completed.
std::optional<qint64> nextDirectorQueueChapter(const AIDirectorRuntimeRun &run)
{
    for (const qint64 chapter : directorQueueChapters(run)) {
        if (!run.completedChapterNumbers.contains(chapter) && !run.blockedChapterNumbers.contains(chapter))
            return chapter;
    }
    return std::nullopt;
}

// Returns false only when no queue was found, and before anything is written to the conversation,
// so the caller can treat the request as ordinary chat. True means the request was answered, even
// if the step only explained why it stopped.
bool stepDirectorQueue(AppModel &model, const QString &request)
{
    AIRunsTopic &runs = model.aiRuns();
    const QString lowered = TextUnits::trimmed(request).toLower();
    const std::optional<qsizetype> index =
        activeDirectorQueueRunIndex(runs.aiDirectorRuntime(), containsQueuePhrase(lowered, kDirectorNames));
    if (!index)
        return false;
    // A copy, because the checkpoints and status changes below modify the store. It shows the run
    // as the step found it, so later changes have to be tracked separately, as status does.
    const AIDirectorRuntimeRun run = runs.aiDirectorRuntime().runs.at(*index);
    ShellTopic &shell = model.shell();
    // The writer's words stand in the conversation above the step's line.
    if (const QString said = TextUnits::trimmed(request); !said.isEmpty())
        model.chat().appendAIChatMessage(u"user"_s, Redactor::redact(said), AIChatScope::currentChapter);
    // The step's checkpoints reach the store's file in one write.
    DirectorRuntimeSaveBatch directorSaves(runs);

    // A pending review wins over every run status.
    if (queueReviewPending(model)) {
        shell.showRightPanel(RightPanelMode::aiReview, QString());
        tellQueueStep(model, u"Director 已停在提案差异：请先接受、拒绝或回滚当前 AI 提案，再继续章节队列。"_s,
                      u"等待处理提案差异"_s);
        // A pending proposal review puts the run into waitingReview. That is how a proposal from
        // another task can pause the queue, and why the check further down has to release it
        // later.
        recordQueueCheckpoint(model, run, AIDirectorCheckpointKind::proposalReview,
                              NORVELLETaskCheckpointStatus::pending,
                              u"当前已有待审提案；Director 单步推进已暂停，避免重复生成或绕过审阅。"_s,
                              u"先处理提案差异；接受/拒绝后队列会回写章节状态，再继续下一步。"_s, run.targetFilePath);
        return true;
    }

    // No review is pending here. A run left waiting for one that was decided
    // elsewhere (another task's proposal paused the queue), with none of its
    // chapters' commits still waiting, waits for nothing: it goes on.
    RunStatus status = run.status;
    // The commit store is loaded only for a waiting run. The local status has to change along with
    // the stored one, since the switch reads it and the copied run still says waitingReview; so
    // the same request that finds the wait over also takes the next step.
    if (status == RunStatus::waitingReview && !queueCommitWaitsForReview(model, run)) {
        status = RunStatus::running;
        runs.setDirectorRunStatus(run.id, status, QString());
    }
    switch (status) {
    case RunStatus::waitingReview:
        shell.showRightPanel(RightPanelMode::aiReview, QString());
        tellQueueStep(model, u"Director 正在等待审阅：先处理提案差异或从任务中心恢复产物，不能直接进入下一章。"_s,
                      u"Director 等待审阅"_s);
        break;
    // Reached only when the request names the director, as completed runs are not selected
    // otherwise. The same holds for cancelled below.
    case RunStatus::completed:
        tellQueueStep(model,
                      u"Director 章节队列已完成。可以让 AI 复盘 Storygraph / Memory Delta，或继续建立下一段队列。"_s,
                      u"Director 队列已完成"_s);
        break;
    case RunStatus::blocked: {
        const QString line =
            u"Director 队列已阻塞："_s +
            (run.nextSafeAction.isEmpty() ? u"先修复被拒绝或失败的章节，再恢复推进。"_s : run.nextSafeAction);
        tellQueueStep(model, line, u"Director 队列已阻塞"_s);
        runs.recordAIInteractionEvent(AIInteractionEventKind::recovered, u"Director 队列阻塞"_s, line,
                                      u"AIDirectorRuntime"_s, run.workflowRunID, run.taskCenterID, QString());
        break;
    }
    case RunStatus::failed:
    case RunStatus::cancelled:
        tellQueueStep(model,
                      u"Director 上次运行未完成："_s +
                          (run.nextSafeAction.isEmpty() ? u"请先查看失败点并重试对应受控动作。"_s : run.nextSafeAction),
                      u"Director 需要恢复"_s);
        break;
    case RunStatus::running:
        if (const std::optional<qint64> next = nextDirectorQueueChapter(run)) {
            stepDirectorQueueChapter(model, *index, *next, request);
            break;
        }
        // Nothing is left to step, so the queue ends here. The checkpoint has to come before the
        // status: a completed step sets a run back to running, which would undo completed if the
        // two were swapped. The summary line is built last so that it reads the ended run.
        recordQueueCheckpoint(model, run, AIDirectorCheckpointKind::chapterQueue,
                              NORVELLETaskCheckpointStatus::completed,
                              u"Director 章节队列中没有未完成章节；本段计划已完成。"_s,
                              u"可让 AI 复盘 Storygraph / Memory，或继续建立下一段队列。"_s, run.targetFilePath);
        runs.setDirectorRunStatus(run.id, RunStatus::completed,
                                  u"章节队列已完成；可复盘 Storygraph Delta，或建立下一段章节队列。"_s);
        tellQueueStep(model, directorRuntimeStatusSummaryLine(model), u"Director 队列已完成"_s);
        break;
    // activeDirectorQueueRunIndex never selects an idle run; the case only completes the switch.
    case RunStatus::idle:
        break;
    }
    return true;
}

// Chooses the first thing the chapter lacks: an executable outline, then a real draft, then a
// finalized handoff, and with all three present the memory delta. With a ready outline and a
// placeholder draft, it dispatches the draft and does not look further. runIndex must be a valid
// position in the current store, as it is read without a check.
void stepDirectorQueueChapter(AppModel &model, qsizetype runIndex, qint64 chapter, const QString &request)
{
    AIRunsTopic &runs = model.aiRuns();
    const AIDirectorRuntimeRun run = runs.aiDirectorRuntime().runs.at(runIndex);
    ChaptersTopic &chapters = model.chapters();
    EditorTopic &editor = model.editor();
    VaultTopic &vault = model.vault();
    ChatTopic &chat = model.chat();
    const ChapterWorkflowFiles files = chapters.chapterWorkflowFiles(chapter, editor.selectedURL());
    const auto exists = [](const QString &path) { return !path.isEmpty() && QFileInfo::exists(path); };
    const bool outlineReady = exists(files.outline) && ChapterReadiness::chapterOutlineIsExecutable(files.outline);
    const bool draftMissing = !exists(files.draft) || chapterDraftNeedsGeneration(files.draft);
    // Compares the label's exact text. If ChapterReadiness words that label differently, finished
    // chapters would stop at the manual confirmation instead of reaching the memory delta.
    const bool handoffFinalized =
        exists(files.handoff) && ChapterReadiness::handoffStateLabel(files.handoff) == u"已定稿交接";

    // Mode and scope are set for the dispatched action and stay that way; the guard below gives
    // back only the two composer texts.
    chat.aiSupervisorMode = AISupervisorMode::agent;
    chat.aiChatScope = AIChatScope::currentChapter;
    // The instruction is the dispatched action's; once the step is done the
    // composer holds what the writer typed again, whatever the action
    // prefilled there, unless the step started: then the request it carried
    // out has left the composer.
    const QString typed = chat.aiChatInput();
    // Both texts must be read before the instruction overwrites the input.
    const QString typedInstruction = chat.aiChatSupplementalInstructionContext();
    bool started = false;
    // Runs on every return path. The typed texts are captured by value, but started by reference,
    // so the guard sees the result found at the end. The texts go back first and the request is
    // taken out afterwards; the other way round, the restore would bring it back. The early
    // returns leave started false, so the writer keeps the request.
    const auto giveBackComposer = qScopeGuard([&model, &chat, &started, typed, typedInstruction, request] {
        chat.aiChatInput = typed;
        chat.aiChatSupplementalInstructionContext = typedInstruction;
        if (started)
            takeAIChatRequest(model, request);
    });
    chat.aiChatInput = u"Director 继续推进第%1章：只推进一个受控动作。"_s.arg(chapter) + request;

    const QString hint = u"等待 AI 产出进入提案差异；不要连续生成多章。"_s;
    const QString n = QString::number(chapter);
    SupervisorOperations &operations = *chat.supervisorOperations;
    bool memoryBranch = false;
    // The branches only prepare the call. It is made further down, after the checkpoint is
    // recorded and the state before it has been sampled, which the start check needs for its
    // comparison. The captured references stay valid because the call happens within this
    // function.
    std::function<void()> dispatch;
    // This branch and the next make the same call; the checkpoint's kind and target file tell the
    // two steps apart.
    if (!outlineReady) {
        recordQueueCheckpoint(model, run, AIDirectorCheckpointKind::outline, NORVELLETaskCheckpointStatus::running,
                              u"Director 正在只推进一个受控动作：第"_s + n + u"章细纲不足，先生成细纲补全提案。"_s,
                              hint, vault.vaultRelativePath(files.outline));
        dispatch = [&operations, chapter] { operations.generateChapterDraft(chapter, QString()); };
    } else if (draftMissing) {
        recordQueueCheckpoint(model, run, AIDirectorCheckpointKind::generation, NORVELLETaskCheckpointStatus::running,
                              u"Director 正在只推进一个受控动作：生成第"_s + n + u"章正文候选。"_s, hint,
                              vault.vaultRelativePath(files.draft));
        dispatch = [&operations, chapter] { operations.generateChapterDraft(chapter, QString()); };
    } else if (!handoffFinalized) {
        // A manual stop: the draft is opened for the writer and the checkpoint is pending, not
        // running. The branch has to return, because dispatch is still empty here and calling an
        // empty std::function throws.
        editor.openFile(files.draft);
        tellQueueStep(model,
                      u"第"_s + n +
                          u"章正文已存在；Director 暂停在人工确认点。请先确认定稿交接，再让 AI 抽取 Memory Delta。"_s,
                      u"等待确认定稿交接"_s);
        recordQueueCheckpoint(model, run, AIDirectorCheckpointKind::chapterCommit,
                              NORVELLETaskCheckpointStatus::pending,
                              u"第"_s + n + u"章正文已存在，但尚未确认定稿交接；Director 不会替用户直接定稿。"_s,
                              u"人工确认定稿交接后，再继续队列；下一步将生成 Memory Delta 提案。"_s,
                              vault.vaultRelativePath(files.draft));
        return;
    } else {
        // The memory is extracted from the open file: without the draft
        // open (the writer kept unsaved work, or it did not read) nothing goes.
        if (!editor.openFile(files.draft)) {
            recordQueueCheckpoint(model, run, AIDirectorCheckpointKind::recovery, NORVELLETaskCheckpointStatus::pending,
                                  u"Director 未能打开第"_s + n + u"章正文，本步未分派。"_s,
                                  u"保存或关闭当前文件后，再次说“继续”。"_s, run.targetFilePath);
            tellQueueStep(model, u"Director 未能打开第"_s + n + u"章正文，本步未分派。"_s, u"Director 本步未分派"_s);
            return;
        }
        memoryBranch = true;
        recordQueueCheckpoint(model, run, AIDirectorCheckpointKind::memoryDelta, NORVELLETaskCheckpointStatus::running,
                              u"Director 正在只推进一个受控动作：为第"_s + n + u"章生成 Memory Delta 提案。"_s,
                              u"Memory Delta 必须进入提案差异，确认后才会回写队列完成状态。"_s,
                              vault.vaultRelativePath(files.handoff));
        dispatch = [&operations] { operations.requestChapterMemoryDelta(); };
    }

    // The start check: a dispatched action that refused leaves isGenerating
    // as it was and no new review. A request already running refuses the
    // action, so it is no sign that this step started.
    const bool generatingBefore = runs.isGenerating();
    const bool pendingBefore = queueReviewPending(model);
    dispatch();
    const bool generatingAfter = runs.isGenerating();
    // A review counts only when nothing is generating. If the action finished within the call,
    // generating is false before and after, but a review has newly appeared, so the step started.
    // If another request was generating before and still is, both comparisons fail and the step
    // counts as refused.
    const bool pendingAfter = !generatingAfter && queueReviewPending(model);
    started = (generatingAfter && !generatingBefore) || (pendingAfter && !pendingBefore);
    if (!started) {
        const QString what =
            memoryBranch ? u"章 Memory Delta，但模型请求未启动："_s : u"章单步动作，但模型请求未启动："_s;
        // Built right after the dispatch, while the provider's status and the shell's status text
        // still hold what the refused action left there.
        const QString line =
            u"Director 已尝试分派第"_s + n + what + model.aiProvider().aiStatus() + u' ' + model.shell().statusText();
        // The step was already recorded as running before the dispatch, so this pending recovery
        // checkpoint follows it to show that no work began and what to do next.
        recordQueueCheckpoint(model, run, AIDirectorCheckpointKind::recovery, NORVELLETaskCheckpointStatus::pending,
                              line, u"如果需要 AI，请先完成 AI 配置或等待运行队列空闲；然后再次说“继续”。"_s,
                              run.targetFilePath);
        // The status lines stay the refused action's; the conversation says what the step tried.
        chat.appendAIChatMessage(ChatTopic::kDirectorStepRole.toString(), line, AIChatScope::currentChapter);
        return;
    }
    if (memoryBranch)
        tellQueueStep(model, u"Director 已分派第"_s + n + u"章 Memory Delta；确认提案后队列会推进到下一章。"_s,
                      u"Director 已分派 Memory Delta"_s);
    else
        tellQueueStep(model, u"Director 已分派第"_s + n + u"章单步动作；生成完成后会停在提案差异。"_s,
                      u"Director 已分派单步动作"_s);
}
