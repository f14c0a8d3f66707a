// The chat's boundary lines: the scope the next turn really uses, what it
// reads ("读取：…"), where its output may go ("写入：…"), its evidence, and
// the one-line summaries of the right-panel header. All are recomputed on
// every redraw and read in-memory state only, except the write line of a
// named chapter, which asks whether that chapter's outline is executable
// (kept by file stamp in ChapterReadiness).

#include "ai/chat/ChatBoundaries.h"

#include <algorithm>
#include <array>
#include <optional>

#include <QFileInfo>

#include "ai/chat/AssistantCommands.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Hashing.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Matched as substrings of text that has already been lower-cased, so an entry with a capital
// letter could not match. The stated size must equal the number of entries: a larger one fills the
// rest with empty views, and since an empty view is contained in every string, any typed message
// would then count as chat-only.
constexpr std::array<QStringView, 43> kNoContextPhrases{
    u"只聊天",           u"纯聊天",           u"只看我的问题",     u"只看这条消息",       u"只看输入",
    u"不读取正文",       u"不要读取正文",     u"不读正文",         u"不要读正文",         u"别读正文",
    u"不读取当前正文",   u"不要读取当前正文", u"不读当前正文",     u"不读取当前编辑区",   u"不要读取当前编辑区",
    u"不要用当前编辑区", u"不用当前编辑区",   u"不使用当前编辑区", u"不要附带当前编辑区", u"不读取文件",
    u"不要读取文件",     u"不读文件",         u"别读文件",         u"不读取上下文",       u"不要读取上下文",
    u"不读上下文",       u"别读上下文",       u"不使用上下文",     u"不要使用上下文",     u"不用上下文",
    u"不附带上下文",     u"不要附带上下文",   u"不带上下文",       u"不读取项目",         u"不要读取项目",
    u"不读项目",         u"不读取设定",       u"不要读取设定",     u"不读设定",           u"no context",
    u"without context",  u"do not read",      u"don't read"};

// Words that cancel the weaker "只回答" wording, because a question naming one of them needs
// something to be read. They too are lower case and matched as substrings, so "files" counts
// through "file".
constexpr std::array<QStringView, 26> kTargetWords{
    u"当前章", u"本章",        u"这一章", u"这章",    u"当前文件",  u"当前稿",   u"当前正文", u"编辑区", u"选区",
    u"这段",   u"这句",        u"这部分", u"这里",    u"正文",      u"细纲",     u"交接",     u"资料",   u"设定",
    u"大纲",   u"story bible", u"memory", u"chapter", u"selection", u"selected", u"file",     u"context"};

// Templated on the array size so that both phrase lists can share it. The search is
// case-sensitive; the caller lower-cases the text first.
template <std::size_t N>
bool containsAnyOf(const QString &text, const std::array<QStringView, N> &phrases)
{
    return std::any_of(phrases.cbegin(), phrases.cend(), [&text](QStringView p) { return text.contains(p); });
}

// These are the scopes whose line in readScopeLine ends in or contains "自动上下文". The evidence line
// and the inspector's rule depend on this answer, so a new scope with automatic context has to be
// added both here and there.
bool scopeHasAutomaticContext(AIChatScope scope)
{
    return scope == AIChatScope::currentEditor || scope == AIChatScope::currentChapter ||
           scope == AIChatScope::projectSettings;
}

// The line range stands at the end, and shortening cuts from the front, so a long path loses its
// leading folders and the range stays visible.
QString selectionLabel(const EditorSelectionSnapshot &selection)
{
    return shortenedBoundaryLabel(selection.relativePath + u':' + selection.lineRangeLabel());
}

// The end of a text after "..." once it is longer than `longest` characters.
QString keepingEnd(const QString &text, qsizetype longest, qsizetype kept)
{
    // Counts graphemes, so a character built from several code units counts once. Callers pass a
    // `kept` two below `longest`: with 56 and 54, a text of 57 becomes three dots plus 54, again
    // 57, so shortening does not make a text longer.
    if (TextUnits::graphemeCount(text) <= longest)
        return text;
    return QStringLiteral("...") + TextUnits::graphemeSuffix(text, kept);
}

