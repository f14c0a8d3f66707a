// The vault file tree of the sidebar and the refresh that follows every
// change of the vault's files.

#include <algorithm>
#include <sys/stat.h>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/DirectoryListingStatus.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "app/ParallelFor.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

bool treeListsFile(const QList<FileNode> &nodes, const QString &path)
{
    for (const FileNode &node : nodes) {
        if (node.isDirectory ? treeListsFile(node.children, path) : node.url == path)
            return true;
    }
    return false;
}

// Modification and status-change times and inode of a folder; "-" when it is gone.
QString folderStamp(const QString &path)
{
    struct stat info {
    };
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("-");
    return QString::number(info.st_mtim.tv_sec) + u'.' + QString::number(info.st_mtim.tv_nsec) + u':' +
           QString::number(info.st_ctim.tv_sec) + u'.' + QString::number(info.st_ctim.tv_nsec) + u':' +
           QString::number(quint64(info.st_ino));
}

bool sameNodes(const QList<FileNode> &a, const QList<FileNode> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].url != b[i].url ||
            a[i].isDirectory != b[i].isDirectory || !sameNodes(a[i].children, b[i].children))
            return false;
    }
    return true;
}

// Whether every folder of `stamps` still has its stamp (none: false).
bool stampsStillHold(const QMap<QString, QString> &stamps)
{
    if (stamps.isEmpty())
        return false;
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it) {
        if (folderStamp(it.key()) != it.value())
            return false;
    }
    return true;
}

// How long until the newest status change among `stamps` lies a settle
// margin in the past (0 or less: it does already).
qint64 nsUntilStampsSettle(const QMap<QString, QString> &stamps)
{
    qint64 newest = 0;
    for (const QString &stamp : stamps) {
        // "mtime:ctime:inode", each time "seconds.nanoseconds".
        const QStringList parts = stamp.split(u':');
        const QStringList changed = parts.value(1).split(u'.');
        if (changed.size() == 2)
            newest = std::max(newest, changed[0].toLongLong() * 1'000'000'000 + changed[1].toLongLong());
    }
    return FileStamp::nsUntilSettled(newest);
}

void collectFolderStamps(const QList<FileNode> &nodes, QMap<QString, QString> &stamps)
{
    for (const FileNode &node : nodes) {
        if (!node.isDirectory)
            continue;
        stamps.insert(node.url, folderStamp(node.url));
        collectFolderStamps(node.children, stamps);
    }
}

FileNode *listedFolderNode(QList<FileNode> &nodes, const QString &path)
{
    for (FileNode &node : nodes) {
        if (!node.isDirectory)
            continue;
        if (node.url == path)
            return &node;
        if (path.startsWith(node.url + u'/'))
            return listedFolderNode(node.children, path);
    }
    return nullptr;
}

// A tree listed earlier with its folder stamps brought up to date: each
// listed folder below the root whose stamp moved is listed again whole.
// False (the vault is to be listed again whole) when the root's own listing
// changed or a folder listed again is gone or came back empty (its parent
// might no longer list it).
bool relistMovedFolders(const QString &root, QList<FileNode> &tree, QMap<QString, QString> &stamps)
{
    QStringList moved;
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it) {
        if (folderStamp(it.key()) == it.value())
            continue;
        if (it.key() == root)
            return false;
        moved.append(it.key());
    }
    // A folder sorts before the ones below it, which its new listing covers.
    std::sort(moved.begin(), moved.end());
    QStringList relisted;
    for (const QString &folder : std::as_const(moved)) {
        if (std::any_of(relisted.cbegin(), relisted.cend(),
                        [&folder](const QString &done) { return isSameOrBelowPath(folder, done); }))
            continue;
        FileNode *node = listedFolderNode(tree, folder);
        if (!node)
            return false;
        const QString stamp = folderStamp(folder);
        const QString relative = vaultRelativePath(root, folder);
        QList<FileNode> children = VaultTopic::buildFileTree(folder, relative, int(relative.count(u'/')) + 1);
        if (children.isEmpty())
            return false;
        for (auto it = stamps.begin(); it != stamps.end();)
            it = it.key().startsWith(folder + u'/') ? stamps.erase(it) : std::next(it);
        stamps.insert(folder, stamp);
        collectFolderStamps(children, stamps);
        node->children = std::move(children);
        relisted.append(folder);
    }
    return true;
}

