// Where the target chapter stands in its candidate chain, for the
// assistant's takeover view, its status card and the memory trust summary;
// and the chapter commits the writer accepted that still wait for their
// handoff, Memory Delta and Storygraph projection.

#include "chapters/ChapterCandidateStatus.h"

#include <algorithm>

#include <QFileInfo>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

namespace {

bool finished(ChapterCommitProjectionState state)
{
    return state == ChapterCommitProjectionState::done || state == ChapterCommitProjectionState::skipped;
}

// Newer first: the later update, then the later creation (texts of one
// formatter compare as times); stable.
void sortNewestFirst(QList<ChapterCommitRecord> &commits)
{
    std::stable_sort(commits.begin(), commits.end(), [](const ChapterCommitRecord &a, const ChapterCommitRecord &b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.createdAt > b.createdAt;
    });
}

QString commitLabel(const ChapterCommitRecord &commit)
{
    QString label = TextUnits::trimmed(commit.chapterLabel);
    if (label.isEmpty() && commit.chapterNumber > 0)
        label = QStringLiteral("第%1章").arg(commit.chapterNumber);
    if (label.isEmpty())
        label = TextUnits::trimmed(commit.targetFilePath);
    const QString title = TextUnits::trimmed(commit.chapterTitle);
    return title.isEmpty() ? label : label + QStringLiteral("《") + title + QStringLiteral("》");
}

QString stateLabel(ChapterCommitProjectionState state)
{
    return rawValue(state);
}

// The gate's verdict: the AI second review skipped with nothing blocking
// reads as its own verdict, whatever `passed` says; else by `passed`.
QString gateVerdict(const ChapterCandidateGateReport &gate, const QString &passed, const QString &failed,
                    const QString &skipped)
{
    if (gate.skippedAIRecheck() && gate.acceptanceGateIssues().isEmpty())
        return skipped;
    return gate.passed ? passed : failed;
}

ChapterWorkflowFiles targetChapterFiles(AppModel &model)
{
    ChaptersTopic &chapters = model.chapters();
    const QString anchor = chapters.chapterWorkflowAnchorURL();
    return chapters.chapterWorkflowFiles(chapters.resolveChapterNumber(model.chat().aiChatInput(), anchor), anchor);
}

} // namespace

bool isChapterDraftCandidate(const AIGenerationReviewStore &review)
{
    return review.editingSession && review.editingSession->kind == AIEditingSessionKind::chapterDraftCandidate;
}

bool isOpenChapterCommit(const ChapterCommitRecord &commit)
{
    if (commit.status != ChapterCommitStatus::applied)
        return false;
    const ChapterCommitProjectionStatus &p = commit.projectionStatus;
    return p.handoff != ChapterCommitProjectionState::done || !finished(p.memory) || !finished(p.storygraph);
}

std::optional<ChapterCommitRecord> currentChapterCommit(AppModel &model)
{
    QList<ChapterCommitRecord> open;
    for (const ChapterCommitRecord &commit : model.chapters().loadChapterCommitStore().commits) {
        if (isOpenChapterCommit(commit))
            open.append(commit);
    }
    if (open.isEmpty())
        return std::nullopt;
    sortNewestFirst(open);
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
    const std::optional<CurrentChapterContext> &context = model.chapters().currentChapterContext();
    if (context && context->chapterNumber) {
        for (const ChapterCommitRecord &commit : std::as_const(open)) {
            if (commit.chapterNumber == *context->chapterNumber)
                return commit;
        }
    }
    return open.constFirst();
}

QString chapterCommitStatusLine(AppModel &model)
{
    const std::optional<ChapterCommitRecord> commit = currentChapterCommit(model);
    if (!commit)
        return QStringLiteral("需受控确认。");
    return commitLabel(*commit) + QStringLiteral(" · 接受后闭环");
}

QString chapterCommitClosureNote(AppModel &model)
{
    const std::optional<ChapterCommitRecord> commit = currentChapterCommit(model);
    if (!commit)
        return QStringLiteral("暂无已接受且待闭合的 Chapter Commit。");
    const ChapterCommitProjectionStatus &p = commit->projectionStatus;
    QStringList lines{QStringLiteral("正文 ") + stateLabel(p.draft) + QStringLiteral(" · 交接 ") + stateLabel(p.handoff) +
                      QStringLiteral(" · Memory ") + stateLabel(p.memory) + QStringLiteral(" · Storygraph ") +
                      stateLabel(p.storygraph)};
    if (const QString summary = TextUnits::trimmed(commit->chapterSummary); !summary.isEmpty())
        lines.append(QStringLiteral("章节摘要：") + summary);
    const QString note = TextUnits::trimmed(p.note);
    lines.append(note.isEmpty() ? QStringLiteral("正文已接受；交接、Memory Delta 和 Storygraph Delta 仍需受控确认。")
                                : note);
    return lines.join(u'\n');
}

