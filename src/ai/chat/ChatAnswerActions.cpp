// What a chat answer and the picked context files become: the dialog for
// files and folders with its status line, the prompt box, and a pending
// proposal on what the answer's own turn read. Nothing here writes a file.

#include "ai/chat/ChatAnswerActions.h"

#include <algorithm>

#include <QRegularExpression>

#include "ai/chat/ChatBoundaries.h"
#include "ai/chat/ChatContextFiles.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "storygraph/StorygraphQueryIntent.h"
#include "vault/VaultTopic.h"

namespace {

constexpr qsizetype kPromptBoxCharacterLimit = 1800;

// The opening fences, in the order they are tried.
constexpr QStringView kOpeningFences[] = {u"```markdown", u"```md", u"```"};
constexpr QStringView kFence = u"```";

// The text of the first block opened by `opening`, the fence line dropped
// whole; empty when there is none or it holds only white space.
QString fencedBlock(const QString &text, QStringView opening)
{
    const qsizetype open = text.indexOf(opening, 0, Qt::CaseInsensitive);
    if (open < 0)
        return {};
    const qsizetype lineEnd = text.indexOf(u'\n', open + opening.size());
    if (lineEnd < 0)
        return {};
    const qsizetype close = text.indexOf(kFence, lineEnd + 1);
    if (close < 0)
        return {};
    return TextUnits::trimmed(text.mid(lineEnd + 1, close - lineEnd - 1));
}

} // namespace

QString chatAnswerChapterBody(const QString &answer)
{
    const QString text = TextUnits::trimmed(answer);
    for (const QStringView opening : kOpeningFences) {
        if (QString block = fencedBlock(text, opening); !block.isEmpty())
            return block;
    }
    static const QRegularExpression heading(
        QStringLiteral("^#\\s*第\\s*[0-9一二三四五六七八九十百〇零两]+\\s*章"),
        QRegularExpression::MultilineOption);
    if (const QRegularExpressionMatch match = heading.match(text); match.hasMatch())
        return TextUnits::trimmed(text.mid(match.capturedStart()));
    return text;
}

QString ChatTopic::aiChatSelectedContextStatusLine()
{
    const AIChatSelectedContextSummary summary =
        aiChatSelectedContextSummary(aiChatSelectedURLs(), {}, model().vault().projectRoot());
    aiChatSelectedContextEstimatedCharacters = summary.estimatedCharacters;
    return summary.line;
}

void ChatTopic::chooseAIChatContextFiles()
{
    AppModel &app = model();
    UserPrompt::OpenPanel panel;
    panel.title = QStringLiteral("选择给 AI 读取的文件或文件夹");
    panel.message = QStringLiteral("这些文件只作为本次 AI 对话上下文，不会自动被修改。");
    panel.startFolder = app.vault().projectRoot();
    panel.chooseFiles = true;
    panel.chooseFolders = true;
    panel.allowsMultiple = true;
    const std::optional<QStringList> chosen = app.userPrompt().chooseToOpen(panel);
    if (!chosen || chosen->isEmpty())
        return;
    aiChatSelectedURLs = *chosen;
    aiChatScope = AIChatScope::selectedItems;
    aiChatSelectedContextStatus = aiChatSelectedContextStatusLine();
    aiChatStatus = aiChatContextSummary();
}

void ChatTopic::placeAIChatAnswerInPrompt(const AIChatMessage &answer)
{
    const QString text = TextUnits::trimmed(answer.text);
    if (text.isEmpty()) {
        aiChatStatus = QStringLiteral("AI 回答为空，无法放入输入框");
        return;
    }
    AppModel &app = model();
    if (TextUnits::graphemeCount(text) > kPromptBoxCharacterLimit) {
        AIChatMessage asProse = answer;
        asProse.text = text;
        asProse.scope = AIChatScope::currentEditor;
        // A pending proposal makes the conversion refuse, so pending
        // afterwards means this answer became it.
        const bool pendingBefore = app.aiReview().aiReview().isPending();
        proposeAIChatAnswerForReview(asProse);
        if (!pendingBefore && app.aiReview().aiReview().isPending())
            aiChatStatus = QStringLiteral("长正文已转入待审提案；不再塞回输入框");
        return;
    }
    app.shell().promptText = text;
    app.shell().showRightPanel(RightPanelMode::prompts, QString());
    aiChatStatus = QStringLiteral("已放到提示词框，未改文件");
}