// The files of the chapter a typed number names, as the write line last
// resolved them (main thread only). Resolving goes through the manuscript
// folders on every call, and the line is asked on every redraw, so the
// answer is kept while the vault, the number and the open file stay and
// neither the main outline, the vault folder nor the chapter's folders
// changed (a file added or renamed there changes its folder).
struct NamedChapterFiles {
    // Root, number and anchor are the inputs of the lookup; all three have to match before the
    // kept files can be used again.
    QString root;
    qint64 number = 0;
    QString anchor;
    // State on disk when `files` was resolved. It is built from the folders of those files, so it
    // can only be filled in after them.
    QString signature;
    ChapterWorkflowFiles files;
};

// Drops the last path part: "a/b/c.md" gives "a/b". An empty path, or one without a slash, gives
// an empty string.
QString folderOf(const QString &file)
{
    return file.section(u'/', 0, -2);
}

// Works on files resolved earlier, so checking a kept answer does not need a new resolve. The
// chapter's folders are included but not the outline and draft files themselves, as only their
// paths are kept here.
QString namedChapterSignature(AppModel &app, const ChapterWorkflowFiles &files)
{
    return Hashing::fileSetFingerprint(
        {app.vault().projectRoot(), app.vault().mainOutlineURL(), folderOf(files.outline), folderOf(files.draft)});
}

// Keeps a single answer, so switching between two numbers resolves again each time. The returned
// reference points into that static slot and the next call with another key overwrites it; copy
// whatever must last longer.
const ChapterWorkflowFiles &namedChapterFiles(AppModel &app, qint64 number, const QString &anchor)
{
    static std::optional<NamedChapterFiles> kept;
    const QString root = app.vault().projectRoot();
    // The in-memory comparisons come first, and the fingerprint, the only part that looks at
    // files, is taken last and only when they all match.
    if (kept && kept->root == root && kept->number == number && kept->anchor == anchor &&
        kept->signature == namedChapterSignature(app, kept->files))
        return kept->files;
    // The signature starts empty because it needs the folders of the files resolved in this same
    // statement; the next line fills it in.
    NamedChapterFiles fresh{root, number, anchor, {}, app.chapters().chapterWorkflowFiles(number, anchor)};
    fresh.signature = namedChapterSignature(app, fresh.files);
    kept = std::move(fresh);
    return kept->files;
}

} // namespace

bool asksForChatOnlyAnswer(const QString &text)
{
    const QString lowered = TextUnits::trimmed(text).toLower();
    if (lowered.isEmpty())
        return false;
    // Tested before the target words, so an explicit refusal wins: "不读正文，只回答" is chat-only
    // although "正文" is also a target word.
    if (containsAnyOf(lowered, kNoContextPhrases))
        return true;
    if (!lowered.contains(u"只回答") && !lowered.contains(u"仅回答") && !lowered.contains(u"直接回答"))
        return false;
    // "只回答这章讲什么" names "这章" and gives false, while "只回答什么是伏笔" names no target and gives true.
    return !containsAnyOf(lowered, kTargetWords);
}

QString compactBoundaryLine(const QString &line, QStringView label)
{
    QString text = TextUnits::trimmed(line);
    // Turns "读取：只聊天，不读正文" into "只聊天，不读正文", so the boundary line does not repeat the label after
    // its own heading. The second trim removes space that stood behind the label.
    if (!label.isEmpty() && text.startsWith(label))
        text = TextUnits::trimmed(QStringView(text).sliced(label.size()));
    return keepingEnd(text, 56, 54);
}

QString shortenedBoundaryLabel(const QString &label)
{
    return keepingEnd(label, 42, 40);
}

// ---------------------------------------------------------------- ChatTopic

std::optional<EditorSelectionSnapshot> ChatTopic::liveEditorSelection(AIChatScope scope) const
{
    // Other scopes get none without asking the editor, so callers can pass the result on to the
    // read and write lines whatever the scope is.
    if (scope != AIChatScope::currentSelection)
        return std::nullopt;
    return currentEditorSelectionSnapshot(model());
}

AIChatScope ChatTopic::effectiveAIChatScope() const
{
    // The overload takes the selection state as an argument, so a caller that has already asked
    // the editor need not ask again.
    return effectiveAIChatScope(hasEditorSelection(model()));
}

