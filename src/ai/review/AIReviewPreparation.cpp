// Review preparation, the checks around a write of an accepted proposal, the
// completion of an applied proposal and the summary lines: members of
// AIReviewTopic.

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include "ai/chat/AIChatScope.h"
#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowReview.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "skills/DeAIRadar.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Takes its text by value, so the replace works on the function's own copy. The pattern sees bare
// "\n" runs only: "a\n\n\n\nb" becomes "a\n\nb", while "\r\n" pairs or lines holding spaces break
// a run up. Callers therefore normalise line ends first.
QString collapseBlankLineRuns(QString text)
{
    static const QRegularExpression runs(QStringLiteral("\n{3,}"));
    return text.replace(runs, QStringLiteral("\n\n"));
}

AIGeneratedVariant makeVariant(const QString &title, const QString &text, const QString &sourceAction,
                               const QString &now)
{
    AIGeneratedVariant variant;
    variant.title = title;
    variant.text = text;
    variant.sourceAction = sourceAction;
    variant.createdAt = now;
    return variant;
}

// Builds the versions offered for one answer, from least to most changed: the output as it came, a
// copy with unified line ends and collapsed blank runs, and a copy with its lines trimmed too. At
// least three versions come back, which lets the caller take the first one without a check.
QList<AIGeneratedVariant> candidateVersions(const QString &output, const QString &baseText, bool offerAppendPreview,
                                            const QString &sourceAction, const QString &now)
{
    QString light = output;
    light.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    light = collapseBlankLineRuns(light);
    QStringList lines = TextUnits::splitAtLineBreaks(light);
    for (QString &line : lines)
        line = TextUnits::trimmedOfSpaces(line);
    // Collapsing runs a second time because trimming can create new runs. "a\n \n \nb" has no
    // three newlines in a row and passes the first collapse unchanged; once its lines are trimmed
    // it is "a\n\n\nb" and shrinks to "a\n\nb".
    const QString compact = collapseBlankLineRuns(lines.join(u'\n'));

    // A restore's text is no model output: its version is named by where it came from.
    const bool restored =
        classifyAIEditingSessionKind(sourceAction, false, false) == AIEditingSessionKind::restoreProposal;
    // The classifier is asked with both flags false, so the wording of the source action alone
    // decides. A rollback has a kind of its own and keeps the ordinary first title.
    const QString firstTitle = restored ? sourceAction : QStringLiteral("原始生成");
    QList<AIGeneratedVariant> variants{makeVariant(firstTitle, output, sourceAction, now),
                                       makeVariant(QStringLiteral("轻整理版"), light, sourceAction, now),
                                       makeVariant(QStringLiteral("紧凑版"), compact, sourceAction, now)};
    const QString base = TextUnits::trimmed(baseText);
    // With an empty base the preview would be the light version behind two stray newlines, so it
    // is left out. The joined text uses the light version, not the raw output.
    if (offerAppendPreview && !base.isEmpty())
        variants.append(
            makeVariant(QStringLiteral("拼接预览"), base + QStringLiteral("\n\n") + light, sourceAction, now));
    return variants;
}

std::optional<QString> nonEmpty(const QString &text)
{
    // Turns the "no run" answer of currentWorkflowRunIDForReview, an empty string, into an absent
    // value for the session.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool scopeHasAutomaticContext(AIChatScope scope)
{
    return scope == AIChatScope::currentEditor || scope == AIChatScope::currentChapter ||
           scope == AIChatScope::projectSettings;
}

} // namespace

// The order of the tests is the rule: the first match wins, and several can match at once. An
// action naming both a snapshot and a selection is a restore proposal, even when a selection
// target is present.
AIEditingSessionKind classifyAIEditingSessionKind(const QString &sourceAction, bool hasSelectionTarget,
                                                  bool hasGateReport)
{
    if (sourceAction.toLower().contains(u"memory delta") || sourceAction.contains(u"记忆增量"))
        return AIEditingSessionKind::memoryDelta;
    // Tested ahead of the restore words, since a rollback's wording may also mention a backup or
    // history: "回滚到历史快照" has to come out as a rollback.
    if (sourceAction.contains(u"回滚"))
        return AIEditingSessionKind::rollbackProposal;
    for (const QStringView word : {u"恢复", u"快照", u"备份", u"历史"}) {
        if (sourceAction.contains(word))
            return AIEditingSessionKind::restoreProposal;
    }
    // A chat answer aimed at a selection stops here and becomes a selection rewrite; the chat test
    // further down sees only answers without a selection target or gate report.
    if (hasSelectionTarget || sourceAction.contains(u"选区"))
        return AIEditingSessionKind::selectionRewrite;
    if (hasGateReport || sourceAction.contains(u"章节正文") || sourceAction.contains(u"正文候选"))
        return AIEditingSessionKind::chapterDraftCandidate;
    if (sourceAction.contains(u"AI 对话回答"))
        return AIEditingSessionKind::chatAnswerProposal;
    // The fallback for wording that matches nothing above, so a new source action with no known
    // word in it is treated as a plain file proposal.
    return AIEditingSessionKind::currentFileProposal;
}

