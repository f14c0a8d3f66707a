/*
 * Turns the editor's selection into a snapshot, sends it to the AI as a rewrite request or chat
 * scope, and puts an accepted candidate back in its place. Offsets in a snapshot count UTF-16
 * units of the document text, while the editor session counts the view's units, so each passage
 * between the two goes through the range helpers. A rewrite's answer does not touch the document:
 * it becomes a review proposal carrying the snapshot, and the replacement later checks that
 * snapshot against the text as it then stands. Outcomes are told to the writer through the status
 * texts of the chat, review and shell topics.
 */
#include "ai/review/SelectionHandoff.h"

#include <algorithm>
#include <memory>

#include <QList>
#include <QPointer>

#include "ai/chat/AIChatScope.h"
#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIGenerationServices.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "platform/rtf/PlaceholderText.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

namespace {

const QString kNoSelection = QStringLiteral("请先在当前编辑区选中一段文字");
const QString kSelectionChanged = QStringLiteral("选区已变化，无法安全自动替换；请重新选中后再应用");
// How much of the text around a moved selection must still stand beside it.
constexpr qsizetype kContextCheckCharacters = 40;

// Looks at a single UTF-16 unit, so callers can step through a text by index and keep their
// offsets valid.
bool isWhite(QChar c)
{
    return TextUnits::isWhitespace(c.unicode());
}

// True when a cut at this offset would fall between the two halves of one character. Offset 0 and
// the end of the text never split a pair.
bool splitsSurrogatePair(const QString &text, qsizetype at)
{
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate();
}

// The session's selection (the view's units: a rich-text picture is one
// character there) as a range of the document text the writer sees; none
// when it lies outside.
std::optional<std::pair<qsizetype, qsizetype>> documentRangeOfSelection(EditorTopic &editor, qsizetype location,
                                                                        qsizetype length, const QString &text)
{
    // With a preview renderer the view's units are taken as the text's own, so the range only
    // needs its bound checked.
    if (editor.effectivePreviewRenderer()) {
        if (location + length > text.size())
            return std::nullopt;
        return std::pair{location, location + length};
    }
    // The map is built anew from the present rich-text content on each call, because an edit can
    // shift the offsets behind a picture.
    const RichText::PlaceholderOffsetMap map(editor.richTextBridge.content());
    if (location + length > map.viewLength())
        return std::nullopt;
    return std::pair{map.plainOffset(location), map.plainOffset(location + length)};
}

// The other way: a range of the document text in the view's units; none
// when an end cuts a picture's line.
std::optional<std::pair<qsizetype, qsizetype>> selectionRangeOfDocument(EditorTopic &editor, qsizetype from,
                                                                        qsizetype to)
{
    // No picture stands for several characters in this case, so the range passes through
    // unchanged.
    if (editor.effectivePreviewRenderer())
        return std::pair{from, to};
    const RichText::PlaceholderOffsetMap map(editor.richTextBridge.content());
    const auto start = map.viewOffset(from);
    const auto end = map.viewOffset(to);
    if (!start || !end)
        return std::nullopt;
    return std::pair{*start, *end};
}

// Both sides of a context comparison go through this, so reflowed lines or added blanks around a
// passage do not count as a difference.
QString withoutWhitespace(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!isWhite(c))
            result += c;
    }
    return result;
}

// The last (or first) 40 characters of a text, white space ignored.
QString contextTail(QStringView text)
{
    // The window is cut to 1600 UTF-16 units (40 * 40) before white space is dropped, which spares
    // walking a long document. What is left is then cut to 40 graphemes; a shorter text, or one
    // with long blank stretches, gives fewer.
    return TextUnits::graphemeSuffix(withoutWhitespace(text.right(kContextCheckCharacters * 40)),
                                     kContextCheckCharacters);
}
// The mirror of contextTail for the text behind a selection: it reads from the left, so the
// characters nearest the selection are the ones kept.
QString contextHead(QStringView text)
{
    return TextUnits::graphemePrefix(withoutWhitespace(text.left(kContextCheckCharacters * 40)),
                                     kContextCheckCharacters);
}

// Writes one text to both statuses, so the outcome shows whether the writer is looking at the
// review or at the chat.
void reportReplacement(AppModel &model, const QString &text)
{
    model.aiReview().aiReviewStatus = text;
    model.chat().aiChatStatus = text;
}

} // namespace

