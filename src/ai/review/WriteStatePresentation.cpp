/*
 * Works out what the writer is told about AI writes: something waits for a decision, something was
 * accepted, or the AI only answers. aiWriteStatePresentation limits the question to the open file
 * and its chapter, finds the latest accept or reject there, and lets writeStateWithoutLine take
 * the first state that applies. It then adds the review line, which may speak of another file's
 * review only while that one is live. The topic methods at the end keep the published state
 * current: following connects to the inputs and refreshes once, and stopping must come before
 * following again.
 */
#include "ai/review/WriteStatePresentation.h"

#include <algorithm>

#include <QDir>

#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ReviewPanelPresentation.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The review's target line: "目标待确认" when there is none, the last 54
// characters after "..." when it is longer than 56.
QString reviewTargetLine(const QString &target)
{
    const QString trimmed = TextUnits::trimmed(target);
    if (trimmed.isEmpty())
        return QStringLiteral("目标待确认");
    // Keeps the end, where the file name stands. A target of 56 characters is shown whole; one of
    // 80 becomes the three dots and its last 54, 57 in all.
    if (TextUnits::graphemeCount(trimmed) > 56)
        return QStringLiteral("...") + TextUnits::graphemeSuffix(trimmed, 54);
    return trimmed;
}

} // namespace

// The order of the tests matters: the first match names the review. The outline test looks at the
// file name alone, so it wins over whatever kind the editing session has. The session is read
// last, after the check that there is one.
QString pendingReviewKindLabel(const AIGenerationReviewStore &review)
{
    if (isMemoryDeltaReview(review))
        return QStringLiteral("Memory Delta");
    if (isChapterOutlineReview(review))
        return QStringLiteral("章节细纲");
    // A candidate known by its gate report alone is still a chapter candidate.
    if (isChapterDraftCandidateReview(review))
        return rawValue(AIEditingSessionKind::chapterDraftCandidate);
    if (!review.editingSession)
        return QStringLiteral("待审提案");
    return rawValue(review.editingSession->kind);
}

