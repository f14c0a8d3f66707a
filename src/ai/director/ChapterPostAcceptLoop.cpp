/*
 * Turns the projection states of applied chapter commits into the status text shown once a chapter
 * is accepted. The read-only lines look up the current commit afresh on each call, so they keep no
 * state here and follow the store, the open file and the current chapter. The acceptance line
 * starts from a review instead and asks for that review's commit. Only the start call writes: it
 * puts the acceptance line into the review and chat topics and a short text into the shell, then
 * reports an outcome to the workflow runs.
 */
#include "ai/director/ChapterPostAcceptLoop.h"

#include <algorithm>

#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterCommits.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

using Projection = ChapterCommitProjectionState;

// A skipped projection counts as finished, so leaving out Memory or Storygraph still lets the loop
// close. The handoff is not tested through this helper but compared with done directly.
bool projectionFinished(Projection state)
{
    return state == Projection::done || state == Projection::skipped;
}

QString loopLine(Projection handoff, Projection memory, Projection storygraph)
{
    // The text starts with a space because both callers put the chapter label directly in front of
    // it.
    return u" 已接受为正文。下一步：确认定稿交接 -> 生成 Memory Delta 候选 -> 生成 Storygraph Delta 待审投影 -> "
           u"刷新导出 readiness。当前闭环：交接 "_s +
           rawValue(handoff) + u" · Memory "_s + rawValue(memory) + u" · Storygraph "_s + rawValue(storygraph) + u"。"_s;
}

} // namespace

bool isPostAcceptOpen(const ChapterCommitRecord &commit)
{
    if (commit.status != ChapterCommitStatus::applied)
        return false;
    const ChapterCommitProjectionStatus &p = commit.projectionStatus;
    // With handoff done, memory skipped and storygraph pending the commit is open; once storygraph
    // turns done or skipped it closes.
    return p.handoff != Projection::done || !projectionFinished(p.memory) || !projectionFinished(p.storygraph);
}

void sortChapterCommitsNewestFirst(QList<ChapterCommitRecord> &commits)
{
    std::stable_sort(commits.begin(), commits.end(), [](const ChapterCommitRecord &a, const ChapterCommitRecord &b) {
        // Equal update times fall through to the creation time; if that ties too, the stable sort
        // keeps the order the commits had in the list.
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.createdAt > b.createdAt;
    });
}

std::optional<ChapterCommitRecord> currentChapterCommit(AppModel &model)
{
    QList<ChapterCommitRecord> open;
    for (const ChapterCommitRecord &commit : model.chapters().loadChapterCommitStore().commits) {
        if (isPostAcceptOpen(commit))
            open.append(commit);
    }
    if (open.isEmpty())
        return std::nullopt;
    // Sorting comes before the searches below, so each of them returns the newest commit that
    // matches, and the final fallback is the newest open one.
    sortChapterCommitsNewestFirst(open);
    // The open file's own commit first: with numbering restarting per
    // volume, the number alone may name another volume's chapter.
    const QString selected = model.editor().selectedURL();
    if (!selected.isEmpty()) {
        const QString root = model.vault().projectRoot();
        for (const ChapterCommitRecord &commit : std::as_const(open)) {
            if (chapterCommitTargetsPath(commit, root, selected))
                return commit;
        }
    }
    // Reached only when no file is selected or no open commit targets it. A context without a
    // chapter number is passed over as well.
    const std::optional<CurrentChapterContext> &context = model.chapters().currentChapterContext();
    if (context && context->chapterNumber) {
        for (const ChapterCommitRecord &commit : std::as_const(open)) {
            if (commit.chapterNumber == *context->chapterNumber)
                return commit;
        }
    }
    return open.constFirst();
}