int lineNumberAtUTF16Offset(const QString &text, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    if (offset < 1)
        return 1;
    return 1 + int(QStringView(text).left(offset).count(u'\n'));
}

// The last line is that of the last selected unit, not of the end offset, so a selection ending in
// a line break does not reach into the next line. In "ab\ncd" location 0 with length 3 gives {1,
// 1}, and length 4 gives {1, 2}. An empty range yields the line of its start twice.
std::pair<int, int> selectionLineRange(const QString &text, qsizetype location, qsizetype length)
{
    if (text.isEmpty())
        return {1, 1};
    const qsizetype start = std::min<qsizetype>(text.size(), std::max<qsizetype>(location, 0));
    const qsizetype end = std::min<qsizetype>(text.size(), std::max<qsizetype>(start, location + length));
    return {lineNumberAtUTF16Offset(text, start), lineNumberAtUTF16Offset(text, std::max(start, end - 1))};
}

// Stops at two hits, since callers only tell none, one and several apart. An empty needle gives no
// hit; without that test the search would find it at once.
QList<std::pair<qsizetype, qsizetype>> plainMatches(const QString &needle, const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> hits;
    if (needle.isEmpty())
        return hits;
    qsizetype from = 0;
    while (hits.size() < 2) {
        const qsizetype at = text.indexOf(needle, from);
        if (at < 0)
            break;
        hits.append({at, at + needle.size()});
        // The search goes on behind the hit, so the ranges returned do not overlap.
        from = at + needle.size();
    }
    return hits;
}

// Tries each position of the text as a start and compares only the characters that are not white
// space, so blanks may differ in number or be absent on either side. The needle "a b" in "xa  b c"
// gives {1, 6}: the two inner blanks are skipped and the one behind "b" is taken in. Like
// plainMatches it stops at two hits, but here hits may overlap.
QList<std::pair<qsizetype, qsizetype>> whitespaceInsensitiveMatches(const QString &needleText, const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    const QString needle = TextUnits::trimmed(needleText);
    if (needle.isEmpty() || text.isEmpty())
        return ranges;
    const qsizetype size = text.size();
    for (qsizetype start = 0; start < size && ranges.size() < 2; ++start) {
        // A start on white space would give the same passage a second range, and one on a low
        // surrogate would begin inside a character. The needle is trimmed, so its first unit is a
        // real character.
        if (isWhite(text[start]) || text[start].isLowSurrogate() || text[start] != needle[0])
            continue;
        qsizetype t = start;
        qsizetype n = 0;
        bool matched = true;
        while (true) {
            // White space in the needle is skipped before its end is tested, so running out of
            // needle here means every character has matched.
            while (n < needle.size() && isWhite(needle[n]))
                ++n;
            if (n == needle.size())
                break;
            while (t < size && isWhite(text[t]))
                ++t;
            if (t == size || text[t] != needle[n]) {
                matched = false;
                break;
            }
            ++t;
            ++n;
        }
        // A match whose last unit is a high surrogate would end inside a character of the text. At
        // least one unit has matched by now, so t - 1 is a valid index.
        if (!matched || text[t - 1].isHighSurrogate())
            continue;
        // The hit also takes in the white space behind it, line breaks included, so its end may
        // lie past the last matched character.
        qsizetype end = t;
        while (end < size && isWhite(text[end]))
            ++end;
        ranges.append({start, end});
    }
    return ranges;
}