namespace {

// An idle run counts once it holds an action, event or artifact. A blank idle run is passed over,
// however recent its stamp.
bool isRelevantRun(const AIWorkflowRun &run)
{
    return run.status != AIWorkflowRunStatus::idle || !run.actions.isEmpty() || !run.events.isEmpty() ||
           !run.artifacts.isEmpty();
}

// The one place that sets the closing flag to true; the accepted and read-only states below pass
// false.
AIWriteStatePresentation waitingForReview(QString statusLine, QString detailLine, QString systemImage)
{
    return {QStringLiteral("待审提案"), std::move(statusLine), std::move(detailLine), std::move(systemImage), true};
}

// Skipped is the rejected side: the fallback in latestInRun turns a skipped artifact into a mark
// that is not accepted.
bool isResolvedArtifact(const AIWorkflowArtifact &artifact)
{
    return artifact.status == AIWorkflowArtifactStatus::applied || artifact.status == AIWorkflowArtifactStatus::skipped;
}

// Holds the time beside the mark while runs are compared; callers get the mark alone. Stamps are
// compared as strings, so their order is right only while their format sorts as text.
struct StampedMark {
    AIReviewResolutionMark mark;
    QString stamp;
};

// The latest resolution of one run in scope: its outcomes name the artifact
// each accept or reject resolved, in the order they happened.
std::optional<StampedMark> latestInRun(const AIWorkflowRun &run, const std::function<bool(const QString &)> &inScope)
{
    // Points into the run's own list, so nothing is copied; null when an outcome names an artifact
    // the run does not hold.
    const auto artifactOf = [&run](const QString &id) -> const AIWorkflowArtifact * {
        for (const AIWorkflowArtifact &artifact : run.artifacts) {
            if (artifact.id == id)
                return &artifact;
        }
        return nullptr;
    };
    // Goes backwards through actions and outcomes, so the first match is the latest and ends the
    // search. Actions without an execution record have no outcomes to offer.
    for (auto action = run.actions.crbegin(); action != run.actions.crend(); ++action) {
        if (!action->actionExecution)
            continue;
        const QList<AIWorkflowActionOutcome> &outcomes = action->actionExecution->outcomes;
        for (auto outcome = outcomes.crbegin(); outcome != outcomes.crend(); ++outcome) {
            if (outcome->status != AIWorkflowActionOutcomeStatus::applied &&
                outcome->status != AIWorkflowActionOutcomeStatus::rejected)
                continue;
            const AIWorkflowArtifact *artifact = artifactOf(outcome->artifactID);
            // The outcome alone is not enough: its artifact must still be resolved and in scope.
            // Otherwise the search goes on to older outcomes.
            if (!artifact || !isResolvedArtifact(*artifact) || !inScope(artifact->relativePath))
                continue;
            return StampedMark{{outcome->status == AIWorkflowActionOutcomeStatus::applied, artifact->title},
                               outcome->createdAt};
        }
    }
    // Reached when no outcome qualifies; the artifacts' own states then decide. With equal stamps
    // the later one in the list wins, because the comparison is >=.
    std::optional<StampedMark> latest;
    for (const AIWorkflowArtifact &artifact : run.artifacts) {
        if (!isResolvedArtifact(artifact) || !inScope(artifact.relativePath))
            continue;
        if (!latest || artifact.updatedAt >= latest->stamp)
            latest = StampedMark{{artifact.status == AIWorkflowArtifactStatus::applied, artifact.title},
                                 artifact.updatedAt};
    }
    return latest;
}

// Whether a stored vault-relative path names one of `paths` (absolute, cleaned).
std::function<bool(const QString &)> pathScope(const AppModel &model, QStringList paths)
{
    // Dropping the blanks first is what makes "nothing open" mean no limit: a list holding one
    // empty path becomes empty and every stored path passes, blank ones included.
    paths.removeAll(QString());
    if (paths.isEmpty())
        return [](const QString &) { return true; };
    const QString root = model.vault().projectRoot();
    // Captures copies of the root and the list, so the test can be kept after this call returns.
    return [root, paths](const QString &stored) {
        const QString relative = TextUnits::trimmed(stored);
        if (relative.isEmpty())
            return false;
        // QDir::filePath leaves an absolute path as it is, so stored paths of either form can
        // match. The comparison is exact, including upper and lower case.
        return paths.contains(QDir::cleanPath(QDir(root).filePath(relative)));
    };
}

// What the accepted state is about: the open file and, when it belongs to a
// chapter, that chapter's three files; with nothing open, everything.
std::function<bool(const QString &)> openWorkScope(const AppModel &model)
{
    const ChapterWorkflowSnapshot &chapter = model.chapters().editorChapterWorkflowSnapshot();
    QStringList paths{model.editor().selectedURL()};
    if (chapter.isAvailable)
        paths += {chapter.outlineURL, chapter.draftURL, chapter.handoffURL};
    // The stored side is cleaned in pathScope, so this side has to be as well; "/book/./a.md"
    // would otherwise never equal "/book/a.md".
    for (QString &path : paths) {
        if (!path.isEmpty())
            path = QDir::cleanPath(path);
    }
    return pathScope(model, paths);
}

} // namespace

