#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "ai/director/StoryRuntimeContractRecords.h"
#include "app/AppError.h"
#include "app/Published.h"
#include "app/SaveSequence.h"
#include "app/SharedRecords.h"
#include "app/TaskHandle.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterCollectionRebuild.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChapterOrdering.h"
#include "chapters/ChapterOutlineCompletion.h"
#include "chapters/ChapterRecords.h"
#include "chapters/ContainerCaches.h"
#include "chapters/ContainerCardScan.h"
#include "chapters/ThreadboardCardSync.h"

class AIModelRun;
struct AdoptedContainerCards;
struct BinderOrderAlignment;
struct ContainerCardsPreparation;
struct JsonWriteOutcome;
struct ManuscriptAssemblySection;
struct ManuscriptBuildPreview;
struct PreparedChapterIndex;

// Chapters of the vault: the chapter index, cards, collections, container boards and the current chapter.
class ChaptersTopic final : public Topic
{
    Q_OBJECT

public:
    explicit ChaptersTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(ChaptersTopic)

    // --- The chapter collections (ChapterCollections.cpp):
    // .norvelle/chapter_collections.json

    // Reads the store unless its file is unchanged since the last load or
    // save (a damaged file too: it is not read again until it changes).
    void loadChapterCollections();
    // Writes chapterCollections sorted by priority, then title; writes
    // nothing when they equal those of the file this topic last wrote or read.
    void saveChapterCollections(const QString &source);
    // The same for collections already in the store's order, whether they
    // equal the last written ones worked out by the caller.
    void saveSortedChapterCollections(const QString &source, QList<ChapterCollectionRecord> sorted,
                                      bool sameAsLastWritten);
    // The collections made again from chapterCards and the outline's plan,
    // published and saved (source "main_outline" for a plan without cards).
    void rebuildChapterCollections(const QString &source);
    // The same made on the pool from the cards and the outline of now (what
    // follows a written card projection). Its result is dropped when a newer
    // rebuild or card save came first or another vault is open; when the
    // cards changed without a save meanwhile, it starts again from them.
    void rebuildChapterCollectionsInBackground(const QString &source);
    // Makes the background rebuild under way (if any) come to nothing.
    void dropChapterCollectionsRebuild();
    QString chapterCollectionsFileSignature() const;
    // The plan chapters of the master outline's table (MainOutlinePlan.h),
    // the outline read on each call; none without a readable outline.
    QList<ChapterCardRecord> mainOutlinePlanCards(qint64 limit);
    // One card for each chapter number 1 to `limit` the main outline's kept
    // chapter plans name (number and title), in number order; empty without a
    // readable outline. The plans are read here when not kept yet.
    QList<ChapterCardRecord> plannedChapterCards(qint64 limit);
    // What the smart queue ranks: the published collections; when none, those
    // of the store (loaded now); else the outline plan's two transient queues
    // ("outline-plan-transient", "next-writing-transient"), neither published
    // nor saved.
    QList<ChapterCollectionRecord> chapterQueueCollections();
    // --- The outliner batch log (OutlinerBatchLog.cpp)

    // .norvelle/outliner_batch_actions.json, re-read only when the file
    // changed; the empty store when it is missing or unreadable.
    OutlinerBatchActionStore loadOutlinerBatchActionStore();
    // Appends the record of a hand-off (the last 30 kept) and writes the log;
    // on a write failure the status line says so and false is returned.
    bool recordOutlinerBatchAction(const QString &actionKind, const QString &filter, const QString &summary,
                                   const QList<ContainerCard> &targets, const QStringList &worklistLines,
                                   qint64 authorizedFileCount, const QString &prompt);

    // --- The boards' hand-offs to the assistant (ThreadboardHandoff.cpp)

    // The first 36 filtered cards as a worklist of `filter`: their files
    // authorised, the assistant shown and prefilled, the hand-off logged.
    // Without a resolver one is built for the cards.
    void prepareFilteredWorklistPrompt(const QList<ContainerCard> &cards, ContainerChapterFilter filter,
                                       const ChapterMemoryStatusResolver *resolver = nullptr);
    // The same for the first 24 of the cards that need memory work.
    void prepareBatchMemoryPrompt(const QList<ContainerCard> &cards,
                                  const ChapterMemoryStatusResolver *resolver = nullptr);

    // --- The chapter index (ChapterIndex.cpp): .norvelle/chapter_index.json

