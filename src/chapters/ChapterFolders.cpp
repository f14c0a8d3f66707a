// The folder in which a chapter's files live.

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/NaturalOrder.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The chapter files a folder of the tree holds directly, by number, in the
// tree's (natural) order; the tree's paths are standardized already. Below
// the manuscript roots a file's number depends on its name alone (no tool or
// planning folder lies there), so `numbersOfNames` keeps it by name across
// tree refreshes.
QHash<qint64, QStringList> numberedFilesOfTreeFolder(const QString &root, const FileNode &folder,
                                                     QHash<QString, std::optional<qint64>> &numbersOfNames)
{
    // Kept for a book's names many times over; past that, begun again.
    constexpr qsizetype kKeptNames = 200000;
    QHash<qint64, QStringList> files;
    QString prefix;
    for (const FileNode &child : folder.children) {
        if (child.isDirectory)
            continue;
        // Names that gave no number are kept too, as an empty optional, so they are not parsed
        // again.
        auto known = numbersOfNames.constFind(child.name);
        if (known == numbersOfNames.cend()) {
            if (numbersOfNames.size() >= kKeptNames)
                numbersOfNames.clear();
            // Built at the first unknown name only; a folder whose names are all known never needs
            // its relative path. The trailing slash keeps it non-empty once built.
            if (prefix.isEmpty())
                prefix = vaultRelativePath(root, folder.url) + u'/';
            known = numbersOfNames.insert(child.name,
                                          ChapterIndexBuild::chapterFileNumber(child.name, prefix + child.name));
        }
        // The first star reads the iterator, the second the optional, so a prologue numbered 0 is
        // still filed.
        if (*known)
            files[**known].append(child.url);
    }
    return files;
}

// Adds a file to its folder's group, skipping duplicates and keeping the group in natural name
// order. A new folder goes to the end of the list, so ordering the folders is left to the caller.
void addFileOfFolder(QList<ChapterFilesInFolder> &folders, const QString &file)
{
    const QString folder = deletingLastPathComponent(file);
    for (ChapterFilesInFolder &held : folders) {
        if (held.folder == folder) {
            if (!held.files.contains(file)) {
                held.files.append(file);
                NaturalOrder::sortListBy(held.files, [](const QString &path) { return lastPathComponent(path); });
            }
            return;
        }
    }
    folders.append({folder, {file}});
}

} // namespace

QList<ChapterNames::ChapterFolderPair> ChaptersTopic::indexedChapterFolders(const QList<ChapterIndexEntry> &entries) const
{
    const QString root = model().vault().projectRoot();
    QList<ChapterNames::ChapterFolderPair> pairs;
    for (const ChapterIndexEntry &entry : entries) {
        // Index paths are stored data: only paths that stay inside the vault count.
        const QString path = resolveStoredVaultPath(root, entry.relativePath);
        // An entry whose file has gone from the disk is dropped, so a stale index cannot point new
        // files at its folder.
        if (!path.isEmpty() && QFileInfo::exists(path))
            pairs.append({entry.number, deletingLastPathComponent(path)});
    }
    return pairs;
}

QString ChaptersTopic::manuscriptFolderContaining(const QString &anchor)
{
    if (anchor.isEmpty())
        return {};
    const QString path = standardizedPath(anchor);
    // The anchor may be a folder or a file; a path that is not an existing directory is treated as
    // a file and its parent is used.
    const QString folder = DirectoryListing::isDirectory(path) ? path : deletingLastPathComponent(path);
    for (const QString &root : manuscriptRootDirectories()) {
        if (isSameOrBelowPath(folder, standardizedPath(root)))
            return folder;
    }
    return {};
}

