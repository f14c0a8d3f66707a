// The chapter context of the file open in the editor.

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

// A url that is empty, or that isChapterContextFile rejects, clears both fields. They change
// together, so the snapshot cannot keep describing the file open before; openContainer relies on
// this when it passes an empty url.
void ChaptersTopic::refreshCurrentChapterContext(const QString &url)
{
    if (!url.isEmpty() && isChapterContextFile(url)) {
        currentChapterContext = makeCurrentChapterContext(url);
        // The snapshot reads the context just set.
        editorChapterWorkflowSnapshot = chapterWorkflowSnapshot();
    } else {
        currentChapterContext = std::nullopt;
        editorChapterWorkflowSnapshot = ChapterWorkflowSnapshot::unavailable();
    }
}

// The cheap extension test comes first, then the place in the vault, then the name. Below a
// manuscript root any one of three signs is enough: a chapter number in the name, a role, or being
// a chapter body. Not const, because liesInManuscriptRoot may fill the roots cache.
bool ChaptersTopic::isChapterContextFile(const QString &url)
{
    const VaultTopic &vault = model().vault();
    if (!vault.textExtensions.contains(lowerPathExtension(url)))
        return false;
    const QString relative = vault.vaultRelativePath(url);
    if (relative.isEmpty() || !liesInManuscriptRoot(relative))
        return false;
    return ChapterNames::chapterNumberFromFileName(lastPathComponent(url)).has_value() ||
           !ChapterText::chapterFileRole(url).isEmpty() || isChapterBodyFile(url);
}

CurrentChapterContext ChaptersTopic::makeCurrentChapterContext(const QString &url)
{
    const VaultTopic &vault = model().vault();
    CurrentChapterContext context;
    context.projectName = lastPathComponent(vault.projectRoot());
    context.chapterNumber = ChapterNames::chapterNumberFromFileName(lastPathComponent(url));
    context.chapterTitle = chapterTitleFromFileName(url);
    context.chapterLabel = chapterDisplayTitle(url);
    context.documentRole = fileRoleLabel(url);
    context.relativePath = vault.vaultRelativePath(url);
    context.currentURL = url;
    // The open file stands for its own role and only the others are looked up: with the 正文 open,
    // draftURL is url itself. It reads documentRole, so that field has to be set before the first
    // call.
    const auto fileOfRole = [&](const QString &role) {
        return context.documentRole == role ? url : companionChapterFileURL(url, role);
    };
    context.outlineURL = fileOfRole(QStringLiteral("细纲"));
    context.draftURL = fileOfRole(QStringLiteral("正文"));
    context.handoffURL = fileOfRole(QStringLiteral("交接记录"));
    return context;
}

QString ChaptersTopic::companionChapterFileURL(const QString &url, const QString &role) const
{
    const QString stem = ChapterText::strippingRoleSuffix(ChapterText::baseName(url));
    // A name that is nothing but a role suffix leaves no stem to match companions by, so the
    // result is empty.
    if (stem.isEmpty())
        return {};
    return existingCompanionFile(deletingLastPathComponent(url), stem, role);
}