    QString chapterIndexURL() const;
    // Reads the index unless its file is unchanged since the last load or save.
    void loadChapterIndex();
    // Writes chapterIndex when its bytes differ from the file's; false (and
    // the status says why) when the write failed.
    bool saveChapterIndex();
    // The rebuild's save of chapterIndex, made from `source` (its source
    // signature), handed to the background writer.
    void handOverChapterIndex(const QString &source);
    // Rescans the chapter files of `tree` and the manuscript folders and, when
    // they (or the outline or binder order behind them) differ from those the
    // stored index was made from, rebuilds and saves the index; then the
    // follow-ups. Called by every file-tree refresh. With `prepared` (worked
    // out on the pool for an open, ChapterIndexBuild.h) still holding, its
    // files, entries and cards are taken instead of made here.
    void rebuildChapterIndex(const QList<FileNode> &tree, std::shared_ptr<const PreparedChapterIndex> prepared = {});
    // Whether the files, outline and binder order `prepared` was made from
    // are still those of the open vault.
    bool preparedChapterIndexHolds(const PreparedChapterIndex &prepared);
    // What follows the index: the chapter identities reconciled in the
    // background, the cards and the Storygraph updated.
    void refreshChapterIndexFollowUps(const PreparedChapterIndex *prepared = nullptr);
    // The signature of what an index of `files` is made from.
    QString chapterIndexSourceSignature(const QStringList &files);
    // The files of `tree` (depth first) that are chapter body files in a manuscript folder.
    QStringList chapterFileURLsInTree(const QList<FileNode> &tree);
    // One entry per file whose name carries a chapter number, stamped now.
    QList<ChapterIndexEntry> makeChapterIndexEntries(const QStringList &files);
    // A numbered chapter in the index, a chapter file in the tree or on disk.
    bool vaultHasChapters();
    // Whether the index holds a body file of chapter `number`, in any folder.
    bool indexHoldsChapterBody(qint64 number) const;
    bool treeHasChapterFile(const QList<FileNode> &tree) const;
    // The first manuscript root holding chapter files or chapter folders, else
    // the first root; empty without a manuscript root.
    QString manuscriptFolderToOpen();
    // Opens the manuscript folder as a container workspace (creating the
    // first chapter when there is none) and shows the right panel.
    void openManuscriptFolder();

    // --- The container workspace (ContainerWorkspace.cpp)

    // Shows `folder` as a board of chapter cards in the centre, closing the
    // open document (after the unsaved-changes question).
    void openContainer(const QString &folder);
    // The folder's name; the vault's own name for the vault folder.
    QString containerDisplayName(const QString &folder) const;
    ContainerWorkspaceMode defaultContainerWorkspaceMode(const QString &folder);
    // The text a card shows in the reading views: its draft's, else its
    // primary file's, trimmed; "" when neither can be read.
    QString containerCardBodyText(const ContainerCard &card);
    // The same text read from disk without the cache, on any thread (a
    // reading view's load on the pool).
    static QString readContainerCardBodyText(const ContainerCard &card);

    // --- Chapters added from a container (ContainerWorkspace.cpp)

    // "新建一章": the next chapter of the vault in `folder`, staying on its
    // board; refused outside the manuscript folders.
    void createChapterInContainer(const QString &folder);
    // Whether to offer "补建第一章": a manuscript folder without a chapter 1
    // body file while the vault has chapters after the first and no chapter 1
    // body anywhere (one there is worked where it is, never made twice).
    bool canBackfillFirstChapter(const QString &folder);
    // Whether a body file of chapter `number` lies below `folder` (links and
    // hidden names are not followed).
    bool containerHasChapterDraft(qint64 number, const QString &folder) const;
    // "补建第一章": chapter 1's missing files in `folder`, its draft opened;
    // refused outside the manuscript folders.
    void backfillFirstChapterInContainer(const QString &folder);

    // --- The card scan of a container (ContainerCardScan.cpp). URLs are
    // absolute paths.

    // The ordered cards of `folder`: one per chapter in a manuscript folder
    // (file mode when no file there carries a number), one per text file
    // elsewhere. Kept while the fingerprint of its files is unchanged; cards
    // built fresh for a manuscript folder are handed to threadboardCardSync.
    QList<ContainerCard> containerCards(const QString &folder);
    // The same in two steps (ContainerCardsPreparation.cpp): the reading
    // and building as a job for the pool, made on the main thread from the
    // caches of now, and its adoption on the main thread. Without
    // `withKeptTexts` the texts kept for the folder's files are not gathered
    // (for a big folder most of the main thread's share of a reload): a
    // listing that differs from the kept cards' then builds nothing, and its
    // adoption answers stale, to be prepared again with them. With
    // `orderOnly` the cards are made for their place in the binder order
    // alone (identity, title, paths and number; no text is read, so no word
    // count, summary or facts): the adoption places them and gives them
    // back without keeping them or handing them to the card projection.
    std::function<ContainerCardsPreparation(const TaskHandle &)>
    containerCardsPreparation(const QString &folder, bool withKeptTexts = true, bool orderOnly = false);
    AdoptedContainerCards adoptContainerCards(ContainerCardsPreparation prepared);
    // The text files of the folder: from the file tree, else (a folder the
    // tree does not list yet) from disk. Only files inside the vault.
    QStringList containerFileURLs(const QString &folder);
    // The same, with the date and size of the files it took from the tree
    // (read while checking that each stays inside the vault) into `attributes`.
    QStringList containerFileURLs(const QString &folder, QHash<QString, FileDateAndSize> *attributes);

    // --- The Threadboard's chapter filters (ContainerCardFilters.cpp)

