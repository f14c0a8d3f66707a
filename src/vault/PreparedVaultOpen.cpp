// The stores an open prepared on the pool carries.

#include "vault/PreparedVaultOpen.h"

#include <iterator>
#include <optional>
#include <utility>

#include <QFileInfo>

#include "app/ParallelFor.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterIndexFile.h"
#include "chapters/ChapterRecords.h"
#include "chapters/ChaptersTopic.h"
#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"
#include "vault/PreparedStoreRead.h"
#include "vault/ProjectStore.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

// Plans share the table with the stores, so an outline path that already has an entry is left
// alone. The type tag tells a taker which of the two the pointer holds.
void prepareOutlineChapterPlans(PreparedVaultOpen &prepared, const QString &outline)
{
    if (outline.isEmpty() || prepared.stores.contains(outline))
        return;
    // The stamp comes before the read: a write between the two leaves newer text under an older
    // stamp, which no longer matches the file when the entry is taken.
    const std::optional<FileStamp> stamp = fileStampOf(outline);
    if (!stamp || !stamp->isSettled())
        return;
    const Result<QString> text = TextFile::readUtf8(outline);
    if (!text)
        return;
    using Plans = ChaptersTopic::OutlineChapterPlans;
    // The value is a bare Plans, not a StoreRead, because takePreparedRead casts to the tag type
    // itself unless told otherwise.
    prepared.stores.insert(outline, PreparedStoreRead{stamp->text(), &typeid(Plans),
                                                      std::make_shared<const Plans>(
                                                          ChaptersTopic::parseOutlineChapterPlans(*text))});
}

QHash<QString, PreparedStoreRead> readChapterStoresAhead(const QString &root)
{
    const ProjectVaultPaths paths(root);
    QHash<QString, PreparedStoreRead> read;
    // The limit must be the one the load uses: a prepared read is matched by path, type and stamp,
    // not by limit.
    prepareStoreRead<QList<ChapterIndexEntry>, StoreReader::Quick>(read, paths.chapterIndexFile(),
                                                                   kChapterIndexReadLimit);
    prepareStoreRead<ChapterCardProjectionStore, StoreReader::Quick>(read, paths.chapterCardsFile());
    prepareStoreRead<ChapterCollectionStore, StoreReader::Quick>(read, paths.chapterCollectionsFile());
    return read;
}

QString prepareVaultOpenStores(PreparedVaultOpen &prepared)
{
    const ProjectVaultPaths paths(prepared.root);
    // Each store read on a thread of its own, into a table of its own.
    QHash<QString, PreparedStoreRead> read[5];
    // Each index writes only its own table, so no lock is needed. The tables are locals captured
    // by reference and are merged below, which relies on all the reads having ended when this call
    // returns.
    forEachIndexInParallel(std::size(read), [&](qsizetype i) {
        switch (i) {
        case 0:
            prepareStoreRead<ChapterCollectionStore, StoreReader::Quick>(read[i], paths.chapterCollectionsFile());
            break;
        case 1:
            prepareStoreRead<ChapterCardProjectionStore, StoreReader::Quick>(read[i], paths.chapterCardsFile());
            break;
        case 2:
            prepareStoreRead<NovelSettingsStore>(read[i], paths.novelSettingsFile());
            break;
        case 3:
            prepareStoreRead<QList<ChapterIndexEntry>>(read[i], paths.chapterIndexFile(), kChapterIndexReadLimit);
            break;
        // Index 4, the last of the five. A sixth table without a case of its own would land here
        // and read the research index again.
        default:
            prepareStoreRead<ResearchLibraryStore>(read[i], paths.researchIndexFile());
            break;
        }
    });
    // A table holds at most one entry, under a path no other table uses, so the order of merging
    // does not matter.
    for (const QHash<QString, PreparedStoreRead> &one : read)
        prepared.stores.insert(one);
    // The main outline the project records, while it is a file inside the vault.
    const ProjectStore::MetadataRead metadata = ProjectStore::readProjectMetadata(prepared.root);
    // An outline not recorded and one recorded as blanks both become an empty text here, so
    // neither is resolved to a path.
    const QString recorded = TextUnits::trimmed(metadata.metadata.mainOutlineRelativePath.value_or(QString()));
    const QString outline = recorded.isEmpty() ? QString() : resolveStoredVaultPath(prepared.root, recorded);
    return !outline.isEmpty() && QFileInfo(outline).isFile() ? outline : QString();
}