// Starts from the current run and lets a stored one replace it only with a newer mark. The stored
// copy of the current run is skipped by id, so an outdated copy can't compete with the live one.
std::optional<AIReviewResolutionMark>
latestAIReviewResolution(const AIWorkflowRun &current, const QList<AIWorkflowRun> &stored,
                         const std::function<bool(const QString &)> &inScope)
{
    // Stamps are minutes: on equal ones the run touched last wins, then the earlier candidate.
    std::optional<StampedMark> latest = latestInRun(current, inScope);
    QString latestRun = current.updatedAt;
    for (const AIWorkflowRun &run : stored) {
        if (run.id == current.id)
            continue;
        const std::optional<StampedMark> mark = latestInRun(run, inScope);
        // If both marks say 10:05 and the runs were updated at 10:06 and 10:07, the second run's
        // mark wins. With equal run times too, the mark found first stays.
        if (mark && (!latest || mark->stamp > latest->stamp ||
                     (mark->stamp == latest->stamp && run.updatedAt > latestRun))) {
            latest = mark;
            latestRun = run.updatedAt;
        }
    }
    if (!latest)
        return std::nullopt;
    return latest->mark;
}

// Judged by the ending of the trimmed path, case-sensitively; a review without a target is no
// outline.
bool isChapterOutlineReview(const AIGenerationReviewStore &review)
{
    const QString target = TextUnits::trimmed(review.targetFilePath);
    return target.endsWith(u"_细纲.md") || target.endsWith(u"_细纲.markdown");
}

// Returns a pointer into one of the arguments, valid only while that run or list is neither
// changed nor destroyed. Null when no run is relevant. On equal times the current run wins over
// the stored ones.
const AIWorkflowRun *latestRelevantWorkflowRun(const AIWorkflowRun &current, const QList<AIWorkflowRun> &stored)
{
    const AIWorkflowRun *latest = isRelevantRun(current) ? &current : nullptr;
    for (const AIWorkflowRun &run : stored) {
        if (isRelevantRun(run) && (!latest || run.updatedAt > latest->updatedAt))
            latest = &run;
    }
    return latest;
}

namespace {

// The review status before any review: no file's resolution.
const QString kNoReviewYet = QStringLiteral("暂无待审阅 AI 结果");

AIWriteStatePresentation writeStateWithoutLine(const AppModel &model,
                                               const std::optional<AIReviewResolutionMark> &latest);

} // namespace

AIWriteStatePresentation aiWriteStatePresentation(const AppModel &model)
{
    AIReviewTopic &reviews = model.aiReview();
    AIRunsTopic &runs = model.aiRuns();
    const std::function<bool(const QString &)> inScope = openWorkScope(model);
    // The latest resolution of what is open: the one made last in this
    // session when it touched it, else the newest the runs recorded.
    const std::optional<AIReviewTopic::Resolution> &live = reviews.lastResolution;
    // The root is compared as well, since another book may hold a file with the same relative
    // path, and an accept made there says nothing about this one.
    const bool liveHere =
        live && live->root == standardizedPath(model.vault().projectRoot()) && inScope(live->targetPath);
    std::optional<AIReviewResolutionMark> latest;
    QString latestLine;
    if (liveHere) {
        latest = AIReviewResolutionMark{live->accepted, live->title};
        latestLine = live->message;
    } else if ((latest = latestAIReviewResolution(runs.aiWorkflowRun(), runs.aiWorkflowRuns().runs, inScope))) {
        const QString title = TextUnits::trimmed(latest->title);
        latestLine = latest->accepted ? QStringLiteral("已接受写入：") +
                                            (title.isEmpty() ? QStringLiteral("最近有作者确认后的写入") : title)
                                      : QStringLiteral("已拒绝本轮 AI 候选，原文未改动");
    }

    // Gets the same resolution that the review line uses below, so both parts speak of the same
    // accept or reject.
    AIWriteStatePresentation state = writeStateWithoutLine(model, latest);
    // The review status speaks of the live review unless it still is what a
    // resolution left (or what stood before any): that one is about its own
    // file, and the line tells what happened to the open one instead.
    const QString &status = reviews.aiReviewStatus();
    // Recognised by comparing texts, so the wording must stay the same where the status is set and
    // where it is compared. A status reworded in one place would count as live news and show for
    // every file.
    const bool statusOfAResolution = status == kNoReviewYet || (live && status == live->message);
    // Example: chapter 3 is accepted, then chapter 5 is opened, which has no resolution. The
    // status still holds chapter 3's message, so the line falls back to "暂无待审阅 AI 结果".
    if (reviews.aiReview().isPending() || runs.isAIRequestRunning() || !statusOfAResolution)
        state.reviewLine = status;
    else
        state.reviewLine = latest ? latestLine : kNoReviewYet;
    return state;
}