    // The cards, in order, that `filter` admits; `all` returns them as they
    // are and reads nothing. Without a resolver one is built for the whole
    // pass (chapterCardProjectionInputs of the cards).
    QList<ContainerCard> filterContainerCards(const QList<ContainerCard> &cards, ContainerChapterFilter filter,
                                              const ChapterMemoryStatusResolver *resolver = nullptr);
    // Whether `filter` admits the card; `needsAction` tries the seven others
    // in their order. A memory test without a resolver builds one for the card.
    bool containerCardMatchesFilter(const ContainerCard &card, ContainerChapterFilter filter,
                                    const ChapterMemoryStatusResolver *resolver = nullptr);
    // A review state holding 待, 复核 or 提案, else a pending AI review whose
    // target names the card's path, file or draft (whole or as a path tail).
    bool containerCardNeedsReview(const ContainerCard &card) const;
    // 候选 or "candidate" (any letter case) in its status, title or path, else
    // an export section of the role 候选稿.
    bool isCandidateContainerCard(const ContainerCard &card) const;
    // A candidate, or an export section left out or of the role 候选稿.
    bool containerCardNeedsCompileAttention(const ContainerCard &card) const;
    // The build preview's sections of the card's path, else of its chapter
    // number; looked up in an index made once per preview (the strip, the
    // filter bar and the Outliner ask it for every card).
    QList<ManuscriptAssemblySection> manuscriptSectionsForCard(const ContainerCard &card) const;
    // Indexes made of the preview's sections so far (a test counter).
    int manuscriptSectionIndexBuilds() const { return manuscriptSectionIndexBuildCount; }
    // The cards with words whose memory status needs attention (neither
    // noDraft, projected nor skipped), in order.
    QList<ContainerCard> containerCardsNeedingMemoryWork(const QList<ContainerCard> &cards,
                                                         const ChapterMemoryStatusResolver &resolver) const;
    // The text files below `folder` on disk, in walk order; links are neither
    // entered nor listed, hidden names are skipped.
    QStringList enumerateContainerTextFiles(const QString &folder) const;
    // The numbered files among `files`, in their order.
    QList<ContainerChapterEntry> containerChapterEntries(const QStringList &files) const;
    // Chapter mode: one card per chapter group, in board order.
    // `boardKeys`: receives each card's place keys, in card order.
    QList<ContainerCard> groupedContainerCards(const QStringList &files, QList<BoardChapterKey> *boardKeys = nullptr);
    // File mode: one card per file, in the given order.
    QList<ContainerCard> looseContainerCards(const QStringList &files);
    // The card of one chapter group; none for an empty group.
    std::optional<ContainerCard> containerChapterCard(const QList<ContainerChapterEntry> &group);
    ContainerCard containerFileCard(const QString &file);
    // The summary of a chapter from its outline, draft and first file (empty:
    // none), the first rule that gives one; "暂无摘要" otherwise.
    QString containerChapterSummary(const QString &draft, const QString &outline, const QString &first);
    // True when `a` comes before `b` in the book's manual binder order; the
    // index rebuild sorts stably with it (BinderOrder.cpp).
    bool chapterEntryPrecedesInBinderOrder(const ChapterIndexEntry &a, const ChapterIndexEntry &b);
    // Sorts entries stably in that order, with each entry's keys computed once.
    void sortInBinderOrder(QList<ChapterIndexEntry> &entries);

    // --- The binder order against the vault (BinderOrderAlignment.cpp)

    // How binder_order.json matches the chapters the vault has: entries,
    // missing chapters, entries whose file is gone, repeated paths, numbers
    // out of order, the last operation. The file is decoded again only when
    // it changed (the chapter ordering keeps its read); inactive (all counts
    // 0) when it is missing, unreadable, undecodable or empty. The last
    // alignment is kept while the order, the file tree's revision, the chapter
    // index, the chapter cards and the build preview's items stay the same.
    BinderOrderAlignment loadBinderOrder();
    // The alignment's chapter-number mismatches alone: read from the order
    // (kept per order file), without looking up the chapters' files.
    int binderOrderNumberMismatchCount();
    // The trimmed relative paths of the index entries, the written chapter
    // cards (no candidate) and what the export preview takes; without any,
    // those of the manuscript chapter body files on disk.
    QSet<QString> knownChapterRelativePaths();
    // Whether card a comes before card b in the vault's card order
    // (chapterCardPrecedes with the vault's binder order index).
    bool chapterCardBinderPrecedes(const ChapterCardRecord &a, const ChapterCardRecord &b);
    // Sorts cards stably in that order: the index looked at once, one key per card.
    void sortChapterCardsByBinderOrder(QList<ChapterCardRecord> &cards);

    // --- Binder Order writes and operations (BinderOrderWrite.cpp,
    // BinderOrderOperations.cpp, BinderOrderRefresh.cpp), main thread only

    // Writes `cards` (their eligible ones) as the new manual order: entries
    // 10, 20, 30 …, with `preserveOtherEntries` the stored entries of other
    // chapters kept at their old places, the serial moved on and the
    // operation logged (last 20). Through saveBinderOrder with a backup of a
    // differing old file; a damaged old file is also set aside beside it
    // (the outcome names that copy). On failure the file is the old one.
    Result<JsonWriteOutcome> writeBinderOrder(const QList<ContainerCard> &cards, const QString &source,
                                              bool preserveOtherEntries, const QString &kind,
                                              const QString &summary, const std::optional<ContainerCard> &movedCard,
                                              const std::optional<ContainerCard> &targetCard,
                                              const QString &direction);
    // The store writeBinderOrder writes, made from the store of now.
    BinderOrderStore binderOrderStoreFor(const QList<ContainerCard> &cards, const QString &source,
                                         bool preserveOtherEntries, const QString &kind, const QString &summary,
                                         const std::optional<ContainerCard> &movedCard,
                                         const std::optional<ContainerCard> &targetCard, const QString &direction);
    // A card with a chapter number and a non-blank path.
    static bool isBinderEligible(const ContainerCard &card);
    // The cards with a chapter number and a non-blank path, in order.
    static QList<ContainerCard> binderEligibleCards(const QList<ContainerCard> &cards);
    BinderOrderEntry makeBinderOrderEntry(const ContainerCard &card, qint64 sortIndex) const;
    // The role label of the card's draft, else of its primary file, else its status.
    QString binderEntryRole(const ContainerCard &card) const;