// Only the listings of folders `stamps` holds: those of folders the tree
// left out (listed, but empty of what it shows) nothing checks later.
void keepStampedListings(DirectoryListing::RecordedListings &recorded, const QMap<QString, QString> &stamps)
{
    for (auto it = recorded.folders.begin(); it != recorded.folders.end();)
        it = stamps.contains(it.key()) ? std::next(it) : recorded.folders.erase(it);
}

// Every entry that is not a folder carries its status: the tree reads the
// sizes of its files, and walks going through the listings again may too.
bool isNotFolder(const DirectoryListing::Entry &entry)
{
    return !entry.isDirectory;
}

} // namespace

struct VaultTopic::StoreReadsAhead {
    QMutex mutex;
    QWaitCondition done;
    // Under the mutex: the read has not begun (and will not once taken), runs, or is over.
    enum class State { waiting, taken, running, over } state = State::waiting;
    QHash<QString, PreparedStoreRead> stores;
};

struct VaultTopic::OpenTreeListings {
    DirectoryListing::RecordedListings listings;
    // The stamps of the root and of every folder of the tree at the listing.
    QMap<QString, QString> stamps;
};

const FileNode *VaultTopic::findFileNode(const QList<FileNode> &nodes, const QString &path)
{
    for (const FileNode &node : nodes) {
        if (node.url == path)
            return &node;
        // Only the folder the path lies in can hold it.
        if (node.isDirectory && path.startsWith(node.url + u'/'))
            return findFileNode(node.children, path);
    }
    return nullptr;
}

void VaultTopic::refreshFileTree()
{
    ShellTopic &shell = model().shell();
    ChaptersTopic &chapters = model().chapters();
    shell.statusText = QStringLiteral("正在刷新文件树...");
    chapters.chapterSpecCacheSignature.clear();
    // What the tree and the specs held before is freed on the pool: a
    // book's thousands of nodes take milliseconds the window would wait for.
    releaseOnPool(std::exchange(chapters.chapterSpecCache, {}));
    QList<FileNode> previousTree = tree();
    chapters.chapterSpecOutlinePlans.reset();
    chapters.manuscriptRootDirectoriesCache.clear();
    releaseOnPool(std::exchange(chapters.chapterFileNumbersCache, std::nullopt));
    chapters.detectedOutlineCacheKey.clear();

    // The open's own listing is kept while the tree below is the one it listed.
    std::shared_ptr<const OpenTreeListings> openListings = std::exchange(m_openTreeListings, {});
    std::shared_ptr<PreparedVaultOpen> openListedTree = std::exchange(m_openListedTree, {});

    const QString root = standardizedPath(projectRoot());
    if (!root.isEmpty() && QFileInfo(root).isDir()) {
        // The open under way brings the tree it listed on the pool (once),
        // with what changed since (the open's own style pack, say) listed again.
        // A flow that wrote the vault may bring one listed after its writes.
        QList<FileNode> preparedTree;
        QMap<QString, QString> preparedStamps;
        std::shared_ptr<const PreparedChapterIndex> preparedIndex;
        PreparedVaultOpen *prepared = m_refreshPrepared   ? m_refreshPrepared.get()
                                      : m_openingPrepared ? m_openingPrepared.get()
                                                          : openListedTree.get();
        if (prepared && prepared->root == root) {
            preparedTree = std::exchange(prepared->tree, {});
            preparedStamps = std::exchange(prepared->folderStamps, {});
            preparedIndex = std::exchange(prepared->chapterIndex, {});
        }
        if (!preparedStamps.isEmpty() && relistMovedFolders(root, preparedTree, preparedStamps)) {
            treeFolderStamps = std::move(preparedStamps);
            tree = std::move(preparedTree);
            if (prepared == openListedTree.get() && openListings && stampsStillHold(openListings->stamps))
                m_openTreeListings = std::move(openListings);
            // A folder listed again outside the manuscript folders (the
            // open's own style pack) leaves the chapter files as they were;
            // one inside them moved a stamp the index checks.
        } else {
            // The index was worked out from the tree as it was prepared.
            preparedIndex.reset();
            // The open's health check walks the vault next: it goes
            // through these listings rather than the disk again.
            auto listed = m_keepOpenTreeListings ? std::make_shared<OpenTreeListings>() : nullptr;
            tree = buildFileTree(root, QString(), 0, listed ? &listed->listings : nullptr);
            treeFolderStamps.clear();
            treeFolderStamps.insert(root, folderStamp(root));
            collectFolderStamps(tree(), treeFolderStamps);
            // A folder changed a moment ago could change again under the
            // same stamp: its listing is not kept.
            if (listed && nsUntilStampsSettle(treeFolderStamps) <= 0) {
                listed->stamps = treeFolderStamps;
                keepStampedListings(listed->listings, listed->stamps);
                m_openTreeListings = std::move(listed);
            }
        }
        chapters.rebuildChapterIndex(tree(), std::move(preparedIndex));
        model().intelligence().refreshProjectIntelligenceInBackground(true);
        chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
        chapters.editorChapterWorkflowSnapshot = chapters.chapterWorkflowSnapshot();
        selectedRootText = projectRoot();
        shell.statusText = QStringLiteral("已刷新文件树");
    } else {
        tree = QList<FileNode>();
        treeFolderStamps.clear();
        chapters.chapterIndex = QList<ChapterIndexEntry>();
        // The index in memory no longer is the stored one.
        chapters.chapterIndexLoadSignature.clear();
        chapters.editorChapterWorkflowSnapshot = ChapterWorkflowSnapshot::unavailable();
        chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
        selectedRootText = projectRoot();
        chapters.chapterIndexStatus = QStringLiteral("未选择 vault");
        shell.statusText = QStringLiteral("请选择或创建 vault");
    }
    releaseOnPool(std::move(previousTree));
}