namespace {

// The recorded selection of the open document as a range of its text, with
// every test the snapshot makes; none where no snapshot could be taken.
struct RecordedSelection {
    QString relativePath;
    QString text; // the whole document, implicitly shared
    qsizetype from = 0;
    qsizetype to = 0;
};

// The white space and line breaks at the start and at the end of a text
// (the whole of a blank text is its start).
std::pair<QString, QString> edgeWhitespace(QStringView text)
{
    qsizetype lead = 0;
    while (lead < text.size() && TextUnits::isWhitespace(text[lead].unicode()))
        ++lead;
    qsizetype trail = 0;
    // The bound leaves out what the start has already counted, so the two parts never overlap: "
    // a\n" gives " " and "\n", and a blank text gives an empty end.
    while (trail < text.size() - lead && TextUnits::isWhitespace(text[text.size() - 1 - trail].unicode()))
        ++trail;
    return {text.left(lead).toString(), text.right(trail).toString()};
}

// The single gate for a usable selection: hasEditorSelection and the snapshot both rest on it and
// so cannot disagree. It checks the session first and reads the document text only when a
// selection of the open file is recorded.
std::optional<RecordedSelection> recordedSelection(AppModel &model)
{
    EditorTopic &editor = model.editor();
    if (editor.selectedURL().isEmpty())
        return std::nullopt;
    // The working session, not the published one: the editor's quiet save of
    // a selection publishes nothing, and a request publishes the working
    // state before it reads, so both read the selection of the moment.
    const EditorSessionState &state = editor.editorSessionWorkingState;
    if (state.selectionLength < 1)
        return std::nullopt;
    QString relativePath = model.vault().vaultRelativePath(editor.selectedURL());
    // The session may still describe another file, and its offsets would mean nothing in this
    // text.
    if (state.relativePath != relativePath)
        return std::nullopt;
    QString text = editor.currentEditorPlainText();
    // A negative recorded location is read as 0. The result is in document units, which every test
    // below needs.
    const auto range = documentRangeOfSelection(editor, std::max(state.selectionLocation, 0),
                                                state.selectionLength, text);
    // These tests must come before the slice below, which requires a range inside the text. A
    // range cutting a surrogate pair counts as no selection.
    if (!range || range->second > text.size() || splitsSurrogatePair(text, range->first) ||
        splitsSurrogatePair(text, range->second))
        return std::nullopt;
    const auto [from, to] = *range;
    // A selection of nothing but white space is treated as none, so later steps can count on a
    // character that is not white space.
    if (TextUnits::isBlank(QStringView(text).sliced(from, to - from)))
        return std::nullopt;
    return RecordedSelection{std::move(relativePath), std::move(text), from, to};
}

} // namespace

// Gives the same answer as taking a snapshot, without the hash, the line numbers and the
// surrounding context.
bool hasEditorSelection(AppModel &model)
{
    return recordedSelection(model).has_value();
}

// Freezes the selection with all a later replacement needs to find it again: its place, its exact
// text and the text on both sides. Nothing in it follows the editor afterwards.
std::optional<EditorSelectionSnapshot> currentEditorSelectionSnapshot(AppModel &model)
{
    std::optional<RecordedSelection> recorded = recordedSelection(model);
    if (!recorded)
        return std::nullopt;
    EditorTopic &editor = model.editor();
    const QString &text = recorded->text;
    const qsizetype from = recorded->from;
    const qsizetype to = recorded->to;
    const QString relativePath = recorded->relativePath;
    const QString selected = text.sliced(from, to - from);
    EditorSelectionSnapshot snapshot;
    snapshot.relativePath = relativePath;
    snapshot.location = int(from);
    snapshot.length = int(to - from);
    snapshot.text = selected;
    // The hash covers the whole document, not only the selected part.
    snapshot.documentHash = Hashing::sha256Hex(text);
    snapshot.documentKind = editor.documentModeLabel();
    const auto [startLine, endLine] = selectionLineRange(text, from, to - from);
    snapshot.startLine = startLine;
    snapshot.endLine = endLine;
    // Up to 1200 graphemes on each side serve twice: the rewrite prompt quotes them, and the
    // replacement compares their nearest characters when the selection has moved.
    snapshot.beforeContext = TextUnits::graphemeSuffix(QStringView(text).left(from), 1200);
    snapshot.afterContext = TextUnits::graphemePrefix(QStringView(text).sliced(to), 1200);
    snapshot.createdAt = displayTimestampNow();
    return snapshot;
}

QString currentSelectionLabel(AppModel &model)
{
    const auto snapshot = currentEditorSelectionSnapshot(model);
    if (!snapshot)
        return QStringLiteral("当前没有可用选区");
    return snapshot->relativePath + u':' + snapshot->lineRangeLabel() + QStringLiteral(" · 选中 ") +
           QString::number(TextUnits::graphemeCount(snapshot->text)) + QStringLiteral(" 字");
}

