/*
 * Carries out a manuscript export that the user types into the chat. The chat input is matched
 * against a word table to pick a format, the export starts with a callback, and that callback
 * turns the resulting build status into a chat report, a status line and a recorded workflow
 * outcome. The two steps share no variable of their own: the callback learns how the export ended
 * from the text of manuscriptBuildStatus(). It answers a cancelled or a paused export and adds
 * nothing for any other status.
 */
#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "manuscript/ManuscriptExport.h"
#include "manuscript/ManuscriptTopic.h"

// The first table row found in the text wins, whatever the order in the sentence: "把 PDF 转成 Word"
// gives docx, because the "word" row stands before "pdf".
std::optional<ManuscriptExportFormat> detectManuscriptExportFormat(const QString &instruction)
{
    // Entries must be in lower case, since they are looked up in lowered text. A bare "md" matches
    // no row; it needs the dot before it, or 格式 or 版 right after it.
    static const std::pair<const char16_t *, ManuscriptExportFormat> words[] = {
        {u"docx", ManuscriptExportFormat::docx},          {u"word", ManuscriptExportFormat::docx},
        {u"pdf", ManuscriptExportFormat::pdf},            {u"markdown", ManuscriptExportFormat::markdown},
        {u".md", ManuscriptExportFormat::markdown},       {u"md格式", ManuscriptExportFormat::markdown},
        {u"md版", ManuscriptExportFormat::markdown},      {u"纯文本", ManuscriptExportFormat::plainText},
        {u"txt", ManuscriptExportFormat::plainText},      {u"plain text", ManuscriptExportFormat::plainText},
        {u"html", ManuscriptExportFormat::html},          {u"json", ManuscriptExportFormat::json},
    };
    const QString text = instruction.trimmed().toLower();
    if (text.isEmpty())
        return std::nullopt;
    for (const auto &[word, format] : words) {
        if (text.contains(QStringView(word)))
            return format;
    }
    return std::nullopt;
}

void ManuscriptTopic::runExportManuscriptChatCommand()
{
    ChatTopic &chat = model().chat();
    ShellTopic &shell = model().shell();
    const QString instruction = chat.aiChatInput().trimmed();
    if (instruction.isEmpty()) {
        chat.aiChatStatus = QStringLiteral("请直接说要导出的格式，例如：导出 DOCX 手稿");
        shell.statusText = QStringLiteral("没有可执行的导出指令");
        return;
    }
    chat.appendAIChatMessage(QStringLiteral("user"), instruction, AIChatScope::projectSettings);
    // Cleared only while it still holds this instruction, so a different text that has got into
    // the input by now is kept.
    if (chat.aiChatInput().trimmed() == instruction)
        chat.aiChatInput = QString();
    // An instruction that names no format, such as "导出手稿", falls back to the format of the current
    // build options.
    const ManuscriptExportFormat format =
        detectManuscriptExportFormat(instruction).value_or(manuscriptBuildOptions().format);
    const QString formatName = rawValue(format);
    chat.aiChatStatus = QStringLiteral("准备导出 ") + formatName + QStringLiteral(" 手稿；请在系统保存面板确认位置");
    shell.statusText = QStringLiteral("等待确认手稿导出位置");
    model().aiRuns().recordAIInteractionEvent(AIInteractionEventKind::running, QStringLiteral("准备导出手稿"),
                                              QStringLiteral("格式：") + formatName +
                                                  QStringLiteral("；确认保存位置前不会生成文件。"),
                                              QStringLiteral("ManuscriptExport"), QString(), QString(), QString());
    // The "preparing" texts are set before this call, so that the callback's answer replaces them
    // and not the other way round.
    exportManuscript(format, [this] { answerExportInChat(); });
}

void ManuscriptTopic::answerExportInChat()
{
    ChatTopic &chat = model().chat();
    ShellTopic &shell = model().shell();
    const QString status = manuscriptBuildStatus();
    // The outcome is told by the wording of the status, so a change to these phrases where the
    // status is set would silently switch off the branch.
    if (status.contains(u"已取消导出")) {
        const QString line = QStringLiteral("已取消导出，未生成任何手稿文件。");
        chat.aiChatStatus = line;
        shell.statusText = QStringLiteral("手稿导出已取消");
        chat.appendLocalReport(line, AIChatScope::projectSettings);
        recordAIWorkflowOutcome(model().aiRuns(), AIWorkflowActionOutcomeStatus::rejected,
                                QStringLiteral("exportManuscript"), QStringLiteral("用户取消导出"),
                                QStringLiteral("保存面板未确认位置，未生成文件。"), std::nullopt);
    } else if (status.contains(u"导出已暂停")) {
        // The status itself is the answer here, as it carries the reason for the pause; it also
        // becomes the detail of the recorded outcome.
        chat.aiChatStatus = status;
        chat.appendLocalReport(status + QStringLiteral("\n请先在项目总览查看成书清单，确认哪些章节会进书、"
                                                       "哪些被排除、候选稿是否仍未处理。"),
                               AIChatScope::projectSettings);
        recordAIWorkflowOutcome(model().aiRuns(), AIWorkflowActionOutcomeStatus::rejected,
                                QStringLiteral("exportManuscript"), QStringLiteral("导出前检查阻止"), status,
                                std::nullopt);
    }
}
