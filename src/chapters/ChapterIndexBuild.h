#pragma once

// The chapter index and its card projection worked out from explicit inputs:
// the vault root, its file tree, its manuscript folders, the main outline's
// plans, the binder order and the cards kept. The rebuild on the main thread
// and an open prepared on the pool (PreparedChapterIndex) both go through
// these, so they give the same index and cards.

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/SharedRecords.h"
#include "chapters/BinderOrder.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterRecords.h"

namespace ChapterIndexBuild {

// The folders a scan listed, each with its stamp (VaultTopic::folderStampOf)
// taken before its listing.
using ListedFolders = QMap<QString, QString>;

// Any thread. `vaultRoot` is the root relative paths are taken against; the
// scans add every folder they list to `listed` (none: not recorded).

// The chapter number of a file name when the file counts as a chapter file
// (a text file outside the non-manuscript areas, no .bak).
std::optional<qint64> chapterFileNumber(const QString &name, const QString &relativePath);
// Whether `folder` directly holds a chapter file.
bool folderHoldsChapterFile(const QString &vaultRoot, const QString &folder, ListedFolders *listed = nullptr);
// The manuscript root folders of `vaultFolder`: 01_正文卷, then every
// top-level folder named as a volume or holding chapter files itself or in
// a subfolder; in volume order. A folder where nothing counts as a chapter
// file (skills/, 00_…) is not listed.
QStringList manuscriptRootsOf(const QString &vaultFolder, const QString &vaultRoot, ListedFolders *listed = nullptr);
// The chapter body files on disk below the roots (hidden folders skipped).
QStringList bodyFilesBelow(const QString &vaultRoot, const QStringList &manuscriptRoots,
                           ListedFolders *listed = nullptr);
// The files of `tree` (depth first) that are chapter body files in a manuscript root.
QStringList chapterFilesInTree(const QString &vaultRoot, const QList<FileNode> &tree,
                               const QStringList &manuscriptRoots);
// What the index is made of: the tree's chapter files, then those on disk, each once.
QStringList indexedFiles(const QString &vaultRoot, const QList<FileNode> &tree, const QStringList &manuscriptRoots,
                         ListedFolders *listed = nullptr);

// The highest chapter number above 0 among the chapter files below `folder`
// (0 when none; the tool folders are not looked into).
qint64 highestChapterNumberBelow(const QString &vaultRoot, const QString &folder);
// Whether a body file of chapter `number` lies below `folder` (links and
// hidden names are not followed; a folder leading out of the vault holds none).
bool holdsChapterBody(const QString &vaultRoot, const QString &folder, qint64 number);

// The signature of what an index of `files` is made from: their paths, the
// main outline (titles of files whose names carry none) with its stamp, and
// the binder order file's stamp (the sort).
QString sourceSignature(const QString &outline, const QString &outlineStamp, const QString &binderOrderStamp,
                        const QStringList &files);

// A chapter's plan as the outline's rows give it (a table row before a loose
// one); 第N章 alone without plans or a row.
ChapterSpec chapterPlan(const OutlineChapterPlans *plans, qint64 number);
// The title a chapter file's name gives, else `planTitle` of its number,
// else its base name.
QString titleFromFileName(const QString &url, const std::function<QString(qint64)> &planTitle);
// The role a file plays (正文, 细纲, 设定文档, …).
QString roleLabel(const QString &vaultRoot, const QString &url);
// One entry per file whose name carries a chapter number, stamped `now`, in
// file order; titled as titleFromFileName.
QList<ChapterIndexEntry> indexEntries(const QString &vaultRoot, const QStringList &files,
                                      const std::function<QString(qint64)> &planTitle, const QString &now);
// The cards of `index`: each path's kept card with the index's title, time
// and role, a placeholder card for a path without one; one card per path.
QList<ChapterCardRecord> projectedCards(const QList<ChapterIndexEntry> &index, const QList<ChapterCardRecord> &kept);

// What the card projection takes from a chapter's own files, by the card
// facts rules (ContainerCardFacts.h) the boards show: the body's 字数 and the
// outline and handoff files beside it (vault-relative, empty when none).
struct ChapterCardFileFacts {
    qint64 wordCount = 0;
    // The body is written prose, not a draft placeholder (the card's hasDraft).
    bool written = false;
    QString outlineRelativePath;
    QString handoffRelativePath;

