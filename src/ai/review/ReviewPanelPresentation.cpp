/*
 * Turns a stored AI review, a status line and a running flag into the texts and flags the review
 * panel and its sheet show. The functions read the review and return strings or small records;
 * nothing here changes the store. A review is first sorted by kind, in a fixed order of tests
 * where the first match wins, and that kind selects the titles, notes and help.
 * aiReviewPanelPresentation fills the sheet texts for every review, then stops early when there
 * are no variants. The smaller functions at the end format lengths, paragraph positions, picker
 * entries, defer messages and gate headings on their own.
 */
#include "ai/review/ReviewPanelPresentation.h"

#include "ai/review/AIReviewTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ContainerCardFacts.h"

namespace {

const QString &commonBoundary()
{
    // A function-local static is built on the first call and lives until the program ends, so the
    // returned reference stays valid. The two longer boundary texts call this function while
    // building their own static, which guarantees this one exists first.
    static const QString text =
        QStringLiteral("只读回答不改文件；待审提案只停在提案差异；已接受写入才会改正文、记忆或设定。");
    return text;
}

// Built once: the sheet and the panel show the same text.
const QString &memoryDeltaBoundary()
{
    // The appended literal starts with a space because the common sentence ends without one.
    static const QString text =
        commonBoundary() + QStringLiteral(" Memory Delta 接受前不写入记忆；确认时校验目标和基线，拒绝后记忆不变。");
    return text;
}

const QString &proposalBoundary()
{
    static const QString text =
        commonBoundary() + QStringLiteral(" 接受前不写正文；接受时校验目标和基线，应用前保留快照。");
    return text;
}

bool statusReadsFailed(const QString &status)
{
    // The outcome is read from the wording of the status text, so either substring counts: "生成超时"
    // reads as failed. Rewording a status without 失败 or 超时 moves the panel from its failed state
    // to idle.
    return status.contains(u"失败") || status.contains(u"超时");
}

QString emptyMessageFor(const QString &status, bool requestRunning)
{
    // A running request wins over a failed status, so a retry started while the old failure text
    // is still set shows the generating message. The panel state below is chosen in the same order
    // and must stay in step with it.
    if (requestRunning)
        return QStringLiteral("正在生成可审阅提案。结果返回后会先停在这里，接受前不会改动正文。");
    if (statusReadsFailed(status))
        return QStringLiteral("本轮生成没有收到可审阅正文。只有成功返回的改稿提案，才会出现在这里。");
    return QStringLiteral("还没有待审阅结果。新的改稿提案会先进入这里。");
}

// The order of tests decides when a review matches more than one. With withOutline false the
// outline test is skipped and an outline review falls through to the later tests, which is how it
// ends up with help that does not speak of outlines.
AIReviewProposalClass classify(const AIGenerationReviewStore &review, bool withOutline)
{
    if (isMemoryDeltaReview(review))
        return AIReviewProposalClass::memoryDelta;
    if (withOutline && isChapterOutlineReview(review))
        return AIReviewProposalClass::chapterOutline;
    if (isChapterDraftCandidateReview(review))
        return AIReviewProposalClass::chapterDraftCandidate;
    if (review.isSelectionProposal())
        return AIReviewProposalClass::selection;
    return AIReviewProposalClass::file;
}

QString acceptHelpFor(AIReviewProposalClass cls)
{
    switch (cls) {
    case AIReviewProposalClass::memoryDelta:
        return QStringLiteral("把待审 Memory Delta 变成已接受写入，并写入交接记录、全局交接记录和本书记忆");
    case AIReviewProposalClass::chapterDraftCandidate:
        return QStringLiteral("把待审正文候选写入锁定章节；应用前会校验目标文件和基线，并保留备份");
    case AIReviewProposalClass::selection:
        return QStringLiteral("把待审选区提案变成已接受写入；应用前会校验目标并按设置保留备份");
    // Covers the file class, and would cover an outline too. The panel classifies without outlines
    // before it asks for this text, and the sheet takes its outline help from fillSheetTexts.
    default:
        return QStringLiteral("把待审正文提案变成已接受写入；应用前会校验目标并按设置保留备份");
    }
}

QString blockedHelpFor(const AIGenerationReviewStore &review, const QString &acceptHelp)
{
    // Without a gate report there are no issues to quote, so the ordinary accept help is returned;
    // this also keeps the optional from being read while empty.
    if (!isChapterDraftCandidateReview(review) || !review.chapterGateReport)
        return acceptHelp;
    const QList<ChapterCandidateGateIssue> issues = review.chapterGateReport->acceptanceGateIssues();
    QStringList parts;
    // Quotes the first two issues at most, to keep the help short. Three issues A, B and C, each
    // with a category and a detail, give "A：a；B：b" after the fixed sentence, and C is dropped.
    for (int i = 0; i < issues.size() && i < 2; ++i)
        parts.append(issues.at(i).category + u'：' + issues.at(i).detail);
    const QString joined = parts.join(u'；');
    // An empty issue list still yields a general sentence. The panel's gateBlocks is computed from
    // the same list and is false in that case.
    if (joined.isEmpty())
        return QStringLiteral("章节候选尚未通过验收，请先重试、补齐或运行审校。");
    return QStringLiteral("章节候选尚未通过验收，不能写入正文。") + joined;
}

// Reads p.sheetKind, which must be set before the call. The switch has no default, so a new sheet
// kind needs its own case here or its sheet texts stay as they were.
void fillSheetTexts(AIReviewPanelPresentation &p)
{
    switch (p.sheetKind) {
    case AIReviewSheetKind::memoryDelta:
        p.sheetTitle = QStringLiteral("待审提案：本书记忆");
        p.sheetNote = QStringLiteral(
            "Memory Delta 已停在右侧「提案差异」。确认后才会写入交接记录、全局交接记录和本书记忆。");
        p.sheetAcceptTitle = QStringLiteral("接受并写入记忆");
        p.sheetAcceptHelp =
            QStringLiteral("把待审 Memory Delta 变成已接受写入，写入章节交接记录、全局交接记录和本书记忆");
        p.sheetRejectTitle = QStringLiteral("拒绝记忆增量");
        p.sheetRejectHelp = QStringLiteral("拒绝本轮 Memory Delta，交接记录和本书记忆不变");
        break;
    case AIReviewSheetKind::chapterOutline:
        p.sheetTitle = QStringLiteral("待审提案：章节细纲");
        p.sheetNote = QStringLiteral(
            "章节细纲补全已停在右侧「提案差异」。接受后才会改细纲；细纲可用后再生成正文候选。");
        p.sheetAcceptTitle = QStringLiteral("接受细纲并写入");
        p.sheetAcceptHelp = QStringLiteral("把待审细纲补全写入当前章细纲；正文仍需下一步生成候选并审阅");
        p.sheetRejectTitle = QStringLiteral("拒绝提案");
        p.sheetRejectHelp = QStringLiteral("拒绝本轮 AI 提案，正文不变");
        break;
    case AIReviewSheetKind::chapterDraftCandidate:
        p.sheetTitle = QStringLiteral("待审提案：章节正文候选");
        p.sheetNote =
            QStringLiteral("章节正文候选已停在右侧「提案差异」。你可以先预览，再接受写入当前章，或查看完整差异。");
        p.sheetAcceptTitle = QStringLiteral("接受正文候选并写入当前章");
        p.sheetAcceptHelp = acceptHelpFor(AIReviewProposalClass::chapterDraftCandidate);
        p.sheetRejectTitle = QStringLiteral("拒绝提案");
        p.sheetRejectHelp = QStringLiteral("拒绝本轮 AI 提案，正文不变");
        break;
    case AIReviewSheetKind::textChange:
        p.sheetTitle = QStringLiteral("待审提案：正文修改");
        p.sheetNote =
            QStringLiteral("正文修改已停在右侧「提案差异」。你可以先预览，再接受写入，或查看完整差异。");
        p.sheetAcceptTitle = QStringLiteral("接受提案并写入");
        p.sheetAcceptHelp = QStringLiteral("把待审正文提案变成已接受写入；应用前会校验目标，并按设置保留备份");
        p.sheetRejectTitle = QStringLiteral("拒绝提案");
        p.sheetRejectHelp = QStringLiteral("拒绝本轮 AI 提案，正文不变");
        break;
    }
}

} // namespace