QString VaultTopic::folderStampOf(const QString &path)
{
    return folderStamp(path);
}

bool VaultTopic::folderStampsHold(const QMap<QString, QString> &stamps)
{
    return stampsStillHold(stamps);
}

bool VaultTopic::folderStampsSettled(const QMap<QString, QString> &stamps)
{
    return nsUntilStampsSettle(stamps) <= 0;
}

PreparedVaultOpen VaultTopic::prepareFileTree(const QString &root, DirectoryListing::RecordedListings *recorded)
{
    PreparedVaultOpen prepared;
    prepared.root = standardizedPath(root);
    if (prepared.root.isEmpty() || !QFileInfo(prepared.root).isDir())
        return prepared;
    // File times tick coarsely: a folder changed a moment ago could change
    // again under the same stamp, so its listing is taken once it settled.
    for (int attempt = 0;; ++attempt) {
        prepared.folderStamps.clear();
        prepared.folderStamps.insert(prepared.root, folderStamp(prepared.root));
        if (recorded)
            recorded->folders.clear();
        prepared.tree = buildFileTree(prepared.root, QString(), 0, recorded);
        collectFolderStamps(prepared.tree, prepared.folderStamps);
        const qint64 wait = nsUntilStampsSettle(prepared.folderStamps);
        if (wait <= 0)
            break;
        if (attempt > 0) {
            if (recorded)
                recorded->folders.clear();
            return PreparedVaultOpen{prepared.root, {}, {}, {}, {}, 0, {}, {}};
        }
        QThread::usleep(unsigned(wait / 1000 + 1));
    }
    if (recorded)
        keepStampedListings(*recorded, prepared.folderStamps);
    return prepared;
}

void VaultTopic::refreshFileTree(PreparedVaultOpen preparedTree)
{
    m_refreshPrepared = std::make_shared<PreparedVaultOpen>(std::move(preparedTree));
    refreshFileTree();
    m_refreshPrepared.reset();
}

void VaultTopic::prepareChapterIndex(PreparedVaultOpen &prepared, const QString &outline,
                                     const QList<ChapterCardRecord> &cards)
{
    prepared.chapterIndex.reset();
    if (prepared.folderStamps.isEmpty())
        return;
    std::shared_ptr<PreparedChapterIndex> index = ::prepareChapterIndex(prepared.root, prepared.tree, outline, cards);
    // As the tree's folders: a folder changed a moment ago could change
    // again under the same stamp.
    if (nsUntilStampsSettle(index->scanStamps) > 0)
        return;
    prepared.chapterIndex = std::move(index);
}