    // The board's three order changes; each reports in the shell's statusText.
    void moveChapterInBinderOrder(const ContainerCard &card, const QString &containerURL,
                                  const QList<ContainerCard> &cards, bool down);
    void lockBinderOrderToThreadboard(const std::optional<QString> &containerURL, const QList<ContainerCard> &cards);
    void calibrateBinderOrderByChapterNumber(const std::optional<QString> &containerURL,
                                             const QList<ContainerCard> &cards);
    // Every eligible card of every manuscript root (their container cards),
    // then those of `cards`, each chapter once (by its chapter key).
    QList<ContainerCard> binderOrderCardList(const QList<ContainerCard> &cards);
    // The same from the roots' cards read already, in root order.
    static QList<ContainerCard> binderOrderCardList(const QList<QList<ContainerCard>> &rootCards,
                                                    const QList<ContainerCard> &cards);

    // The board's three order changes off the main thread: the roots' cards
    // prepared on the pool and adopted, the new order written on the pool
    // (backup first) with the chapter index prepared there, then the
    // refresh; the same checks, lines and order as the calls above.
    // binderOrderWriteRunning meanwhile; a change asked for while one runs
    // does nothing.
    void startMoveChapterInBinderOrder(const ContainerCard &card, const QString &containerURL,
                                       const QList<ContainerCard> &cards, bool down);
    void startLockBinderOrderToThreadboard(const std::optional<QString> &containerURL,
                                           const QList<ContainerCard> &cards);
    void startCalibrateBinderOrderByChapterNumber(const std::optional<QString> &containerURL,
                                                  const QList<ContainerCard> &cards);
    Result<JsonWriteOutcome> swapBinderNeighbours(const ContainerCard &card, const ContainerCard &neighbour,
                                                  const QList<ContainerCard> &cards, bool down);
    QString binderMoveLabel(const ContainerCard &card);
    // Folder numbers, then chapter number (none last), then path.
    static bool chapterNumberOrderPrecedes(const ContainerCard &a, const ContainerCard &b);

    // After a changed order: container cards, index, cards and the workspace
    // revision refreshed, "<message>；正在刷新 Compile 顺序预览..." and, when
    // the preview is back for the same vault, its compile line.
    // With `prepared`, the index made on the pool after the write is taken while it holds.
    void refreshAfterBinderOrderChange(const std::optional<QString> &message,
                                       std::shared_ptr<const PreparedChapterIndex> prepared = {});
    // What the preview's completion does with the preview and the manifest
    // write's error: the final line for `message` while the open vault is
    // still `projectRoot` (standardized), else nothing.
    std::function<void(const ManuscriptBuildPreview &, const std::optional<AppError> &)>
    binderOrderPreviewCompletion(const QString &message, const QString &projectRoot);

    // --- The chapter card projection (ChapterCardStore.cpp):
    // .norvelle/chapter_cards.json, one card per chapter.

    // The fingerprint of chapter_cards.json (path, existence, size, time).
    QString chapterCardsFileSignature() const;
    // Reads the file into chapterCards unless it is unchanged since the last
    // load or save; a missing or damaged file gives no cards and says so.
    void loadChapterCardProjection();
    // Writes chapterCards in card order with `source` ("chapter_index" or
    // "threadboard"), then rebuilds the collections. Cards equal to the last
    // written ones, with that file untouched, are not written again.
    void saveChapterCardProjection(const QString &source);
    // The same with the cards already in card order.
    void saveChapterCardProjection(const QString &source, QList<ChapterCardRecord> sorted);
    // The projection card of a board card; none without a chapter number.
    std::optional<ChapterCardRecord> chapterCardRecord(const ContainerCard &card) const;
    QList<ChapterCardRecord> chapterCardRecords(const QList<ContainerCard> &cards) const;
    // One card per index entry (cards of chapters that left the index
    // dropped, new ones with placeholders), then saved; the projection of
    // `prepared` when it was made from the index and cards in memory.
    void rebuildChapterCardProjection(const PreparedChapterIndex *prepared = nullptr);
    // The load signatures of the index and cards files and the binder
    // order's stamp while the index and cards in memory are what those
    // files hold (no write pending); empty otherwise.
    QString storedCardProjectionKey();
    // Reads the card facts of the index's chapters (word count, outline,
    // handoff: ChapterIndexBuild::chapterCardFacts) on the pool and, while
    // the vault and the index are still the ones they were read for, puts
    // them into the cards and saves them when any changed. A newer call
    // drops an older one's result.
    void refreshChapterCardFactsInBackground();
    // The records replace the cards of their paths (a later record wins); then saved.
    void mergeChapterCardRecords(const QList<ChapterCardRecord> &records, const QString &source);
    // Fresh board cards: merged once in the next event-loop turn, together
    // with every other hand-off of this turn, and only while the vault they
    // came from is still open.
    void syncChapterCardsFromThreadboard(const QList<ContainerCard> &cards);

    // --- Memory status of chapter cards (ChapterCardProjection.cpp)