// The sentence is chosen once, when the proposal is prepared, and stored in its session;
// pendingAIReviewSummary shows the stored text. The switch has no default, so compilers that check
// switches can point out a newly added kind, and the last return covers values outside the
// enumeration.
QString aiEditingWriteBoundary(AIEditingSessionKind kind, AIEditingTargetKind targetKind)
{
    switch (kind) {
    case AIEditingSessionKind::chatAnswerProposal:
        return targetKind == AIEditingTargetKind::currentSelection
                   ? QStringLiteral("聊天回答作为选区提案；接受后才替换选区。")
                   : QStringLiteral("聊天回答作为文件提案；接受后才写入当前文件。");
    case AIEditingSessionKind::selectionRewrite:
        return QStringLiteral("接受前不会替换选区；应用时会校验目标文件、选区文本和基线。");
    case AIEditingSessionKind::currentFileProposal:
        return QStringLiteral("接受前不会覆盖当前文件；应用时会校验 baseDocumentHash。");
    case AIEditingSessionKind::chapterDraftCandidate:
        return QStringLiteral("候选先进提案差异；接受前不会覆盖正式正文。");
    case AIEditingSessionKind::memoryDelta:
        return QStringLiteral("接受前不会写入交接记录或本书记忆。");
    case AIEditingSessionKind::rollbackProposal:
        return QStringLiteral("回滚也先进提案差异；接受后才写入目标文件。");
    case AIEditingSessionKind::restoreProposal:
        return QStringLiteral("恢复内容先进提案差异；接受后才写入目标文件。");
    }
    return {};
}

// Companion of aiEditingWriteBoundary: it tells the writer how to get back, where the other tells
// what acceptance will touch. A new session kind needs a sentence in both.
QString aiEditingRollbackPolicy(AIEditingSessionKind kind)
{
    switch (kind) {
    case AIEditingSessionKind::chatAnswerProposal:
    case AIEditingSessionKind::currentFileProposal:
    case AIEditingSessionKind::chapterDraftCandidate:
        return QStringLiteral("拒绝提案即可回滚；接受后保留最近应用记录和文件备份。");
    case AIEditingSessionKind::selectionRewrite:
        return QStringLiteral("拒绝提案即可回滚；接受前会备份目标文件。");
    case AIEditingSessionKind::memoryDelta:
        return QStringLiteral("未确认可拒绝；确认后依赖交接记录备份和 Memory hard cases 复盘恢复。");
    case AIEditingSessionKind::rollbackProposal:
    case AIEditingSessionKind::restoreProposal:
        return QStringLiteral("恢复/回滚本身仍是提案；再次拒绝即可不改文件。");
    }
    return {};
}

// Reads the source action rather than the session's kind, so it also answers for a proposal that
// carries no editing session.
bool isMemoryDeltaReview(const AIGenerationReviewStore &proposal)
{
    return proposal.sourceAction.contains(u"记忆增量") || proposal.sourceAction.contains(u"Memory Delta");
}

// ---------------------------------------------------------------- preparation

QString AIReviewTopic::currentWorkflowRunIDForReview() const
{
    // A run that is idle or has a blank instruction counts as no run, even if it still has an id;
    // otherwise a proposal would be tied to a run that did not produce it.
    const AIWorkflowRun &run = model().aiRuns().aiWorkflowRun();
    if (TextUnits::isBlank(run.instruction) || run.status == AIWorkflowRunStatus::idle)
        return QString();
    return run.id;
}

// A candidate may take up at most half of what the editor can open. Raising the candidate bound,
// or lowering the editor's, past that ratio stops the build.
static_assert(2 * kMaxCandidateBytes <= EditorTopic::kMaxDocumentBytes,
              "a candidate appended to a file the editor opened must still open");

namespace {

// The UTF-8 size of `text` when it is past `limit`, else none. A UTF-16 unit
// is at most three bytes: most texts need no count.
qint64 utf8Size(QStringView text)
{
    // Counts in place instead of encoding the text into a second buffer. For "aé中" the sum is 1 +
    // 2 + 3 = 6 bytes from three UTF-16 units.
    qint64 bytes = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // A surrogate pair is four bytes, two for each half.
        bytes += unit < 0x80 ? 1 : unit < 0x800 || QChar::isSurrogate(unit) ? 2 : 3;
    }
    return bytes;
}

// A text exactly at the limit is accepted, since only a larger count is returned. Callers use the
// returned size for their message.
std::optional<qint64> utf8SizePast(const QString &text, qint64 limit)
{
    // The cheap bound comes first. With a limit of 30, ten units can never pass it and are not
    // counted; eleven units might (33), so they are, and eleven ASCII letters then turn out to be
    // 11 bytes. The cast comes before the multiplication so that the product is computed in 64
    // bits.
    if (qint64(text.size()) * 3 <= limit)
        return std::nullopt;
    const qint64 bytes = utf8Size(text);
    return bytes > limit ? std::optional<qint64>(bytes) : std::nullopt;
}

// One decimal, with 1 MB as 1,048,576 bytes: 1,572,864 bytes read "1.5". The value is rounded, so
// a text a few bytes past a bound shows the same number as the bound.
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