// The candidate loses its own outer white space and takes over that of the selection, so paragraph
// breaks and indents survive. The selection "  old\n" with the candidate "\nnew" gives "  new\n".
// A blank candidate gives an empty text, not bare white space.
QString selectionReplacementText(const QString &selectedText, const QString &candidate)
{
    const QString core = TextUnits::trimmed(candidate);
    if (core.isEmpty())
        return core;
    const auto [lead, trail] = edgeWhitespace(selectedText);
    return lead + core + trail;
}

// Checks the file, the candidate, the place, the size and the pictures, then makes the backup, and
// only then edits. Each false return comes before the text is replaced. True means the text was
// replaced, even when saving did not succeed; the shell status tells the two apart.
bool replaceSelectionWithCandidate(AppModel &model, const EditorSelectionSnapshot &snapshot,
                                   const QString &candidateText, const QString &backupLabel)
{
    EditorTopic &editor = model.editor();
    AIReviewTopic &review = model.aiReview();
    const QString open = editor.selectedURL();
    if (open.isEmpty() || model.vault().vaultRelativePath(open) != snapshot.relativePath) {
        reportReplacement(model, QStringLiteral("选区目标文件已切换，请回到 ") + snapshot.relativePath +
                                     QStringLiteral(" 后再应用"));
        return false;
    }
    const QString candidate = TextUnits::trimmed(candidateText);
    if (candidate.isEmpty()) {
        reportReplacement(model, QStringLiteral("AI 返回为空，无法替换所选文本"));
        return false;
    }
    const QString replacement = selectionReplacementText(snapshot.text, candidateText);

    const QString text = editor.currentEditorPlainText();
    qsizetype from = -1;
    qsizetype to = -1;
    QString result;
    const qsizetype location = snapshot.location;
    const qsizetype length = snapshot.length;
    // The recorded place is tried first, so copies of the same text elsewhere do not matter while
    // it still matches. The bounds are tested before slicing, which requires a valid range.
    if (location >= 0 && length >= 0 && location + length <= text.size() && !splitsSurrogatePair(text, location) &&
        !splitsSurrogatePair(text, location + length) &&
        QStringView(text).sliced(location, length) == snapshot.text) {
        from = location;
        to = location + length;
        result = QStringLiteral("已替换原选区");
    } else {
        // Moved: the one place of the old text counts only when the text
        // around it is still the text that stood around the selection.
        const auto hits = plainMatches(snapshot.text, text);
        // One hit alone is not enough: the selected passage may have been deleted while another
        // copy remained. Comparing 40 characters on each side, white space ignored, tells such a
        // copy from the passage that merely moved.
        if (hits.size() == 1 && contextTail(QStringView(text).left(hits[0].first)) ==
                                    contextTail(snapshot.beforeContext) &&
            contextHead(QStringView(text).sliced(hits[0].second)) == contextHead(snapshot.afterContext)) {
            from = hits[0].first;
            to = hits[0].second;
            result = QStringLiteral("原选区位置有变化，已按唯一文本命中替换");
        }
    }
    if (from < 0) {
        reportReplacement(model, kSelectionChanged);
        return false;
    }

    // A rich-text document is changed in its view where one is on screen,
    // else rebuilt whole with every picture kept.
    const bool rich = !editor.effectivePreviewRenderer();
    // Mapped now, while the view still holds the old content; after the edit the same offsets
    // would be read against a different text.
    const auto viewRange = selectionRangeOfDocument(editor, from, to);
    if (!viewRange) {
        reportReplacement(model, kSelectionChanged);
        return false;
    }
    const QString replaced = text.left(from) + replacement + text.sliced(to);
    // The whole-file bound holds here too: a file the editor could not open again is not written.
    if (review.refusesUnopenableWrite(replaced)) {
        model.chat().aiChatStatus = review.aiReviewStatus();
        return false;
    }
    std::optional<RichText::AttributedText> rebuilt;
    // Prepared ahead of the backup and the edit, so a text that cannot keep its pictures is
    // refused with nothing changed. Without pictures no rebuild is needed and the plain
    // replacement below will do.
    if (rich && editor.richTextBridge.content().attachmentCount() > 0) {
        const RichTextAttributes attributes = editor.richTextAttributes();
        rebuilt = RichText::rebuildKeepingAttachments(replaced, editor.richTextBridge.content(), attributes.character,
                                                      attributes.paragraph);
        if (!rebuilt) {
            reportReplacement(model, QStringLiteral("候选缺少原文图片，无法替换所选文本"));
            return false;
        }
    }

    // Must come before any edit, since it has to hold the text as it was. When it fails the
    // replacement is given up.
    const auto backup = review.backupBeforeAIWrite(backupLabel);
    if (!backup) {
        reportReplacement(model, QStringLiteral("备份失败：") + backup.error().message);
        return false;
    }
    // An empty path counts as success with no file to record. Otherwise the path goes into the
    // pending review and, if one exists, its editing session, so both name the same backup.
    if (!backup->isEmpty()) {
        const QString backupPath = model.vault().vaultRelativePath(*backup);
        review.aiReview.modify([&backupPath](AIGenerationReviewStore &pending) {
            pending.backupPath = backupPath;
            if (pending.editingSession)
                pending.editingSession->backupPath = backupPath;
        });
    }

    // The order matters: the view edit touches only the selected range and is tried first. If it
    // does not apply or reports failure, the prepared rebuild keeps the pictures, and the
    // whole-text replacement comes last.
    if (editor.isPlainFileWithAutomaticRenderer() &&
        editor.richTextBridge.replaceText(viewRange->first, viewRange->second - viewRange->first, replacement)) {
        editor.syncEditorTextFromRichText();
    } else if (rebuilt) {
        editor.replaceEditorRichText(*rebuilt, true);
    } else {
        editor.replaceEditorText(replaced, true);
    }
    const bool saved = review.saveAfterAIReviewWrite(QStringLiteral("AI 选区替换"));

    // The new text is selected, not the white space kept around it: a kept
    // line break at the end would draw the highlight into the next line.
    const qsizetype keptLead = edgeWhitespace(snapshot.text).first.size();
    // Mapped again because the content has changed. With the selection "  old\n" at 10 and the
    // candidate "new", the kept lead is 2 and the range runs from 12 to 15.
    const auto newRange = selectionRangeOfDocument(editor, from + keptLead, from + keptLead + candidate.size());
    // When the new range cannot be expressed in the view, the selection collapses to a caret at
    // the old start.
    const qsizetype selectFrom = newRange ? newRange->first : viewRange->first;
    const qsizetype selectTo = newRange ? newRange->second : selectFrom;
    // The view's selection too: it would otherwise keep the old range over the new text.
    editor.selectEditorRange(int(selectFrom), int(selectTo - selectFrom));
    reportReplacement(model, result + QStringLiteral("：") + QString::number(TextUnits::graphemeCount(candidate)) +
                                 QStringLiteral(" 字"));
    model.shell().statusText =
        saved ? QStringLiteral("AI 已替换所选文本并保存") : QStringLiteral("AI 已替换所选文本，等待保存");
    return true;
}

