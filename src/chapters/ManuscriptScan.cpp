// Which folders of the vault are manuscript folders, which files are chapter
// files, and the latest chapter number on disk.

#include <algorithm>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Keys into manuscriptRootDirectoriesCache: this one holds the roots as
// manuscriptRootDirectoriesOf returns them, the next one the same roots as vault-relative paths.
// The second list is derived from the first and must never outlive it.
const QString kStrictRoots = QStringLiteral("strict");
const QString kStrictRootsRelative = QStringLiteral("strict/relative");

// Folders whose whole content the chapter scan ignores.
bool isIgnoredSubtree(const QString &relativePath)
{
    for (const char16_t *area : {u".norvelle", u"skills", u"AI_指令集"}) {
        if (isSameOrBelowPath(relativePath, QStringView(area)))
            return true;
    }
    return false;
}

} // namespace

std::optional<qint64> ChaptersTopic::chapterFileNumber(const QString &name, const QString &relativePath) const
{
    return ChapterIndexBuild::chapterFileNumber(name, relativePath);
}

// Judges by name and relative path through chapterFileNumber and does not consult the cached
// manuscript roots, unlike isManuscriptChapterURL.
bool ChaptersTopic::isManuscriptChapterFile(const QString &url) const
{
    return chapterFileNumber(lastPathComponent(url), model().vault().vaultRelativePath(url)).has_value();
}

bool ChaptersTopic::folderHoldsChapterFile(const QString &folder) const
{
    return ChapterIndexBuild::folderHoldsChapterFile(model().vault().projectRoot(), folder);
}

// Keeps the order of the listing; each path costs its own look into the folder.
QStringList ChaptersTopic::chapterHoldingSubfolders(const QStringList &listing) const
{
    QStringList folders;
    for (const QString &path : listing) {
        if (folderHoldsChapterFile(path))
            folders.append(path);
    }
    return folders;
}

QStringList ChaptersTopic::manuscriptRootDirectories()
{
    // Looks for the key rather than for a non-empty list, so a vault without manuscript roots is
    // remembered too and not scanned again on each call.
    if (const auto cached = manuscriptRootDirectoriesCache.constFind(kStrictRoots);
        cached != manuscriptRootDirectoriesCache.constEnd())
        return *cached;

    const QStringList unique = manuscriptRootDirectoriesOf(model().vault().projectRoot());
    manuscriptRootDirectoriesCache.insert(kStrictRoots, unique);
    return unique;
}

// Takes roots that were worked out elsewhere in place of a scan. The relative list goes first,
// since it was derived from the old roots and liesInManuscriptRoot would go on answering by it;
// the next call there rebuilds it from the new ones.
void ChaptersTopic::adoptManuscriptRootDirectories(const QStringList &roots)
{
    manuscriptRootDirectoriesCache.remove(kStrictRootsRelative);
    manuscriptRootDirectoriesCache.insert(kStrictRoots, roots);
}

QStringList ChaptersTopic::manuscriptRootDirectoriesOf(const QString &vaultFolder) const
{
    return ChapterIndexBuild::manuscriptRootsOf(vaultFolder, model().vault().projectRoot());
}

qint64 ChaptersTopic::highestChapterNumberInFiles(const QString &folder) const
{
    return ChapterIndexBuild::highestChapterNumberBelow(model().vault().projectRoot(), folder);
}

qint64 ChapterIndexBuild::highestChapterNumberBelow(const QString &vaultRoot, const QString &folder)
{
    // Paths below the folder are vault-relative paths below the folder's own.
    const QString start = standardizedPath(folder);
    const QString root = standardizedPath(vaultRoot);
    const bool isRoot = start == root;
    const bool insideVault = isSameOrBelowPath(start, root);
    // For the folder 正文 the prefix is "正文/", so an entry "卷一/第3章.md" below it becomes
    // "正文/卷一/第3章.md" without a path conversion per entry. The vault folder needs an empty prefix,
    // as its entries are already relative to the vault.
    const QString prefix = isRoot ? QString() : vaultRelativePath(root, start) + u'/';
    qint64 highest = 0;
    DirectoryListing::walk(start, [&](const DirectoryListing::Entry &entry, const QString &below) {
        const QString relative = insideVault ? prefix + below : vaultRelativePath(root, entry.path);
        // Tested before the name is read for a number, so a file such as skills/第99章.md cannot
        // raise the result.
        if (isIgnoredSubtree(relative))
            return false;
        if (const auto number = chapterFileNumber(entry.name, relative); number && *number > highest)
            highest = *number;
        return true;
    });
    // Still 0 when no chapter number was found.
    return highest;
}

// The larger of what the index knows and what lies on disk: index 12 and disk 14 give 14, neither
// gives 0. The disk part walks the whole vault on each call and is not cached, so avoid calling
// this per file.
qint64 ChaptersTopic::latestChapterNumber() const
{
    qint64 latest = 0;
    for (qint64 number : ChapterNames::chapterIndexNumbers(chapterIndex()))
        latest = std::max(latest, number);
    return std::max(latest, highestChapterNumberInFiles(model().vault().projectRoot()));
}

bool ChaptersTopic::liesInManuscriptRoot(const QString &relativePath)
{
    // The roots' relative paths live in the same cache as the roots, so they
    // are emptied together; asked for every file of the tree, they are
    // computed once.
    auto cached = manuscriptRootDirectoriesCache.constFind(kStrictRootsRelative);
    if (cached == manuscriptRootDirectoriesCache.constEnd()) {
        QStringList relatives;
        // manuscriptRootDirectories may itself insert into this cache, which can invalidate
        // iterators. The one from constFind is therefore not used again; `cached` is set anew from
        // the insert that follows.
        for (const QString &root : manuscriptRootDirectories())
            relatives.append(model().vault().vaultRelativePath(root));
        cached = manuscriptRootDirectoriesCache.insert(kStrictRootsRelative, relatives);
    }
    for (const QString &rootRelative : *cached) {
        if (isSameOrBelowPath(relativePath, rootRelative))
            return true;
    }
    return false;
}

// True for a manuscript root as well as for folders and files below one. Callers that must rule
// out the vault folder test for it themselves, as receivesChapters does.
bool ChaptersTopic::isManuscriptContainerURL(const QString &url)
{
    const QString relative = model().vault().vaultRelativePath(url);
    return !relative.isEmpty() && liesInManuscriptRoot(relative);
}

// Prefers the container the editor was opened from, as long as the file still lies below it, so a
// volume's board wins over its whole root. Otherwise the first root in list order that holds the
// file is returned, and an empty string when none does.
QString ChaptersTopic::returnContainerURL(const QString &url)
{
    const QString file = standardizedPath(url);
    const QString current = editorReturnContainerURL();
    // The added slash keeps a sibling out: 正文2/a.md does not count as below 正文.
    if (!current.isEmpty() && file.startsWith(standardizedPath(current) + u'/'))
        return current;
    for (const QString &root : manuscriptRootDirectories()) {
        if (isSameOrBelowPath(file, root))
            return root;
    }
    return QString();
}

QStringList ChaptersTopic::manuscriptChapterBodyFiles()
{
    return ChapterIndexBuild::bodyFilesBelow(model().vault().projectRoot(), manuscriptRootDirectories());
}

// Narrower than isChapterContextFile: a chapter number or a role in the name is not enough here,
// the file has to be a chapter body.
bool ChaptersTopic::isManuscriptChapterURL(const QString &url)
{
    const QString relative = model().vault().vaultRelativePath(url);
    return !relative.isEmpty() && liesInManuscriptRoot(relative) && isChapterBodyFile(url);
}