namespace {

// A folder's modification time and inode, as folderStamp writes them first
// and last; empty when it is gone.
std::optional<std::pair<QString, QString>> listingPartsOf(const QString &stamp)
{
    // An empty stamp splits into a single empty part, so it fails the count as a malformed one
    // does.
    const QStringList parts = stamp.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    // The middle part is left out: "10:20:7" and "10:25:7" both give 10 and 7 and count as the
    // same listing.
    return std::pair{parts.constFirst(), parts.constLast()};
}

void movePaths(QList<FileNode> &nodes, const auto &moved)
{
    for (FileNode &node : nodes) {
        node.id = moved(node.id);
        node.url = moved(node.url);
        movePaths(node.children, moved);
    }
}

// A QMap or a QHash keyed by path, with its keys moved.
template <typename Map>
Map withMovedKeys(const Map &map, const auto &moved)
{
    // A new container is filled because the keys of a map or hash cannot be changed in place.
    Map result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(moved(it.key()), it.value());
    return result;
}

} // namespace

bool movePreparedVaultOpen(PreparedVaultOpen &prepared, const QString &root)
{
    // A copy, not a reference: prepared.root is overwritten before the paths are moved, and the
    // lambda below still needs the old root then.
    const QString from = prepared.root;
    const QString to = standardizedPath(root);
    const QString before = prepared.folderStamps.value(from);
    const QString after = VaultTopic::folderStampOf(to);
    // The rename moves only the root's status-change time; an entry added
    // or removed there moves its modification time (settled when listed).
    const auto listedParts = listingPartsOf(before);
    // An empty old root must stop here, since the prefix tested below would then be "/" and match
    // every absolute path. A root without a stamp fails through its empty text.
    if (from.isEmpty() || !listedParts || listedParts != listingPartsOf(after)) {
        prepared = PreparedVaultOpen{};
        prepared.root = to;
        return false;
    }
    const auto moved = [&from, &to](const QString &path) {
        if (path == from)
            return to;
        // The slash keeps neighbours apart: moving "/a/Book" to "/a/New" turns "/a/Book/x.md" into
        // "/a/New/x.md" but leaves "/a/Book2/x.md" alone. An empty path stays empty.
        return path.startsWith(from + u'/') ? to + path.mid(from.size()) : path;
    };
    // Every field that holds an absolute path of the vault.
    prepared.root = to;
    movePaths(prepared.tree, moved);
    prepared.folderStamps = withMovedKeys(prepared.folderStamps, moved);
    // This must follow the key move, which carried the root's old stamp to the new path; the
    // insert replaces it. Stamps of the folders below stay valid, as renaming their parent does
    // not touch them.
    prepared.folderStamps.insert(to, after);
    prepared.detectedMainOutline = moved(prepared.detectedMainOutline);
    prepared.stores = withMovedKeys(prepared.stores, moved);
    if (prepared.chapterIndex) {
        // The paths are changed in a copy, so another holder of the shared index does not see it
        // change.
        auto index = std::make_shared<PreparedChapterIndex>(*prepared.chapterIndex);
        index->root = to;
        for (QString &folder : index->manuscriptRoots)
            folder = moved(folder);
        index->scanStamps = withMovedKeys(index->scanStamps, moved);
        index->scanStamps.insert(to, after);
        index->outline = moved(index->outline);
        for (QString &file : index->files)
            file = moved(file);
        // The signature is made of the paths.
        index->source = ChapterIndexBuild::sourceSignature(index->outline, index->outlineStamp, index->binderOrderStamp,
                                                           index->files);
        prepared.chapterIndex = std::move(index);
    }
    return true;
}
