/*
 * Turns the editor session's recorded selection into a checked snapshot and sets up the chat topic
 * around it: scope, supervisor mode, input and status lines. The entry points that start from a
 * selection first ask for that snapshot and stop with a status when there is none. Text from a
 * rendered view takes the opposite path: it is searched for in the open document, and a single
 * match is written back to the session, where a later snapshot finds it. Both directions must
 * count offsets in the same text, so both read it through one helper. No chat turn is sent from
 * here.
 */
#include "ai/SelectionHandoff.h"

#include <QList>

#include "ai/AIChatScope.h"
#include "ai/AIWorkflowRecords.h"
#include "ai/ChatTopic.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

namespace {

const QString kNoSelection = QStringLiteral("请先在当前编辑区选中一段文字");

// The document text a selection's offsets count in.
QString openDocumentText(AppModel &model)
{
    // The two sources can differ in length and content, so an offset taken from one must not be
    // applied to the other. Every search, snapshot and line number here goes through this choice.
    EditorTopic &editor = model.editor();
    return editor.effectivePreviewRenderer() ? editor.liveEditorText : editor.richTextBridge.plainText();
}

int lineNumberAt(const QString &text, qsizetype offset)
{
    int line = 1;
    for (qsizetype i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')))
            ++line;
    }
    return line;
}

// A half-open range, `to` being one past the last character, for the first place found. The count
// stops at 2, which means "several"; the range matters only when it is exactly 1.
struct Hits {
    int count = 0;
    qsizetype from = 0;
    qsizetype to = 0;
};

// Up to two literal places of `needle`.
Hits literalHits(const QString &haystack, const QString &needle)
{
    Hits hits;
    qsizetype at = haystack.indexOf(needle);
    if (at < 0)
        return hits;
    hits = {1, at, at + needle.size()};
    // Searching on from at + 1, not from the end of the first hit, also finds overlapping places:
    // "aba" in "ababa" starts at 0 and at 2, so it is ambiguous.
    if (haystack.indexOf(needle, at + 1) >= 0)
        hits.count = 2;
    return hits;
}

// The same search with white space and line breaks ignored on both sides:
// a rendered view joins lines and drops indentation.
Hits tolerantHits(const QString &haystack, const QString &needle)
{
    QString compactHay;
    // positions[k] is the index in `haystack` of character k of `compactHay`. The two must grow
    // together, or the mapping back at the end points at the wrong characters.
    QList<qsizetype> positions;
    compactHay.reserve(haystack.size());
    for (qsizetype i = 0; i < haystack.size(); ++i) {
        if (!TextUnits::isWhitespace(haystack[i].unicode())) {
            compactHay += haystack[i];
            positions.append(i);
        }
    }
    QString compactNeedle;
    for (const QChar c : needle) {
        if (!TextUnits::isWhitespace(c.unicode()))
            compactNeedle += c;
    }
    // An empty needle would be found at index 0 with an empty range, and the lookup of compact.to
    // - 1 below would then use index -1.
    if (compactNeedle.isEmpty())
        return {};
    const Hits compact = literalHits(compactHay, compactNeedle);
    if (compact.count == 0)
        return {};
    // The end is mapped through the last matched character plus one. Using positions[compact.to]
    // would take in white space after the match and run out of the list at the document's end. For
    // "a b\n c" and the needle "bc", positions are 0, 2, 5 and the compact range 1 to 3 becomes 2
    // to 6.
    return {compact.count, positions[compact.from], positions[compact.to - 1] + 1};
}

} // namespace

std::optional<EditorSelectionSnapshot> currentEditorSelectionSnapshot(AppModel &model)
{
    EditorTopic &editor = model.editor();
    if (editor.selectedURL().isEmpty())
        return std::nullopt;
    const EditorSessionState &state = editor.editorSessionState();
    // The session can still describe another file, so its path has to match the open one before
    // its offsets mean anything here.
    if (state.relativePath != model.vault().vaultRelativePath(editor.selectedURL()) || state.selectionLength <= 0)
        return std::nullopt;
    const QString text = openDocumentText(model);
    // The text may have become shorter since the selection was recorded, so both ends are clamped:
    // location 8 with length 5 in a text of 10 characters gives 8 to 10. The sum for the end is
    // formed in qsizetype, not in the type the session stores.
    const qsizetype from = std::clamp<qsizetype>(state.selectionLocation, 0, text.size());
    const qsizetype to =
        std::clamp<qsizetype>(qsizetype(state.selectionLocation) + state.selectionLength, from, text.size());
    // A selection that lay wholly beyond the present end has collapsed to nothing by now and
    // counts as no selection.
    if (to <= from)
        return std::nullopt;
    // The hash covers the whole document, not just the selected part, so an edit anywhere in the
    // text shows up as a different hash.
    return EditorSelectionSnapshot{state.relativePath, int(from), int(to - from), text.sliced(from, to - from),
                                   Hashing::sha256Hex(text)};
}

