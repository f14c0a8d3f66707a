#include "chapters/ChapterWorkflowActions.h"

#include <QStringList>

#include "ai/AIChatScope.h"
#include "ai/AIProviderTopic.h"
#include "ai/ChatTopic.h"
#include "ai/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "skills/SkillsTopic.h"

namespace {

// The assistant prefilled for the current chapter.
void prefillForChapter(AppModel &model, const QString &prompt, const QString &instruction)
{
    prefillAIChat(model, prompt, instruction);
    model.chat().aiChatScope = AIChatScope::currentChapter;
}

void reportStepFailure(AppModel &model, const QString &status, const QString &reason)
{
    model.shell().statusText = status;
    model.shell().promptText = reason;
}

const QString kOutlineInstruction = QStringLiteral(
    "先把场景、动作、冲突、人物状态、下一章钩子整理成可执行细纲；只生成待审提案，不写正文，不直接改正文。");

} // namespace

void openChapterOutline(AppModel &model, const QString &request, std::optional<bool> generate)
{
    ChaptersTopic &chapters = model.chapters();
    const QString text = TextUnits::trimmed(request);
    std::optional<qint64> number;
    if (!text.isEmpty())
        number = chapters.resolveChapterNumber(text, QString());
    const auto files = chapters.ensureChapterWorkflowFiles(QString(), number, true, false, false);
    if (!files) {
        reportStepFailure(model, QStringLiteral("细纲步骤失败"), files.error().message);
        return;
    }
    model.editor().openFile(files->outline);
    model.chat().aiChatScope = AIChatScope::currentChapter;
    const bool fill = generate.value_or(ChapterReadiness::asksToFillChapterOutline(text.toLower()));
    const QString n = QString::number(files->spec.number);
    prefillForChapter(model, QStringLiteral("补齐第") + n + QStringLiteral("章细纲"), kOutlineInstruction);

    QStringList prompt;
    const QString outlineTemplate = TextUnits::trimmed(
        model.skills().promptTemplateTextOrChapterOutline(QStringLiteral("chapter-outline"), files->spec));
    if (!outlineTemplate.isEmpty())
        prompt.append(outlineTemplate);
    if (!text.isEmpty())
        prompt.append(QStringLiteral("### 用户本轮约束\n") + text);
    model.shell().promptText = prompt.join(QStringLiteral("\n\n"));

    ChatTopic &chat = model.chat();
    if (fill) {
        // The outline completion proposal comes with the proposal subsystem;
        // until then nothing is generated and the outline stays open for the writer.
        const auto tellChat = [&chat](const QString &status) { chat.aiChatStatus = status; };
        if (model.aiProvider().refuseIfAIUnavailable(QStringLiteral("章节细纲补全"), tellChat))
            return;
        chat.aiChatStatus = QStringLiteral("章细纲已打开；细纲补全提案尚未接入，可先手写补齐细纲。");
        model.shell().statusText = QStringLiteral("章节工作流：细纲已打开，细纲补全提案尚未接入");
        model.shell().showRightPanel(RightPanelMode::takeover, QString());
        return;
    }
    model.aiProvider().aiStatus = QStringLiteral("细纲补全已准备");
    chat.aiChatStatus = QStringLiteral("章细纲已打开；下一步补齐可执行细纲，接受后再生成正文候选。");
    model.shell().statusText = QStringLiteral("章节工作流：细纲已打开，下一步补细纲提案");
    model.shell().showRightPanel(RightPanelMode::takeover, QString());
}

void openChapterDraft(AppModel &model)
{
    const auto files = model.chapters().ensureChapterWorkflowFiles(QString(), std::nullopt, false, true, false);
    if (!files) {
        reportStepFailure(model, QStringLiteral("正文步骤失败"), files.error().message);
        return;
    }
    // A switch the writer cancelled keeps the editor's own status.
    if (model.editor().openFile(files->draft))
        model.shell().statusText = QStringLiteral("章节工作流：正文已就绪，离线可手写");
}

