// Accepting a proposal (whole, appended, ticked paragraphs, diff merge), the
// chapter candidate write guard, the Memory Delta acceptance, and reject,
// restore and rollback: members of AIReviewTopic.

#include <algorithm>
#include <limits>

#include <QFileInfo>
#include <QSet>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIWorkflowReview.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/PlaceholderText.h"
#include "vault/SnapshotRecords.h"
#include "vault/VaultTopic.h"

namespace {

// Shared by the Memory Delta acceptance and the rollback, which both resolve stored paths and stop
// on an empty result.
const QString kOutsideVault = QStringLiteral("目标路径不在当前 Vault 内");

// What a whole-file proposal writes, as the messages name it: a chapter's
// outline or handoff by its role, anything else as 正文.
QString writtenPart(const AIGenerationReviewStore &review)
{
    // The role comes from the trimmed target path alone. A path with no role, or with a role other
    // than the two named here, falls to 正文, so the part name is never empty and can be joined to
    // 替换 or 追加.
    const QString role = ChapterText::chapterFileRole(TextUnits::trimmed(review.targetFilePath));
    return role == u"细纲" || role == u"交接记录" ? role : QStringLiteral("正文");
}

// The label is what the refusal message shows. Phrases are counted inside their own group, so hits
// from different groups do not add up.
struct PhraseGroup {
    QString label;
    QStringList phrases;
};

// The list is built on the first call and then shared, so checking a candidate does not rebuild
// it.
const QList<PhraseGroup> &nonProsePhraseGroups()
{
    static const QList<PhraseGroup> groups{
        {QStringLiteral("细纲结构"),
         {QStringLiteral("本章功能"), QStringLiteral("体量目标"), QStringLiteral("场面字数拆分"),
          QStringLiteral("连续钩子"), QStringLiteral("场景安排"), QStringLiteral("表面动作"),
          QStringLiteral("真实冲突"), QStringLiteral("实际冲突"), QStringLiteral("信息投放"),
          QStringLiteral("人物关系变化"), QStringLiteral("代价或选择"), QStringLiteral("禁止发散")}},
        {QStringLiteral("审查/建议"),
         {QStringLiteral("优化建议"), QStringLiteral("修订逻辑"), QStringLiteral("整体判断"), QStringLiteral("问题一"),
          QStringLiteral("问题二"), QStringLiteral("建议在"), QStringLiteral("建议改为"), QStringLiteral("如果接受"),
          QStringLiteral("修改优先级")}},
        {QStringLiteral("AI说明"),
         {QStringLiteral("以下是"), QStringLiteral("我会"), QStringLiteral("我建议"), QStringLiteral("作为AI"),
          QStringLiteral("输出格式")}},
    };
    return groups;
}

// The pre-write snapshot's path (empty: none was needed), or none after
// "备份失败：…": then nothing may be written.
std::optional<QString> snapshotBeforeWrite(AIReviewTopic &review, const QString &label)
{
    // A result without a value and a result with an empty path differ: callers test the optional,
    // not the string, so an empty path lets the write go on.
    const auto snapshot = review.backupBeforeAIWrite(label);
    if (!snapshot) {
        review.aiReviewStatus = QStringLiteral("备份失败：") + snapshot.error().message;
        return std::nullopt;
    }
    return *snapshot;
}

// Joins with the blank line that aiReviewParagraphs splits at, so the merged text falls into the
// same paragraphs when it is diffed again.
QString joinedTrimmed(const QStringList &paragraphs)
{
    return TextUnits::trimmed(paragraphs.join(QStringLiteral("\n\n")));
}

} // namespace

// A phrase counts once however often it occurs, so the size of the result is the number of
// different phrases found, in list order.
QStringList matchingPhrases(const QStringList &phrases, const QString &text)
{
    QStringList found;
    for (const QString &phrase : phrases) {
        if (TextUnits::containsCaseInsensitive(text, phrase))
            found.append(phrase);
    }
    return found;
}