void prefillAIChat(AppModel &model, const QString &prompt, const QString &instruction)
{
    ChatTopic &chat = model.chat();
    const QString trimmed = TextUnits::trimmed(prompt);
    chat.aiChatInput = trimmed.isEmpty() ? prompt : trimmed;
    // Assigned even when it is empty, so a prefill without an instruction clears the one an
    // earlier prefill left.
    chat.aiChatSupplementalInstructionContext = TextUnits::trimmed(instruction);
}

// A question with visible text replaces the chat input and clears the supplemental instruction.
// With no question at all, the default rewrite prompt goes in, but only when the input is blank,
// so text already typed survives. A question that is passed but blank changes neither.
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

void aiRewriteCurrentSelection(AppModel &model)
{
    ChatTopic &chat = model.chat();
    if (!currentEditorSelectionSnapshot(model)) {
        chat.aiChatStatus = kNoSelection;
        model.shell().statusText = QStringLiteral("没有可发送给 AI 的选区");
        return;
    }
    // The rewrite request and its proposal come with the proposal review;
    // until then nothing is sent and the text stays as it is.
    chat.aiChatStatus = QStringLiteral("AI 选区改写尚不可用，正文未改动");
    model.shell().statusText = QStringLiteral("AI 选区改写尚不可用");
}

// Both modes need a selection and set the chat scope to it. A rewrite puts the prompt in the input
// and hands over without opening the panel; an ask opens the panel and falls back to a default
// question when the prompt is blank.
void runInlineSelectionAction(AppModel &model, const QString &prompt, bool rewrite)
{
    ChatTopic &chat = model.chat();
    if (!currentEditorSelectionSnapshot(model)) {
        chat.aiChatStatus = kNoSelection;
        model.shell().statusText = QStringLiteral("没有可交给 AI 的选区");
        return;
    }
    chat.aiChatScope = AIChatScope::currentSelection;
    if (rewrite) {
        chat.aiSupervisorMode = AISupervisorMode::edit;
        chat.aiChatInput = TextUnits::trimmed(prompt);
        aiRewriteCurrentSelection(model);
        return;
    }
    chat.aiSupervisorMode = AISupervisorMode::ask;
    model.shell().showRightPanel(RightPanelMode::takeover, QString());
    if (!TextUnits::isBlank(prompt)) {
        // Sending the chat comes with the assistant chat; the question waits in its input.
        chat.aiChatInput = TextUnits::trimmed(prompt);
        chat.aiChatStatus = QStringLiteral("问题已放入 AI 对话，发送尚不可用");
        model.shell().statusText = QStringLiteral("选区已进入 AI 对话上下文");
        return;
    }
    // Unlike the branch above, which leaves the supplemental instruction as it was, this one
    // replaces it together with the input.
    prefillAIChat(model, QStringLiteral("看这段"), QStringLiteral("基于当前选区回答：先抓关键事实，再给可执行建议。"));
    chat.aiChatStatus = QStringLiteral("已装入选区提问，可在右侧补一句问题后发送");
    model.shell().statusText = QStringLiteral("选区已进入 AI 对话上下文");
}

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
    // Rendered text can carry non-breaking spaces where the source has plain ones, and the literal
    // search would miss those.
    needle.replace(QChar(0x00A0), u' ');
    needle = TextUnits::trimmed(needle);
    if (needle.isEmpty()) {
        chat.aiChatStatus = QStringLiteral("请先选中一段文字");
        return false;
    }
    const QString document = openDocumentText(model);
    // The literal search comes first because ignoring white space can make distinct places look
    // alike. In a text with both "ab" and "a b", the needle "ab" has one literal hit but two
    // tolerant ones. Several literal hits are not retried.
    Hits hits = literalHits(document, needle);
    if (hits.count == 0)
        hits = tolerantHits(document, needle);
    if (hits.count > 1) {
        chat.aiChatStatus = sourceLabel + QStringLiteral("在正文中出现多处；请扩大选区到唯一段落后再发送给 AI");
        model.shell().statusText = QStringLiteral("预览选区命中多处，已阻止自动定位");
        return false;
    }
    if (hits.count == 0) {
        chat.aiChatStatus =
            sourceLabel + QStringLiteral("无法安全定位到原文；请切到编辑模式重新选择，或缩短选区后再试");
        model.shell().statusText = QStringLiteral("预览选区未匹配到正文原文");
        return false;
    }
    // The offsets count in the text currentEditorSelectionSnapshot reads back, so the next handoff
    // picks up this range. The present scroll ratio is passed along with them. The failing paths
    // above return before this and leave the session alone.
    editor.saveEditorSession(int(hits.from), int(hits.to - hits.from),
                             editor.editorSessionWorkingState.verticalScrollRatio, true);
    const int first = lineNumberAt(document, hits.from);
    const int last = lineNumberAt(document, hits.to - 1);
    QString lines = QStringLiteral("L%1").arg(first);
    if (last != first)
        lines += QStringLiteral("-L%1").arg(last);
    chat.aiChatStatus =
        sourceLabel + QStringLiteral("已定位：") + lines + QStringLiteral(" · 选中 ") +
        QString::number(TextUnits::graphemeCount(QStringView(document).sliced(hits.from, hits.to - hits.from))) +
        QStringLiteral(" 字");
    model.shell().statusText = sourceLabel + QStringLiteral("已准备发送到 AI");
    return true;
}