void openChapterHandoff(AppModel &model)
{
    const auto files = model.chapters().ensureChapterWorkflowFiles(QString(), std::nullopt, false, false, true);
    if (!files) {
        reportStepFailure(model, QStringLiteral("打开交接记录失败"), files.error().message);
        return;
    }
    if (model.editor().openFile(files->handoff))
        model.shell().statusText =
            QStringLiteral("已打开第") + QString::number(files->spec.number) + QStringLiteral("章交接记录");
}

void finalizeChapter(AppModel &model)
{
    // Nothing below may say "已确认定稿" when the handoff was not written.
    if (!confirmChapterFinalization(model))
        return;
    model.shell().promptText = model.skills().memoryDeltaSkillPrompt();
    model.chat().aiChatScope = AIChatScope::currentChapter;
    prefillForChapter(model, QStringLiteral("抽取当前章记忆"),
                      QStringLiteral("只基于已定稿正文、细纲、交接记录、Story Bible 和已确认本书记忆生成待审 Memory "
                                     "Delta 提案；确认前不要写入本书记忆。"));
    openChapterHandoff(model);
    model.aiProvider().aiStatus = model.aiProvider().hasUsableAPIKey()
                                      ? QStringLiteral("定稿交接已确认，可抽取 Memory Delta")
                                      : QStringLiteral("AI 未配置，已保留本地交接记录");
    model.chat().aiChatStatus = QStringLiteral("当前章已确认定稿；下一步抽取 Memory Delta，确认前不会写入本书记忆。");
    model.shell().statusText = QStringLiteral("章节工作流：已确认定稿，下一步抽取 Memory Delta");
    model.shell().showRightPanel(RightPanelMode::takeover, QString());
}

void prepareNextChapter(AppModel &model)
{
    ChaptersTopic &chapters = model.chapters();
    const QString container = chapters.selectedContainerURL();
    const QString folder = !container.isEmpty() && chapters.isManuscriptContainerURL(container) ? container : QString();
    chapters.createNextChapter(true, folder);

    const QString open = model.editor().selectedURL();
    const std::optional<qint64> number = ChapterReadiness::chapterNumberOfFile(open);
    ChatTopic &chat = model.chat();
    if (open.isEmpty() || !number) {
        chat.aiChatStatus = QStringLiteral("下一章三件套已准备；先补细纲，细纲可用后再生成正文候选。");
        model.shell().statusText = QStringLiteral("下一章已准备");
        return;
    }
    const ChapterWorkflowFiles files = chapters.chapterWorkflowFiles(*number, open);
    chat.aiChatScope = AIChatScope::currentChapter;
    const QString n = QString::number(*number);
    if (ChapterReadiness::chapterOutlineIsExecutable(files.outline)) {
        prefillForChapter(
            model, QStringLiteral("生成当前章正文候选"),
            QStringLiteral("先检查细纲、交接记录、Story Bible 和本书记忆；只产出待审候选，接受前不要改正文。"));
        model.shell().promptText =
            model.skills().promptTemplateTextOrChapterDraft(QStringLiteral("chapter-draft"), files.spec);
        chat.aiChatStatus = QStringLiteral("第") + n + QStringLiteral("章三件套已准备；细纲可用，下一步生成正文候选。");
        model.shell().statusText = QStringLiteral("下一章已准备：可生成正文候选");
    } else {
        prefillForChapter(model, QStringLiteral("补齐当前章细纲"),
                          QStringLiteral("先把场景、动作、冲突、人物状态、下一章钩子整理成可执行细纲；不要写正文。"));
        model.shell().promptText =
            model.skills().promptTemplateTextOrChapterOutline(QStringLiteral("chapter-outline"), files.spec);
        chat.aiChatStatus =
            QStringLiteral("第") + n + QStringLiteral("章三件套已准备；下一步先补细纲，细纲可用后再生成正文候选。");
        model.shell().statusText = QStringLiteral("下一章已准备：先补细纲");
    }
    model.shell().showRightPanel(RightPanelMode::takeover, QString());
}