QString ChaptersTopic::latestChapterFolder()
{
    // The highest number whose entries still stand decides, its folders in
    // the natural order: the index is walked from the top number down, and
    // only the entries of a number are resolved and looked up on the disk
    // (a book of thousands of chapters stops at its last one).
    const QList<ChapterIndexEntry> &entries = chapterIndex();
    std::vector<qsizetype> order(size_t(entries.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Positions are sorted instead of the entries themselves, which spares copying them; the
    // stable sort keeps index order within a number.
    std::stable_sort(order.begin(), order.end(),
                     [&entries](qsizetype a, qsizetype b) { return entries[a].number > entries[b].number; });
    // Each round takes one run of equal numbers. With 12, 12, 11 and both files of 12 gone, the
    // first round yields no pairs, first moves to 2 and chapter 11 decides. The inner loop
    // advances at least once, so the walk ends.
    for (size_t first = 0; first < order.size();) {
        size_t end = first;
        QList<ChapterIndexEntry> group;
        while (end < order.size() && entries[order[end]].number == entries[order[first]].number)
            group.append(entries[order[end++]]);
        QList<ChapterNames::ChapterFolderPair> pairs = indexedChapterFolders(group);
        if (!pairs.isEmpty()) {
            ChapterNames::sortChapterFolderPairs(pairs);
            return pairs.first().folder;
        }
        first = end;
    }
    // Reached when no index entry leads to an existing path; the body files on the disk decide
    // instead.
    QList<ChapterNames::ChapterFolderPair> pairs = ChapterNames::numberedChapterFolders(manuscriptChapterBodyFiles());
    if (pairs.isEmpty())
        return {};
    ChapterNames::sortChapterFolderPairs(pairs);
    return pairs.first().folder;
}

QString ChaptersTopic::outlineVolumeFolder(qint64 number, const QStringList &roots)
{
    if (roots.isEmpty())
        return {};
    const std::optional<QString> volume = volumeNameForChapter(number);
    if (!volume)
        return {};
    QString compactVolume = *volume;
    compactVolume.remove(u' ');
    // Every folder name contains the empty string, so without this check the first root would
    // match.
    if (compactVolume.isEmpty())
        return {};
    const std::optional<qint64> volumeNumber = ChapterNames::volumeNumberFromFolderName(compactVolume);
    for (const QString &root : roots) {
        QString name = lastPathComponent(root);
        name.remove(u' ');
        if (name.contains(compactVolume))
            return root;
        // Accepts a folder that writes the volume differently but carries the same number; the 卷
        // requirement keeps out folders that merely have a matching number.
        if (volumeNumber && ChapterNames::volumeNumberFromFolderName(name) == volumeNumber && name.contains(u"卷"))
            return root;
    }
    return {};
}

ChaptersTopic::ChapterFileNumbers &ChaptersTopic::keptChapterFileNumbers()
{
    const QString root = standardizedPath(model().vault().projectRoot());
    // The cache belongs to one project root. Opening another project replaces it, everyFolder
    // included, so the next search walks the new tree.
    if (!chapterFileNumbersCache || chapterFileNumbersCache->root != root) {
        releaseOnPool(std::exchange(chapterFileNumbersCache, std::nullopt));
        chapterFileNumbersCache = ChapterFileNumbers{root, {}, false};
    }
    return *chapterFileNumbersCache;
}

// Fills a folder's entry on first request and returns a reference into the hash. Use or copy the
// result before asking for another folder, since an insertion may move the entries.
const QHash<qint64, QStringList> &ChaptersTopic::keptChapterFilesOfFolder(const QString &folder)
{
    ChapterFileNumbers &kept = keptChapterFileNumbers();
    auto found = kept.byFolder.constFind(folder);
    if (found == kept.byFolder.cend()) {
        QHash<qint64, QStringList> files;
        const FileNode *node = VaultTopic::findFileNode(model().vault().tree(), folder);
        // Numbers are kept by name alone, which holds only below the manuscript roots. Any other
        // folder, or one absent from the tree, is remembered as having no files.
        if (node && node->isDirectory && isManuscriptContainerURL(folder))
            files = numberedFilesOfTreeFolder(kept.root, *node, chapterNumbersOfNames);
        found = kept.byFolder.insert(folder, std::move(files));
    }
    return *found;
}

QStringList ChaptersTopic::indexedFilesOfNumber(qint64 number) const
{
    const QString root = model().vault().projectRoot();
    QStringList files;
    for (const ChapterIndexEntry &entry : chapterIndex()) {
        if (entry.number != number)
            continue;
        // Index paths are stored data: only paths that stay inside the vault count.
        const QString path = resolveStoredVaultPath(root, entry.relativePath);
        if (!path.isEmpty() && QFileInfo(path).isFile())
            files.append(standardizedPath(path));
    }
    return files;
}

QStringList ChaptersTopic::chapterFilesInFolder(const QString &folder, qint64 number)
{
    const QString key = standardizedPath(folder);
    // The group for this folder is created even when it has no files, so first() below is always
    // valid; the index can then add files the tree does not list.
    QList<ChapterFilesInFolder> held{{key, keptChapterFilesOfFolder(key).value(number)}};
    for (const QString &file : indexedFilesOfNumber(number)) {
        if (deletingLastPathComponent(file) == key)
            addFileOfFolder(held, file);
    }
    return held.first().files;
}

QList<ChapterFilesInFolder> ChaptersTopic::foldersHoldingChapter(qint64 number)
{
    ChapterFileNumbers &kept = keptChapterFileNumbers();
    // The first call walks all manuscript roots and fills the cache for every folder in them;
    // later calls, for whatever number, only read it.
    if (!kept.everyFolder) {
        const QList<FileNode> &tree = model().vault().tree();
        const std::function<void(const FileNode &)> visit = [&](const FileNode &folder) {
            (void)keptChapterFilesOfFolder(folder.url);
            for (const FileNode &child : folder.children) {
                if (child.isDirectory)
                    visit(child);
            }
        };
        for (const QString &root : manuscriptRootDirectories()) {
            if (const FileNode *node = VaultTopic::findFileNode(tree, standardizedPath(root));
                node && node->isDirectory)
                visit(*node);
        }
        kept.everyFolder = true;
    }
    QList<ChapterFilesInFolder> folders;
    for (auto folder = kept.byFolder.cbegin(); folder != kept.byFolder.cend(); ++folder) {
        if (const auto files = folder->constFind(number); files != folder->cend())
            folders.append({folder.key(), *files});
    }
    for (const QString &file : indexedFilesOfNumber(number))
        addFileOfFolder(folders, file);
    // Hash order is arbitrary; sorting makes the first holder a stable choice for
    // chapterFolderURL.
    NaturalOrder::sortListBy(folders, [](const ChapterFilesInFolder &held) { return held.folder; });
    return folders;
}

// Chooses by falling precedence: folders already holding the number, the anchor checked against
// the outline's volume, that volume, the latest chapter's folder, a root or subfolder with chapter
// files, then a default path. The result need not exist yet.
QString ChaptersTopic::chapterFolderURL(qint64 number, const QString &anchor)
{
    const QStringList roots = manuscriptRootDirectories();
    const QString volumeFolder = outlineVolumeFolder(number, roots);
    const QString anchorFolder = manuscriptFolderContaining(anchor);
    // A chapter that has files is worked where they are: a second set of
    // files for its number would make a second chapter of it on the boards.
    const QList<ChapterFilesInFolder> holders = foldersHoldingChapter(number);
    // A single holder wins even over the anchor and the outline's volume.
    if (holders.size() == 1)
        return holders.first().folder;
    if (!holders.isEmpty()) {
        // A book that numbers its chapters per volume: the writer's volume
        // when it has the chapter, else the outline's.
        for (const ChapterFilesInFolder &held : holders) {
            if (held.folder == anchorFolder)
                return anchorFolder;
        }
        if (!volumeFolder.isEmpty()) {
            const QString volume = standardizedPath(volumeFolder);
            for (const ChapterFilesInFolder &held : holders) {
                if (isSameOrBelowPath(held.folder, volume))
                    return held.folder;
            }
            // The number exists in several folders, but none in the volume the outline names. If
            // chapter 3 is in volumes 1 and 2 and the outline puts it in volume 3, volume 3 is
            // returned.
            return volumeFolder;
        }
        return holders.first().folder;
    }
    if (!anchorFolder.isEmpty()) {
        // The anchor counts only when it does not contradict the outline: with no volume folder
        // known, or when it lies in that volume.
        if (volumeFolder.isEmpty() || isSameOrBelowPath(anchorFolder, standardizedPath(volumeFolder)))
            return anchorFolder;
        return volumeFolder;
    }
    if (!volumeFolder.isEmpty())
        return volumeFolder;
    if (const QString latest = latestChapterFolder(); !latest.isEmpty())
        return latest;
    for (const QString &root : roots) {
        if (folderHoldsChapterFile(root))
            return root;
    }
    for (const QString &root : roots) {
        QStringList listing;
        // A root that cannot be listed counts as empty, and the search goes on to the next one.
        for (const DirectoryListing::Entry &entry : DirectoryListing::list(root).value_or(QList<DirectoryListing::Entry>()))
            listing.append(entry.path);
        QStringList holding = chapterHoldingSubfolders(listing);
        if (!holding.isEmpty()) {
            ChapterNames::sortByFileName(holding);
            return holding.first();
        }
    }
    return standardizedPath(model().vault().projectRoot()) + QStringLiteral("/01_正文卷");
}