// Asks only when something would be lost: a blank composer, or one already holding this request
// apart from outer white space, may be overwritten at once. Only answer 0, the replace button,
// permits it otherwise.
bool mayReplaceComposerInput(AppModel &model, const QString &request, const QString &question)
{
    const QString held = model.chat().aiChatInput();
    if (TextUnits::isBlank(held) || TextUnits::trimmed(held) == TextUnits::trimmed(request))
        return true;
    const int answer = model.userPrompt().alert(UserPrompt::Alert{
        question, QString(), {QStringLiteral("替换"), QStringLiteral("取消")}, UserPrompt::AlertStyle::Warning, 1});
    return answer == 0;
}

// The instruction is always overwritten, so passing an empty one clears what an earlier prefill
// left behind. Scope and status change only when given.
void prefillAIChat(AppModel &model, const QString &prompt, const QString &instruction,
                   std::optional<AIChatScope> scope, const std::optional<QString> &status)
{
    ChatTopic &chat = model.chat();
    const QString trimmed = TextUnits::trimmed(prompt);
    chat.aiChatInput = trimmed.isEmpty() ? prompt : trimmed;
    chat.aiChatSupplementalInstructionContext = TextUnits::trimmed(instruction);
    if (scope)
        chat.aiChatScope = *scope;
    if (status)
        model.shell().statusText = *status;
}