// No value means the candidate may go on; a value is the finished message for the writer. It
// measures the candidate alone, before it is combined with any document.
std::optional<QString> oversizedCandidateRefusal(const QString &candidate)
{
    const std::optional<qint64> bytes = utf8SizePast(candidate, kMaxCandidateBytes);
    if (!bytes)
        return std::nullopt;
    return QStringLiteral("AI 候选过大（%1 MB，上限 %2 MB），未进入审阅；请缩小范围后重新生成")
        .arg(megabytes(*bytes))
        .arg(kMaxCandidateBytes / (1024 * 1024));
}

// The counterpart of oversizedCandidateRefusal for the other end of the process: it takes the
// whole text that would be written, because a candidate within its own bound can still push a long
// document past what the editor opens.
std::optional<QString> unopenableWriteRefusal(const QString &text)
{
    const std::optional<qint64> bytes = utf8SizePast(text, EditorTopic::kMaxDocumentBytes);
    if (!bytes)
        return std::nullopt;
    return QStringLiteral("写入后文件过大（%1 MB，上限 %2 MB），编辑器将无法再打开，未写入")
        .arg(megabytes(*bytes))
        .arg(EditorTopic::kMaxDocumentBytes / (1024 * 1024));
}

// The bytes left for an answer that replaces the selection: the editor's limit less the text that
// stays around it. With a 100-byte document and 40 bytes selected, 60 bytes stay and the room is
// the limit minus 60. The selection must be part of the document, and the result is negative when
// the remaining text alone is past the limit.
qint64 answerRoomBesideSelection(const QString &document, const QString &selected)
{
    return EditorTopic::kMaxDocumentBytes - (utf8Size(document) - utf8Size(selected));
}

