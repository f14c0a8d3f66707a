// The chapter index (.norvelle/chapter_index.json): rebuilt from the file tree
// and the manuscript folders, written only when its bytes change, reloaded
// only when its file changed since the last load or save, and neither rebuilt
// nor encoded again while the files it is made from are the same.

#include <algorithm>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/ChapterText.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIdentity.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterIndexFile.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/PreparedStoreRead.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Notes in the vault's file cache: what the stored index was built from, and
// the stamp of the index file as written then.
const QString kIndexSourceNote = QStringLiteral("chapterIndexSource");
const QString kIndexFileNote = QStringLiteral("chapterIndexFile");
// What the last scan for the index listed (IndexScan).
const QString kIndexScanNote = QStringLiteral("chapterIndexScan");

// The inputs of the index's files as one scan found them: the folders it
// listed with their stamps (the vault root, its top-level folders, every
// folder below the manuscript roots), the manuscript roots, the outline's
// and the binder order's stamps and the source signature of the files.
// While every one of them holds, a new scan would list the same files: an
// unchanged vault's open takes the signature from here instead of walking
// the manuscript folders again. Which files are chapters depends on their
// names only, and a name added, removed or renamed moves its folder's stamp.
struct IndexScan {
    QString root;
    QString outline;
    QString outlineStamp;
    QString binderOrderStamp;
    QString source;
    QStringList manuscriptRoots;
    ChapterIndexBuild::ListedFolders folders;
};

// One line per field, then one per folder ("path\tstamp"); empty when a
// path holds a tab or a line break (such a scan is simply not kept).
QString encodedIndexScan(const IndexScan &scan)
{
    QStringList lines{QStringLiteral("1"),
                      scan.root,
                      scan.outline,
                      scan.outlineStamp,
                      scan.binderOrderStamp,
                      scan.source,
                      scan.manuscriptRoots.join(u'\t')};
    for (auto it = scan.folders.cbegin(); it != scan.folders.cend(); ++it)
        lines.append(it.key() + u'\t' + it.value());
    const auto unsafe = [](const QString &path) { return path.contains(u'\n') || path.contains(u'\t'); };
    if (unsafe(scan.root) || unsafe(scan.outline) ||
        std::any_of(scan.manuscriptRoots.cbegin(), scan.manuscriptRoots.cend(), unsafe) ||
        std::any_of(scan.folders.keyBegin(), scan.folders.keyEnd(), unsafe))
        return {};
    return lines.join(u'\n');
}

std::optional<IndexScan> decodedIndexScan(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    if (lines.size() < 8 || lines.constFirst() != u"1")
        return std::nullopt;
    IndexScan scan{lines[1], lines[2], lines[3],
                   lines[4], lines[5], lines[6].isEmpty() ? QStringList() : lines[6].split(u'\t'),
                   {}};
    for (qsizetype i = 7; i < lines.size(); ++i) {
        const qsizetype tab = lines[i].indexOf(u'\t');
        if (tab <= 0)
            return std::nullopt;
        scan.folders.insert(lines[i].left(tab), lines[i].mid(tab + 1));
    }
    return scan;
}

// The index's files of the vault at `root` (`tree` its file tree, `outline`
// the main outline's path), with what they were found from.
IndexScan scanIndexFiles(const QString &root, const QList<FileNode> &tree, const QString &outline, QStringList &files)
{
    IndexScan scan{root, outline, {}, {}, {}, {}, {}};
    scan.outlineStamp = outline.isEmpty() ? QString() : fileStampTextOf(outline);
    scan.binderOrderStamp = fileStampTextOf(ProjectVaultPaths(root).binderOrderFile());
    scan.manuscriptRoots = ChapterIndexBuild::manuscriptRootsOf(root, root, &scan.folders);
    files = ChapterIndexBuild::indexedFiles(root, tree, scan.manuscriptRoots, &scan.folders);
    scan.source = ChapterIndexBuild::sourceSignature(outline, scan.outlineStamp, scan.binderOrderStamp, files);
    return scan;
}

