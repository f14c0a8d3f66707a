/*
 * Picks the chapter whose plan the topic works on, and finds the user manual among the resource
 * roots, opens it and reports in the shell's status line.
 */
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
    // A context without a chapter number does not count, and the open file is tried next.
    if (const auto &context = chapters.currentChapterContext(); context && context->chapterNumber)
        return chapters.chapterSpecOfFile(*context->chapterNumber, context->currentURL);
    // An open file whose name holds no chapter number falls through to chapter 1.
    if (const QString open = app.editor().selectedURL(); !open.isEmpty()) {
        if (const auto number = ChapterNames::chapterNumberFromFileName(lastPathComponent(open)))
            return chapters.chapterSpecOfFile(*number, open);
    }
    return chapters.chapterSpec(1);
}

QString SkillsTopic::userManualFile(const QStringList &roots)
{
    const QStringList candidates = candidateFileURLs(
        roots, {QStringLiteral("Beta"), QStringLiteral("Resources/Beta"), QString()}, QStringLiteral("用户手册.md"));
    // The first candidate that is a regular file wins; a folder of that name is passed over.
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

void SkillsTopic::openUserManual()
{
    openUserManual(resourceSearchRoots());
}

void SkillsTopic::openUserManual(const QStringList &roots)
{
    // An empty path means that no root has the manual, so nothing is opened.
    const QString manual = userManualFile(roots);
    if (manual.isEmpty()) {
        model().shell().statusText = QStringLiteral("没有找到用户手册");
        return;
    }
    openDocumentInDefaultApplication(manual);
    model().shell().statusText = QStringLiteral("已打开用户手册");
}