void AIReviewTopic::prepareAIGenerationReview(const AIGenerationReviewInput &input)
{
    // Blank lines around the answer go; the first paragraph's "　　" indent
    // stays, as every later paragraph's does.
    const QString output = TextUnits::trimmedKeepingIndent(input.output);
    // Both refusals return before the stored proposal is touched, so an empty or oversized answer
    // leaves an earlier pending candidate as it was.
    if (output.isEmpty()) {
        aiReviewStatus = QStringLiteral("AI 返回为空，无法审阅");
        return;
    }
    // A text past the bound never becomes the pending proposal: accepted, it
    // would make a file the editor cannot open again.
    if (const std::optional<QString> refusal = oversizedCandidateRefusal(output)) {
        aiReviewStatus = *refusal;
        model().shell().statusText = QStringLiteral("AI 候选过大，未进入审阅");
        return;
    }
    AppModel &app = model();
    EditorTopic &editor = app.editor();
    const QString now = displayTimestampNow();

    AIGenerationReviewStore review;
    review.sourceAction = input.sourceAction;
    review.baseText = input.baseText;
    review.variants = candidateVersions(output, input.baseText, input.offerAppendPreview, input.sourceAction, now);
    // The review opens on the first version, the output with only its surrounding blank lines
    // removed.
    review.selectedVariantID = review.variants.first().id;
    // Preselects up to the first three paragraphs: five paragraphs give indexes 0, 1 and 2, two
    // give 0 and 1. They are counted in the output, which is also the text of the version selected
    // above.
    const qsizetype paragraphs = std::min<qsizetype>(aiReviewParagraphs(output).size(), 3);
    for (int k = 0; k < paragraphs; ++k)
        review.selectedParagraphIndexes.append(k);
    review.selectionTarget = input.selectionTarget;
    // A selection target brings its own path and document hash, and these take precedence: the
    // input's targetFilePath and baseDocumentHash are not read in this case.
    if (input.selectionTarget) {
        review.targetKind = AIEditingTargetKind::currentSelection;
        review.targetFilePath = input.selectionTarget->relativePath;
        review.baseDocumentHash = input.selectionTarget->documentHash;
    } else {
        const QString open = editor.selectedURL();
        // A named target counts as a file target even when another file is open;
        // canApplyPendingAIReview later insists that the named file be the open one. With neither
        // a named target nor an open file the kind is none, which that check refuses.
        if (input.targetFilePath && !input.targetFilePath->isEmpty())
            review.targetKind = AIEditingTargetKind::currentFile;
        else
            review.targetKind = open.isEmpty() ? AIEditingTargetKind::none : AIEditingTargetKind::currentFile;
        // A path that is present but empty is stored as empty and does not fall back to the open
        // file's path. The later path comparison is skipped for an empty path.
        if (input.targetFilePath)
            review.targetFilePath = *input.targetFilePath;
        else if (!open.isEmpty())
            review.targetFilePath = app.vault().vaultRelativePath(open);
    }
    // One pass over a long base text: without a hash of its own a file
    // proposal's baseline is the base text's checksum.
    const QString baseChecksum = Hashing::sha256Hex(review.baseText);
    // canApplyPendingAIReview compares this hash with that of the editor's whole plain text. A
    // caller whose base text is only part of the document therefore has to pass the document's
    // hash itself. An empty hash passed explicitly switches that comparison off.
    if (!input.selectionTarget)
        review.baseDocumentHash = input.baseDocumentHash.value_or(baseChecksum);
    review.sourceFilePath = input.sourceFilePath.value_or(QString());
    review.status = AIEditingSessionStatus::pending;
    review.chapterGateReport = input.chapterGateReport;
    // A report handed in by the caller wins; a new one is made only when there is none and the
    // action and texts call for it.
    if (input.deAIQualityReport)
        review.deAIQualityReport = input.deAIQualityReport;
    else if (shouldAttachDeAIQualityReport(input.sourceAction, input.baseText, output))
        review.deAIQualityReport = makeDeAIQualityReport(input.baseText, output);
    review.storyRuntimeContractID = input.storyRuntimeContractID;
    review.chapterCommitID = input.chapterCommitID;
    review.createdAt = now;

    // The session repeats many of the review's fields as its own copy. Code that later changes
    // status, chosen version or backup path has to update both, as completeAppliedAIReview does.
    AIEditingSession session;
    session.kind = classifyAIEditingSessionKind(input.sourceAction, input.selectionTarget.has_value(),
                                                input.chapterGateReport.has_value());
    session.status = AIEditingSessionStatus::pending;
    session.workflowRunID = nonEmpty(currentWorkflowRunIDForReview());
    session.storyRuntimeContractID = review.storyRuntimeContractID;
    session.chapterCommitID = review.chapterCommitID;
    session.sourceAction = review.sourceAction;
    session.targetKind = review.targetKind;
    session.targetFilePath = review.targetFilePath;
    session.sourceFilePath = review.sourceFilePath;
    session.baseDocumentHash = review.baseDocumentHash;
    session.baseTextChecksum = baseChecksum;
    session.selectedVariantID = review.selectedVariantID;
    session.variantCount = int(review.variants.size());
    session.writeBoundary = aiEditingWriteBoundary(session.kind, review.targetKind);
    session.rollbackPolicy = aiEditingRollbackPolicy(session.kind);
    session.createdAt = now;
    session.updatedAt = now;
    review.editingSession = session;

    // A proposal still pending is replaced, and its records end with it: a
    // chapter commit left pending and an artifact left in review would stay
    // open for good.
    const AIGenerationReviewStore replaced = aiReview();
    // The earlier proposal was copied out above, because the store is overwritten a few lines down
    // while the closing status message still has to know whether something pending was replaced.
    if (replaced.isPending()) {
        services.chapterCommits->resolve(replaced, false);
        services.workflow->recordResolution(replaced, AIWorkflowArtifactStatus::skipped,
                                            QStringLiteral("提案已被新提案替换"));
    }

    aiReview = review;
    const bool selection = review.isSelectionProposal();
    const QString count = QString::number(review.variants.size());
    if (const auto &gate = review.chapterGateReport) {
        QString lead;
        // Tested before the passed flag, so that a gate whose AI recheck was skipped is announced
        // as a local check awaiting a human reading, not as a full pass.
        if (gate->skippedAIRecheck() && gate->acceptanceGateIssues().isEmpty())
            lead = QStringLiteral("本地硬检查未发现阻断，待人工审阅");
        else if (gate->passed)
            lead = gate->repairedOnce ? QStringLiteral("章节候选验收通过（已定向修复一次）")
                                      : QStringLiteral("章节候选验收通过");
        else
            lead = QStringLiteral("章节候选验收仍未通过，已交给你人工复核");
        aiReviewStatus = lead + QStringLiteral("：") + gate->summary;
    } else if (review.deAIQualityReport) {
        aiReviewStatus = QStringLiteral("已生成 ") + count +
                         (selection ? QStringLiteral(" 个选区候选。") : QStringLiteral(" 个候选版本。")) +
                         review.deAIQualityReport->summary;
    } else {
        aiReviewStatus = QStringLiteral("已生成 ") + count +
                         (selection ? QStringLiteral(" 个选区候选，请审阅后替换原选区")
                                    : QStringLiteral(" 个候选版本，请审阅后应用"));
    }
    // The replacement stands, but the writer hears of it: the earlier
    // candidate is gone from the review.
    if (replaced.isPending())
        aiReviewStatus = QStringLiteral("已替换上一份待审候选；") + aiReviewStatus();
    app.shell().showRightPanel(RightPanelMode::aiReview, QString());
    // The quick sheet is kept for file proposals that have no gate report or a passing one.
    // Selections and candidates that failed the gate are left to the right panel opened just
    // above.
    if (input.showQuickSheet && !selection && (!review.chapterGateReport || review.chapterGateReport->passed))
        showingAIReviewQuickSheet = true;
    // Comes after the new proposal is stored and the replaced one is closed, so the artifact is
    // registered from the proposal now under review.
    services.workflow->registerArtifact(aiReview(), input.taskCenterID);
}

// ---------------------------------------------------------------- checks around a write