// Empties the composer only while it still holds the request that was taken, so text typed since
// then stays. The supplemental instruction goes with it, as it belonged to that request.
void takeAIChatRequest(AppModel &model, const QString &request)
{
    ChatTopic &chat = model.chat();
    const QString taken = TextUnits::trimmed(request);
    if (taken.isEmpty() || TextUnits::trimmed(chat.aiChatInput()) != taken)
        return;
    chat.aiChatInput = QString();
    chat.aiChatSupplementalInstructionContext = QString();
}

// Prepares the chat but sends nothing. A question replaces the composer's text; without one, the
// default request is filled in only when the composer is blank, so typed text stays. A question
// that is given but blank changes neither.
void sendSelectionToAIChat(AppModel &model, const std::optional<QString> &question)
{
    ChatTopic &chat = model.chat();
    if (!currentEditorSelectionSnapshot(model)) {
        chat.aiChatStatus = kNoSelection;
        return;
    }
    chat.aiChatScope = AIChatScope::currentSelection;
    model.shell().showRightPanel(RightPanelMode::takeover, QString());
    if (question && !TextUnits::isBlank(*question)) {
        prefillAIChat(model, *question, QString());
    } else if (!question && TextUnits::isBlank(chat.aiChatInput())) {
        prefillAIChat(
            model, QStringLiteral("改这段，降低 AI 味"),
            QStringLiteral("保留剧情信息；不要写短句切片，不要说教式解释；改用情节动作、对白、关系变化和余波推动。"
                           "只输出可直接替换的文本。"));
    }
    chat.aiChatStatus = QStringLiteral("已切到当前选区对话，可直接发送给 AI");
    model.shell().statusText = QStringLiteral("当前选区已准备好发送到 AI 对话");
}

void askAboutSelectionInAIChat(AppModel &model)
{
    sendSelectionToAIChat(model, QStringLiteral("请基于当前选区回答我的问题，先抓关键事实，再给可执行建议。"));
}

// The selection goes in exactly as snapshotted, outer white space included, while an empty context
// is spelled out as 无 so its section is not left bare. The closing rules ask for the replacement
// text alone, because the answer is used as the candidate.
QString selectionRewritePrompt(AppModel &model, const EditorSelectionSnapshot &snapshot, const QString &instruction)
{
    const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
    const auto orNone = [](const QString &text) { return text.isEmpty() ? QStringLiteral("无") : text; };
    return QStringLiteral("### 本轮任务\n") + instruction + QStringLiteral("\n\n### 当前文件\n") +
           snapshot.relativePath + QStringLiteral("\n选区范围：") + snapshot.lineRangeLabel() +
           QStringLiteral("\n文档类型：") + snapshot.documentKind + QStringLiteral("\n当前章：") +
           (chapter ? chapter->chapterDisplayLabel() : QStringLiteral("未打开章节")) + QStringLiteral("\n\n") +
           model.skills().ruleLayersPromptBlock(6000, 3000, false) + QStringLiteral("\n\n### 选区前文\n") +
           orNone(snapshot.beforeContext) + QStringLiteral("\n\n### 已选文本\n") + snapshot.text +
           QStringLiteral("\n\n### 选区后文\n") + orNone(snapshot.afterContext) +
           QStringLiteral("\n\n### 输出要求\n- 只输出要替换选区的文本。\n- 不输出分析、标题、代码块或解释。\n"
                          "- 不擅自扩写未授权设定，不改动选区外的剧情事实。\n"
                          "- 若本轮是正文写作、润色或去 AI 化，必须遵守本书风格规则包和 App 通用去 AI 底座的分层雷达。");
}