// Decides in three stages. Typed text previews the coming turn; with an empty input, the scope of
// a running or just finished turn stays; otherwise the user's choice applies, with a live
// selection able to replace it.
AIChatScope ChatTopic::effectiveAIChatScope(bool hasLiveSelection) const
{
    const QString input = TextUnits::trimmed(aiChatInput());
    const AIChatScope chosen = aiChatScope();
    const bool picked = !aiChatSelectedURLs().isEmpty();
    if (!input.isEmpty()) {
        // Comes before the chosen scope, so a message such as "不读文件" drops even picked files and a
        // live selection for that turn.
        if (asksForChatOnlyAnswer(input))
            return AIChatScope::none;
        // A choice counts only while something backs it. With "selected items" chosen but nothing
        // picked, control goes on to the inference below.
        if (chosen == AIChatScope::selectedItems && picked)
            return AIChatScope::selectedItems;
        if (chosen == AIChatScope::currentSelection && hasLiveSelection)
            return AIChatScope::currentSelection;
        // The remaining choices, such as the current editor or chapter, are not returned directly
        // while text is typed; the inferred mode takes part in the decision.
        return resolveAIChatScope(model(), inferAISupervisorMode(model()));
    }
    if (const std::optional<AIChatScope> &submitted = lastAIChatSubmittedScope()) {
        // The lines keep describing the turn that runs or just ended.
        if (model().aiRuns().isAIRequestRunning())
            return *submitted;
        // The end of a turn is recognised by the opening words of its status text. If those words
        // change where the status is set, this test has to change with them, or the lines jump
        // back to the chosen scope as soon as the turn ends.
        const QString status = TextUnits::trimmed(aiChatStatus());
        if (status.startsWith(u"完成") || status.startsWith(u"AI 对话失败"))
            return *submitted;
    }
    if (chosen == AIChatScope::selectedItems && picked)
        return AIChatScope::selectedItems;
    // With an empty input a live selection wins over every choice except picked files, even over
    // plain chat. Once text is typed, it needs the selection scope to be chosen, or the inference
    // to arrive at it.
    if (hasLiveSelection)
        return AIChatScope::currentSelection;
    return chosen;
}

QString ChatTopic::aiChatReadScopeLine() const
{
    const AIChatScope scope = effectiveAIChatScope();
    // The scope is settled first because it decides whether a selection snapshot is taken at all.
    return readScopeLine(scope, liveEditorSelection(scope));
}

QString ChatTopic::readScopeLine(AIChatScope scope, const std::optional<EditorSelectionSnapshot> &selection) const
{
    AppModel &app = model();
    switch (scope) {
    case AIChatScope::none:
        return QStringLiteral("读取：只聊天，不读正文");
    case AIChatScope::currentSelection:
        // The scope can be the selection while none is live, for instance when the submitted scope
        // of a running turn is still shown after the user has clicked elsewhere.
        if (!selection)
            return QStringLiteral("读取：当前选区未就绪");
        // The size is that of the whole selection, untrimmed; only its label is shortened.
        return QStringLiteral("读取：") + selectionLabel(*selection) + QStringLiteral(" · 选区 ") +
               QString::number(TextUnits::graphemeCount(selection->text)) + QStringLiteral(" 字");
    case AIChatScope::currentEditor: {
        const QString open = app.editor().selectedURL();
        if (open.isEmpty())
            return QStringLiteral("读取：当前编辑区未打开");
        return QStringLiteral("读取：当前编辑区 + 自动上下文 · ") +
               shortenedBoundaryLabel(app.vault().vaultRelativePath(open));
    }
    case AIChatScope::currentChapter:
        if (const auto &context = app.chapters().currentChapterContext())
            return QStringLiteral("读取：当前章三件套 + 自动上下文 · ") + context->chapterDisplayLabel();
        // Fallback when no chapter is bound: if the number 12 is read from the input, the line
        // says "读取：第12章三件套 + 自动上下文".
        if (const std::optional<qint64> number = ChapterText::chapterNumberFromText(aiChatInput()))
            return QStringLiteral("读取：第") + QString::number(*number) + QStringLiteral("章三件套 + 自动上下文");
        return QStringLiteral("读取：当前章未绑定");
    case AIChatScope::projectSettings:
        return QStringLiteral("读取：主纲 / 设定 / 当前章摘要 + 自动上下文");
    case AIChatScope::selectedItems:
        if (aiChatSelectedURLs().isEmpty())
            return QStringLiteral("读取：手动上下文未选择");
        return QStringLiteral("读取：手动授权 ") + QString::number(aiChatSelectedURLs().size()) + QStringLiteral(" 项");
    }
    // Reached only by a value outside the listed scopes. The switch has no default, which lets a
    // compiler warn when a new scope is not handled.
    return {};
}

QString ChatTopic::aiChatWriteScopeLine() const
{
    const AIChatScope scope = effectiveAIChatScope();
    // A selection stored with the last turn takes precedence in writeScopeLine, so the live one is
    // not fetched when it would be ignored.
    return writeScopeLine(scope, lastAIChatSelectionTarget ? std::nullopt : liveEditorSelection(scope));
}