// Judges by wording alone whether a candidate is prose: no value means nothing spoke against it, a
// string is the reason to show. Three tests add to the hits: two phrases of one group, more than
// one instruction line, more than two heading lines. A single hit is enough to refuse.
std::optional<QString> nonProseCandidateReason(const QString &text)
{
    const QString trimmed = TextUnits::trimmed(text);
    if (trimmed.isEmpty())
        return QStringLiteral("候选为空。");
    QStringList hits;
    for (const PhraseGroup &group : nonProsePhraseGroups()) {
        // One listed phrase may well turn up in a story, so a group needs two different ones. A
        // text with 本章功能 and 场景安排 hits 细纲结构; one with 本章功能 and 我会 hits nothing, since each group
        // has only one.
        if (matchingPhrases(group.phrases, trimmed).size() >= 2)
            hits.append(group.label);
    }
    int instructionLines = 0;
    int headingLines = 0;
    for (const QString &raw : TextUnits::splitAtLineBreaks(trimmed)) {
        const QString line = TextUnits::trimmedOfSpaces(raw);
        for (const QStringView prefix : {u"任务：", u"要求：", u"输出格式：", u"请输出"}) {
            if (line.startsWith(prefix)) {
                ++instructionLines;
                // A line is one instruction line at most, whichever prefix it matched.
                break;
            }
        }
        if (line.startsWith(u'#'))
            ++headingLines;
    }
    // One instruction line is let through, two are not.
    if (instructionLines > 1)
        hits.append(QStringLiteral("AI说明"));
    // A line that starts with # counts whatever its level: two headings pass, three are a hit.
    if (headingLines > 2)
        hits.append(QStringLiteral("多级标题"));
    if (hits.isEmpty())
        return std::nullopt;
    return QStringLiteral("命中：") + hits.join(u"、") +
           QStringLiteral("。请用编辑区章控，或在右侧 AI 输入“重新生成正文候选”，也可以先把这轮提案放进提示词/细纲。");
}

// ---------------------------------------------------------------- the write guard