// Runs the gates in order, admission, selection, then key, and builds the request only when all
// have passed. The composer's text serves as the instruction and is taken out only after the
// launch succeeded, so a refused start leaves it in place.
void aiRewriteCurrentSelection(AppModel &model)
{
    ChatTopic &chat = model.chat();
    const QString title = QStringLiteral("AI 处理当前选区");
    if (!model.aiRuns().admitAIModelRequest(AIModelRuntimePurpose::defaultGeneration, title))
        return;
    const std::optional<EditorSelectionSnapshot> snapshot = currentEditorSelectionSnapshot(model);
    if (!snapshot) {
        chat.aiChatStatus = kNoSelection;
        model.shell().statusText = QStringLiteral("没有可发送给 AI 的选区");
        return;
    }
    // The callback may outlive this call, so it holds a guarded pointer and does nothing once the
    // chat topic is gone.
    const QPointer<ChatTopic> chatGuard(&chat);
    const std::optional<QString> key =
        model.aiProvider().preflightOnlineAIRequest(QStringLiteral("AI 选区改写"), [chatGuard](const QString &text) {
            if (chatGuard)
                chatGuard->aiChatStatus = text;
        });
    if (!key || key->isEmpty())
        return;
    const QString typed = TextUnits::trimmed(chat.aiChatInput());
    const QString instruction =
        typed.isEmpty() ? QStringLiteral("改写当前选区：保留原有剧情信息，降低解释感和 AI 味，避免短句切片和说教式解释，"
                                         "增强情节动作、对白来回、关系变化、感官、节奏和潜台词。只输出改写后的选区文本。")
                        : typed;
    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::defaultGeneration;
    request.title = title;
    request.instructions = model.aiReview().generationServices->baseSystemPrompt();
    request.input = selectionRewritePrompt(model, *snapshot, instruction);
    request.relatedPath = snapshot->relativePath;
    request.retryAction = QStringLiteral("aiRewriteCurrentSelection");
    request.historyAction = QStringLiteral("AI 选区改写");
    request.historyPrompt = instruction;
    request.cancelledMessage = QStringLiteral("用户已停止AI 处理当前选区");
    request.stoppedStatus = QStringLiteral("已停止选区 AI");
    request.failedTaskTitle = QStringLiteral("选区 AI 失败");
    request.describesProviderErrors = true;
    // A blank answer is no candidate: the run fails instead of saying one was made.
    request.blankAnswerError = QStringLiteral("AI 返回为空，无法审阅");
    request.answerRefusal = [](const ModelAnswer &answer) { return oversizedCandidateRefusal(answer.text); };
    // The answer takes the selection's place: it is received only up to the
    // room the rest of the file leaves below what the editor opens.
    request.maxAnswerBytes =
        std::max<qint64>(1, answerRoomBesideSelection(model.editor().currentEditorPlainText(), snapshot->text));
    request.sentLog = {QStringLiteral("选区 AI"), QStringLiteral("已发送当前选区：") +
                                                    QString::number(TextUnits::graphemeCount(snapshot->text)) +
                                                    QStringLiteral(" 字")};
    request.completionSummary = [](const ModelAnswer &answer) -> QString {
        return QStringLiteral("选区候选已生成：") + QString::number(TextUnits::graphemeCount(answer.text)) +
               QStringLiteral(" 字符");
    };
    // The task's id, known once the run is launched, for the ending.
    const auto taskID = std::make_shared<QString>();
    // The handler keeps its own copy of the snapshot, so the proposal is tied to the selection
    // that was sent, whatever the editor selects meanwhile. The shared string lets it read an id
    // that is filled in after the handler was moved into the request.
    request.answerHandler = [&model, taskID, target = *snapshot](const ModelAnswer &answer) {
        AIGenerationReviewInput input;
        input.sourceAction = QStringLiteral("AI 选区改写");
        input.baseText = target.text;
        input.output = answer.text;
        input.selectionTarget = target;
        input.offerAppendPreview = true;
        input.taskCenterID = *taskID;
        model.aiReview().prepareAIGenerationReview(input);
        model.aiProvider().aiStatus = QStringLiteral("选区候选已生成");
        model.chat().aiChatStatus = QStringLiteral("选区提案已进入提案差异");
        model.shell().statusText = QStringLiteral("选区提案已进入提案差异");
    };
    AIReviewTopic &review = model.aiReview();
    // The review topic is both the run's parent and the connection's context, so neither the run
    // nor the slot outlives it.
    auto *run = new AIModelRun(model, std::move(request), &review);
    QObject::connect(run, &AIModelRun::finished, &review, [&model, run] {
        // Deletion is deferred because the run is still emitting its own signal here.
        run->deleteLater();
        // A completed run needs no branch, as its answer handler has already set the statuses. A
        // cancelled run that was superseded or belongs to a closed vault stays silent, so it does
        // not write over the status of what came after it.
        if (run->ending() == AIModelRun::Ending::failed) {
            model.aiProvider().aiStatus = QStringLiteral("选区 AI 失败");
            model.chat().aiChatStatus = run->failureMessage();
        } else if (run->ending() == AIModelRun::Ending::cancelled && !run->isSuperseded() &&
                   !run->belongsToClosedVault()) {
            model.chat().aiChatStatus = QStringLiteral("已停止选区 AI");
        }
    });
    if (!run->launch(*key)) {
        delete run;
        return;
    }
    *taskID = run->taskCenterID();
    // Recorded only after a successful launch, so the topic is not handed a run that the failure
    // branch has deleted.
    review.selectionRewriteRun = run;
    // The composer's request is the run's instruction now.
    takeAIChatRequest(model, typed);
    model.aiProvider().aiStatus = QStringLiteral("AI 正在处理选区...");
    chat.aiChatStatus = QStringLiteral("AI 正在读取当前选区");
}