PreparedVaultOpen VaultTopic::prepareVaultOpen(const QString &root)
{
    // The health check's walks go through the listings of the tree.
    DirectoryListing::RecordedListings listed;
    PreparedVaultOpen prepared = prepareFileTree(root, &listed);
    if (prepared.folderStamps.isEmpty())
        return prepared;
    // The outline detection, the health check's walks and the store reads
    // need only the disk and the tree: side by side, each writing its own
    // members. The chapter index needs the outline the open will take and
    // the cards: the recorded outline is known with the stores, so it starts
    // there; only a vault without one waits for the detection.
    QString recorded;
    const auto prepareIndex = [&prepared](const QString &outline) {
        prepareOutlineChapterPlans(prepared, outline);
        // The cards the open loads: those read above, as the load takes them.
        const QString cardsFile = ProjectVaultPaths(prepared.root).chapterCardsFile();
        const auto cardsRead = prepared.stores.constFind(cardsFile);
        const StoreRead<ChapterCardProjectionStore> cards =
            cardsRead != prepared.stores.cend() && cardsRead->type == &typeid(ChapterCardProjectionStore)
                ? *std::static_pointer_cast<const StoreRead<ChapterCardProjectionStore>>(cardsRead->read)
                : readJsonStore<ChapterCardProjectionStore>(cardsFile);
        prepareChapterIndex(prepared, outline, cards.loaded() ? cards.value.cards : QList<ChapterCardRecord>());
    };
    forEachIndexInParallel(3, [&](qsizetype part) {
        switch (part) {
        case 0:
            prepared.detectedMainOutline = detectMainOutlineIn(prepared.root);
            break;
        case 1:
            recorded = prepareVaultOpenStores(prepared);
            if (!recorded.isEmpty())
                prepareIndex(recorded);
            break;
        default:
            prepared.oversizedTextFiles = BackupTopic::oversizedUnsplitTextFilesIn(prepared.root, &listed);
            prepared.legacyTypstTemplateFiles = BackupTopic::legacyTypstTemplateFileCountIn(prepared.root, &listed);
            break;
        }
    });
    if (recorded.isEmpty())
        prepareIndex(prepared.detectedMainOutline);
    return prepared;
}

void VaultTopic::usePreparedVaultOpen(PreparedVaultOpen prepared)
{
    m_preparedOpen = std::make_shared<PreparedVaultOpen>(std::move(prepared));
}

void VaultTopic::beginPreparedOpen()
{
    m_keepOpenTreeListings = true;
    m_openTreeListings.reset();
    std::shared_ptr<PreparedVaultOpen> prepared = std::exchange(m_preparedOpen, {});
    m_openingPrepared.reset();
    if (!prepared || prepared->folderStamps.isEmpty() || prepared->root != standardizedPath(projectRoot()))
        return;
    if (stampsStillHold(prepared->folderStamps))
        m_openingPrepared = std::move(prepared);
}

void VaultTopic::listFileTreeForOpen()
{
    m_openListedTree.reset();
    const QString root = standardizedPath(projectRoot());
    if (!m_keepOpenTreeListings || m_openingPrepared || root.isEmpty() || !QFileInfo(root).isDir())
        return;
    auto listed = std::make_shared<OpenTreeListings>();
    auto prepared = std::make_shared<PreparedVaultOpen>();
    prepared->root = root;
    prepared->folderStamps.insert(root, folderStamp(root));
    prepared->tree = buildFileTree(root, QString(), 0, &listed->listings);
    collectFolderStamps(prepared->tree, prepared->folderStamps);
    // A folder changed a moment ago could change again under the same stamp.
    if (nsUntilStampsSettle(prepared->folderStamps) > 0)
        return;
    listed->stamps = prepared->folderStamps;
    keepStampedListings(listed->listings, listed->stamps);
    m_openTreeListings = std::move(listed);
    m_openListedTree = std::move(prepared);
}