// The scan kept in `cache` while it was made for this vault and outline and
// every stamp it holds is still the same.
std::optional<IndexScan> unchangedIndexScan(const FileContentCache &cache, const QString &root, const QString &outline)
{
    const std::optional<QString> note = cache.note(kIndexScanNote);
    if (!note || note->isEmpty())
        return std::nullopt;
    std::optional<IndexScan> scan = decodedIndexScan(*note);
    if (!scan || scan->root != root || scan->outline != outline)
        return std::nullopt;
    if (!outline.isEmpty() && fileStampTextOf(outline) != scan->outlineStamp)
        return std::nullopt;
    if (fileStampTextOf(ProjectVaultPaths(root).binderOrderFile()) != scan->binderOrderStamp)
        return std::nullopt;
    if (!scan->folders.contains(standardizedPath(root)) || !VaultTopic::folderStampsHold(scan->folders))
        return std::nullopt;
    return scan;
}

} // namespace

QString ChaptersTopic::chapterIndexURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).chapterIndexFile();
}

void ChaptersTopic::loadChapterIndex()
{
    const QString path = chapterIndexURL();
    // The index handed to the writer is the newest state of the file.
    if (BackgroundWriter::isPending(path))
        return;
    const QString signature = Hashing::fileSetFingerprint({path});
    if (signature == chapterIndexLoadSignature)
        return;
    const StoreRead<QList<ChapterIndexEntry>> read =
        readPreparedJsonStore<QList<ChapterIndexEntry>, StoreReader::Quick>(model().vault(), path,
                                                                            kChapterIndexReadLimit);
    if (read.loaded()) {
        chapterIndex = read.value;
        chapterIndexStatus = read.value.isEmpty() ? QStringLiteral("章节索引为空")
                                                  : QStringLiteral("已加载 %1 条章节索引").arg(read.value.size());
    } else {
        chapterIndex = QList<ChapterIndexEntry>();
        chapterIndexStatus = QStringLiteral("未找到章节索引");
    }
    chapterIndexLoadSignature = signature;
}

bool ChaptersTopic::saveChapterIndex()
{
    const QString path = chapterIndexURL();
    // A rebuild's write still on its way lands first, not over this one.
    BackgroundWriter::flush(path);
    auto written = writeJSONFile(chapterIndex(), path);
    if (!written) {
        chapterIndexStatus = QStringLiteral("章节索引保存失败：") + written.error().message;
        return false;
    }
    if (chapterIndex().isEmpty())
        chapterIndexStatus = QStringLiteral("章节索引为空") + keptCopyNote(*written);
    else if (written->written)
        chapterIndexStatus = QStringLiteral("章节索引已保存") + keptCopyNote(*written);
    else
        chapterIndexStatus = QStringLiteral("章节索引未变化");
    chapterIndexLoadSignature = Hashing::fileSetFingerprint({path});
    return true;
}

// The rebuild's write: encoded and written on the background writer's thread
// from a copy of the index, as saveChapterIndex would write it. Until its
// outcome is back the index in memory is the newest state and counts as the
// stored one for the same source; the newest save's outcome then records the
// written file (or, failed, forgets the source so that the next rebuild
// writes again) and says so in the status.
void ChaptersTopic::handOverChapterIndex(const QString &source)
{
    const QString path = chapterIndexURL();
    // Taken now: outcomes are delivered inside any flush, the one of a file
    // cache's own first load included, where asking for a cache would wait
    // on itself.
    const std::shared_ptr<FileContentCache> cache = FileContentCache::forVault(model().vault().projectRoot());
    cache->setNote(kIndexSourceNote, source);
    cache->setNote(kIndexFileNote, QString());
    const quint64 save = chapterIndexSaves.handOver();
    BackgroundWriter::replaceStoreSigned(
        path, [path, entries = chapterIndex()]() -> BackgroundWriter::Outcome { return writeJSONFile(entries, path); },
        this, [this, path, save, cache](const BackgroundWriter::Outcome &written, const QString &signature) {
            if (!chapterIndexSaves.isNewest(save) || path != chapterIndexURL())
                return;
            FileContentCache &notes = *cache;
            if (!written) {
                chapterIndexStatus = QStringLiteral("章节索引保存失败：") + written.error().message;
                notes.setNote(kIndexSourceNote, QString());
                return;
            }
            chapterIndexLoadSignature = signature;
            notes.setNote(kIndexFileNote, fileStampTextOf(path));
            const QString note = keptCopyNote(*written);
            if (!chapterIdentityProblem.isEmpty())
                chapterIndexStatus = chapterIdentityProblem;
            else if (chapterIndex().isEmpty())
                chapterIndexStatus = QStringLiteral("章节索引为空") + note;
            else if (written->written)
                chapterIndexStatus = QStringLiteral("章节索引已保存") + note;
            else
                chapterIndexStatus = QStringLiteral("章节索引未变化");
        });
}