// Either sign is enough: an editing session of the draft kind, or a gate report. A review can
// therefore count as a chapter draft without having a report, and callers must test the report
// before they read it.
bool isChapterDraftCandidateReview(const AIGenerationReviewStore &review)
{
    if (review.editingSession && review.editingSession->kind == AIEditingSessionKind::chapterDraftCandidate)
        return true;
    return review.chapterGateReport.has_value();
}

// Uses the same order as classify but has no selection kind. A selection proposal becomes
// textChange here, so its sheet speaks of 正文修改 while the panel title speaks of 选区修改.
AIReviewSheetKind aiReviewSheetKind(const AIGenerationReviewStore &review)
{
    if (isMemoryDeltaReview(review))
        return AIReviewSheetKind::memoryDelta;
    if (isChapterOutlineReview(review))
        return AIReviewSheetKind::chapterOutline;
    if (isChapterDraftCandidateReview(review))
        return AIReviewSheetKind::chapterDraftCandidate;
    return AIReviewSheetKind::textChange;
}

AIReviewPanelPresentation aiReviewPanelPresentation(const AIGenerationReviewStore &review, const QString &reviewStatus,
                                                    bool requestRunning)
{
    AIReviewPanelPresentation p;
    p.emptyMessage = emptyMessageFor(reviewStatus, requestRunning);
    p.sheetKind = aiReviewSheetKind(review);
    fillSheetTexts(p);
    const bool memoryDelta = p.sheetKind == AIReviewSheetKind::memoryDelta;
    p.writeBoundary = memoryDelta ? memoryDeltaBoundary() : proposalBoundary();
    p.rejectTitle = memoryDelta ? QStringLiteral("拒绝记忆") : QStringLiteral("拒绝");
    // Copied from the sheet texts, so this must come after fillSheetTexts; moved above it, the
    // panel's reject help would miss the text for this kind.
    p.rejectHelp = p.sheetRejectHelp;
    // With no variants there is nothing to accept. The function returns with the state, title and
    // lock note set, while proposalClass, the accept texts, the gate flag and the editor texts
    // keep their defaults.
    if (review.variants.isEmpty()) {
        if (requestRunning) {
            p.state = AIReviewPanelState::generating;
            p.title = QStringLiteral("正在生成");
            p.lockNote = QStringLiteral("AI 正在生成可审阅结果；返回后会停在这里，接受前不会改正文。");
        } else if (statusReadsFailed(reviewStatus)) {
            p.state = AIReviewPanelState::failed;
            p.title = QStringLiteral("生成失败");
            p.lockNote = QStringLiteral("本轮没有收到可审阅正文；可以重试，或从历史输出恢复到审阅。");
        } else {
            p.state = AIReviewPanelState::idle;
            p.title = QStringLiteral("提案差异");
            p.lockNote = QStringLiteral("新的 AI 改稿、章节候选和 Memory Delta 会先停在这里。");
        }
        return p;
    }
    p.state = AIReviewPanelState::open;
    p.proposalClass = classify(review, true);
    switch (p.proposalClass) {
    case AIReviewProposalClass::memoryDelta:
        p.title = QStringLiteral("待审提案：本书记忆");
        p.lockNote =
            QStringLiteral("Memory Delta 已锁定正文来源、交接记录目标和基线版本，接受后才成为已写入记忆。");
        p.acceptTitle = QStringLiteral("接受并写入记忆");
        break;
    case AIReviewProposalClass::chapterOutline:
        p.title = QStringLiteral("待审提案：章节细纲");
        p.lockNote =
            QStringLiteral("章节细纲补全已锁定目标文件和基线版本；接受后只改细纲，正文候选仍需下一步生成。");
        p.acceptTitle = QStringLiteral("接受细纲并写入");
        break;
    case AIReviewProposalClass::chapterDraftCandidate:
        p.title = QStringLiteral("待审提案：章节正文候选");
        p.lockNote = QStringLiteral(
            "这里就是确认入口：预览候选与 Diff，点击“接受正文候选并写入当前章”才会改正文。");
        p.acceptTitle = QStringLiteral("接受正文候选并写入当前章");
        break;
    case AIReviewProposalClass::selection:
        p.title = QStringLiteral("待审提案：选区修改");
        p.lockNote = QStringLiteral("选区提案已锁定目标，接受后才会替换原选区。");
        p.acceptTitle = QStringLiteral("接受选区提案并写入");
        break;
    default:
        p.title = QStringLiteral("待审提案：正文修改");
        p.lockNote = QStringLiteral("正文提案已锁定目标文件和基线版本，接受前可查看 Diff。");
        p.acceptTitle = QStringLiteral("接受提案并写入");
        break;
    }
    // The help text does not name the outline class: an outline gets the file text.
    p.acceptHelp = acceptHelpFor(classify(review, false));
    // Filled for every open review, blocked or not; outside a chapter draft with a report it
    // equals acceptHelp.
    p.acceptBlockedHelp = blockedHelpFor(review, p.acceptHelp);
    // The order matters: the report is tested before it is dereferenced, and short-circuiting
    // skips the rest when it is absent. A draft without a report is thus not blocked by this flag.
    p.gateBlocks = isChapterDraftCandidateReview(review) && review.chapterGateReport &&
                   !review.chapterGateReport->acceptanceGateIssues().isEmpty();
    if (isChapterDraftCandidateReview(review))
        p.editorTitle = QStringLiteral("正文候选");
    else if (memoryDelta)
        p.editorTitle = QStringLiteral("Memory Delta 候选");
    else
        p.editorTitle = QStringLiteral("候选稿");
    p.editorHelp = memoryDelta ? QStringLiteral("编辑 Memory Delta；确认前不会写入交接记录或本书记忆")
                               : QStringLiteral("编辑候选稿；应用前不会改动当前正文");
    return p;
}