bool AIReviewTopic::canApplyPendingAIReview(const QString &label)
{
    // Decides whether a write may begin and changes nothing but status texts. The first failing
    // check sets the message and returns false, and the proposal stays pending so that the writer
    // can fix the cause and try again.
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    const AIGenerationReviewStore review = aiReview();
    if (!review.isPending()) {
        aiReviewStatus = QStringLiteral("没有待应用的 AI 提案");
        return false;
    }
    // Only a blocked check stops the write; other statuses are passed over. When several are
    // blocked, the writer sees the first.
    for (const AISupervisorContractCheck &check : services.workflow->editingSessionChecks(review)) {
        if (check.status != AISupervisorContractStatus::blocked)
            continue;
        aiReviewStatus = label + QStringLiteral("已阻止：") + check.detail;
        // The status bar text depends on the wording of the check's detail. If the phrase
        // "目标内容已变化" is changed where the check is made, a stale proposal falls back to the generic
        // message here.
        shell.statusText = check.detail.contains(u"目标内容已变化")
                               ? QStringLiteral("已阻止把过期 AI 提案写入已变化正文，候选仍待审")
                               : QStringLiteral("AI 编辑会话硬校验未通过");
        return false;
    }
    // Proposals store vault-relative paths, so the open file is brought to the same form before
    // any comparison.
    const QString open = app.editor().selectedURL();
    const QString openPath = open.isEmpty() ? QString() : app.vault().vaultRelativePath(open);
    // For a selection proposal this block gives the final answer: its file must be the open one.
    // The target kind and hash tests below concern file proposals.
    if (review.selectionTarget) {
        if (open.isEmpty() || openPath != review.selectionTarget->relativePath) {
            aiReviewStatus = label + QStringLiteral("已阻止：选区提案属于 ") + review.selectionTarget->relativePath +
                             QStringLiteral("，请先回到该文件");
            shell.statusText = QStringLiteral("已阻止跨文件应用 AI 提案");
            return false;
        }
        return true;
    }
    if (review.targetKind != AIEditingTargetKind::currentFile) {
        aiReviewStatus = label + QStringLiteral("已阻止：提案缺少明确写入目标，请重新生成");
        shell.statusText = QStringLiteral("AI 提案缺少目标文件");
        return false;
    }
    if (open.isEmpty()) {
        aiReviewStatus = QStringLiteral("当前没有打开正文文件，无法") + label;
        shell.statusText = QStringLiteral("请先打开提案对应文件");
        return false;
    }
    if (!review.targetFilePath.isEmpty() && review.targetFilePath != openPath) {
        aiReviewStatus = label + QStringLiteral("已阻止：提案属于 ") + review.targetFilePath +
                         QStringLiteral("，当前文件是 ") + openPath;
        shell.statusText = QStringLiteral("已阻止跨文件应用 AI 提案");
        return false;
    }
    // The hash is taken from the editor's text, unsaved edits included, so even one added space
    // since the proposal was prepared blocks the write. An empty baseline skips the comparison.
    if (!review.baseDocumentHash.isEmpty() &&
        review.baseDocumentHash != Hashing::sha256Hex(app.editor().currentEditorPlainText())) {
        aiReviewStatus = label + QStringLiteral("已阻止：当前文件已不同于生成提案时的版本，候选已保留；"
                                                "请拒绝本轮候选、重新生成，或恢复对应版本后再应用");
        shell.statusText = QStringLiteral("已阻止把过期 AI 提案写入已变化正文，候选仍待审");
        return false;
    }
    return true;
}

// Called once the accepted text is in the editor. False with a file open means that the text is
// there but not yet saved; with no file open it returns false and leaves the status text alone.
bool AIReviewTopic::saveAfterAIReviewWrite(const QString &label)
{
    EditorTopic &editor = model().editor();
    if (editor.selectedURL().isEmpty())
        return false;
    editor.saveCurrentFile();
    // Success is read from the editor's state after the save, not from the call itself. Rich
    // content has its own change flag, so both must be clear.
    if (editor.isDirty() || editor.richContentChangedSinceSave) {
        model().shell().statusText = label + QStringLiteral("已应用，等待保存");
        return false;
    }
    model().shell().statusText = label + QStringLiteral("已保存");
    return true;
}

// Confirms a write in two steps, first in the editor and then on disk, and needs the save to have
// happened before. The expected text is the whole document as it should now read, not just a
// replaced passage. Both sides are trimmed, so a final newline added or dropped by the save does
// not count as a difference.
bool AIReviewTopic::verifyAIReviewWrite(const QString &expected, const QString &label)
{
    EditorTopic &editor = model().editor();
    ShellTopic &shell = model().shell();
    const QString open = editor.selectedURL();
    if (open.isEmpty()) {
        aiReviewStatus = label + QStringLiteral("已阻止：当前没有打开目标文件");
        shell.statusText = QStringLiteral("无法确认 AI 提案写入目标文件");
        return false;
    }
    const QString wanted = TextUnits::trimmed(expected);
    if (wanted != TextUnits::trimmed(editor.currentEditorPlainText())) {
        aiReviewStatus = label + QStringLiteral("未完成：编辑器内容和候选不一致，已保留提案不标记应用");
        shell.statusText = QStringLiteral("AI 提案写入校验失败：编辑器内容不一致");
        return false;
    }
    // Read back as the editor shows the file: RTF and RTFD with their
    // picture lines, a chapter draft without its template block.
    const auto disk = editor.readDocumentTextAsShown(open);
    // A file that cannot be read back fails in the same way as one with different text, and the
    // proposal is not marked as applied.
    if (!disk || TextUnits::trimmed(*disk) != wanted) {
        aiReviewStatus = label + QStringLiteral("未完成：磁盘文件尚未写入候选，已保留提案不标记应用");
        shell.statusText = QStringLiteral("AI 提案写入校验失败：磁盘文件未同步");
        return false;
    }
    return true;
}