    friend bool operator==(const ChapterCardFileFacts &, const ChapterCardFileFacts &) = default;
};
// By the body file's vault-relative path.
using ChapterCardFactsByPath = QHash<QString, ChapterCardFileFacts>;

// The facts of every entry whose body file is a regular file (a missing one
// gives none, so its card keeps what it holds). The outline and handoff are
// the first 细纲 and 交接记录 files of the chapter's number in the body's
// folder, in natural order of their names (one listing a folder). The word
// count and the written test come from the vault's file cache
// (FileContentCache) while the body's stamp is the one they were read at;
// only a changed body is read.
// Any thread; stops early, giving what it has, when `cancelled` says so.
ChapterCardFactsByPath chapterCardFacts(const QString &vaultRoot, const QList<ChapterIndexEntry> &entries,
                                        const std::function<bool()> &cancelled = {});
// Chapter bodies read by chapterCardFacts so far in this process (tests).
qint64 chapterCardFactsFileReads();
// How many walks of manuscript folders bodyFilesBelow made in this process
// (for tests that check that a step lists none).
qint64 manuscriptFolderWalks();
// `cards` with the facts of their paths: word count, outline and handoff
// (with their flags). Cards without facts stay as they are.
QList<ChapterCardRecord> withChapterCardFacts(QList<ChapterCardRecord> cards, const ChapterCardFactsByPath &facts);

} // namespace ChapterIndexBuild

// The chapter index rebuild and the card projection of a vault, worked out
// on the pool with what they were made from, for an open to apply while all
// of that still holds (ChaptersTopic::rebuildChapterIndex checks).
struct PreparedChapterIndex {
    // Absolute paths: movePreparedVaultOpen moves these.
    QString root;
    QStringList manuscriptRoots;
    // Every folder the scan for the files listed, with its stamp: while
    // these hold, the manuscript roots and the files are the same (the
    // tree's chapter files all lie in folders listed here).
    ChapterIndexBuild::ListedFolders scanStamps;
    // The main outline the titles were taken from (empty: none) and its stamp.
    QString outline;
    QString outlineStamp;
    QStringList files;

    QString binderOrderStamp;
    // sourceSignature of the fields above.
    QString source;
    // Sorted in binder order.
    QList<ChapterIndexEntry> entries;
    // The cards projected from, the projection, and the projection in card
    // order as the store is written.
    QList<ChapterCardRecord> cardsFrom;
    QList<ChapterCardRecord> cards;
    QList<ChapterCardRecord> sortedCards;
};

// Any thread: the index and cards of the vault at `root` (standardized) with
// its file tree `tree`, titled from `outline`, projected from `cards`.
std::shared_ptr<PreparedChapterIndex> prepareChapterIndex(const QString &root, const QList<FileNode> &tree,
                                                          const QString &outline,
                                                          const QList<ChapterCardRecord> &cards);

// The part of that work the manual order has no say in (the files, their
// titles and entries, the card facts), so that it can run beside a write of
// the order; orderedChapterIndex finishes it with the order.
struct UnorderedChapterIndex {
    std::shared_ptr<PreparedChapterIndex> prepared; // no order stamp, source or cards yet; entries in file order
    ChapterIndexBuild::ChapterCardFactsByPath facts;
};
// Any thread, as prepareChapterIndex.
UnorderedChapterIndex prepareUnorderedChapterIndex(const QString &root, const QList<FileNode> &tree,
                                                   const QString &outline, const QList<ChapterCardRecord> &cards);
// Any thread: `unordered` in `order`, that of the Binder Order file as it
// stands now (its stamp is read here).
std::shared_ptr<PreparedChapterIndex> orderedChapterIndex(UnorderedChapterIndex unordered,
                                                          const BinderOrderIndex &order);