    // The resolver that gives `cards` their memory status: the chapter
    // commits, the finalized chapters (the cards' own; without cards every
    // numbered chapter body of the vault) and the memory evidence text. Kept
    // while the commit store, the three memory files, those handoff files
    // and the cards' paths and titles are unchanged; rebuilt otherwise.
    ChapterMemoryStatusResolver chapterCardProjectionInputs(const QList<ContainerCard> &cards = {});
    // Whether the story memory files name the card's chapter (its path, or
    // its title when longer than three characters), as its card's status
    // reads them; the kept resolver stays as it is.
    bool chapterHasMemoryEvidence(const ContainerCard &card);
    // The same for a board's cards (not empty) in two steps: what reads the
    // disk (the key's status calls, the handoffs, the memory files when
    // they changed) as a job for the pool, and the resolver made on the main
    // thread from it and kept; none when the vault changed or what it
    // counted on went meanwhile (the caller asks chapterCardProjectionInputs).
    struct ChapterCardProjectionPreparation {
        QString root;
        QList<ContainerCard> cards;
        QString key;
        QString evidenceFingerprint;
        bool built = false; // false: the key was that of the kept resolver
        QSet<QString> finalizedSources;
        QSet<QString> finalizedHandoffs;
        std::optional<QString> evidenceText;
        // The commits and the evidence text the resolver was made from on
        // the pool (the kept text when `evidenceText` is empty).
        QList<ChapterCommitRecord> commits;
        QString evidence;
        std::optional<ChapterMemoryStatusResolver> resolver;
    };
    std::function<ChapterCardProjectionPreparation()>
    chapterCardProjectionPreparation(const QList<ContainerCard> &cards);
    std::optional<ChapterMemoryStatusResolver> adoptChapterCardProjection(ChapterCardProjectionPreparation prepared);

    // --- Chapter files: roles, titles and tests (ChapterFiles.cpp). URLs are
    // absolute paths; an empty result path means none.

    // Text extension, outside 00_/skills/AI_指令集/.norvelle, and either the
    // role 正文 or (without a role) a chapter number in the name.
    bool isChapterBodyFile(const QString &url) const;
    // The chapter title of a file: the title part of its name, else the
    // outline's title for its number, else its base name.
    QString chapterTitleFromFileName(const QString &url);
    // "第N章《title》" ("第N章" alone for an untitled chapter); the prologue as
    // 楔子《title》 (or 楔子/序章 alone); the title alone without a number.
    QString chapterDisplayTitle(const QString &url);
    // The role label any file shows: a chapter role, else 设定/文本,
    // 纯文本/源码, 正文, or a document kind read from its name.
    QString fileRoleLabel(const QString &url) const;

    // --- Manuscript folders and chapter scan (ManuscriptScan.cpp)

    // The top-level folders that hold manuscript chapters, in volume order;
    // cached until the next file-tree refresh or chapter creation.
    QStringList manuscriptRootDirectories();
    // Takes `roots` as the cached manuscript roots (found on the pool for
    // the tree just listed).
    void adoptManuscriptRootDirectories(const QStringList &roots);
    // The main outline for chapter plans: the recorded one when it names an
    // existing file inside the vault, else the one detected in the vault
    // (VaultTopic::mainOutlineURL). The detection walks the vault, so its
    // answer is kept while the file tree and the recorded path stay the same
    // (an outline the app creates refreshes the tree and counts at once).
    QString mainOutlinePath() const;
    // The same strict rule for any vault folder (an unpacked backup), uncached.
    QStringList manuscriptRootDirectoriesOf(const QString &vaultFolder) const;
    // Whether a vault-relative path equals a manuscript root's or lies below one.
    bool liesInManuscriptRoot(const QString &relativePath);
    // A chapter's file (outline, draft, handoff or candidate) by its name.
    bool isManuscriptChapterFile(const QString &url) const;
    // Whether a folder directly holds a chapter file.
    bool folderHoldsChapterFile(const QString &folder) const;
    QStringList chapterHoldingSubfolders(const QStringList &listing) const;
    // The highest chapter number above 0 among the chapter files below `folder` (0 when none).
    qint64 highestChapterNumberInFiles(const QString &folder) const;
    // The larger of the index's highest number and the whole vault's file scan.
    qint64 latestChapterNumber() const;
    // Whether a file or folder lies inside one of the manuscript root folders.
    bool isManuscriptContainerURL(const QString &url);
    // The container the editor returns to from `url`: the current one when
    // the file lies below it, else the manuscript root folder holding it; empty when none.
    QString returnContainerURL(const QString &url);
    // Chapter body files found on disk below the manuscript root folders.
    QStringList manuscriptChapterBodyFiles();
    // Inside a manuscript root folder and a chapter body file.
    bool isManuscriptChapterURL(const QString &url);

    // --- Chapter folders (ChapterFolders.cpp)

    // (number, parent folder) of each index entry whose file exists.
    QList<ChapterNames::ChapterFolderPair> indexedChapterFolders(const QList<ChapterIndexEntry> &entries) const;
    // The anchor's own folder (the anchor itself when it is a folder) when it
    // lies in a manuscript root folder, else empty.
    QString manuscriptFolderContaining(const QString &anchor);
    // The folder of the highest-numbered chapter, from the index, else from disk; empty when none.
    QString latestChapterFolder();
    // The folders below the manuscript roots that hold a chapter file (any
    // role) of `number`, in the natural order of their paths, each with those
    // files: the file tree's (each folder's names read once per tree) and
    // the index's entries that stand.
    QList<ChapterFilesInFolder> foldersHoldingChapter(qint64 number);
    // The chapter files of `number` that `folder` holds, in the natural order.
    QStringList chapterFilesInFolder(const QString &folder, qint64 number);
    // The one choice of the folder for chapter `number`'s files. A chapter
    // that has files is worked where they are: the one folder holding them;
    // of several (a book numbered per volume), the anchor's folder when it
    // is one of them, else the outline's volume (its folder holding them
    // when one does), else the first of them. A chapter without files: the
    // anchor's manuscript folder unless the outline puts the chapter in
    // another volume, the outline's volume folder, the latest chapter's
    // folder, the first chapter-holding root or subfolder, else 01_正文卷
    // (which need not exist).
    QString chapterFolderURL(qint64 number, const QString &anchor);