QString ChatTopic::writeScopeLine(AIChatScope scope, const std::optional<EditorSelectionSnapshot> &selection) const
{
    AppModel &app = model();
    // Tested before the scope, so a question about the next step shows no write target even when a
    // selection or a chapter is in scope.
    if (isReadOnlyNextStepQuestion(aiChatInput()))
        return QStringLiteral("写入：只读下一步判断，不生成正文候选，不改正文、设定、Memory 或章节顺序");
    if (scope == AIChatScope::none)
        return QStringLiteral("写入：只读回答，不改正文、设定、Memory 或章节顺序");
    if (scope == AIChatScope::currentSelection) {
        // The stored target comes before the one passed in: an answer belongs to the selection
        // that was sent, even if the cursor has moved since.
        const std::optional<EditorSelectionSnapshot> &target =
            lastAIChatSelectionTarget ? lastAIChatSelectionTarget : selection;
        if (!target)
            return QStringLiteral("写入：无选区目标，只能放入提示词");
        return QStringLiteral("写入：需点击进提案差异，只能替换选区 · ") + selectionLabel(*target);
    }
    const QString open = app.editor().selectedURL();
    if (scope == AIChatScope::currentChapter) {
        // Without a number in the input, the chapter scope falls through to the lines about the
        // open file.
        if (const std::optional<qint64> number = ChapterText::chapterNumberFromText(aiChatInput())) {
            const ChapterWorkflowFiles &files = namedChapterFiles(app, *number, open);
            const QString chapter = QString::number(*number);
            // Asks for the outline first only when the outline file exists and is not executable.
            // If its path is empty or the file is missing, the line names the draft as the target
            // instead.
            if (!files.outline.isEmpty() && QFileInfo::exists(files.outline) &&
                !ChapterReadiness::chapterOutlineIsExecutable(files.outline))
                return QStringLiteral("写入：需点击进提案差异，先补齐第") + chapter + QStringLiteral("章细纲 · ") +
                       shortenedBoundaryLabel(app.vault().vaultRelativePath(files.outline));
            return QStringLiteral("写入：需点击进提案差异，只能作用第") + chapter + QStringLiteral("章正文候选 · ") +
                   shortenedBoundaryLabel(app.vault().vaultRelativePath(files.draft));
        }
    }
    // The editor, project settings and picked files scopes arrive here too: what they read may be
    // wide, but the open file is the only target they are given.
    if (open.isEmpty())
        return QStringLiteral("写入：未打开文件，只能放入提示词");
    return QStringLiteral("写入：需点击进提案差异，只能作用当前文件 · ") +
           shortenedBoundaryLabel(app.vault().vaultRelativePath(open));
}

// Keeps the full relative path, unlike readScopeLine, which shortens it for the narrow boundary
// line.
QString ChatTopic::fileReadLine(const QString &url) const
{
    return QStringLiteral("读取：") + model().vault().vaultRelativePath(url) + QStringLiteral(" + 自动上下文");
}

QString ChatTopic::chapterReadLine(const CurrentChapterContext &context) const
{
    return QStringLiteral("读取：") + context.chapterDisplayLabel() + QStringLiteral(" 的关联文件 + 自动上下文");
}

// Longer wording than readScopeLine, and without its fallback to a typed chapter number.
// makeAIChatRequestSnapshot stores this text as contextSummary, so a change here also reaches the
// request.
QString ChatTopic::aiChatContextSummary() const
{
    AppModel &app = model();
    switch (effectiveAIChatScope()) {
    case AIChatScope::none:
        return QStringLiteral("不读取文件");
    case AIChatScope::currentSelection:
        return currentSelectionLabel(app);
    case AIChatScope::currentEditor: {
        const QString open = app.editor().selectedURL();
        return open.isEmpty() ? QStringLiteral("当前没有打开文件") : fileReadLine(open);
    }
    case AIChatScope::currentChapter: {
        const auto &context = app.chapters().currentChapterContext();
        return context ? chapterReadLine(*context) : QStringLiteral("当前没有章节上下文");
    }
    case AIChatScope::projectSettings:
        return QStringLiteral("读取：大纲、写作指南、设定库、当前章摘要 + 自动上下文");
    case AIChatScope::selectedItems:
        return aiChatSelectedURLs().isEmpty() ? QStringLiteral("尚未选择文件或文件夹") : aiChatSelectedContextStatus();
    }
    return {};
}

