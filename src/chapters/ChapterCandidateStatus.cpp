// Where the target chapter stands in its candidate chain, for the
// assistant's takeover view, its status card and the memory trust summary.

#include "chapters/ChapterCandidateStatus.h"

#include <algorithm>

#include <QFileInfo>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "ai/director/ChapterPostAcceptLoop.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The gate's verdict: the AI second review skipped with nothing blocking
// reads as its own verdict, whatever `passed` says; else by `passed`.
QString gateVerdict(const ChapterCandidateGateReport &gate, const QString &passed, const QString &failed,
                    const QString &skipped)
{
    // One issue in the list is enough to fail this test, and a skipped recheck is then worded by
    // `passed` like any other report.
    if (gate.skippedAIRecheck() && gate.acceptanceGateIssues().isEmpty())
        return skipped;
    return gate.passed ? passed : failed;
}

// The chapter number comes from the chat input together with the workflow anchor, and the files
// are then asked for with that same anchor, so both rest on one starting point.
ChapterWorkflowFiles targetChapterFiles(AppModel &model)
{
    ChaptersTopic &chapters = model.chapters();
    const QString anchor = chapters.chapterWorkflowAnchorURL();
    return chapters.chapterWorkflowFiles(chapters.resolveChapterNumber(model.chat().aiChatInput(), anchor), anchor);
}

} // namespace

bool isChapterDraftCandidate(const AIGenerationReviewStore &review)
{
    // The session is tested before its kind is read: a review without one is no candidate.
    return review.editingSession && review.editingSession->kind == AIEditingSessionKind::chapterDraftCandidate;
}

// Goes through the signals in turn and stops at the first that holds, so the chapter commit is
// looked up only when nothing else matched.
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
    // A gate report counts on its own, even when the editing session is of another kind or gone.
    if (isChapterDraftCandidate(review) || review.chapterGateReport)
        return true;
    return currentChapterCommit(model).has_value();
}

QString currentChapterCandidateChainStatus(AppModel &model)
{
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    // The commit line is used only when nothing is pending. Without an open commit, control falls
    // through and the state is worked out below as for a pending review.
    if (!review.isPending()) {
        if (currentChapterCommit(model))
            return chapterPostAcceptLoopStatusLine(model);
    }
    const ChapterWorkflowFiles files = targetChapterFiles(model);
    QString state;
    // The order decides the wording: a candidate that already has a gate report shows the gate's
    // verdict, and a planned draft shows as planned even when its outline is not executable yet.
    if (review.chapterGateReport) {
        state = gateVerdict(*review.chapterGateReport, QStringLiteral("验收通过"), QStringLiteral("验收未通过"),
                            QStringLiteral("本地硬检查通过，待人工审阅"));
    } else if (isChapterDraftCandidate(review)) {
        state = QStringLiteral("提案差异待审");
    } else if (model.chat().aiSupervisorPlan().actionName == u"generateChapterDraft") {
        state = QStringLiteral("已进入生成计划");
    } else if (ChapterReadiness::chapterOutlineIsExecutable(files.outline)) {
        // This compares the label's text itself: if draftStateLabel worded 已存在 differently, an
        // existing draft would read as 可生成正文候选 here.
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
    // Empty lines are dropped so that no separator stands alone: "a", "" and "b" join as "a · b".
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
        // Unlike in the chain status, an open commit is considered only after the report and the
        // candidate, whether or not the review is pending.
        note = QStringLiteral("章节正文候选已在提案差异中，接受前不会覆盖正式正文。");
    } else if (!currentChapterCommit(model)) {
        note = QStringLiteral("正文生成会先锁定章节合约，再生成候选、验收字数/任务/canon/去 AI，最后停在提案差异。");
    } else {
        note = chapterPostAcceptLoopDetail(model);
    }
    return lines.join(QStringLiteral(" · ")) + u'\n' + note;
}
