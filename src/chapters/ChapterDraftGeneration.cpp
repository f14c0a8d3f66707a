// The chapter draft generation: the chapter chain from the outline to a
// pending draft candidate. A thin outline turns the request into an outline
// completion proposal; an executable one prepares the draft and its prompt
// and hands them to the proposal generation. Nothing is written into any
// chapter text here; only a missing outline or draft is created from its
// starting template. The composer keeps the writer's words: the request is
// emptied from it once the step it asked for is under way, and a refused
// one stays for the writer to send again; no step writes its own wording
// there.

#include <QStringList>

#include "ai/chat/AIChatScope.h"
#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ChapterCandidateParsing.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillsTopic.h"

namespace {

const QString kCancelled = QStringLiteral("已取消生成正文候选");

// The template text and the writer's constraint, the blank ones left out.
QString joinedPrompt(const QString &templateText, const QString &request)
{
    QStringList parts;
    if (!TextUnits::isBlank(templateText))
        parts.append(templateText);
    if (!request.isEmpty())
        parts.append(QStringLiteral("### 用户本轮约束\n") + request);
    return parts.join(QStringLiteral("\n\n"));
}

bool endedOn(const EditorTopic &editor, const QString &url)
{
    return !editor.selectedURL().isEmpty() && editor.selectedURL() == standardizedPath(url);
}

} // namespace

void generateChapterDraft(AppModel &model, std::optional<qint64> number, const QString &request)
{
    ChaptersTopic &chapters = model.chapters();
    EditorTopic &editor = model.editor();
    ShellTopic &shell = model.shell();
    ChatTopic &chat = model.chat();
    const QString r = TextUnits::trimmed(request);
    std::optional<qint64> chapter = number;
    if (!chapter)
        chapter = ChapterText::chapterNumberFromText(r);
    if (!chapter)
        chapter = chapters.nextChapterNumberRequested(r, QString());

    const auto outline = chapters.ensureChapterWorkflowFiles(QString(), chapter, true, false, false);
    if (!outline) {
        shell.statusText = QStringLiteral("生成正文候选失败");
        shell.promptText = outline.error().message;
        return;
    }
    chat.aiChatStatus = QStringLiteral("章节生成链路：检查细纲 -> 读取交接/Story Bible/本书记忆 -> 生成正文候选 -> 验收 "
                                       "-> 提案差异，接受前不改正文。");
    const QString n = QString::number(outline->spec.number);
    SkillsTopic &skills = model.skills();

    if (!ChapterReadiness::chapterOutlineIsExecutable(outline->outline)) {
        // The writer learns why the outline comes back instead of the draft.
        const QStringList gaps = ChapterReadiness::chapterOutlineGaps(outline->outline);
        const QString why = gaps.isEmpty() ? QString() : QStringLiteral("：") + gaps.join(QStringLiteral("；"));
        editor.openFile(outline->outline);
        chat.aiChatScope = AIChatScope::currentChapter;
        // An outline the editor could not take (not UTF-8, binary, too large)
        // or a switch the writer cancelled: nothing is generated.
        if (!endedOn(editor, outline->outline)) {
            shell.statusText = kCancelled;
            return;
        }
        shell.promptText = joinedPrompt(
            skills.promptTemplateTextOrChapterOutline(QStringLiteral("chapter-outline"), outline->spec), r);
        shell.showRightPanel(RightPanelMode::takeover, QString());
        if (!startChapterOutlineProposal(model, *outline, shell.promptText()))
            return;
        takeAIChatRequest(model, r);
        shell.statusText = QStringLiteral("第") + n + QStringLiteral("章细纲未完成") +
                           (gaps.isEmpty() ? QString() : QStringLiteral("（") + ChapterReadiness::chapterOutlineGapsLine(gaps) + u'）') +
                           QStringLiteral("，AI 先补细纲提案");
        model.aiProvider().aiStatus = QStringLiteral("正文候选暂缓：正在补齐可执行细纲");
        chat.aiChatStatus = QStringLiteral("第") + n + QStringLiteral("章细纲还不能支撑正文生成") + why +
                            QStringLiteral("。已改为先生成细纲补全提案，接受后再继续正文候选。");
        recordChapterOutlineProposalOutcome(
            model, QStringLiteral("generateChapterDraft"), QStringLiteral("正文生成前置条件不足"),
            QStringLiteral("第") + n + QStringLiteral("章细纲未完成，先转入细纲补全提案") + why,
            QStringLiteral("第") + n + QStringLiteral("章细纲未完成") + why +
                QStringLiteral("；本轮只补齐可执行细纲，接受前不会写正文。"),
            outline->outline);
        return;
    }

    const auto draft =
        chapters.ensureChapterWorkflowFiles(outline->outline, outline->spec.number, false, true, false);
    if (!draft) {
        shell.statusText = QStringLiteral("生成正文候选失败");
        shell.promptText = draft.error().message;
        return;
    }
    editor.openFile(draft->draft);
    chat.aiChatScope = AIChatScope::currentChapter;
    if (!endedOn(editor, draft->draft)) {
        shell.statusText = kCancelled;
        return;
    }
    // The prompt states the chapter's length as the candidate's contract will.
    ChapterSpec target = draft->spec;
    const Result<QString> outlineText = TextFile::readUtf8(outline->outline);
    target.targetLength =
        chapterTargetLengthText(TextUnits::trimmed(draft->spec.targetLength), r, outlineText ? *outlineText : QString())
            .text;
    shell.promptText = joinedPrompt(skills.promptTemplateTextOrChapterDraft(QStringLiteral("chapter-draft"), target), r);
    shell.statusText = QStringLiteral("正在生成第") + n + QStringLiteral("章正文候选");
    AIProviderTopic &provider = model.aiProvider();
    if (provider.onlineAIEnabled()) {
        model.aiReview().generateProposalFromPrompt([&model, r] { takeAIChatRequest(model, r); });
        return;
    }
    provider.aiStatus = QStringLiteral("在线 AI 已关闭");
    chat.aiChatStatus = QStringLiteral("需要 AI 连接：已准备第") + n +
                        QStringLiteral("章正文文件和正文候选指令；启用在线 AI 后再生成提案。");
    shell.showRightPanel(RightPanelMode::takeover, QString());
}