bool AIReviewTopic::guardChapterCandidateWrite(const QString &text, const QString &label)
{
    // The guard decides by the file open in the editor, not by the proposal's target. Its answers
    // come in a fixed order: a file that is no chapter body passes, a passed gate report passes, a
    // report with blocking issues refuses, and what is left goes to the wording test. On a refusal
    // it has already set both status texts, so callers just return.
    AppModel &app = model();
    const QString open = app.editor().selectedURL();
    if (open.isEmpty() || !app.chapters().isChapterBodyFile(open))
        return true;
    const auto &gate = aiReview().chapterGateReport;
    // A passed report settles the matter: the wording test is skipped, so prose that happens to
    // use two listed phrases is not turned away.
    if (gate && gate->passed)
        return true;
    if (gate) {
        // A report that did not pass but lists no acceptance issue does not refuse by itself. Such
        // a candidate is still put to the wording test, like one without a report.
        const QList<ChapterCandidateGateIssue> blocking = gate->acceptanceGateIssues();
        if (!blocking.isEmpty()) {
            QStringList shown;
            // The message names the first three issues at most, but one is enough for the refusal.
            for (qsizetype k = 0; k < blocking.size() && k < 3; ++k)
                shown.append(blocking[k].category + QStringLiteral("：") + blocking[k].detail);
            aiReviewStatus = label + QStringLiteral("已拦截：章节候选验收未通过。") + shown.join(u"；");
            app.shell().statusText = QStringLiteral("已阻止把未通过章节候选写入正文");
            return false;
        }
    }
    if (const auto reason = nonProseCandidateReason(text)) {
        aiReviewStatus = label + QStringLiteral("已拦截：候选像细纲/审查/说明，不像正文。") + *reason;
        app.shell().statusText = QStringLiteral("已阻止把非正文候选写入正文");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- whole-document writes

struct AIReviewTopic::WholeWrite {
    // The full text to put in the document, final newline included. It is set even when rich is,
    // but writeWholeDocument then uses rich instead.
    QString text;
    // Set only when the open rich-text document has attachments: the same text with those
    // attachments put back.
    std::optional<RichText::AttributedText> rich;
};

// Hands back a copy, not the pointer into the store, so a caller can go on using the text and id
// after the proposal's state has been replaced. Without a chosen variant it sets the status
// itself.
std::optional<AIGeneratedVariant> AIReviewTopic::chosenCandidateForWrite()
{
    if (const AIGeneratedVariant *chosen = aiReview().selectedVariant())
        return *chosen;
    aiReviewStatus = QStringLiteral("请先选择候选版本");
    return std::nullopt;
}

// True means refused, the reverse of the guard's result, and both status texts are then set.
bool AIReviewTopic::refusesUnopenableWrite(const QString &text)
{
    const std::optional<QString> refusal = unopenableWriteRefusal(text);
    if (!refusal)
        return false;
    aiReviewStatus = *refusal;
    model().shell().statusText = QStringLiteral("已阻止写入：文件将过大，编辑器无法再打开");
    return true;
}

// Does what can still refuse a whole-document write before the document is changed. Callers keep
// the order plan, snapshot, write: a refusal here leaves no snapshot behind, and the write after
// the snapshot has no decision left to make.
std::optional<AIReviewTopic::WholeWrite> AIReviewTopic::planWholeDocumentWrite(const QString &text)
{
    EditorTopic &editor = model().editor();
    if (refusesUnopenableWrite(text))
        return std::nullopt;
    WholeWrite plan{text, std::nullopt};
    // With a preview renderer in effect the document is written as plain text, and the rich-text
    // content is not consulted.
    if (editor.effectivePreviewRenderer())
        return plan;
    const RichText::AttributedText &document = editor.richTextBridge.content();
    if (document.attachmentCount() == 0)
        return plan;
    // A rich-text document keeps every picture whose line the candidate
    // still holds; a picture the candidate dropped would be lost for good.
    const RichTextAttributes attributes = editor.richTextAttributes();
    plan.rich = RichText::rebuildKeepingAttachments(text, document, attributes.character, attributes.paragraph);
    // The rebuild gives no value when a picture of the document has no place in the candidate. The
    // whole replacement is then refused rather than written without the picture.
    if (!plan.rich) {
        aiReviewStatus = QStringLiteral("候选缺少原文图片，无法整篇替换，请用选区替换");
        model().shell().statusText = QStringLiteral("已阻止整篇替换：候选缺少原文图片");
        return std::nullopt;
    }
    return plan;
}

// Carries the plan out. It checks nothing and reports nothing, so it may only follow a plan and a
// snapshot that both succeeded.
void AIReviewTopic::writeWholeDocument(const WholeWrite &plan)
{
    if (plan.rich)
        model().editor().replaceEditorRichText(*plan.rich, true);
    else
        model().editor().replaceEditorText(plan.text, true);
}

// ---------------------------------------------------------------- accepting

bool AIReviewTopic::acceptAIReview()
{
    // Acceptance takes one of three routes: a Memory Delta goes to its own method, a selection
    // proposal replaces the selected text, and the rest replaces the whole document. The last
    // route runs plan, snapshot, write, save, verification and completion in that order, and a
    // refusal at a check returns false before the completion.
    const auto chosen = chosenCandidateForWrite();
    if (!chosen)
        return false;
    // A copy, so target, base text and action stay the same through the calls below, which may
    // change the store.
    const AIGenerationReviewStore review = aiReview();
    // This must come before the guard: a delta is memory, not prose, and with a chapter body open
    // the guard would test it as a chapter candidate.
    if (isMemoryDeltaReview(review))
        return acceptMemoryDeltaReview(*chosen);
    const QString part = writtenPart(review);
    if (!guardChapterCandidateWrite(chosen->text, QStringLiteral("替换") + part))
        return false;
    AppModel &app = model();
    if (review.selectionTarget) {
        if (!canApplyPendingAIReview(QStringLiteral("替换选区")))
            return false;
        // The replacement is handed the snapshot label, and this route calls neither the plan nor
        // snapshotBeforeWrite, so the completion gets an empty backup path.
        if (!replaceSelectionWithCandidate(app, *review.selectionTarget, chosen->text,
                                           QStringLiteral("应用AI选区候选前")))
            return false;
        completeAppliedAIReview(QStringLiteral("已接受写入：选区提案已替换所选文本，提案记录已处理"), chosen->id,
                                QString(), std::nullopt);
        return true;
    }
    if (!canApplyPendingAIReview(QStringLiteral("替换") + part))
        return false;
    // A chapter draft comes without its heading: the file keeps its own. The
    // first paragraph keeps its "　　" indent like the others.
    QString written = TextUnits::trimmedKeepingIndent(chosen->text);
    // No heading comes back when the candidate has one of its own, so it is not doubled. For a
    // Markdown file that opens with the heading 第一章, the candidate 雨停了。 is written as that
    // heading, a blank line, then 雨停了。
    if (const std::optional<QString> heading = keptFileHeading(review, chosen->text))
        written = *heading + QStringLiteral("\n\n") + written;
    // Only the plan gets the final newline; the verification below is given the text without it.
    const auto plan = planWholeDocumentWrite(written + u'\n');
    if (!plan)
        return false;
    // The snapshot has to hold the text from before the write, and it waits for the plan so that a
    // refused plan makes none.
    const auto snapshot = snapshotBeforeWrite(*this, snapshotLabelBeforeApplying(review.sourceAction));
    if (!snapshot)
        return false;
    writeWholeDocument(*plan);
    // The result only shapes the guidance and the closing message. An acceptance that is not saved
    // yet still counts and, without guidance, reads 等待保存.
    const bool saved = saveAfterAIReviewWrite(QStringLiteral("AI 候选版本"));
    // A failed verification returns before the completion, so the proposal is not recorded as
    // applied from here.
    if (!verifyAIReviewWrite(written, QStringLiteral("替换") + part))
        return false;
    const auto guidance = chapterCandidateAcceptanceGuidance(aiReview(), saved);
    // Guidance for a chapter candidate, when there is any, takes the place of the general message
    // and also supplies the next step.
    const QString message = guidance ? guidance->message
                                     : QStringLiteral("已接受写入：") + chosen->title + QStringLiteral("，") + part +
                                           QStringLiteral("已替换，提案记录已处理");
    const std::optional<QString> next = guidance ? std::optional<QString>(guidance->headline) : std::nullopt;
    // The guidance goes to the chat first: an accepted chapter's post-accept
    // loop, started by the completion, then shows its open projections there.
    if (guidance)
        app.chat().aiChatStatus = guidance->message;
    // A true result returns at once, so a status text set during the completion is not overwritten
    // by the lines below.
    if (completeAppliedAIReview(message, chosen->id, *snapshot, next))
        return true;
    if (next)
        app.shell().statusText = *next;
    else
        app.shell().statusText =
            saved ? QString(QStringLiteral("已接受写入并保存：") + part + QStringLiteral("提案"))
                  : QString(QStringLiteral("已接受写入：") + part + QStringLiteral("提案，等待保存"));
    return true;
}

// Adds the whole candidate after the text now in the editor instead of replacing it. The order of
// guard, plan, snapshot, write, save, verification and completion is the one acceptAIReview keeps.
void AIReviewTopic::appendAIReviewToDocument()
{
    const auto chosen = chosenCandidateForWrite();
    if (!chosen)
        return;
    const QString part = writtenPart(aiReview());
    if (!guardChapterCandidateWrite(chosen->text, QStringLiteral("追加") + part) ||
        !canApplyPendingAIReview(QStringLiteral("追加") + part))
        return;
    EditorTopic &editor = model().editor();
    // Read from the live editor, not from the proposal's base text, so the combined text carries
    // whatever the document holds now.
    const QString current = TextUnits::trimmed(editor.currentEditorPlainText());
    const QString candidate = TextUnits::trimmed(chosen->text);
    // An empty document takes the candidate alone, without leading blank lines. 甲 in the document
    // and 乙 as candidate give 甲, a blank line, 乙.
    const QString combined = current.isEmpty() ? candidate : current + QStringLiteral("\n\n") + candidate;
    const auto plan = planWholeDocumentWrite(combined + u'\n');
    if (!plan)
        return;
    const auto snapshot = snapshotBeforeWrite(*this, QStringLiteral("AI审阅追加前"));
    if (!snapshot)
        return;
    writeWholeDocument(*plan);
    const bool saved = saveAfterAIReviewWrite(QStringLiteral("AI 候选追加"));
    if (!verifyAIReviewWrite(combined, QStringLiteral("追加") + part))
        return;
    completeAppliedAIReview(QStringLiteral("已接受写入：") + chosen->title + QStringLiteral("，") + part +
                                QStringLiteral("已追加，提案记录已处理"),
                            chosen->id, *snapshot, std::nullopt);
    model().shell().statusText =
        saved ? QString(QStringLiteral("已接受写入并保存：追加") + part)
              : QString(QStringLiteral("已接受写入：追加") + part + QStringLiteral("，等待保存"));
}

// Takes the ticked paragraphs of the candidate and adds them to the document. Existing text gives
// way to them only when the proposal targets a selection or the rich-text view has one.
void AIReviewTopic::mergeSelectedAIReviewParagraphs()
{
    const auto chosen = chosenCandidateForWrite();
    if (!chosen)
        return;
    const QStringList paragraphs = aiReviewParagraphs(chosen->text);
    QList<int> indexes = aiReview().selectedParagraphIndexes;
    // The ticks are put in candidate order, and a tick with no paragraph behind it is skipped:
    // with four paragraphs, ticks 3, 0 and 7 take paragraphs 0 and 3.
    std::sort(indexes.begin(), indexes.end());
    QStringList taken;
    for (const int index : indexes) {
        if (index >= 0 && index < paragraphs.size())
            taken.append(paragraphs[index]);
    }
    if (taken.isEmpty()) {
        aiReviewStatus = QStringLiteral("请至少选择一个段落");
        return;
    }
    const QString merged = taken.join(QStringLiteral("\n\n"));
    // The guard is given only the ticked text, so notes in unticked paragraphs do not count in its
    // wording test.
    if (!guardChapterCandidateWrite(merged, QStringLiteral("合并已选段落")))
        return;
    AppModel &app = model();
    const AIGenerationReviewStore review = aiReview();
    if (review.selectionTarget) {
        if (!canApplyPendingAIReview(QStringLiteral("合并选区段落")))
            return;
        if (replaceSelectionWithCandidate(app, *review.selectionTarget, merged, QStringLiteral("AI选区局部合并前")))
            completeAppliedAIReview(QStringLiteral("已接受写入：已选段落替换所选文本，提案记录已处理"), chosen->id,
                                    QString(), std::nullopt);
        return;
    }
    if (!canApplyPendingAIReview(QStringLiteral("合并已选段落")))
        return;
    EditorTopic &editor = app.editor();
    const QString current = TextUnits::trimmed(editor.currentEditorPlainText());
    // The plan is made even if the view takes the paragraphs further down, so its refusals hold
    // for both ways of writing.
    const auto plan =
        planWholeDocumentWrite((current.isEmpty() ? merged : current + QStringLiteral("\n\n") + merged) + u'\n');
    if (!plan)
        return;
    const auto snapshot = snapshotBeforeWrite(*this, QStringLiteral("AI审阅局部合并前"));
    if (!snapshot)
        return;
    // A plain document in the rich-text view takes the paragraphs at its
    // selection, as one edit of the view.
    bool inView = false;
    if (editor.isPlainFileWithAutomaticRenderer() && editor.richTextBridge.hasEditingSurface()) {
        const EditorSessionState &state = editor.editorSessionState();
        // A negative location or length is taken as 0. The paragraphs bring their own blank line
        // in front, and a selection of some length is replaced by them.
        inView = editor.richTextBridge.replaceText(std::max(state.selectionLocation, 0),
                                                   std::max(state.selectionLength, 0),
                                                   QStringLiteral("\n\n") + merged);
        // The edit was made in the view, so the editor's own text is synced from it before the
        // save.
        if (inView)
            editor.syncEditorTextFromRichText();
    }
    // When the view did not take the edit, the plan made above writes the whole document instead.
    if (!inView)
        writeWholeDocument(*plan);
    if (aiReview().selectionTarget || aiReview().targetKind == AIEditingTargetKind::currentSelection)
        return;
    const bool saved = saveAfterAIReviewWrite(QStringLiteral("AI 局部合并"));
    completeAppliedAIReview(QStringLiteral("已接受写入：") + QString::number(taken.size()) +
                                QStringLiteral(" 段已合并到正文，提案记录已处理"),
                            chosen->id, *snapshot, std::nullopt);
    app.shell().statusText =
        saved ? QStringLiteral("已接受写入并保存：局部合并") : QStringLiteral("已接受写入：局部合并，等待保存");
}

// Rebuilds the text from base paragraphs and ticked candidate paragraphs. The merge starts from
// the proposal's base text, not from the live editor text, and is applied only if
// canApplyPendingAIReview agrees.
void AIReviewTopic::applyAIReviewDiffMerge()
{
    const auto chosen = chosenCandidateForWrite();
    if (!chosen)
        return;
    if (!guardChapterCandidateWrite(chosen->text, QStringLiteral("差异合并")))
        return;
    const AIGenerationReviewStore review = aiReview();
    const QList<int> &ticked = review.selectedParagraphIndexes;
    // The ticks are looked up again for the rows, hence the set. They number the paragraphs of the
    // candidate, not rows or base paragraphs.
    const QSet<int> selected(ticked.cbegin(), ticked.cend());
    if (selected.isEmpty()) {
        aiReviewStatus = QStringLiteral("请先勾选要合并的变更段落");
        return;
    }
    // Every row takes part: a merge built from the rows a view shows would
    // lose the text past them.
    const QList<AIParagraphDiffRow> rows =
        paragraphDiffRows(aiReviewParagraphs(review.baseText), aiReviewParagraphs(chosen->text),
                          std::numeric_limits<int>::max(), true);
    // With unchanged rows included, no rows means that neither text has a paragraph; two equal
    // texts still give rows and go on.
    if (rows.isEmpty()) {
        aiReviewStatus = QStringLiteral("没有可合并的差异");
        return;
    }
    QStringList output;
    int taken = 0;
    for (const AIParagraphDiffRow &row : rows) {
        const bool tick = row.rightParagraphIndex && selected.contains(*row.rightParagraphIndex) &&
                          !row.rightText.isEmpty();
        switch (row.kind) {
        // A removal is not applied: no tick can name it, so the base paragraph stays. Base A, B, C
        // against candidate A, X, C, D gives unchanged A, changed B to X, unchanged C and added D.
        // Ticking paragraph 3 writes A, B, C, D; ticking paragraph 1 writes A, X, C.
        case AIParagraphDiffKind::unchanged:
        case AIParagraphDiffKind::removed:
            if (!row.leftText.isEmpty())
                output.append(row.leftText);
            break;
        case AIParagraphDiffKind::added:
            if (tick) {
                output.append(row.rightText);
                ++taken;
            }
            break;
        // An unticked change keeps the base wording, so leaving a box empty does not lose the
        // paragraph.
        case AIParagraphDiffKind::changed:
            if (tick) {
                output.append(row.rightText);
                ++taken;
            } else if (!row.leftText.isEmpty()) {
                output.append(row.leftText);
            }
            break;
        }
    }
    // This happens, for example, when the base has no paragraphs and no tick matches an added one.
    if (output.isEmpty()) {
        aiReviewStatus = QStringLiteral("合并后内容为空，请重新选择段落");
        return;
    }
    AppModel &app = model();
    const QString mergedText = joinedTrimmed(output);
    if (review.selectionTarget) {
        if (!canApplyPendingAIReview(QStringLiteral("选区差异合并")))
            return;
        if (replaceSelectionWithCandidate(app, *review.selectionTarget, mergedText,
                                          QStringLiteral("AI选区差异合并前")))
            completeAppliedAIReview(QStringLiteral("已接受写入：差异合并已替换所选文本，提案记录已处理"),
                                    chosen->id, QString(), std::nullopt);
        return;
    }
    if (!canApplyPendingAIReview(QStringLiteral("差异合并")))
        return;
    const auto plan = planWholeDocumentWrite(mergedText + u'\n');
    if (!plan)
        return;
    const auto snapshot = snapshotBeforeWrite(*this, QStringLiteral("AI差异合并前"));
    if (!snapshot)
        return;
    writeWholeDocument(*plan);
    const bool saved = saveAfterAIReviewWrite(QStringLiteral("AI Diff/Merge"));
    if (!verifyAIReviewWrite(output.join(QStringLiteral("\n\n")), QStringLiteral("差异合并")))
        return;
    // The number shown is of candidate paragraphs taken, not of paragraphs written.
    completeAppliedAIReview(QStringLiteral("已接受写入：差异合并 ") + QString::number(taken) +
                                QStringLiteral(" 段并替换正文，提案记录已处理"),
                            chosen->id, *snapshot, std::nullopt);
    app.shell().statusText =
        saved ? QStringLiteral("已接受写入并保存：Diff/Merge") : QStringLiteral("已接受写入：Diff/Merge，等待保存");
}

// ---------------------------------------------------------------- Memory Delta

bool AIReviewTopic::acceptMemoryDeltaReview(const AIGeneratedVariant &candidate)
{
    // The checks run before the confirm call, so a refusal returns false with the handoff not yet
    // handed over for writing. Size comes first, then the session's contract, the handoff path,
    // its freshness and the source text.
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    // Before anything else: an answer past the bound is no memory to check further.
    if (const std::optional<QString> refusal = services.memory->refusal(candidate.text)) {
        aiReviewStatus = QStringLiteral("记忆增量已阻止：") + *refusal;
        shell.statusText = QStringLiteral("记忆增量过大，未写入");
        return false;
    }
    const AIGenerationReviewStore review = aiReview();
    for (const AISupervisorContractCheck &check : services.workflow->editingSessionChecks(review)) {
        // Only a blocked check stops the acceptance, and the first one found supplies the message;
        // any other status lets it go on.
        if (check.status == AISupervisorContractStatus::blocked) {
            aiReviewStatus = QStringLiteral("记忆增量已阻止：") + check.detail;
            shell.statusText = QStringLiteral("AI 编辑会话硬校验未通过");
            return false;
        }
    }
    const QString root = app.vault().projectRoot();
    const QString target = TextUnits::trimmed(review.targetFilePath);
    if (target.isEmpty()) {
        aiReviewStatus = QStringLiteral("记忆增量缺少交接记录目标，请重新生成");
        return false;
    }
    const QString handoff = resolveStoredVaultPath(root, target);
    // An empty result is how the resolver reports a stored path outside the vault.
    if (handoff.isEmpty()) {
        aiReviewStatus = QStringLiteral("记忆增量已阻止：") + kOutsideVault;
        shell.statusText = kOutsideVault;
        return false;
    }
    const auto handoffText = TextFile::readUtf8(handoff);
    // A handoff that cannot be read is hashed as empty text, so one that has vanished no longer
    // matches a hash taken over its former text and is refused. A proposal without a base hash
    // skips the comparison.
    const QString currentHash = Hashing::sha256Hex(handoffText ? *handoffText : QString());
    if (!review.baseDocumentHash.isEmpty() && review.baseDocumentHash != currentHash) {
        aiReviewStatus = QStringLiteral("记忆增量已阻止：交接记录在生成后发生变化，请重新抽取");
        shell.statusText = QStringLiteral("已阻止把过期 Memory Delta 写入交接记录");
        return false;
    }
    QString source;
    const QString stored = TextUnits::trimmed(review.sourceFilePath);
    if (!stored.isEmpty()) {
        // A stored source is binding: if it lies outside the vault the delta is refused, with no
        // fallback to the open chapter.
        source = resolveStoredVaultPath(root, stored);
        if (source.isEmpty()) {
            aiReviewStatus = QStringLiteral("记忆增量已阻止：") + kOutsideVault;
            shell.statusText = kOutsideVault;
            return false;
        }
    } else {
        const auto &context = app.chapters().currentChapterContext();
        // Without a stored source the chapter's draft is used if its file exists, then the
        // chapter's current file, then the file open in the editor. Only the draft is tested on
        // disk here.
        if (context && !context->draftURL.isEmpty() && QFileInfo::exists(context->draftURL))
            source = context->draftURL;
        else if (context && !context->currentURL.isEmpty())
            source = context->currentURL;
        else
            source = app.editor().selectedURL();
    }
    if (source.isEmpty()) {
        aiReviewStatus = QStringLiteral("记忆增量缺少正文来源，请重新生成");
        return false;
    }
    const auto summary = services.memory->confirm(candidate.text, source, handoff);
    // Without a summary the steps below must not run: they would record and announce a memory that
    // was not confirmed.
    if (!summary) {
        aiReviewStatus = QStringLiteral("记忆增量写入失败，请查看提示词框里的错误");
        return false;
    }
    // The commit and the director's checkpoint keep the delta's summary line,
    // never the answer's Markdown or JSON, which the recovery context reads back.
    services.chapterCommits->projectMemory(summary->sourcePath, summary->handoffPath,
                                           TextUnits::isBlank(summary->deltaLine) ? summary->headline
                                                                                  : summary->deltaLine);
    // The chapter's memory is settled now: the chapter bar moves on from 抽取记忆.
    app.chapters().refreshCurrentChapterContext(app.editor().selectedURL());
    // This method takes no snapshot, hence the empty backup path.
    completeAppliedAIReview(summary->summaryLines, candidate.id, QString(), summary->headline);
    // Unfinished parts are named after the headline but do not turn the acceptance into a failure:
    // the result is still true.
    shell.statusText = summary->unfinished.isEmpty()
                           ? summary->headline
                           : summary->headline + QStringLiteral("；未完成：") + summary->unfinished.join(u'、');
    return true;
}

// ---------------------------------------------------------------- reject, restore, rollback

void AIReviewTopic::rejectAIReview()
{
    // The copy outlives the reset further down, and its pending state is asked again after that. A
    // proposal that is no longer pending is only cleared, with nothing recorded as rejected.
    const AIGenerationReviewStore copy = aiReview();
    if (copy.isPending()) {
        AIGenerationReviewStore rejected = copy;
        // The session is optional and carries a status of its own, which has to agree with the
        // store's.
        if (rejected.editingSession) {
            rejected.editingSession->status = AIEditingSessionStatus::rejected;
            rejected.editingSession->validationSummary = QStringLiteral("已拒绝本轮 AI 候选，原文未改动。");
            rejected.editingSession->updatedAt = displayTimestampNow();
        }
        rejected.status = AIEditingSessionStatus::rejected;
        lastResolution = Resolution{standardizedPath(model().vault().projectRoot()), copy.targetFilePath, false,
                                    aiReviewArtifactTitle(copy), QStringLiteral("已拒绝本轮 AI 候选，原文未改动")};
        // Kept whole, candidates included, because restoreLastRejectedAIReview rebuilds the
        // pending proposal from it.
        lastRejectedAIReview = rejected;
        services.workflow->recordResolution(rejected, AIWorkflowArtifactStatus::skipped, QStringLiteral("提案已拒绝"));
        services.chapterCommits->resolve(rejected, false);
        services.optimizer->record(rejected, false);
    }
    aiReviewStatus = QStringLiteral("已拒绝本轮 AI 候选，原文未改动");
    aiReview = AIGenerationReviewStore{};
    showingAIReviewQuickSheet = false;
    if (copy.isPending()) {
        // The status bar still announced the proposal ("待审细纲提案已生成").
        model().shell().statusText = aiReviewStatus();
        // Takes the stored rejection, as the live store has been emptied by now.
        refreshAfterAIReviewResolution(lastRejectedAIReview(), QStringLiteral("rejected"));
    }
}

void AIReviewTopic::restoreLastRejectedAIReview()
{
    AppModel &app = model();
    // A stored rejection without variants stands for having nothing to restore.
    if (lastRejectedAIReview().variants.isEmpty()) {
        aiReviewStatus = QStringLiteral("没有可恢复的候选");
        app.shell().statusText = QStringLiteral("最近没有被拒绝的候选");
        return;
    }
    AIGenerationReviewStore restored = lastRejectedAIReview();
    // Store and session both go back to pending, or the proposal could not be decided again:
    // rejectAIReview, for one, records only a pending one.
    restored.status = AIEditingSessionStatus::pending;
    if (restored.editingSession) {
        restored.editingSession->status = AIEditingSessionStatus::pending;
        restored.editingSession->validationSummary =
            QStringLiteral("已从最近拒绝记录恢复到提案差异，仍需重新接受或拒绝。");
        restored.editingSession->updatedAt = displayTimestampNow();
    }
    aiReview = restored;
    // The chapter commit and workflow records were marked at the rejection, so both are told that
    // the proposal is open again.
    services.chapterCommits->restoreToPendingReview(restored);
    services.workflow->recordResolution(restored, AIWorkflowArtifactStatus::pendingReview,
                                        QStringLiteral("提案已恢复到审阅"));
    aiReviewStatus = QStringLiteral("已恢复最近一次被拒绝的候选");
    app.shell().showRightPanel(RightPanelMode::aiReview, QString());
    // The quick sheet stays closed only for a gate report that did not pass; a proposal without a
    // report opens it.
    showingAIReviewQuickSheet = !(restored.chapterGateReport && !restored.chapterGateReport->passed);
    app.aiProvider().aiStatus = QStringLiteral("候选已恢复");
    app.shell().statusText = QStringLiteral("请接受提案，或在 AI 审阅继续处理");
    refreshAfterAIReviewResolution(restored, QStringLiteral("restored"));
}

// Writes nothing into the target itself. It opens the target, makes a new proposal with the
// present text as base and the snapshot as candidate, and leaves the write to the usual acceptance
// with its own checks.
void AIReviewTopic::rollbackLastAppliedAIReview()
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    EditorTopic &editor = app.editor();
    const AIGenerationReviewStore applied = lastAppliedAIReview();
    // The blank test covers a missing path too, which is why the path can be dereferenced below.
    if (!canRollbackLastAppliedAIReview() || TextUnits::isBlank(applied.backupPath.value_or(QString()))) {
        aiReviewStatus = QStringLiteral("没有可回滚的 AI 应用备份");
        shell.statusText = QStringLiteral("最近没有可恢复的 AI 应用记录");
        return;
    }
    const QString targetPath = TextUnits::trimmed(applied.targetFilePath);
    const QString backupPath = TextUnits::trimmed(*applied.backupPath);
    const QString root = app.vault().projectRoot();
    const QString target = resolveStoredVaultPath(root, targetPath);
    const QString backup = resolveStoredVaultPath(root, backupPath);
    // Both paths must resolve inside the open vault. Messages further down show the stored form,
    // while the file calls use the resolved one.
    if (target.isEmpty() || backup.isEmpty()) {
        aiReviewStatus = kOutsideVault;
        shell.statusText = QStringLiteral("无法恢复上次 AI 应用备份");
        return;
    }
    if (!QFileInfo::exists(backup)) {
        aiReviewStatus = QStringLiteral("回滚备份不存在：") + backupPath;
        shell.statusText = QStringLiteral("无法恢复上次 AI 应用备份");
        return;
    }
    if (!QFileInfo::exists(target)) {
        aiReviewStatus = QStringLiteral("回滚目标文件不存在：") + targetPath;
        shell.statusText = QStringLiteral("无法定位上次 AI 应用目标");
        return;
    }
    editor.openFile(target);
    // The proposal is built on the open document, so the opening must have worked: another file
    // left open would be offered the target's backup. Standardizing both paths keeps two spellings
    // of one path from counting as different.
    if (editor.selectedURL().isEmpty() || standardizedPath(editor.selectedURL()) != standardizedPath(target)) {
        aiReviewStatus = QStringLiteral("未能打开回滚目标：") + targetPath;
        shell.statusText = QStringLiteral("请先打开上次 AI 应用的目标文件");
        return;
    }
    // Read only after the target is open; earlier this could be the text of another document.
    const QString current = editor.currentEditorPlainText();
    // The snapshot keeps the file's own form (an RTF file, an RTFD package).
    const auto backupText = editor.readDocumentText(backup);
    if (!backupText) {
        aiReviewStatus = QStringLiteral("载入回滚备份失败：") + backupText.error().message;
        shell.statusText = QStringLiteral("无法载入 AI 应用备份");
        return;
    }
    AIGenerationReviewInput input;
    input.sourceAction = QStringLiteral("回滚上次 AI 应用：") + targetPath;
    input.baseText = current;
    input.output = *backupText;
    // Hashes the very text given as base, so the two describe the same state of the document.
    input.baseDocumentHash = Hashing::sha256Hex(current);
    input.offerAppendPreview = true;
    prepareAIGenerationReview(input);
    // No result is taken from the preparation, so its success is read from the store: a pending
    // proposal that carries this action, target path included. Without the test an older proposal
    // could be labelled as a rollback.
    if (!aiReview().isPending() || aiReview().sourceAction != input.sourceAction)
        return;
    aiReview.modify([](AIGenerationReviewStore &review) {
        if (review.editingSession)
            review.editingSession->validationSummary =
                QStringLiteral("已从上次应用前备份恢复为回滚提案，接受前不改目标文件。");
    });
    services.workflow->recordResolution(aiReview(), AIWorkflowArtifactStatus::pendingReview,
                                        QStringLiteral("回滚提案已恢复到审阅"));
    aiReviewStatus = QStringLiteral("已把上次应用前备份载入提案差异：") + targetPath;
    shell.showRightPanel(RightPanelMode::aiReview, QString());
    shell.statusText = QStringLiteral("回滚也会先进入提案差异，接受后才写入正文");
    refreshAfterAIReviewResolution(aiReview(), QStringLiteral("restored"));
}