QString candidateLengthSummary(const AIGenerationReviewStore &review, const AIGeneratedVariant &candidate)
{
    // 字 by the chapter card's rule, so a chapter's figure here is its card's;
    // an outline's by the outline test's, so the figure is its gap line's.
    const bool outline = isChapterOutlineReview(review);
    // One rule measures both texts, so the two figures can be compared. For lengths 1200 and 1500
    // an ordinary review reads "原文 1200 字 / 候选 1500 字".
    const auto length = [outline](const QString &text) {
        return QString::number(outline ? ChapterReadiness::chapterOutlineLength(text) : cardWordCount(text));
    };
    const QString base = length(review.baseText);
    const QString mine = length(candidate.text);
    if (isMemoryDeltaReview(review))
        return QStringLiteral("交接记录 ") + base + QStringLiteral(" 字 / 增量 ") + mine + QStringLiteral(" 字");
    return QStringLiteral("原文 ") + base + QStringLiteral(" 字 / 候选 ") + mine + QStringLiteral(" 字");
}

QString paragraphPositionLabel(const AIParagraphDiffRow &row)
{
    // Indexes are stored from zero and shown from one; a missing side becomes a dash. Left index 0
    // with no right index gives "L1 / R-", left 4 with right 5 gives "L5 / R6".
    const QString left =
        row.leftParagraphIndex ? u'L' + QString::number(*row.leftParagraphIndex + 1) : QStringLiteral("L-");
    const QString right =
        row.rightParagraphIndex ? u'R' + QString::number(*row.rightParagraphIndex + 1) : QStringLiteral("R-");
    return left + QStringLiteral(" / ") + right;
}