QString ChatTopic::aiChatEvidenceLine() const
{
    return evidenceLine(effectiveAIChatScope());
}

QString ChatTopic::evidenceLine(AIChatScope scope) const
{
    if (!scopeHasAutomaticContext(scope))
        return QStringLiteral("证据：仅使用本轮显式授权内容");
    const QString status = TextUnits::trimmed(aiAutoContextStatus());
    // An empty or idle status means there is no recall to report, so the line announces what
    // sending will do; any other status is shown as it stands.
    if (status.isEmpty() || status == u"自动上下文待命")
        return QStringLiteral("证据：发送后召回 Story Bible / Memory / 资料摘要");
    return QStringLiteral("证据：") + status;
}

// After the read part comes the first of these that applies: the running request, a pending
// review, a pending Storygraph delta, or the plain write line.
QString ChatTopic::aiBoundaryStatusLine() const
{
    AppModel &app = model();
    const AIChatScope scope = effectiveAIChatScope();
    const std::optional<EditorSelectionSnapshot> selection = liveEditorSelection(scope);
    const QString head = QStringLiteral("AI 边界：") + compactBoundaryLine(readScopeLine(scope, selection), u"读取：");
    // A lambda, because the write line of a named chapter may touch the disk. It is built only in
    // the two branches that show it and is skipped while a proposal or delta waits.
    const auto write = [&] { return compactBoundaryLine(writeScopeLine(scope, selection), u"写入："); };
    AIRunsTopic &runs = app.aiRuns();
    if (runs.isAIRequestRunning())
        return head + QStringLiteral(" · ") + write() + QStringLiteral(" · ") + runs.aiRuntimeStatusLine();
    AIReviewTopic &reviews = app.aiReview();
    const AIGenerationReviewStore &review = reviews.aiReview();
    if (review.isPending()) {
        // The general wording stays unless a more exact kind is found. The source action is tested
        // first, so a memory delta is not checked for being an outline.
        QString kind = QStringLiteral("待审提案");
        if (review.sourceAction.contains(u"记忆增量") || review.sourceAction.contains(u"Memory Delta"))
            kind = QStringLiteral("Memory Delta 待审");
        else if (isChapterOutlineReview(review))
            kind = QStringLiteral("章节细纲待审");
        const QString target = TextUnits::trimmed(reviews.pendingAIReviewTargetLine());
        if (target.isEmpty())
            return head + QStringLiteral(" · ") + kind + QStringLiteral("，接受前不写入");
        return head + QStringLiteral(" · ") + kind + QStringLiteral(" · ") + keepingEnd(target, 48, 46);
    }
    const StorygraphDeltaProposalStore &delta = app.storygraph().storygraphDeltaProposal();
    // A pending proposal without operations has nothing to review and falls through to the write
    // line.
    if (delta.status == StorygraphDeltaProposalStatus::pendingReview && !delta.operations.isEmpty())
        return head + QStringLiteral(" · Storygraph Delta 待审，不改正文、Story Bible 或 Memory");
    return head + QStringLiteral(" · ") + write();
}

QString ChatTopic::aiInspectorLine() const
{
    const AIChatScope scope = effectiveAIChatScope();
    const std::optional<EditorSelectionSnapshot> selection = liveEditorSelection(scope);
    const QString rule =
        scopeHasAutomaticContext(scope)
            ? QStringLiteral("Story Bible、正文、交接和已确认本书记忆可作为 canon 依据；资料库、MarkItDown、OCR "
                             "和网页摘要只作 research evidence，写入仍需提案差异或 Delta 确认。")
            : QStringLiteral("自动上下文未启用；AI 只能使用当前选区、手动文件或纯聊天内容。");
    // Joins the lines without compactBoundaryLine, so only the file labels inside them are
    // shortened. One scope and one snapshot serve all parts, which keeps them describing the same
    // moment.
    return QStringLiteral("AI Inspector：") + readScopeLine(scope, selection) + QStringLiteral("；") +
           evidenceLine(scope) + QStringLiteral("；") + writeScopeLine(scope, selection) + QStringLiteral("。") + rule;
}

bool ChatTopic::isAIChatSelectionAttached() const
{
    // Asked once and handed to the overload. The check is also needed by itself: a running turn
    // may still report the selection scope after the selection is gone.
    const bool hasSelection = hasEditorSelection(model());
    return hasSelection && effectiveAIChatScope(hasSelection) == AIChatScope::currentSelection;
}
