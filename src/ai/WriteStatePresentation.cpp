/*
 * Derives the badge and its two lines from the review, runs and chat topics, read afresh on each
 * call. The checks run in order of urgency and return at the first that holds, so a pending review
 * hides a running request.
 */
#include "ai/WriteStatePresentation.h"

#include "ai/AIReviewTopic.h"
#include "ai/AIRunsTopic.h"
#include "ai/ChatTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"

namespace {

// The review's target as one short line: "目标待确认" when there is none, the
// last 54 characters after "..." when it is longer than 56.
QString reviewTargetLine(const QString &target)
{
    const QString trimmed = TextUnits::trimmed(target);
    if (trimmed.isEmpty())
        return QStringLiteral("目标待确认");
    // The tail is kept because a path ends in its file name. A target of 60 characters loses its
    // first 6 and shows as 57, dots included; one of exactly 56 stays whole.
    if (trimmed.size() > 56)
        return QStringLiteral("...") + trimmed.right(54);
    return trimmed;
}

} // namespace

AIWriteStatePresentation aiWriteStatePresentation(const AppModel &model)
{
    AIWriteStatePresentation state;
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    if (review.isPending()) {
        const QString target = TextUnits::trimmed(review.targetFilePath);
        // Only the wording of the status line depends on the file suffix; the label stays the same
        // for both kinds. The suffix is tested on the trimmed path, since a trailing space would
        // defeat endsWith.
        const QString kind = target.endsWith(u"_细纲.md") || target.endsWith(u"_细纲.markdown")
                                 ? QStringLiteral("章节细纲")
                                 : QStringLiteral("待审提案");
        state.label = QStringLiteral("待审提案");
        state.statusLine = kind + QStringLiteral(" 等待接受或拒绝");
        state.detailLine = reviewTargetLine(review.targetFilePath) +
                           QStringLiteral("；接受前不写正文、Story Bible、Memory 或章节顺序。");
        state.systemImage = QStringLiteral("square.split.2x1");
        state.needsAttention = true;
        return state;
    }
    // Shared by the running and the idle state, which differ in their lines only; needsAttention
    // keeps its default of false in both.
    state.label = QStringLiteral("只读回答");
    state.systemImage = QStringLiteral("eye");
    if (model.aiRuns().isAIRequestRunning()) {
        state.statusLine = QStringLiteral("AI 正在运行，尚未写入");
        state.detailLine = model.aiRuns().aiRuntimeStatusLine() + QStringLiteral("；停止后不会越过提案差异写入真源。");
        return state;
    }
    state.statusLine = QStringLiteral("当前没有待审写入");
    state.detailLine = model.chat().aiChatWriteScopeLine();
    return state;
}
