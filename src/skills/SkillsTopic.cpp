#include "skills/SkillsTopic.h"

#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/DocumentOpener.h"
#include "prompts/BuiltInPrompts.h"

#include <QFileInfo>

SkillsTopic::SkillsTopic(AppModel &model)
    : Topic(model)
{}

ChapterSpec SkillsTopic::currentChapterSpec() const
{
    AppModel &app = model();
    ChaptersTopic &chapters = app.chapters();
    if (const auto &context = chapters.currentChapterContext(); context && context->chapterNumber)
        return chapters.chapterSpec(*context->chapterNumber);
    if (const QString open = app.editor().selectedURL(); !open.isEmpty()) {
        if (const auto number = ChapterNames::chapterNumberFromFileName(lastPathComponent(open)))
            return chapters.chapterSpec(*number);
    }
    return chapters.chapterSpec(1);
}

void SkillsTopic::openUserManual()
{
    const QStringList candidates = candidateFileURLs(resourceSearchRoots(), {QStringLiteral("Beta"), QStringLiteral("Resources/Beta"), QString()},
                                                     QStringLiteral("用户手册.md"));
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            openDocumentInDefaultApplication(candidate);
            model().shell().statusText = QStringLiteral("已打开用户手册");
            return;
        }
    }
    model().shell().statusText = QStringLiteral("没有找到用户手册");
}