QStringList ChaptersTopic::chapterFileURLsInTree(const QList<FileNode> &tree)
{
    return ChapterIndexBuild::chapterFilesInTree(model().vault().projectRoot(), tree, manuscriptRootDirectories());
}

QList<ChapterIndexEntry> ChaptersTopic::makeChapterIndexEntries(const QStringList &files)
{
    return ChapterIndexBuild::indexEntries(
        model().vault().projectRoot(), files, [this](qint64 number) { return chapterSpec(number).title; },
        displayTimestampNow());
}

QString ChaptersTopic::chapterIndexSourceSignature(const QStringList &files)
{
    const QString outline = mainOutlinePath();
    return ChapterIndexBuild::sourceSignature(
        outline, outline.isEmpty() ? QString() : fileStampTextOf(outline),
        fileStampTextOf(ProjectVaultPaths(model().vault().projectRoot()).binderOrderFile()), files);
}

bool ChaptersTopic::preparedChapterIndexHolds(const PreparedChapterIndex &prepared)
{
    const QString root = model().vault().projectRoot();
    if (prepared.root != root || mainOutlinePath() != prepared.outline)
        return false;
    if (!prepared.outline.isEmpty() && fileStampTextOf(prepared.outline) != prepared.outlineStamp)
        return false;
    if (fileStampTextOf(ProjectVaultPaths(root).binderOrderFile()) != prepared.binderOrderStamp)
        return false;
    for (auto it = prepared.scanStamps.cbegin(); it != prepared.scanStamps.cend(); ++it) {
        if (VaultTopic::folderStampOf(it.key()) != it.value())
            return false;
    }
    return true;
}

void ChaptersTopic::rebuildChapterIndex(const QList<FileNode> &tree,
                                        std::shared_ptr<const PreparedChapterIndex> prepared)
{
    // A preparation is taken only while everything it was made from holds:
    // its files, outline and binder order are then the ones scanned here.
    if (prepared && !preparedChapterIndexHolds(*prepared))
        prepared.reset();
    const QString root = model().vault().projectRoot();
    const QString path = chapterIndexURL();
    FileContentCache &cache = *FileContentCache::forVault(root);
    // The index in memory is the stored one (its load or save signature
    // still holds, or its write from the same files is on its way) and that
    // file is the one written from the files of `source`.
    const auto storedIndexIsCurrentFor = [&](const QString &source) {
        return cache.note(kIndexSourceNote) == source &&
               (BackgroundWriter::isPending(path) ||
                (cache.note(kIndexFileNote) == fileStampTextOf(path) &&
                 chapterIndexLoadSignature == Hashing::fileSetFingerprint({path})));
    };

    QStringList files;
    QString source;
    bool storedIndexIsCurrent = false;
    if (prepared) {
        adoptManuscriptRootDirectories(prepared->manuscriptRoots);
        files = prepared->files;
        source = prepared->source;
        storedIndexIsCurrent = storedIndexIsCurrentFor(source);
    } else if (const std::optional<IndexScan> scan = unchangedIndexScan(cache, root, mainOutlinePath());
               scan && storedIndexIsCurrentFor(scan->source)) {
        // Nothing the files are found from moved since the last scan: the
        // stored index is current without listing the manuscript folders.
        adoptManuscriptRootDirectories(scan->manuscriptRoots);
        source = scan->source;
        storedIndexIsCurrent = true;
    } else {
        IndexScan scanned = scanIndexFiles(root, tree, mainOutlinePath(), files);
        adoptManuscriptRootDirectories(scanned.manuscriptRoots);
        source = scanned.source;
        storedIndexIsCurrent = storedIndexIsCurrentFor(source);
        // Kept for the next open once the folders settled: a change in the
        // same tick of the file clock could leave a stamp as it was, so a
        // scan of folders changed a moment ago is taken again at the run's
        // end, and kept while it finds the same files.
        if (VaultTopic::folderStampsSettled(scanned.folders)) {
            cache.setNote(kIndexScanNote, encodedIndexScan(scanned));
        } else {
            cache.setNote(kIndexScanNote, QString());
            cache.noteOnceSettled(kIndexScanNote,
                                  [root, tree, outline = scanned.outline, source]() -> std::optional<QString> {
                                      QStringList again;
                                      const IndexScan later = scanIndexFiles(root, tree, outline, again);
                                      if (later.source != source || !VaultTopic::folderStampsSettled(later.folders))
                                          return std::nullopt;
                                      return encodedIndexScan(later);
                                  });
        }
    }
    if (storedIndexIsCurrent) {
        chapterIndexStatus =
            chapterIndex().isEmpty() ? QStringLiteral("章节索引为空") : QStringLiteral("章节索引未变化");
    } else {
        QList<ChapterIndexEntry> entries;
        if (prepared) {
            entries = prepared->entries;
        } else {
            entries = makeChapterIndexEntries(files);
            sortInBinderOrder(entries);
        }
        chapterIndex = entries;
        chapterIndexStatus = entries.isEmpty() ? QStringLiteral("未找到章节索引")
                                               : QStringLiteral("已建立 %1 条章节索引").arg(entries.size());
        handOverChapterIndex(source);
    }
    refreshChapterIndexFollowUps(prepared.get());
}

