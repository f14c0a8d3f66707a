// Which folders of the vault are manuscript folders, which files are chapter
// files, and the latest chapter number on disk.

#include <algorithm>

#include <QFileInfo>
#include <QSet>

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/DirectoryListing.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

namespace {

const QString kStrictRoots = QStringLiteral("strict");
const QString kStrictRootsRelative = QStringLiteral("strict/relative");
const QString kMainManuscriptFolder = QStringLiteral("01_正文卷");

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
    if (!model().vault().textExtensions.contains(lowerPathExtension(name)))
        return std::nullopt;
    if (ChapterNames::isOutsideManuscriptArea(relativePath) || name.contains(u".bak"))
        return std::nullopt;
    return ChapterNames::chapterNumberFromFileName(name);
}

bool ChaptersTopic::isManuscriptChapterFile(const QString &url) const
{
    return chapterFileNumber(lastPathComponent(url), model().vault().vaultRelativePath(url)).has_value();
}

bool ChaptersTopic::folderHoldsChapterFile(const QString &folder) const
{
    if (!DirectoryListing::isDirectory(folder))
        return false;
    const auto entries = DirectoryListing::list(folder);
    if (!entries)
        return false;
    // An entry whose type cannot be read counts as a file.
    return std::any_of(entries->cbegin(), entries->cend(), [this](const DirectoryListing::Entry &entry) {
        return !(entry.typeKnown && entry.isDirectory) && isManuscriptChapterFile(entry.path);
    });
}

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
    if (const auto cached = manuscriptRootDirectoriesCache.constFind(kStrictRoots);
        cached != manuscriptRootDirectoriesCache.constEnd())
        return *cached;

    const QStringList unique = manuscriptRootDirectoriesOf(model().vault().projectRoot());
    manuscriptRootDirectoriesCache.insert(kStrictRoots, unique);
    return unique;
}

QStringList ChaptersTopic::manuscriptRootDirectoriesOf(const QString &vaultFolder) const
{
    QStringList roots;
    const QString root = standardizedPath(vaultFolder);
    if (!root.isEmpty()) {
        const QString main = root + u'/' + kMainManuscriptFolder;
        if (QFileInfo(main).isDir())
            roots.append(main);
        const QList<DirectoryListing::Entry> listing = DirectoryListing::list(root).value_or(QList<DirectoryListing::Entry>());
        for (const DirectoryListing::Entry &entry : listing) {
            if (!entry.typeKnown || !entry.isDirectory || entry.name == kMainManuscriptFolder)
                continue;
            bool qualifies = ChapterNames::isVolumeFolderName(entry.name) || folderHoldsChapterFile(entry.path);
            if (!qualifies) {
                QStringList children;
                for (const DirectoryListing::Entry &child :
                     DirectoryListing::list(entry.path).value_or(QList<DirectoryListing::Entry>()))
                    children.append(child.path);
                qualifies = !chapterHoldingSubfolders(children).isEmpty();
            }
            if (qualifies)
                roots.append(entry.path);
        }
    }

    QSet<QString> seen;
    QStringList unique;
    for (const QString &path : std::as_const(roots)) {
        const QString key = standardizedPath(path);
        if (!seen.contains(key)) {
            seen.insert(key);
            unique.append(path);
        }
    }
    ChapterNames::sortByVolumeOrder(unique);
    return unique;
}

qint64 ChaptersTopic::highestChapterNumberInFiles(const QString &folder) const
{
    const VaultTopic &vault = model().vault();
    // Paths below the folder are vault-relative paths below the folder's own.
    const QString start = standardizedPath(folder);
    const QString root = standardizedPath(vault.projectRoot());
    const bool isRoot = start == root;
    const bool insideVault = isSameOrBelowPath(start, root);
    const QString prefix = isRoot ? QString() : vault.vaultRelativePath(start) + u'/';
    qint64 highest = 0;
    DirectoryListing::walk(start, [&](const DirectoryListing::Entry &entry, const QString &below) {
        const QString relative = insideVault ? prefix + below : vault.vaultRelativePath(entry.path);
        if (isIgnoredSubtree(relative))
            return false;
        if (const auto number = chapterFileNumber(entry.name, relative); number && *number > highest)
            highest = *number;
        return true;
    });
    return highest;
}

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

bool ChaptersTopic::isManuscriptContainerURL(const QString &url)
{
    const QString relative = model().vault().vaultRelativePath(url);
    return !relative.isEmpty() && liesInManuscriptRoot(relative);
}

QString ChaptersTopic::returnContainerURL(const QString &url)
{
    const QString file = standardizedPath(url);
    const QString current = editorReturnContainerURL();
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
    const VaultTopic &vault = model().vault();
    QStringList files;
    for (const QString &root : manuscriptRootDirectories()) {
        // Roots are top-level folders of the vault, so every path below one lies in it.
        const QString prefix = vault.vaultRelativePath(root) + u'/';
        DirectoryListing::walk(root, [&](const DirectoryListing::Entry &entry, const QString &below) {
            if (vault.hiddenNames.contains(entry.name))
                return false;
            if (entry.typeKnown && entry.isDirectory)
                return true;
            if (!vault.textExtensions.contains(lowerPathExtension(entry.name)) ||
                ChapterNames::isOutsideManuscriptArea(prefix + below))
                return false;
            const QString role = ChapterText::chapterFileRole(entry.name);
            if (role.isEmpty() ? ChapterNames::chapterNumberFromFileName(entry.name).has_value() : role == u"正文")
                files.append(entry.path);
            return false;
        });
    }
    return files;
}

bool ChaptersTopic::isManuscriptChapterURL(const QString &url)
{
    const QString relative = model().vault().vaultRelativePath(url);
    return !relative.isEmpty() && liesInManuscriptRoot(relative) && isChapterBodyFile(url);
}