void VaultTopic::readOpenStoresAhead()
{
    m_storeReadsAhead.reset();
    const QString root = standardizedPath(projectRoot());
    if (!m_keepOpenTreeListings || m_openingPrepared || root.isEmpty() || !QFileInfo(root).isDir())
        return;
    auto ahead = std::make_shared<StoreReadsAhead>();
    startBackgroundTask(
        [ahead, root](const TaskHandle &) {
            {
                QMutexLocker lock(&ahead->mutex);
                if (ahead->state != StoreReadsAhead::State::waiting)
                    return;
                ahead->state = StoreReadsAhead::State::running;
            }
            QHash<QString, PreparedStoreRead> stores = readChapterStoresAhead(root);
            QMutexLocker lock(&ahead->mutex);
            ahead->stores = std::move(stores);
            ahead->state = StoreReadsAhead::State::over;
            ahead->done.wakeAll();
        },
        TaskPriority::userInitiated);
    m_storeReadsAhead = std::move(ahead);
}

const PreparedStoreRead *VaultTopic::storeReadAhead(const QString &path) const
{
    if (!m_storeReadsAhead)
        return nullptr;
    StoreReadsAhead &ahead = *m_storeReadsAhead;
    QMutexLocker lock(&ahead.mutex);
    if (ahead.state == StoreReadsAhead::State::waiting)
        ahead.state = StoreReadsAhead::State::taken;
    while (ahead.state == StoreReadsAhead::State::running)
        ahead.done.wait(&ahead.mutex);
    const auto it = ahead.stores.constFind(path);
    return it == ahead.stores.cend() ? nullptr : &*it;
}

void VaultTopic::endPreparedOpen()
{
    if (m_storeReadsAhead) {
        // A read not begun yet is not begun any more.
        QMutexLocker lock(&m_storeReadsAhead->mutex);
        if (m_storeReadsAhead->state == StoreReadsAhead::State::waiting)
            m_storeReadsAhead->state = StoreReadsAhead::State::taken;
    }
    m_storeReadsAhead.reset();
    // The open's own listings and preparation (a whole book's tree, index
    // and stores) are freed on the pool, where they were made.
    releaseOnPool(std::exchange(m_openListedTree, {}));
    releaseOnPool(std::exchange(m_openingPrepared, {}));
    m_keepOpenTreeListings = false;
    releaseOnPool(std::exchange(m_openTreeListings, {}));
}

const DirectoryListing::RecordedListings *VaultTopic::openTreeListings() const
{
    // Its own stamps: a save since may have brought the tree's up to date.
    if (!m_openTreeListings || !stampsStillHold(m_openTreeListings->stamps))
        return nullptr;
    return &m_openTreeListings->listings;
}

std::shared_ptr<const DirectoryListing::RecordedListings> VaultTopic::sharedOpenTreeListings() const
{
    if (!openTreeListings())
        return nullptr;
    return {m_openTreeListings, &m_openTreeListings->listings};
}

bool VaultTopic::treeNeverListsPath(const QString &relativePath) const
{
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.constFirst() == u"Norvelle")
        return !parts.isEmpty();
    // A hidden or tool folder anywhere above the file hides it.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (hiddenNames.contains(parts.at(i)) || parts.at(i) == u"NORVELLEMac")
            return true;
    }
    return false;
}

bool VaultTopic::savedFileLeftListingAsItWas(const QString &file)
{
    const QString root = standardizedPath(projectRoot());
    if (root.isEmpty() || treeFolderStamps.isEmpty() || !file.startsWith(root + u'/'))
        return false;
    // The main outline's content shapes the index itself (titles of chapters).
    const QString outline = TextUnits::trimmed(mainOutlineRelativePath());
    if (!outline.isEmpty() && standardizedPath(resolveStoredVaultPath(root, outline)) == file)
        return false;
    // A file the tree shows must be listed already and stay listable; a
    // file in a hidden folder (the stores under .norvelle) never shows.
    if (!treeNeverListsPath(vaultRelativePath(file))) {
        const std::optional<qint64> size = DirectoryListing::fileSize(file);
        if (deletingLastPathComponent(file) == root || !size || *size > kFileTreeSizeLimit ||
            !treeListsFile(tree(), file))
            return false;
    }
    // Replacing a file moves its folder's stamp on, and so did every save
    // since the last refresh. Each folder whose stamp moved is listed again
    // and must give the entries the tree holds; a moved root stamp (its
    // listing is the whole tree) takes the full refresh.
    QMap<QString, QString> moved;
    for (auto it = treeFolderStamps.cbegin(); it != treeFolderStamps.cend(); ++it) {
        const QString stamp = folderStamp(it.key());
        if (stamp == it.value())
            continue;
        const FileNode *node = it.key() == root ? nullptr : VaultTopic::findFileNode(tree(), it.key());
        if (!node)
            return false;
        const QString relative = vaultRelativePath(it.key());
        const int depth = int(relative.count(u'/')) + 1;
        if (!sameNodes(buildFileTree(it.key(), relative, depth), node->children))
            return false;
        moved.insert(it.key(), stamp);
    }
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        treeFolderStamps.insert(it.key(), it.value());
    return true;
}