bool isChapterWorkContextActive(AppModel &model)
{
    ChaptersTopic &chapters = model.chapters();
    if (chapters.currentChapterContext())
        return true;
    const QString container = chapters.selectedContainerURL();
    if (!container.isEmpty() && chapters.isManuscriptContainerURL(container))
        return true;
    const QString input = model.chat().aiChatInput();
    if (ChapterText::chapterNumberFromText(input))
        return true;
    if (asksForNextChapterDraft(input))
        return true;
    if (model.chat().aiSupervisorPlan().actionName == u"generateChapterDraft")
        return true;
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    if (isChapterDraftCandidate(review) || review.chapterGateReport)
        return true;
    return currentChapterCommit(model).has_value();
}

QString currentChapterCandidateChainStatus(AppModel &model)
{
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    if (!review.isPending()) {
        if (currentChapterCommit(model))
            return chapterCommitStatusLine(model);
    }
    const ChapterWorkflowFiles files = targetChapterFiles(model);
    QString state;
    if (review.chapterGateReport) {
        state = gateVerdict(*review.chapterGateReport, QStringLiteral("验收通过"), QStringLiteral("验收未通过"),
                            QStringLiteral("本地硬检查通过，待人工审阅"));
    } else if (isChapterDraftCandidate(review)) {
        state = QStringLiteral("提案差异待审");
    } else if (model.chat().aiSupervisorPlan().actionName == u"generateChapterDraft") {
        state = QStringLiteral("已进入生成计划");
    } else if (ChapterReadiness::chapterOutlineIsExecutable(files.outline)) {
        state = ChapterReadiness::draftStateLabel(files.draft) == u"已存在" ? QStringLiteral("正文已存在")
                                                                            : QStringLiteral("可生成正文候选");
    } else {
        state = QStringLiteral("先补细纲");
    }
    return QStringLiteral("当前章候选链路：") + ChapterText::numberedChapterTitle(files.spec.number, files.spec.title) +
           QStringLiteral(" · ") + state;
}

QString chapterCandidateGateStatusNote(AppModel &model)
{
    QStringList lines;
    for (const QString &line : model.chapters().targetChapterWorkflowSummary().split(u'\n')) {
        if (!line.isEmpty())
            lines.append(line);
    }
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    QString note;
    if (review.chapterGateReport) {
        note = gateVerdict(*review.chapterGateReport, QStringLiteral("章节验收通过"), QStringLiteral("章节验收未通过"),
                           QStringLiteral("本地硬检查未发现阻断，AI 深审跳过或待人工复核")) +
               QStringLiteral("：") + review.chapterGateReport->summary;
    } else if (isChapterDraftCandidate(review)) {
        note = QStringLiteral("章节正文候选已在提案差异中，接受前不会覆盖正式正文。");
    } else if (!currentChapterCommit(model)) {
        note = QStringLiteral("正文生成会先锁定章节合约，再生成候选、验收字数/任务/canon/去 AI，最后停在提案差异。");
    } else {
        note = chapterCommitClosureNote(model);
    }
    return lines.join(QStringLiteral(" · ")) + u'\n' + note;
}

QString chapterCommitNextStepHint(AppModel &model)
{
    const std::optional<ChapterCommitRecord> commit = currentChapterCommit(model);
    if (!commit)
        return QStringLiteral("下一步：继续从章节工程板推进当前写作队列。");
    const ChapterCommitProjectionStatus &p = commit->projectionStatus;
    if (p.handoff != ChapterCommitProjectionState::done)
        return QStringLiteral("下一步：确认定稿交接，让这一章有可追溯的章末状态和下一章约束。");
    if (!finished(p.memory))
        return QStringLiteral("下一步：生成并审阅 Memory Delta 候选；确认前不写入长期记忆。");
    if (!finished(p.storygraph))
        return QStringLiteral("下一步：生成 Storygraph Delta 待审投影；Storygraph 不反向覆盖正文或 canon。");
    return QStringLiteral("下一步：刷新导出 readiness，确认这一章已进入成书清单且候选已隔离。");
}