std::optional<QString> chapterAcceptedStatusLine(AppModel &model, const AIGenerationReviewStore &review)
{
    // One sign is enough: the kind of the editing session, a gate report, or a commit ID that is
    // not blank. A blank ID counts as none.
    const bool chapterCandidate =
        (review.editingSession && review.editingSession->kind == AIEditingSessionKind::chapterDraftCandidate) ||
        review.chapterGateReport.has_value() || !TextUnits::isBlank(review.chapterCommitID.value_or(QString()));
    if (!chapterCandidate)
        return std::nullopt;
    if (const std::optional<ChapterCommitRecord> commit = chapterCommitForReview(model, review)) {
        const ChapterCommitProjectionStatus &p = commit->projectionStatus;
        return chapterCommitDisplayLabel(*commit) + loopLine(p.handoff, p.memory, p.storygraph);
    }
    // No commit was found for the review, so the line is built without one: the label comes from
    // the current chapter, else from the review's target path, and the three states are shown as
    // pending.
    const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
    const QString label = chapter ? chapter->chapterDisplayLabel() : review.targetFilePath;
    return label + loopLine(Projection::pending, Projection::pending, Projection::pending);
}

void startChapterPostAcceptLoop(AppModel &model, const AIGenerationReviewStore &review)
{
    // A review that was no chapter candidate ends here, before a status is touched or an outcome
    // recorded.
    const std::optional<QString> line = chapterAcceptedStatusLine(model, review);
    if (!line)
        return;
    model.aiReview().aiReviewStatus = *line;
    model.chat().aiChatStatus = *line;
    model.shell().statusText = u"章节已接受，下一步补交接 / Memory / Storygraph / 导出 readiness"_s;
    AIWorkflowOutcomeArtifact artifact;
    artifact.kind = AIWorkflowArtifactKind::chapterCommit;
    artifact.status = AIWorkflowArtifactStatus::ready;
    // The last argument ties the outcome to the workflow run of the editing session; without a
    // session or a run ID it is an empty string.
    recordAIWorkflowOutcome(model.aiRuns(), AIWorkflowActionOutcomeStatus::producedArtifact,
                            u"chapterPostAcceptLoop"_s, u"章节接受后闭环待处理"_s, *line, artifact, QString(),
                            review.editingSession ? review.editingSession->workflowRunID.value_or(QString()) : QString());
}

QString chapterPostAcceptLoopStatusLine(AppModel &model)
{
    const std::optional<ChapterCommitRecord> commit = currentChapterCommit(model);
    if (!commit)
        return u"章节闭环：暂无待处理章节"_s;
    return chapterCommitDisplayLabel(*commit) + u" · 接受后闭环"_s;
}

QString chapterPostAcceptLoopDetail(AppModel &model)
{
    const std::optional<ChapterCommitRecord> commit = currentChapterCommit(model);
    if (!commit)
        return u"暂无已接受且待闭合的 Chapter Commit。"_s;
    const ChapterCommitProjectionStatus &p = commit->projectionStatus;
    QStringList lines{u"正文 "_s + rawValue(p.draft) + u" · 交接 "_s + rawValue(p.handoff) + u" · Memory "_s +
                      rawValue(p.memory) + u" · Storygraph "_s + rawValue(p.storygraph)};
    if (const QString summary = TextUnits::trimmed(commit->chapterSummary); !summary.isEmpty())
        lines.append(u"章节摘要："_s + summary);
    const QString note = TextUnits::trimmed(p.note);
    // A note on the commit replaces the standard sentence. A note of whitespace only is trimmed to
    // empty and counts as missing.
    lines.append(note.isEmpty() ? u"正文已接受；交接、Memory Delta 和 Storygraph Delta 仍需受控确认。"_s : note);
    return lines.join(u'\n');
}

QString chapterPostAcceptNextStep(AppModel &model)
{
    const std::optional<ChapterCommitRecord> commit = currentChapterCommit(model);
    if (!commit)
        return u"下一步：继续从章节工程板推进当前写作队列。"_s;
    const ChapterCommitProjectionStatus &p = commit->projectionStatus;
    // The checks run in the order handoff, memory, storygraph, and the first unfinished one gives
    // the line. With handoff done, memory skipped and storygraph pending, the Storygraph step is
    // named.
    if (p.handoff != Projection::done)
        return u"下一步：确认定稿交接，让这一章有可追溯的章末状态和下一章约束。"_s;
    if (!projectionFinished(p.memory))
        return u"下一步：生成并审阅 Memory Delta 候选；确认前不写入长期记忆。"_s;
    if (!projectionFinished(p.storygraph))
        return u"下一步：生成 Storygraph Delta 待审投影；Storygraph 不反向覆盖正文或 canon。"_s;
    return u"下一步：刷新导出 readiness，确认这一章已进入成书清单且候选已隔离。"_s;
}