QString variantPickerEntry(const AIGeneratedVariant &variant)
{
    // Counts graphemes and labels them 字符, unlike the 字 figures of candidateLengthSummary, so the
    // two numbers can differ for the same candidate.
    return variant.title + QStringLiteral(" · ") + QString::number(TextUnits::graphemeCount(variant.text)) +
           QStringLiteral(" 字符");
}

AIReviewDeferMessages aiReviewDeferMessages(AIReviewSheetKind kind)
{
    switch (kind) {
    case AIReviewSheetKind::memoryDelta:
        return {QStringLiteral("记忆增量提案已保留，可在右侧「提案差异」继续处理"),
                QStringLiteral("待审提案已保留：Memory Delta，接受前不写记忆")};
    case AIReviewSheetKind::chapterOutline:
        return {QStringLiteral("细纲补全提案已保留，可在右侧「提案差异」继续处理"),
                QStringLiteral("待审提案已保留：章节细纲，接受前不写正文")};
    case AIReviewSheetKind::chapterDraftCandidate:
        return {QStringLiteral("正文候选已保留，可在右侧「提案差异」继续处理"),
                QStringLiteral("待审提案已保留：章节正文候选，接受前不改正文")};
    case AIReviewSheetKind::textChange:
        // Leaves the switch for the final return, which also gives the function a value on every
        // path.
        break;
    }
    return {QStringLiteral("提案已保留，可在右侧「提案差异」继续处理"),
            QStringLiteral("待审提案已保留：正文修改，接受前不改正文")};
}

AIReviewGateHeading aiReviewGateHeading(const ChapterCandidateGateReport &report, bool sheet)
{
    // Tested before passed, so a report that passed with the AI recheck skipped gets the weaker
    // heading that still asks for a human look. A skipped recheck with open issues falls through
    // to the two cases below.
    if (report.skippedAIRecheck() && report.acceptanceGateIssues().isEmpty())
        return {QStringLiteral("本地硬检查未发现阻断，待人工审阅"),
                QStringLiteral("checkmark.circle.badge.questionmark")};
    if (report.passed)
        return {QStringLiteral("章节候选验收通过"), QStringLiteral("checkmark.seal.fill")};
    // The sheet flag changes the wording of this case alone; the symbol is the same in both
    // places.
    return {sheet ? QStringLiteral("章节候选验收未通过，需人工复核") : QStringLiteral("章节候选验收未通过"),
            QStringLiteral("exclamationmark.triangle.fill")};
}