// Finds text selected outside the editor in the open document and records that place as the editor
// session's selection, so the snapshot functions then read it like one made by hand. On failure
// the session's selection is left as it was.
bool locateExternalSelection(AppModel &model, const QString &text, const QString &sourceLabel)
{
    ChatTopic &chat = model.chat();
    EditorTopic &editor = model.editor();
    if (editor.selectedURL().isEmpty()) {
        chat.aiChatStatus = QStringLiteral("当前没有打开正文文件");
        model.shell().statusText = QStringLiteral("没有可发送给 AI 的正文");
        return false;
    }
    QString needle = text;
    // Only the searched text is changed here: no-break spaces become plain ones so that it can
    // match ordinary spaces in the document.
    needle.replace(QChar(0x00A0), u' ');
    needle = TextUnits::trimmed(needle);
    if (needle.isEmpty()) {
        chat.aiChatStatus = QStringLiteral("请先选中一段文字");
        return false;
    }
    const QString document = editor.currentEditorPlainText();
    auto hits = plainMatches(needle, document);
    // The loose search runs only when the exact one finds nothing, so a single exact hit is not
    // made ambiguous by passages that differ in white space.
    if (hits.isEmpty())
        hits = whitespaceInsensitiveMatches(needle, document);
    // A place that cuts a picture's line cannot be selected in the view.
    std::optional<std::pair<qsizetype, qsizetype>> selection;
    if (hits.size() == 1)
        selection = selectionRangeOfDocument(editor, hits[0].first, hits[0].second);
    if (hits.size() > 1) {
        chat.aiChatStatus = sourceLabel + QStringLiteral("在正文中出现多处；请扩大选区到唯一段落后再发送给 AI");
        model.shell().statusText = QStringLiteral("预览选区命中多处，已阻止自动定位");
        return false;
    }
    // Reached both when nothing matched and when the one match cannot be expressed in the view's
    // units.
    if (!selection) {
        chat.aiChatStatus =
            sourceLabel + QStringLiteral("无法安全定位到原文；请切到编辑模式重新选择，或缩短选区后再试");
        model.shell().statusText = QStringLiteral("预览选区未匹配到正文原文");
        return false;
    }
    // The session stores view units, hence the mapped range; the scroll ratio is passed on as it
    // stands, so locating the text does not itself record a new scroll position.
    editor.saveEditorSession(int(selection->first), int(selection->second - selection->first),
                             editor.editorSessionWorkingState.verticalScrollRatio, true);
    // Line numbers come from the document range, not the view's, because the two offsets differ
    // behind a picture. A passage within one line is shown as L3, a longer one as L3-L5.
    const auto [first, last] = selectionLineRange(document, hits[0].first, hits[0].second - hits[0].first);
    QString lines = QStringLiteral("L%1").arg(first);
    if (last != first)
        lines += QStringLiteral("-L%1").arg(last);
    chat.aiChatStatus = sourceLabel + QStringLiteral("已定位：") + lines + QStringLiteral(" · 选中 ") +
                        QString::number(TextUnits::graphemeCount(needle)) + QStringLiteral(" 字");
    model.shell().statusText = sourceLabel + QStringLiteral("已准备发送到 AI");
    return true;
}
