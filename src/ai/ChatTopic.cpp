#include "ai/ChatTopic.h"

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

ChatTopic::ChatTopic(AppModel &model)
    : Topic(model)
{}

QString ChatTopic::contextPackPrompt() const
{
    const AppModel &app = model();
    const auto &context = app.chapters().currentChapterContext();
    QString currentFile = QStringLiteral("未打开文件");
    if (context)
        currentFile = context->relativePath;
    else if (!app.editor().selectedURL().isEmpty())
        currentFile = app.vault().vaultRelativePath(app.editor().selectedURL());
    return QStringLiteral("使用当前本书规则包：未选择。\n\n项目路径：") + app.vault().projectRoot() +
           QStringLiteral("\n当前文件：") + currentFile + QStringLiteral("\n当前章：") +
           (context ? context->chapterDisplayLabel() : QStringLiteral("未打开章节")) +
           QStringLiteral("\n当前章类型：") + (context ? context->documentRole : QStringLiteral("未打开章节"));
}
