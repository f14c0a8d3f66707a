// Chapter file roles, titles and the body-file test: the answers every
// subsystem gets the same way.

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

// Answers questions about a single file: whether it is a chapter body, its title, its display
// title and its role label. The work is delegated to the naming and index helpers; this class
// supplies the vault's root, its text extensions and the chapter specs.
bool ChaptersTopic::isChapterBodyFile(const QString &url) const
{
    const VaultTopic &vault = model().vault();
    return ChapterNames::isChapterBodyPath(vault.vaultRelativePath(url), vault.textExtensions);
}

QString ChaptersTopic::chapterTitleFromFileName(const QString &url)
{
    return ChapterIndexBuild::titleFromFileName(url, [this](qint64 number) { return chapterSpec(number).title; });
}

QString ChaptersTopic::chapterDisplayTitle(const QString &url)
{
    const QString title = chapterTitleFromFileName(url);
    const auto number = ChapterNames::chapterNumberFromFileName(lastPathComponent(url));
    if (!number)
        return title;
    // Zero is a real number here, the prologue's, so it is told apart from a name without any
    // number, which returned above.
    if (*number != 0)
        return ChapterText::numberedChapterTitle(*number, title);
    return ChapterText::prologueDisplayTitle(title);
}

QString ChaptersTopic::fileRoleLabel(const QString &url) const
{
    return ChapterIndexBuild::roleLabel(model().vault().projectRoot(), url);
}