// An empty path is a success that means no backup was made: backups are turned off, no file is
// open or the document is blank. An error is a separate outcome of the Result. It has to run
// before the editor's text is replaced.
Result<QString> AIReviewTopic::backupBeforeAIWrite(const QString &label)
{
    AppModel &app = model();
    EditorTopic &editor = app.editor();
    if (!app.preferences().preserveAIBackups())
        return QString();
    const QString open = editor.selectedURL();
    if (open.isEmpty() || TextUnits::isBlank(editor.currentEditorPlainText()))
        return QString();
    const QString extension = lowerPathExtension(open);
    // RTF and RTFD files take the rich snapshot only when no preview renderer is in effect;
    // otherwise the general snapshot of the open file is used.
    if (!editor.effectivePreviewRenderer() && (extension == u"rtf" || extension == u"rtfd")) {
        return app.history().snapshotRichDocument(open, label, snapshotSourceForWriteLabel(label));
    }
    return app.history().snapshotOpenFileBeforeAIWrite(label);
}

// ---------------------------------------------------------------- completion

bool AIReviewTopic::completeAppliedAIReview(const QString &message, const std::optional<QString> &candidateID,
                                            const QString &snapshotPath, const std::optional<QString> &nextStep)
{
    const QString now = displayTimestampNow();
    const AIGenerationReviewStore current = aiReview();
    // Recorded from the copy taken above, since the store is emptied later in this method. The
    // next step, when there is one, takes the place of the plain message.
    lastResolution = Resolution{standardizedPath(model().vault().projectRoot()), current.targetFilePath, true,
                                aiReviewArtifactTitle(current), nextStep.value_or(message)};
    AIGenerationReviewStore applied = current;
    applied.status = AIEditingSessionStatus::applied;
    // The applied version may differ from the selected one: a given candidate id wins, and the
    // selected id is kept beside it.
    applied.appliedVariantID = candidateID.value_or(current.selectedVariantID);
    applied.appliedAt = now;
    // The backup path is stored relative to the vault. Without a snapshot it stays as it was, and
    // canRollbackLastAppliedAIReview then has no backup to offer unless one was already set.
    if (!snapshotPath.isEmpty())
        applied.backupPath = model().vault().vaultRelativePath(snapshotPath);
    if (applied.editingSession) {
        AIEditingSession &session = *applied.editingSession;
        session.status = AIEditingSessionStatus::applied;
        session.appliedVariantID = applied.appliedVariantID;
        session.selectedVariantID = applied.selectedVariantID;
        if (!snapshotPath.isEmpty())
            session.backupPath = applied.backupPath;
        session.validationSummary = message;
        session.updatedAt = now;
    }
    // An applied proposal without versions does not replace the last applied record, so the
    // earlier one stays available for rollback.
    if (!current.variants.isEmpty())
        lastAppliedAIReview = applied;
    services.workflow->recordResolution(applied, AIWorkflowArtifactStatus::applied, QStringLiteral("提案已应用"));
    services.chapterCommits->resolve(applied, true);
    services.optimizer->record(applied, true);
    // The store is emptied only after the workflow, commit and optimizer records are written. The
    // later steps work from the local applied copy and no longer find a pending proposal.
    aiReview = AIGenerationReviewStore{};
    aiReviewStatus = nextStep.value_or(message);
    showingAIReviewQuickSheet = false;
    refreshAfterAIReviewResolution(applied, QStringLiteral("accepted"));
    services.chapterCommits->recordPostAcceptLoop(applied);
    // Runs last because it may replace the review status set above with one about the outline
    // preview. Its result, true when that preview opened, becomes this method's result.
    return continueAfterMainOutlineAccepted(applied);
}

void AIReviewTopic::refreshAfterAIReviewResolution(const AIGenerationReviewStore &proposal, const QString &resolution)
{
    ChaptersTopic &chapters = model().chapters();
    // The revision is raised at once for every resolution, accepted or not; the heavier refreshes
    // below are queued.
    chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
    // Set before the early return below, so an acceptance that arrives while a refresh is already
    // queued still adds the semantic index to it. A rejection never clears the flag.
    if (resolution == u"accepted" &&
        (proposal.targetKind == AIEditingTargetKind::currentFile ||
         proposal.targetKind == AIEditingTargetKind::currentSelection || isMemoryDeltaReview(proposal)))
        pendingResolutionSemanticRefresh = true;
    // The refreshes start from the event loop, once for any number of
    // resolutions in one turn, so a resolution returns at once.
    if (pendingResolutionRefresh)
        return;
    pendingResolutionRefresh = true;
    // Passing this object as the timer's context means the queued call is dropped if the topic is
    // destroyed first.
    QTimer::singleShot(0, this, &AIReviewTopic::runQueuedResolutionRefresh);
}