    // --- Chapter plans from the main outline (ChapterSpecs.cpp)

    // The chapter plan the outline gives chapter `number` ("第N章" when it
    // plans none); cached until the outline file changes.
    ChapterSpec chapterSpec(qint64 number);
    // The plan of chapter `number` titled as `file` is: a file of that
    // chapter gives its own title (chapterTitleFromFileName), so prompts and
    // new companion files name the chapter as its header does.
    ChapterSpec chapterSpecOfFile(qint64 number, const QString &file);
    // The volume the outline's chapter table names for chapter `number`.
    std::optional<QString> volumeNameForChapter(qint64 number);
    // The volumes of chapters `first` to `last` (those the table names), as
    // volumeNameForChapter gives them one by one.
    QHash<qint64, QString> volumeNamesForChapters(qint64 first, qint64 last);

    // --- Workflow files and state (ChapterWorkflow.cpp)

    // The outline, draft and handoff files of chapter `number`; reuses the
    // anchor file's folder and base name when it is a file of that chapter
    // (standing in a manuscript folder, or in the right volume), else the
    // folder chapterFolderURL chooses. A role the base name has no file of
    // takes the chapter's file of that role already in the folder under
    // another name, so no second set is made. Creates nothing.
    ChapterWorkflowFiles chapterWorkflowFiles(qint64 number, const QString &anchor);
    // The existing companion file (md, typ, typst; for 正文 also without the
    // suffix), else the name a new one gets (a new draft without the role
    // suffix unless `scheme` gives its drafts one).
    QString chapterCompanionFileURL(const QString &folder, const QString &baseName, const QString &role,
                                    const QString &defaultExtension,
                                    const ChapterNames::ChapterNamingScheme &scheme = {}) const;
    // False only when the outline assigns the chapter to a volume folder the anchor is not in.
    bool isAnchorInChapterVolume(qint64 number, const QString &anchor);
    QString chapterWorkflowAnchorURL();
    std::optional<qint64> nextChapterNumberRequested(const QString &request, const QString &anchor);
    qint64 resolveChapterNumber(const QString &request, const QString &anchor);
    // Writes the flagged companion files that are missing, with their
    // starting texts; the file tree is refreshed when something was created.
    Result<ChapterWorkflowFiles> ensureChapterWorkflowFiles(const QString &anchor, std::optional<qint64> number,
                                                            bool createOutline, bool createDraft, bool createHandoff);
    // Where the chapter open in the editor stands and its next step.
    ChapterWorkflowSnapshot chapterWorkflowSnapshot();
    // Whether the chapter's memory is settled: the newest of its applied
    // commits projected (or skipped) its memory, or, with no applied commit,
    // the story memory files hold the chapter (a confirmed Memory Delta).
    bool isChapterMemoryProjectionSettled(qint64 number, const QString &draftURL);
    // Four lines on the chapter the assistant's input targets.
    QString targetChapterWorkflowSummary();
    // The chapter commits of story_runtime/chapter_commits.json, re-read only when the file changed.
    ChapterCommitStore loadChapterCommitStore();

    // --- Creating chapters (ChapterCreation.cpp)

    // The number of the chapter the first-chapter action (always 1) or the
    // next-chapter action (one above the highest known) creates, with its basis.
    NewChapterNumberPlan resolveNewChapterNumber(bool firstChapter) const;
    // How the chapters of the index are named, for the next chapter's files
    // (ChapterNames::chapterNamingScheme); worked out again only when the
    // index changed.
    ChapterNames::ChapterNamingScheme chapterNamingScheme();
    // The plan line of a chapter about to be created: the plan, the chapter's
    // spec and the files it will prepare, named by the vault's scheme.
    QString newChapterPlanLine(const NewChapterNumberPlan &plan);
    // Writes chapter 1's missing files and opens its draft.
    void createFirstChapter();
    // Where the next chapter's draft belongs, as createNextChapter would name
    // it (its volume folder, named as the vault names its chapters); nothing
    // is created.
    QString nextChapterDraftURL();
    // Writes the next chapter's missing files beside `anchorURL` (computed
    // when empty), then opens the draft or shows the anchor folder. The new
    // chapter's draft, or why its files could not be written (also in the
    // status line and the prompt box).
    Result<QString> createNextChapter(bool openDraft, const QString &anchorURL);

    // --- Outline completion (ChapterOutlineCompletion.cpp)

    // Starts one model call that fills in the outline of `files` and ends as
    // a pending proposal for that outline alone ("章节细纲补全提案"), or as
    // stopped or failed with the outline untouched. The base text is the
    // open editor's when the outline is the open document, else the file's
    // (none when it does not exist). Refused, before any task or request,
    // when the preflight or the runtime says no, a proposal is pending, or the
    // outline cannot be read or is too long for the model to read whole.
    ChapterOutlineCompletionStart startChapterOutlineCompletion(const ChapterWorkflowFiles &files,
                                                                const QString &instruction);
    // The system prompt with this book's priority block and rule layers.
    QString chapterOutlineCompletionSystemPrompt() const;

    // --- The current chapter (CurrentChapter.cpp)