namespace {

// The order of the returns is the priority: pending review, Storygraph Delta, waiting commits,
// accepted write, rollback, running request, idle. Anything awaiting a decision therefore hides an
// earlier accept, and an accept shows even while a request runs.
AIWriteStatePresentation writeStateWithoutLine(const AppModel &model,
                                               const std::optional<AIReviewResolutionMark> &latest)
{
    AIReviewTopic &reviews = model.aiReview();
    const AIGenerationReviewStore &review = reviews.aiReview();
    if (review.isPending())
        return waitingForReview(pendingReviewKindLabel(review) + QStringLiteral(" 等待接受或拒绝"),
                                reviewTargetLine(reviews.pendingAIReviewTargetLine()) +
                                    QStringLiteral("；接受前不写正文、Story Bible、Memory 或章节顺序。"),
                                QStringLiteral("square.split.2x1"));

    // The Storygraph Delta is the whole book's: named so, not as the open
    // chapter's proposal.
    const StorygraphDeltaProposalStore &delta = model.storygraph().storygraphDeltaProposal();
    // A delta marked pending but holding no operations leaves nothing to accept, so it does not
    // hide the states below.
    if (delta.status == StorygraphDeltaProposalStatus::pendingReview && !delta.operations.isEmpty()) {
        AIWriteStatePresentation state =
            waitingForReview(QStringLiteral("Storygraph Delta 等待接受或拒绝"),
                             QString::number(delta.operations.size()) +
                                 QStringLiteral(" 项变更；接受前不改正文、Story Bible 或 Memory。"),
                             QStringLiteral("map"));
        state.label = QStringLiteral("全书 Storygraph Delta");
        return state;
    }

    // With a chapter open, only its own commits wait here.
    const ChapterWorkflowSnapshot &chapter = model.chapters().editorChapterWorkflowSnapshot();
    const QString root = model.vault().projectRoot();
    const ChapterCommitStore &commits = model.chapters().loadChapterCommitStore();
    const auto waiting = std::count_if(commits.commits.cbegin(), commits.commits.cend(), [&](const auto &commit) {
        if (commit.status != ChapterCommitStatus::waitingReview)
            return false;
        if (!chapter.isAvailable)
            return true;
        // A commit without a path is matched by number: one for chapter 3 counts when chapter 3 is
        // open. Requiring at least 1 keeps an unnumbered commit from matching an unnumbered
        // chapter, where both would be 0.
        return chapterCommitTargetsPath(commit, root, chapter.draftURL) ||
               (TextUnits::isBlank(commit.targetFilePath) && commit.chapterNumber >= 1 &&
                commit.chapterNumber == chapter.spec.number);
    });
    if (waiting > 0)
        return waitingForReview(QStringLiteral("章节提交等待审阅"),
                                QString::number(waiting) +
                                    QStringLiteral(" 个章节提交待接受或拒绝；接受前不写入真源。"),
                                QStringLiteral("square.split.2x1"));

    AIRunsTopic &runs = model.aiRuns();
    // A rejection has no state of its own here. It passes on to the running or idle answer, skips
    // the rollback case, and is told by the review line alone.
    if (latest && latest->accepted) {
        const QString title = TextUnits::trimmed(latest->title);
        return {QStringLiteral("已接受写入"), title.isEmpty() ? QStringLiteral("最近有作者确认后的写入") : title,
                QStringLiteral("写入已由作者确认，可从任务和 Workflow 回看；新的 AI 输出仍需重新进入提案差异。"),
                QStringLiteral("checkmark.seal"), false};
    }
    // Without a recorded resolution there, the last applied proposal of what is open may still be rolled back.
    if (!latest && reviews.canRollbackLastAppliedAIReview() &&
        openWorkScope(model)(reviews.lastAppliedAIReview().targetFilePath))
        return {QStringLiteral("已接受写入"), QStringLiteral("最近提案已接受，可回滚"),
                QStringLiteral("已接受写入保留恢复入口；新的改动仍需提案差异或显式确认。"),
                QStringLiteral("checkmark.seal"), false};

    if (runs.isAIRequestRunning())
        return {QStringLiteral("只读回答"), QStringLiteral("AI 正在运行，尚未写入"),
                runs.aiRuntimeStatusLine() + QStringLiteral("；停止后不会越过提案差异写入真源。"),
                QStringLiteral("eye"), false};
    return {QStringLiteral("只读回答"), QStringLiteral("当前没有待审写入"), model.chat().aiChatWriteScopeLine(),
            QStringLiteral("eye"), false};
}

} // namespace