void AIReviewTopic::runQueuedResolutionRefresh()
{
    AppModel &app = model();
    // Both flags are taken down before the work starts, so a resolution raised during these
    // refreshes can queue another round instead of being swallowed.
    pendingResolutionRefresh = false;
    const bool semantic = std::exchange(pendingResolutionSemanticRefresh, false);
    app.intelligence().refreshProjectIntelligenceInBackground(true);
    app.manuscript().refreshManuscriptBuildPreview(true, false);
    if (semantic)
        app.intelligence().refreshProjectSemanticIndexInBackground(QStringLiteral("提案接受"));
    if (!app.chapters().chapterCards().isEmpty())
        services.collections->refresh(QStringLiteral("ai_review_resolution"));
}

// Builds the closing guidance for an accepted chapter candidate and returns nothing for other
// proposals. Either sign is enough: a session of the chapter draft kind or an attached gate
// report.
std::optional<AIReviewTopic::AcceptanceGuidance>
AIReviewTopic::chapterCandidateAcceptanceGuidance(const AIGenerationReviewStore &proposal, bool saved)
{
    const bool chapterDraft = proposal.editingSession &&
                              proposal.editingSession->kind == AIEditingSessionKind::chapterDraftCandidate;
    if (!chapterDraft && !proposal.chapterGateReport)
        return std::nullopt;
    AppModel &app = model();
    const QString target = TextUnits::trimmed(proposal.targetFilePath);
    QString file;
    // The proposal's own target is preferred over the open file. If neither gives a file, the
    // title falls back to "当前章" and the general next step stands.
    if (!target.isEmpty())
        file = resolveStoredVaultPath(app.vault().projectRoot(), target);
    else
        file = app.editor().selectedURL();
    const QString title = file.isEmpty() ? QStringLiteral("当前章") : app.chapters().chapterDisplayTitle(file);
    QString next = QStringLiteral("下一步：确认这章定稿交接，再抽取 Memory Delta。");
    if (!file.isEmpty()) {
        if (const auto number = ChapterNames::chapterNumberFromFileName(lastPathComponent(file))) {
            const QString handoff = app.chapters().chapterWorkflowFiles(*number, file).handoff;
            // A handoff file that merely exists is not enough: its state label must also read
            // "已定稿交接". Otherwise the writer is sent to confirm the final draft first.
            if (!handoff.isEmpty() && QFileInfo::exists(handoff) && ChapterReadiness::handoffStateLabel(handoff) == u"已定稿交接")
                next = QStringLiteral("定稿交接已存在，可继续抽取 Memory Delta。");
            else
                next = QStringLiteral("下一步：点「确认定稿」写入定稿交接，再抽取 Memory Delta。");
        }
    }
    const QString headline = title + QStringLiteral(" 正文候选已接受：") +
                             (saved ? QStringLiteral("已保存为正式正文") : QStringLiteral("已写入编辑器，等待保存"));
    // The headline appears twice on purpose: alone as the short message, and as the first of the
    // three lines of the longer one.
    return AcceptanceGuidance{
        headline, QStringList{headline, next,
                              QStringLiteral("闭环：正文真源 → 定稿交接 → Memory Delta 待审 → Storygraph Delta "
                                             "待审；继续下一章前先沉淀本章记忆。")}
                      .join(u'\n')};
}

// Carries on only after an applied file proposal whose action contains "从 IDEA 建书"; for others it
// returns false without changing anything.
bool AIReviewTopic::continueAfterMainOutlineAccepted(const AIGenerationReviewStore &applied)
{
    if (applied.status != AIEditingSessionStatus::applied || !applied.sourceAction.contains(u"从 IDEA 建书") ||
        applied.targetKind != AIEditingTargetKind::currentFile)
        return false;
    AppModel &app = model();
    VaultTopic &vault = app.vault();
    const QString target = TextUnits::trimmed(applied.targetFilePath);
    const QString outline = vault.mainOutlineURL();
    // With no main outline set, the accepted file is adopted as the outline, provided it exists on
    // disk. With one already set, a proposal for a different file ends here, so it cannot displace
    // the outline.
    if (outline.isEmpty()) {
        const QString file = resolveStoredVaultPath(vault.projectRoot(), target);
        if (target.isEmpty() || file.isEmpty() || !QFileInfo::exists(file))
            return false;
        vault.mainOutlineRelativePath = target;
    } else if (!target.isEmpty() && target != vault.vaultRelativePath(outline)) {
        return false;
    }
    services.outlinePreview->preview();
    // The result of the preview request is read from the vault's flag afterwards. If the preview
    // did not open, the outline's own status goes to the chat line and the caller is told false.
    if (vault.showingOutlineEnrichmentPreview()) {
        app.aiProvider().aiStatus = QStringLiteral("主纲已接受，工程化预览已打开");
        app.chat().aiChatStatus = QStringLiteral("下一步：确认项目工程预览，生成本书规则和 Story Bible 候选");
        aiReviewStatus = QStringLiteral("主纲已接受；项目工程化预览已打开，确认后再写入多文件工程");
        app.shell().statusText = QStringLiteral("主纲已接受，项目工程预览已就绪");
        return true;
    }
    app.chat().aiChatStatus = vault.mainOutlineStatus();
    return false;
}