    // Sets the chapter context of `url` (none for an empty url or a file that
    // is no chapter file) and the workflow snapshot that follows from it.
    void refreshCurrentChapterContext(const QString &url);
    // A text file inside a manuscript root folder with a chapter number or role.
    bool isChapterContextFile(const QString &url);
    CurrentChapterContext makeCurrentChapterContext(const QString &url);
    // The existing file of `role` beside a chapter file; empty when none.
    QString companionChapterFileURL(const QString &url, const QString &role) const;

    NV_PUBLISHED(QString, selectedContainerURL);
    NV_PUBLISHED(QString, editorReturnContainerURL);
    NV_PUBLISHED(ContainerWorkspaceMode, containerWorkspaceMode, ContainerWorkspaceMode::cards);
    NV_PUBLISHED(ContainerChapterFilter, containerChapterFilter, ContainerChapterFilter::all);
    NV_PUBLISHED(std::optional<CurrentChapterContext>, currentChapterContext);
    NV_PUBLISHED(ChapterWorkflowSnapshot, editorChapterWorkflowSnapshot, ChapterWorkflowSnapshot::unavailable());
    NV_PUBLISHED(QList<ChapterIndexEntry>, chapterIndex);
    NV_PUBLISHED(QString, chapterIndexStatus, QStringLiteral("未建立章节索引"));
    NV_PUBLISHED(QList<ChapterCardRecord>, chapterCards);
    NV_PUBLISHED(QString, chapterCardsStatus, QStringLiteral("未同步章节卡片"));
    NV_PUBLISHED(QList<ChapterCollectionRecord>, chapterCollections);
    NV_PUBLISHED(QString, chapterCollectionsStatus, QStringLiteral("未同步章节筛选集"));
    NV_PUBLISHED(QString, nextChapterCreationStatus, QStringLiteral("未计算下一章编号"));
    NV_PUBLISHED(int, containerWorkspaceRevision);
    NV_PUBLISHED(bool, binderOrderWriteRunning, false);

    // Plain working state: caches, signatures, counters and task handles.
    ContainerTextCache containerTextCache{};
    QHash<QString, ContainerCardsCacheEntry> containerCardsCache{};
    // While containerCards builds: the attributes its file listing read.
    const QHash<QString, FileDateAndSize> *containerScanAttributes = nullptr;
    // Receives the cards of manuscript folders built fresh by containerCards.
    std::shared_ptr<ThreadboardCardSync> threadboardCardSync = std::make_shared<ChapterCardProjectionSync>(*this);
    // Rebuilds the chapter collections after every written card projection.
    std::shared_ptr<ChapterCollectionRebuild> chapterCollectionRebuild =
        std::make_shared<TopicChapterCollectionRebuild>(*this);
    // The file signature of chapter_cards.json at the last load or save.
    QString chapterCardsLoadSignature{};
    // The cards (in card order) of the last write, while that file stands:
    // an equal save writes nothing.
    std::optional<QList<ChapterCardRecord>> chapterCardsLastWritten{};
    // Board cards waiting for this turn's one merge, with the vault they came from.
    struct PendingThreadboardMerge {
        QString projectRoot;
        QList<ChapterCardRecord> records;
    };
    std::optional<PendingThreadboardMerge> pendingThreadboardMerge{};
    QString outlinerBatchActionsLoadSignature{};
    std::optional<OutlinerBatchActionStore> outlinerBatchActionStoreCache{};
    QString chapterIndexLoadSignature{};
    // What the newest rebuild's identity reconciliation had to say (a damaged
    // or unwritable identity store): the index save's routine line, which may
    // come back after it, does not take its place.
    QString chapterIdentityProblem{};
    // The saves of the index, the cards and the collections handed to the
    // background writer: the newest one's outcome decides.
    SaveSequence chapterIndexSaves{};
    SaveSequence chapterCardsSaves{};
    SaveSequence chapterCollectionsSaves{};
    // Moved on by every rebuild of the collections and every card save
    // handed over: a background rebuild of an older one is dropped.
    int chapterCollectionsRebuildGeneration = 0;
    TaskHandle chapterCollectionsRebuildTask{};
    // Moved on by every card facts refresh started: an older one's result is dropped.
    int chapterCardFactsGeneration = 0;
    // Moved on by every order change started off the main thread (and by a vault switch's drop of one).
    int binderOrderWriteGeneration = 0;
    TaskHandle chapterCardFactsTask{};
    QString chapterSpecCacheSignature{};
    QHash<qint64, ChapterSpec> chapterSpecCache{};
    // The index chapterNamingScheme last looked at (shared, not copied) and its scheme.
    QList<ChapterIndexEntry> namingSchemeIndex{};
    ChapterNames::ChapterNamingScheme namingScheme{};
    // The outline's chapter rows, read once per outline signature.
    using OutlineChapterPlans = ::OutlineChapterPlans;
    std::optional<OutlineChapterPlans> chapterSpecOutlinePlans{};
    // What `chapterSpec` reads of the disk when the plans are not kept (the
    // outline's detection walks the vault), made off the main thread.
    struct OutlinePlansPreparation {
        QString key;                            // the vault root and the recorded outline path it was made for
        int revision = 0;                       // containerWorkspaceRevision then: every tree refresh moves it on
        std::optional<QString> detectedOutline; // set when the recorded outline did not stand
        QString outline;                        // the outline read; empty: none
        QString signature;                      // its fingerprint before it was read
        std::optional<OutlineChapterPlans> plans;
    };
    // Main thread: the preparation as a job for any thread, or none while the
    // plans are kept already.
    std::function<OutlinePlansPreparation()> outlinePlansPreparation();
    // Main thread: keeps what was prepared unless the vault, the recorded
    // outline or the file tree changed meanwhile, the outline was written
    // since it was read, or the plans were read already.
    void adoptOutlinePlans(OutlinePlansPreparation prepared);
    // The outline detected in the vault for chapter plans, kept under the
    // root and the recorded path it stood in for; the tree refresh drops it.
    mutable QString detectedOutlineCache{};
    mutable QString detectedOutlineCacheKey{};
    // The preview's sections by path and by chapter number, with the sections it was made of.
    struct ManuscriptSectionIndex;
    mutable std::shared_ptr<const ManuscriptSectionIndex> manuscriptSectionIndex{};
    mutable int manuscriptSectionIndexBuildCount = 0;
    QHash<QString, QStringList> manuscriptRootDirectoriesCache{};
    // The chapter files of each folder of the tree by number, read from the
    // tree's names when first asked for; the tree refresh drops them.
    struct ChapterFileNumbers {
        QString root;
        QHash<QString, QHash<qint64, QStringList>> byFolder;
        bool everyFolder = false;
    };
    std::optional<ChapterFileNumbers> chapterFileNumbersCache{};
    // The chapter numbers of the file names read into it, kept across trees.
    QHash<QString, std::optional<qint64>> chapterNumbersOfNames{};
    QString chapterCollectionsLoadSignature{};
    // The sorted collections of the last write or load, while that file stands.
    std::optional<QList<ChapterCollectionRecord>> chapterCollectionsLastWritten{};
    QString storyRuntimeContractsLoadSignature{};
    std::optional<StoryRuntimeContractStore> storyRuntimeContractStoreCache{};
    QString chapterCommitsLoadSignature{};
    std::optional<ChapterCommitStore> chapterCommitStoreCache{};
    // The last memory status resolver and the key of what it was made of;
    // the count of resolvers made.
    struct ChapterCardProjectionCache {
        QString key;
        ChapterMemoryStatusResolver resolver;
    };
    std::optional<ChapterCardProjectionCache> chapterCardProjectionCache{};
    int chapterCardProjectionBuilds = 0;
    // The memory evidence text under the fingerprint of the vault's three
    // memory files, kept across resolvers of other cards; the count of reads.
    struct MemoryEvidenceCache {
        QString fingerprint;
        QString text;
    };
    std::optional<MemoryEvidenceCache> memoryEvidenceCache{};
    int memoryEvidenceReads = 0;
    ChapterIndexOrder chapterIndexOrder{};
    struct BinderOrderAlignmentMemo;
    std::shared_ptr<const BinderOrderAlignmentMemo> binderOrderAlignmentMemo{};
    // The trimmed paths of each list knownChapterRelativePaths joins, kept
    // per list while that list stays the one published.
    struct KnownChapterPathsMemo;
    std::shared_ptr<KnownChapterPathsMemo> knownChapterPathsMemo{};
    // The memo with the paths and number check of `store` (the order read at `generation`).
    KnownChapterPathsMemo &binderOrderPathsMemo(const QString &root, const BinderOrderStore &store,
                                                quint64 generation);
    // The order's paths that name no file, kept for the same paths and the
    // same tree (a change of the order alone carries it to its revision).
    struct BinderOrderStaleMemo {
        QString root;
        int treeRevision = 0;
        QSet<QString> paths;
        qint64 staleCount = 0;
    };
    std::optional<BinderOrderStaleMemo> binderOrderStaleMemo{};
    // The running outline completion; null when none runs.
    QPointer<AIModelRun> chapterOutlineCompletionRun{};