void VaultTopic::refreshFileTreeAfterSaving(const QString &url)
{
    // A save rewrites one file's content: unless the listing changed (the
    // file is new to the tree, grew past its size limit, or something was
    // added, removed or renamed meanwhile), the tree and the index stay.
    // A store in a hidden folder leaves the listing as it was.
    if (!savedFileLeftListingAsItWas(standardizedPath(url))) {
        refreshFileTree();
        return;
    }
    ShellTopic &shell = model().shell();
    ChaptersTopic &chapters = model().chapters();
    shell.statusText = QStringLiteral("正在刷新文件树...");
    chapters.refreshChapterIndexFollowUps();
    model().intelligence().refreshProjectIntelligenceInBackground(true);
    chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
    chapters.editorChapterWorkflowSnapshot = chapters.chapterWorkflowSnapshot();
    selectedRootText = projectRoot();
    shell.statusText = QStringLiteral("已刷新文件树");
}

QList<FileNode> VaultTopic::buildFileTree(const QString &folder, const QString &relativePath, int depth,
                                         DirectoryListing::RecordedListings *recorded)
{
    if (depth > kFileTreeDepthLimit)
        return {};
    // The files' sizes read in the listing's pass, relative to the open folder.
    const auto entries = DirectoryListing::listWithStatus(folder, isNotFolder);
    if (!entries)
        return {};
    if (recorded)
        recorded->folders.insert(folder, *entries);

    std::vector<FileNode> folders;
    std::vector<FileNode> files;
    for (const DirectoryListing::EntryWithStatus &item : *entries) {
        const DirectoryListing::Entry &entry = item.entry;
        const QString &name = entry.name;
        if (hiddenNames.contains(name))
            continue;
        if ((relativePath.isEmpty() && name == u"Norvelle") || name == u"NORVELLEMac")
            continue;
        const bool isFolder = entry.typeKnown && entry.isDirectory;
        const QString extension = lowerPathExtension(name);

        // RTFD packages are folders on disk but documents to the writer.
        if (!isFolder || extension == u"rtfd") {
            if (!textExtensions.contains(extension))
                continue;
            if (!isFolder && entry.typeKnown && item.size && *item.size > kFileTreeSizeLimit)
                continue;
            files.push_back(FileNode{entry.path, name, entry.path, false, {}});
            continue;
        }

        const QString childPath = relativePath.isEmpty() ? name : relativePath + u'/' + name;
        QList<FileNode> children = buildFileTree(entry.path, childPath, depth + 1, recorded);
        const bool keepEmpty = childPath.startsWith(u"00_") || childPath.startsWith(u"AI_") ||
                               childPath == u"skills" || ChapterNames::isVolumeFolderName(name);
        if (children.isEmpty() && !keepEmpty)
            continue;
        folders.push_back(FileNode{entry.path, name, entry.path, true, std::move(children)});
    }

    // Folders before files, each group in the natural order of names.
    const auto byName = [](const FileNode &node) { return node.name; };
    NaturalOrder::sortBy(folders, byName);
    NaturalOrder::sortBy(files, byName);

    QList<FileNode> nodes;
    nodes.reserve(qsizetype(folders.size() + files.size()));
    for (FileNode &node : folders)
        nodes.append(std::move(node));
    for (FileNode &node : files)
        nodes.append(std::move(node));
    return nodes;
}

std::optional<FileNode> VaultTopic::firstMarkdownNode(const QList<FileNode> &nodes)
{
    for (const FileNode &node : nodes) {
        if (node.isDirectory) {
            if (auto found = firstMarkdownNode(node.children))
                return found;
        } else if (lowerPathExtension(node.name) == u"md") {
            return node;
        }
    }
    return std::nullopt;
}