// ---------------------------------------------------------------- summary lines

bool AIReviewTopic::canRollbackLastAppliedAIReview() const
{
    // All parts are needed: an applied status, a backup to restore from and a file to restore
    // into. A write made while backups were turned off therefore offers no rollback.
    const AIGenerationReviewStore &applied = lastAppliedAIReview();
    return applied.status == AIEditingSessionStatus::applied && applied.backupPath &&
           !TextUnits::isBlank(*applied.backupPath) && !TextUnits::isBlank(applied.targetFilePath);
}

QString AIReviewTopic::pendingAIReviewTargetLine() const
{
    const AIGenerationReviewStore &review = aiReview();
    if (!review.isPending())
        return QStringLiteral("没有待审提案");
    const QString target =
        TextUnits::isBlank(review.targetFilePath) ? QStringLiteral("未绑定目标") : review.targetFilePath;
    // Ten characters of the hash are enough to tell versions apart by eye; the full hash stays in
    // the proposal for the actual comparison.
    const QString baseline =
        review.baseDocumentHash.isEmpty() ? QStringLiteral("无基线") : review.baseDocumentHash.left(10);
    return (review.isSelectionProposal() ? QStringLiteral("选区") : QStringLiteral("文件")) + QStringLiteral("：") +
           target + QStringLiteral(" · 基线 ") + baseline;
}

QString AIReviewTopic::pendingAIReviewSummary() const
{
    const AIGenerationReviewStore &review = aiReview();
    if (!review.isPending())
        return QStringLiteral("没有待审提案");
    // These defaults describe a proposal without a session: "当前文件提案 · 无运行轨迹 · 接受前不写入真源" for a
    // file. A session replaces the kind, while its blank run id, boundary or policy leaves the
    // default standing.
    QString kind = review.isSelectionProposal() ? QStringLiteral("选区改写") : QStringLiteral("当前文件提案");
    QString run = QStringLiteral("无运行轨迹");
    QString boundary = QStringLiteral("接受前不写入真源");
    QString policy;
    if (const auto &session = review.editingSession) {
        kind = rawValue(session->kind);
        const QString runID = TextUnits::trimmed(session->workflowRunID.value_or(QString()));
        if (!runID.isEmpty())
            run = QStringLiteral("运行 ") + session->workflowRunID->left(8);
        const QString written = TextUnits::trimmed(session->writeBoundary);
        if (!written.isEmpty())
            boundary = written;
        const QString rollback = TextUnits::trimmed(session->rollbackPolicy);
        if (!rollback.isEmpty())
            policy = QStringLiteral(" · ") + rollback;
    }
    return kind + QStringLiteral(" · ") + run + QStringLiteral(" · ") + boundary + policy;
}

QString AIReviewTopic::pendingAIReviewEvidenceLine() const
{
    const AIGenerationReviewStore &review = aiReview();
    if (!review.isPending())
        return QStringLiteral("证据：没有待审提案");
    // As in the classifier, the order decides. A memory delta keeps its own line even when it
    // targets a selection, and a chat answer aimed at a selection gets the selection line instead
    // of the chat one.
    if (isMemoryDeltaReview(review))
        return QStringLiteral("证据：正文 / 细纲 / 交接 / Story Bible / 已确认本书记忆可写入；资料库只作排雷证据");
    if (review.isSelectionProposal())
        return QStringLiteral("证据：当前选区和相邻上下文；选区外事实只能作为建议，不会自动写入");
    if (TextUnits::trimmed(review.sourceAction).contains(u"AI 对话回答")) {
        // The chat scope is read when the line is built, not when the proposal was prepared, so
        // changing the scope changes this text for a proposal already waiting.
        const QString tail = scopeHasAutomaticContext(model().chat().effectiveAIChatScope())
                                 ? QStringLiteral("Story Bible、正文、交接和已确认本书记忆可作为 canon 依据；资料库、"
                                                  "MarkItDown、OCR 和网页摘要只作 research evidence，写入仍需提案差异"
                                                  "或 Delta 确认。")
                                 : QStringLiteral("自动上下文未启用；AI 只能使用当前选区、手动文件或纯聊天内容。");
        return model().chat().aiChatEvidenceLine() + QStringLiteral("；") + tail;
    }
    if ((review.editingSession && review.editingSession->kind == AIEditingSessionKind::chapterDraftCandidate) ||
        review.chapterGateReport)
        return QStringLiteral("证据：章节三件套、Story Bible、本书记忆和本书规则；资料摘要只作 research evidence");
    return QStringLiteral("证据：目标文件、Story Bible、本书记忆和显式上下文；资料摘要不是 canon 或 Memory 真源");
}