    static OutlineChapterPlans parseOutlineChapterPlans(const QString &outlineText);
    // The existing file of `role` for a base name in a folder (md, typ, typst;
    // for 正文 also without the suffix); empty when none.
    static QString existingCompanionFile(const QString &folder, const QString &baseName, const QString &role);

private:
    // Authorises the targets' files for the assistant ("<label>N 章") and
    // shows its tab; returns the number of files authorised.
    int authorizeWorklistBatch(const QList<ContainerCard> &targets, const QString &label);
    // Where a new chapter belongs: a selected manuscript folder, else the open
    // file, else the current chapter; empty when none.
    QString newChapterAnchor();
    // The chapter number of a chapter file's name, none for any other file.
    std::optional<qint64> chapterFileNumber(const QString &name, const QString &relativePath) const;
    // A text file (no ".bak") outside the tool folders whose name carries a
    // chapter number and that has a chapter role or is a body file.
    bool countsAsChapterFile(const QString &url) const;
    // The volume folder the outline assigns chapter `number` to, among the roots; empty when none.
    QString outlineVolumeFolder(qint64 number, const QStringList &roots);
    // chapterFileNumbersCache for the open vault, made when missing.
    ChapterFileNumbers &keptChapterFileNumbers();
    // The chapter files by number of a folder (standardized), read from the
    // tree once; none for a folder outside the manuscript or the tree.
    const QHash<qint64, QStringList> &keptChapterFilesOfFolder(const QString &folder);
    // The index's files of `number` that stand inside the vault, standardized.
    QStringList indexedFilesOfNumber(qint64 number) const;
    // The outline's chapter rows, read again only when the outline changed;
    // null without a readable outline.
    const OutlineChapterPlans *outlineChapterPlans();
    // The text of the story memory files under their fingerprint, read
    // again only when it changed (memoryEvidenceCache).
    const QString &keptMemoryEvidence(const QString &evidenceFingerprint);
};