void ChaptersTopic::refreshChapterIndexFollowUps(const PreparedChapterIndex *prepared)
{
    // Identities read every changed chapter file; that work leaves the main
    // thread so that opening a large book does not wait for it. Only a
    // damaged or unwritable identity store has something to say here.
    const QString root = model().vault().projectRoot();
    chapterIdentityProblem.clear();
    reconcileChapterIdentityStoreInBackground(this, root, chapterIndex(), QStringLiteral("chapter_index"),
                                              [this, root](ChapterIdentityReconciliation result) {
                                                  if (!result.status.isEmpty() && model().vault().projectRoot() == root) {
                                                      chapterIdentityProblem = result.status;
                                                      chapterIndexStatus = result.status;
                                                  }
                                              });
    rebuildChapterCardProjection(prepared);
    model().storygraph().refreshStorygraphAfterChapterIndex();
}

bool ChaptersTopic::treeHasChapterFile(const QList<FileNode> &tree) const
{
    for (const FileNode &node : tree) {
        if (node.isDirectory) {
            if (treeHasChapterFile(node.children))
                return true;
        } else if (countsAsChapterFile(node.url)) {
            return true;
        }
    }
    return false;
}

bool ChaptersTopic::countsAsChapterFile(const QString &url) const
{
    const VaultTopic &vault = model().vault();
    const QString name = lastPathComponent(url);
    if (!vault.textExtensions.contains(lowerPathExtension(name)) || name.contains(u".bak"))
        return false;
    if (ChapterNames::isOutsideManuscriptArea(vault.vaultRelativePath(url)))
        return false;
    if (!ChapterNames::chapterNumberFromFileName(name))
        return false;
    return !ChapterText::chapterFileRole(url).isEmpty() || isChapterBodyFile(url);
}

bool ChaptersTopic::vaultHasChapters()
{
    const QList<ChapterIndexEntry> &entries = chapterIndex();
    if (std::any_of(entries.cbegin(), entries.cend(), [](const ChapterIndexEntry &e) { return e.number > 0; }))
        return true;
    if (treeHasChapterFile(model().vault().tree()))
        return true;
    return latestChapterNumber() > 0;
}

bool ChaptersTopic::indexHoldsChapterBody(qint64 number) const
{
    const QList<ChapterIndexEntry> &entries = chapterIndex();
    return std::any_of(entries.cbegin(), entries.cend(), [number](const ChapterIndexEntry &entry) {
        return entry.number == number &&
               ChapterNames::isChapterBodyPath(entry.relativePath, VaultTopic::textExtensions);
    });
}

QString ChaptersTopic::manuscriptFolderToOpen()
{
    const QStringList roots = manuscriptRootDirectories();
    if (roots.isEmpty())
        return {};
    for (const QString &root : roots) {
        const QList<DirectoryListing::Entry> entries =
            DirectoryListing::list(root).value_or(QList<DirectoryListing::Entry>());
        QStringList folders;
        for (const DirectoryListing::Entry &entry : entries) {
            if (entry.typeKnown && entry.isDirectory)
                folders.append(entry.path);
            else if (countsAsChapterFile(entry.path))
                return root;
        }
        if (!chapterHoldingSubfolders(folders).isEmpty())
            return root;
    }
    return roots.first();
}

void ChaptersTopic::openManuscriptFolder()
{
    QString folder = manuscriptFolderToOpen();
    if (folder.isEmpty()) {
        createFirstChapter();
        folder = manuscriptFolderToOpen();
    }
    if (!folder.isEmpty())
        openContainer(folder);
    model().shell().showRightPanel(RightPanelMode::takeover, QString());
}