QString ChatTopic::aiChatAnswerQuestion(const AIChatMessage &answer) const
{
    if (const AIChatTurnRecord *record = aiChatTurnRecord(answer.id)) {
        // Its own question only, even when that one is gone already.
        for (const AIChatMessage &message : aiChatMessages()) {
            if (message.id == record->userMessageID)
                return message.text;
        }
        return {};
    }
    const QList<AIChatMessage> &messages = aiChatMessages();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == u"user")
            return it->text;
    }
    return aiChatInput();
}

bool ChatTopic::isMemoryExtractionAnswer(const AIChatMessage &answer) const
{
    return answer.role != u"user" && asksToExtractChapterMemory(aiChatAnswerQuestion(answer));
}

bool ChatTopic::isReadOnlyAnswer(const AIChatMessage &answer) const
{
    if (answer.role == u"user")
        return false;
    if (answer.role == kDirectorStepRole)
        return true;
    const QString question = aiChatAnswerQuestion(answer);
    if (asksToExtractChapterMemory(question) || isReadOnlyNextStepQuestion(question) || isAskOnlyRequest(question) ||
        asksForChatOnlyAnswer(question) || asksForBookPreview(question))
        return true;
    // A check answers with a report; only one that also asks for the change
    // ("检查并润色") can give chapter text.
    if (asksForCheck(question) && !asksToRewriteText(question) && !classifyPromptIntent(question))
        return true;
    // The Storygraph section rides on common words (状态, 影响, 伏笔): a
    // request to write or change text that uses one stays a writing request.
    static const QStringList writingWords{QStringLiteral("写"),    QStringLiteral("改"),     QStringLiteral("润色"),
                                          QStringLiteral("生成"),  QStringLiteral("起草"),   QStringLiteral("扩"),
                                          QStringLiteral("续"),    QStringLiteral("补全"),   QStringLiteral("补齐"),
                                          QStringLiteral("draft"), QStringLiteral("rewrite")};
    const bool writes = classifyPromptIntent(question) ||
                        std::any_of(writingWords.cbegin(), writingWords.cend(), [&question](const QString &word) {
                            return TextUnits::containsCaseInsensitive(question, word);
                        });
    return matchesStorygraphQueryIntent(question) && !writes;
}

std::optional<QString> ChatTopic::chatAnswerChapterDraftTarget(const AIChatMessage &answer)
{
    // The chapter is the one the question names: a number the model wrote
    // in its answer is no instruction of the writer's.
    const std::optional<qint64> number = ChapterText::chapterNumberFromText(aiChatAnswerQuestion(answer));
    if (!number)
        return std::nullopt;
    AppModel &app = model();
    ChaptersTopic &chapters = app.chapters();
    const ChapterWorkflowFiles files = chapters.chapterWorkflowFiles(*number, chapters.chapterWorkflowAnchorURL());
    EditorTopic &editor = app.editor();
    if (files.draft.isEmpty() || !editor.openFile(files.draft) ||
        standardizedPath(editor.selectedURL()) != standardizedPath(files.draft)) {
        aiChatStatus = QStringLiteral("定位第") + QString::number(*number) + QStringLiteral("章正文失败：无法打开正文文件");
        return std::nullopt;
    }
    return files.draft;
}

