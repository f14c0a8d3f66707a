// The stores an open prepared on the pool carries.

#include "vault/PreparedVaultOpen.h"

#include <optional>
#include <utility>

#include "app/VaultRelativePath.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterIndexBuild.h"
#include "settings/NovelSettingRecords.h"
#include "vault/PreparedStoreRead.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

void prepareVaultOpenStores(PreparedVaultOpen &prepared)
{
    const ProjectVaultPaths paths(prepared.root);
    prepareStoreRead<ChapterCollectionStore>(prepared, paths.chapterCollectionsFile());
    prepareStoreRead<ChapterCardProjectionStore>(prepared, paths.chapterCardsFile());
    prepareStoreRead<NovelSettingsStore>(prepared, paths.novelSettingsFile());
}

namespace {

// A folder's modification time and inode, as folderStamp writes them first
// and last; empty when it is gone.
std::optional<std::pair<QString, QString>> listingPartsOf(const QString &stamp)
{
    const QStringList parts = stamp.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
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
    Map result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(moved(it.key()), it.value());
    return result;
}

} // namespace

bool movePreparedVaultOpen(PreparedVaultOpen &prepared, const QString &root)
{
    const QString from = prepared.root;
    const QString to = standardizedPath(root);
    const QString before = prepared.folderStamps.value(from);
    const QString after = VaultTopic::folderStampOf(to);
    // The rename moves only the root's status-change time; an entry added
    // or removed there moves its modification time (settled when listed).
    const auto listedParts = listingPartsOf(before);
    if (from.isEmpty() || !listedParts || listedParts != listingPartsOf(after)) {
        prepared = PreparedVaultOpen{};
        prepared.root = to;
        return false;
    }
    const auto moved = [&from, &to](const QString &path) {
        if (path == from)
            return to;
        return path.startsWith(from + u'/') ? to + path.mid(from.size()) : path;
    };
    // Every field that holds an absolute path of the vault.
    prepared.root = to;
    movePaths(prepared.tree, moved);
    prepared.folderStamps = withMovedKeys(prepared.folderStamps, moved);
    prepared.folderStamps.insert(to, after);
    prepared.detectedMainOutline = moved(prepared.detectedMainOutline);
    prepared.stores = withMovedKeys(prepared.stores, moved);
    if (prepared.chapterIndex) {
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
