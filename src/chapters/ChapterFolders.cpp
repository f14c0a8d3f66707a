// The folder in which a chapter's files live.

#include <algorithm>
#include <numeric>
#include <vector>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

QList<ChapterNames::ChapterFolderPair> ChaptersTopic::indexedChapterFolders(const QList<ChapterIndexEntry> &entries) const
{
    const QString root = model().vault().projectRoot();
    QList<ChapterNames::ChapterFolderPair> pairs;
    for (const ChapterIndexEntry &entry : entries) {
        // Index paths are stored data: only paths that stay inside the vault count.
        const QString path = resolveStoredVaultPath(root, entry.relativePath);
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
    std::stable_sort(order.begin(), order.end(),
                     [&entries](qsizetype a, qsizetype b) { return entries[a].number > entries[b].number; });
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
    if (compactVolume.isEmpty())
        return {};
    const std::optional<qint64> volumeNumber = ChapterNames::volumeNumberFromFolderName(compactVolume);
    for (const QString &root : roots) {
        QString name = lastPathComponent(root);
        name.remove(u' ');
        if (name.contains(compactVolume))
            return root;
        if (volumeNumber && ChapterNames::volumeNumberFromFolderName(name) == volumeNumber && name.contains(u"卷"))
            return root;
    }
    return {};
}

QString ChaptersTopic::chapterFolderURL(qint64 number, const QString &anchor)
{
    const QStringList roots = manuscriptRootDirectories();
    const QString volumeFolder = outlineVolumeFolder(number, roots);
    const QString anchorFolder = manuscriptFolderContaining(anchor);
    if (!anchorFolder.isEmpty()) {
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