void ChatTopic::proposeAIChatAnswerForReview(const AIChatMessage &answer)
{
    const QString text = TextUnits::trimmed(answer.text);
    if (text.isEmpty()) {
        aiChatStatus = QStringLiteral("AI 回答为空，无法进入提案差异");
        return;
    }
    // A report of the program's own (a readiness check, a failed turn) is no
    // chapter text, whatever was asked before it.
    if (isLocalReport(answer)) {
        aiChatStatus = QStringLiteral("这是本机检查或状态报告，不是 AI 正文，不能转为待审正文");
        return;
    }
    // What a memory extraction gives is memory: it goes through the Memory
    // Delta review, never into the chapter as text.
    if (isMemoryExtractionAnswer(answer)) {
        aiChatStatus = QStringLiteral("这是记忆抽取的回答，不能转为待审正文；记忆增量只经 Memory Delta 提案确认后写入本书记忆");
        return;
    }
    if (isReadOnlyAnswer(answer)) {
        aiChatStatus = QStringLiteral("这是只读回答（下一步建议、检查、Storygraph "
                                      "或只问不写的问题），不能转为待审正文；要写正文请直接说明写作目标");
        return;
    }
    AppModel &app = model();
    AIReviewTopic &review = app.aiReview();
    // Preparing a review replaces the pending one without asking, and a
    // generation under way would replace this one when it ends.
    if (review.aiReview().isPending()) {
        aiChatStatus = QStringLiteral("已有待审提案：先接受或拒绝，再把聊天回答转入提案差异");
        return;
    }
    if (review.isReviewRunUnderWay()) {
        aiChatStatus = QStringLiteral("AI 正在生成提案，请等待完成或停止后再转为待审正文");
        return;
    }
    const QString candidate = chatAnswerChapterBody(text);
    const AIChatTurnRecord *record = aiChatTurnRecord(answer.id);

    if (answer.scope == AIChatScope::currentSelection) {
        // The selection the turn was sent with, not whatever is selected now.
        std::optional<EditorSelectionSnapshot> target;
        if (record && record->selection)
            target = record->selection;
        else if (lastAIChatSelectionTarget)
            target = lastAIChatSelectionTarget;
        else
            target = currentEditorSelectionSnapshot(app);
        if (target) {
            AIGenerationReviewInput input;
            input.sourceAction = QStringLiteral("AI 对话回答");
            input.baseText = target->text;
            input.output = candidate;
            input.selectionTarget = target;
            review.prepareAIGenerationReview(input);
            return;
        }
    }

    EditorTopic &editor = app.editor();
    VaultTopic &vault = app.vault();
    if (record && !record->readPath.isEmpty()) {
        const QString open = editor.selectedURL();
        if (open.isEmpty() || vault.vaultRelativePath(open) != record->readPath) {
            aiChatStatus = QStringLiteral("这条回答来自 ") + record->readPath + QStringLiteral("；请先打开该文件再转为提案");
            return;
        }
    }
    std::optional<QString> chapterPath;
    if (editor.selectedURL().isEmpty()) {
        if (const std::optional<QString> draft = chatAnswerChapterDraftTarget(answer))
            chapterPath = vault.vaultRelativePath(*draft);
        else if (editor.selectedURL().isEmpty()) {
            // A failed chapter lookup has said why already.
            if (!aiChatStatus().startsWith(QStringLiteral("定位第")))
                aiChatStatus = QStringLiteral("请先打开一个文件，或在上一句里明确第几章，再把回答作为提案审阅");
            return;
        }
    }
    // The text the accept hashes and compares: what the writer sees.
    const QString base = editor.currentEditorPlainText();
    AIGenerationReviewInput input;
    input.sourceAction = chapterPath ? QStringLiteral("章节正文候选（由聊天回答转入）") : QStringLiteral("AI 对话回答");
    input.baseText = base; // its hash, taken by the preparation, is the baseline
    input.output = candidate;
    if (chapterPath)
        input.targetFilePath = *chapterPath;
    review.prepareAIGenerationReview(input);
    if (!review.aiReview().isPending())
        return;
    aiChatStatus = chapterPath ? QStringLiteral("已定位 ") + *chapterPath + QStringLiteral("，聊天长文已转入待审正文候选")
                               : QStringLiteral("只读回答已转为待审正文提案；接受前不改正文");
}