// Assigns only when something differs, so the many inputs that leave the state as it was don't
// touch the published property.
void AIReviewTopic::refreshAIWriteState()
{
    AIWriteStatePresentation state = aiWriteStatePresentation(model());
    if (state != aiWriteState())
        aiWriteState = std::move(state);
}

// Every connection is stored for stopFollowingAIWriteStateInputs. Calling this twice without
// stopping in between would connect all inputs a second time and refresh twice for each change.
void AIReviewTopic::followAIWriteStateInputs()
{
    AppModel &app = model();
    // A topic has one signal for all its properties and passes the changed one's address, so the
    // handler filters by address. An input left out of the list does not trigger a refresh.
    const auto on = [this](Topic &topic, QList<const PublishedBase *> inputs) {
        writeStateInputs.append(
            connect(&topic, &Topic::changed, this, [this, inputs = std::move(inputs)](const PublishedBase *property) {
                if (inputs.contains(property))
                    refreshAIWriteState();
            }));
    };
    // aiWriteState is left out although it is on this topic too: refreshing assigns it, and
    // following it would start a refresh from its own result.
    on(*this, {&aiReview, &aiReviewStatus, &lastAppliedAIReview, &lastRejectedAIReview});
    AIRunsTopic &runs = app.aiRuns();
    on(runs, {&runs.isGenerating, &runs.aiWorkflowRun, &runs.aiWorkflowRuns, &runs.aiModelRuntimeState});
    on(app.storygraph(), {&app.storygraph().storygraphDeltaProposal});
    on(app.chapters(), {&app.chapters().editorChapterWorkflowSnapshot, &app.chapters().currentChapterContext});
    ChatTopic &chat = app.chat();
    // The idle detail is the chat's write line.
    on(chat, {&chat.aiChatInput, &chat.aiChatScope, &chat.aiChatSelectedURLs, &chat.lastAIChatSubmittedScope});
    EditorTopic &editor = app.editor();
    writeStateInputs.append(
        connect(&editor, &Topic::changed, this, [this, &editor, &chat](const PublishedBase *property) {
            // The selection moves with every keystroke; only a selection scope writes what it holds.
            if (property == &editor.selectedURL || (property == &editor.editorSessionState &&
                                                    chat.effectiveAIChatScope() == AIChatScope::currentSelection))
                refreshAIWriteState();
        }));
    // Changes made before the connections existed were not heard, so the state is worked out once
    // here.
    refreshAIWriteState();
}

// Clearing the list after disconnecting makes a second call harmless and lets the next follow
// start from an empty list.
void AIReviewTopic::stopFollowingAIWriteStateInputs()
{
    for (const QMetaObject::Connection &connection : std::as_const(writeStateInputs))
        disconnect(connection);
    writeStateInputs.clear();
}
