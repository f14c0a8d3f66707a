#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "app/AppError.h"
#include "app/Published.h"
#include "app/TaskHandle.h"
#include "storygraph/StorygraphRecords.h"

struct ChapterIndexEntry;
struct StorygraphBuildInput;
struct ProjectContextSearchResult;
struct StorygraphQueryResult;
struct StorygraphQueryCache;
struct StorygraphSyncInputs;
struct StorygraphBackgroundSync;
struct StorygraphWorkspaceIndex;
class KeptSortKeys;

// The Storygraph projection, its view state, pending delta and the structure drafts.
class StorygraphTopic final : public Topic
{
    Q_OBJECT

public:
    explicit StorygraphTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(StorygraphTopic)

    // ---- Files and caches (StorygraphFiles.cpp)

    // The files of .norvelle/storygraph beside storygraph.json; nothing is created.
    QString storygraphViewStateURL() const;
    QString storygraphDeltaLogURL() const;
    QString storygraphPendingDeltaURL() const;
    QString storygraphSyncStateURL() const;
    // Normalises the store in memory (hard-canon filter, stored boundary),
    // publishes it and writes storygraph.json. False after a failed write,
    // which leaves "Storygraph 保存失败：…" in the status line, the old file and
    // the old signature; a true save says nothing (the caller's line) except
    // that a damaged file it set aside is named in `keptCopyNote`.
    bool saveStorygraph();
    // "；已保留无法读取的原文件：…" after the last save set a damaged file aside.
    QString lastStorygraphSaveNote{};
    // The cached projection at vault open; never builds. Until it has run for
    // the open vault the chapter index's hook leaves the Storygraph alone.
    void loadStorygraphStartupCache();
    // The same load as the vault open runs it: a changed file is read and
    // decoded on the pool (a book's projection is megabytes), meanwhile the
    // graph is this vault's empty one with "Storygraph 未加载", and what was
    // read is published with the startup load's line unless a load, save,
    // sync or proposal came first. An unchanged or missing file, or a
    // pending proposal, is the synchronous load.
    void loadStorygraphStartupCacheInBackground();
    // The same load when the workspace shows the graph, with its own lines.
    void loadStorygraphCache();
    // storygraph_views.json into the view state when it changed and reads
    // completely; the first look at another vault's missing or broken file
    // starts from the initial state, never the previous vault's.
    void loadStorygraphViewState();
    // Stamps and writes the view state; a failure says so in the status line.
    void saveStorygraphViewState();
    // Zoom by `step`, kept within 0.48 and 1.6, then saved.
    void adjustStorygraphZoom(double step);
    // "N 节点 · M 关系" of the published store.
    QString storygraphCountPhrase() const;

    // ---- Source hydration (StorygraphHydration.cpp)

    // Builds the chapter index from the chapter body files when it is empty
    // (backup copies out; not in the hard-canon whitelist mode), then
    // refreshes the project intelligence now.
    void prepareChapterIndexForStorygraph();
    // The stored projection: the one in memory, re-read from storygraph.json
    // only when the file changed; always through the hard-canon filter.
    StorygraphStore currentStorygraphStore();

    // ---- Open, sync and rebuild (StorygraphSync.cpp)

    // Shows the Storygraph workspace at `view` (none: the selected view) and
    // looks at the cache 80 ms later.
    void openStorygraphWorkspace(std::optional<StorygraphViewKind> view = std::nullopt);
    // The deferred load of the cache, `delay` from now.
    void scheduleStorygraphDisplayLoad(std::chrono::milliseconds delay);
    void refreshStorygraphCacheIfVisible();
    // Builds the projection from the current sources and publishes and saves
    // it, unless a delta waits or the writer rejected this very candidate.
    // False when a write failed; its line stays in the status then.
    bool syncStorygraph();
    // The Story Bible, the chapter index and the project intelligence
    // reloaded, then the sync.
    void rebuildStorygraph();
    // The workspace's "同步投影": the rebuild 30 ms later.
    void requestStorygraphSync();
    // The chapter index's hook (and the Story Bible save's): the sync, unless
    // the vault's cache was not loaded yet or nothing it reads changed. While
    // a `SyncHold` stands it only notes that it was asked. The sync runs off
    // the main thread: the project snapshot and then the projection are
    // built on the pool, and back on the main thread only what changed is
    // adopted (a snapshot or a graph equal to the one in memory is not
    // published again); a changed graph is written by the background
    // writer. One runs at a time; asked again meanwhile, it runs once more
    // when it ends. A sync, load, save or proposal that decides the graph
    // meanwhile drops its result.
    void refreshStorygraphAfterChapterIndex();
    // Whether the hook's sync is under way (its builds, or the write of its graph).
    bool isStorygraphSyncInBackground() const { return m_backgroundSync.running; }

    // Holds the index hook back while an operation writes several sources
    // and builds its own projection (the Memory Delta confirmation: its
    // Story Bible save would sync, its proposal build again). When the last
    // hold ends, a hook asked meanwhile runs once, so a change the
    // operation's own projection did not take is still synced.
    class SyncHold
    {
    public:
        explicit SyncHold(StorygraphTopic &topic);
        ~SyncHold();
        Q_DISABLE_COPY_MOVE(SyncHold)

    private:
        StorygraphTopic &m_topic;
    };

    // ---- World maps (StorygraphWorldMapImport.cpp)

    // Asks for an image, copies it into .norvelle/assets/maps, shows the world
    // view and rebuilds 30 ms later.
    void importStorygraphWorldMap();
    // Copies `source` into the maps folder under a free name; the copy's
    // vault-relative path.
    Result<QString> copyWorldMapIntoVault(const QString &source);
    // Opens the map's image, a regular file of the maps folder, in its
    // default application.
    void openWorldMap(const StorygraphWorldMap &map);

    // What a projection reads of the open vault, taken now: the metadata,
    // both outline paths (the outline file only when nothing is declared),
    // the chapter index and cards, the Story Bible, the project intelligence
    // snapshot's files and references, the manuscript folders.
    StorygraphBuildInput storygraphBuildInput();
    // The projection of the vault's current sources (the pure builder over
    // storygraphBuildInput); the hard-canon filter is the caller's.
    StorygraphStore buildStorygraphProjection();
    // `store` narrowed to what the declared hard-canon files support while the
    // whitelist mode is set; otherwise `store` itself.
    StorygraphStore applyStorygraphHardCanonWhitelist(const StorygraphStore &store);

    // ---- The cache file (StorygraphCache.cpp)

    // The signature of .norvelle/storygraph/storygraph.json: its path, whether
    // it exists, its size and modification time.
    QString storygraphFileSignature() const;
    // What a look at storygraph.json found.
    struct CacheRead {
        enum class Outcome { unchanged, loaded, unusable };
        Outcome outcome = Outcome::unchanged;
        StorygraphStore store; // the decoded store when loaded
    };
    // Reads storygraph.json unless its signature equals
    // storygraphCacheLoadSignature. Every read takes the new signature, also
    // one that found no file or a file that does not decode (unusable), so a
    // broken file is not read again until it changes. Publishes nothing.
    CacheRead readStorygraphCacheWhenChanged();
    // The store of a vault without a usable storygraph.json: the empty store
    // stamped now and named after the vault folder.
    StorygraphStore placeholderStorygraphStore() const;
    // `store` narrowed to the project's story-system source mode.
    StorygraphStore applyStorygraphSourceMode(const StorygraphStore &store);

    // ---- The review files (StorygraphDeltaFiles.cpp)
    //
    // Each operation reports its failure on storygraphStatus with its own
    // prefix and returns false; a caller stops its sequence there.

    // The signature of storygraph_pending_delta.json alone.
    QString storygraphPendingDeltaFileSignature() const;
    // The proposal in memory is pending with at least one operation.
    bool hasPendingStorygraphReview() const;
    // A pending proposal from disk into storygraphDeltaProposal, unless one is
    // under review in memory or the file is unchanged since it was last read,
    // written or removed. A file that is not a pending proposal with
    // operations is removed; one that cannot be read or decoded is set aside
    // ("<name>.unreadable-…") and named on the status line. A proposal read
    // makes storygraph.json the graph in memory.
    void loadPendingStorygraphDelta();
    // Writes the proposal in memory (normalised first, and kept so) as the
    // pending file, or removes the file when nothing is pending.
    bool savePendingStorygraphDelta();
    // Removes the pending file; the proposal in memory stays.
    bool clearPendingStorygraphDelta();
    // An empty log when there is none; an existing log is never touched.
    bool ensureStorygraphDeltaLog();
    // One decision line of `proposal` appended to the log.
    bool appendStorygraphDeltaLog(const StorygraphDeltaProposalStore &proposal);
    bool saveStorygraphSyncState(const StorygraphSyncState &state);
    // The sync state on disk; a missing or undecodable file is the empty state.
    StorygraphSyncState loadStorygraphSyncState();

    // ---- The review of a rebuilt projection (StorygraphDeltaReview.cpp)

    // Rebuilds the projection from the sources and, when its nodes or edges
    // differ from the graph in force, keeps the difference as the pending
    // proposal (`source` names who asked; `openWorkspace` brings the
    // Storygraph workspace up then). A proposal already pending is kept, and
    // so is everything without a vault: then false.
    bool proposeStorygraphDelta(const QString &source, bool openWorkspace);
    // Installs the pending proposal's candidate: the graph is saved first, and
    // only a saved graph clears the proposal, its file and the sync state and
    // is logged. A failed save leaves the graph and the proposal as they were.
    void acceptStorygraphDelta();
    // Keeps the graph and remembers the candidate's signature, so the sync
    // does not install it; a signature that cannot be saved keeps the
    // proposal pending.
    void rejectStorygraphDelta();

    // ---- Jumps from a node (StorygraphInteractions.cpp)

    // Focuses the Threadboard on `node` in `chapter` (the chapter node the
    // workspace pairs with it) and opens the vault's default container;
    // without one, the chapter node's source.
    void focusStorygraphNodeInThreadboard(const StorygraphNode &node, const StorygraphNode &chapter);
    // Opens the node's own file, else the file of its first evidence reference
    // that names one (no other), else selects its Story Bible entry; nothing
    // and no line when none is found. A store under .norvelle/ is never
    // opened: a node whose evidence is one goes to its Story Bible entry.
    void openStorygraphNodeSource(const StorygraphNode &node);
    // Opens the reference's file in the editor, or says why not;
    // `fallbackTitle` names the jump when the reference has no label. A
    // reference to a store under .norvelle/ selects the Story Bible entry its
    // anchor names, else says that the store does not open in the editor.
    void openStorygraphEvidence(const StorygraphEvidenceRef &evidence, const QString &fallbackTitle);
    // Prefills the assistant with a read-only request about the node, its
    // relations, neighbours and evidence (storygraphFocusText); sends nothing.
    void handStorygraphFocusToAI(const StorygraphNode &node, const QList<StorygraphNode> &neighbours,
                                 const QList<StorygraphEdge> &edges);

    // ---- Queries (StorygraphSearch.cpp)

    // The graph a query runs on: the graph in memory when it has a node, an
    // edge or a world map; otherwise storygraph.json when it changed since
    // the last look (a decoded file becomes the graph in memory), else the
    // placeholder store. Always through the source mode.
    StorygraphStore storygraphForQuery();
    // The graph_hybrid query of `question` on storygraphForQuery(); node and
    // edge hits at most max(limit, 1).
    StorygraphQueryResult runStorygraphQuery(const QString &question, int limit);
    // The query's hits, path and first four signals as context search
    // results of the graph_hybrid route, best first, at most `limit`.
    QList<ProjectContextSearchResult> searchStorygraphContext(const QString &question, int limit);

    // ---- Relationship and timeline drafts (StructureGraphDrafts.cpp)

    // Both drafts from the Story Bible's relationship and timeline items.
    void generateStructureGraphDrafts();
    // generateStructureGraphDrafts while both drafts are blank; true when it did.
    bool ensureStructureGraphDrafts();
    // The draft's lines into the Story Bible's relationship items: a line
    // updates the item it names (ids and every field the line does not carry
    // kept), a new line adds one, an item no line names is removed after the
    // writer agreed; novel_settings.json is snapshotted first.
    void writeBackRelationshipGraphDraft();
    // The same for the timeline items.
    void writeBackTimelineDraft();

    NV_PUBLISHED(StorygraphStore, storygraph);
    NV_PUBLISHED(StorygraphViewState, storygraphViewState);
    NV_PUBLISHED(QString, storygraphStatus, QStringLiteral("Storygraph 未加载"));
    NV_PUBLISHED(StorygraphDeltaProposalStore, storygraphDeltaProposal);
    NV_PUBLISHED(std::optional<StorygraphMatrixFocus>, storygraphMatrixFocus);
    NV_PUBLISHED(QString, relationshipGraphDraft);
    NV_PUBLISHED(QString, timelineDraft);
    NV_PUBLISHED(QString, structureGraphStatus, QStringLiteral("未生成关系图/时间线"));

private:
    // The absolute path of a stored vault-relative path when it names a
    // regular file inside the vault that is none of the program's stores
    // (under .norvelle/), else "".
    QString storygraphSourceFile(const QString &relativePath);
    // Whether the stored path names a file under the vault's .norvelle/.
    bool isStorygraphStoreFile(const QString &relativePath);
    // Reloads the Story Bible and selects the entry of `settingID` in the
    // right panel ("已定位 Story Bible：" + `title`); false when none has it.
    bool showStorygraphStoryBibleEntry(const QString &settingID, const QString &title);
    // Into the editor with `file`; `message` replaces "已回到编辑区" once the
    // file opened.
    bool jumpToStorygraphFile(const QString &file, const QString &message);

public:
    // Plain working state: caches, signatures, counters and task handles.
    int storygraphDisplayLoadGeneration{};
    int storygraphRebuildGeneration{};
    QString storygraphCacheLoadSignature{};
    QString storygraphViewStateLoadSignature{};
    QString storygraphPendingDeltaLoadSignature{};
    // The vault whose startup cache was loaded (the index hook waits for it)
    // and the vault whose view state file was looked at.
    QString storygraphStartupCacheRoot{};
    QString storygraphViewStateRoot{};
    // Rebuilds run and projections built, for tests and the bench.
    int storygraphRebuildRuns{};
    int storygraphProjectionBuilds{};
    // The hook's syncs: moved on by each one begun and by a sync that
    // supersedes it; those that ended with nothing asked meanwhile.
    int storygraphBackgroundSyncGeneration{};
    int storygraphBackgroundSyncsEnded{};

    // The whitelist narrowing and the query index of the graph (StorygraphQueryCache.h);
    // made by the first query, emptied whenever `storygraph` is assigned.
    std::shared_ptr<StorygraphQueryCache> storygraphQueryCache{};
    // The workspace's index of the graph in memory (StorygraphWorkspaceData.h),
    // kept for the next screen while it is the graph's; and the titles' sort
    // keys kept from one index to the next.
    std::shared_ptr<const StorygraphWorkspaceIndex> storygraphWorkspaceIndex{};
    std::shared_ptr<KeptSortKeys> storygraphWorkspaceTitleKeys{};
    // What the index hook's last signature was worked out from (StorygraphSync.cpp).
    std::shared_ptr<const StorygraphSyncInputs> storygraphSyncInputs{};

private:
    int m_syncHoldDepth{};
    bool m_syncAskedWhileHeld{};
    struct BackgroundSyncState {
        bool running = false;
        bool askedAgain = false;
        TaskHandle task;
    };
    BackgroundSyncState m_backgroundSync;
    // The hook's sync in its steps (StorygraphSync.cpp).
    void syncStorygraphInBackground();
    void continueBackgroundSync(int generation, const QString &root);
    void adoptBackgroundSync(int generation, StorygraphBackgroundSync sync, const QString &builtAt);
    void rememberBackgroundSyncInputs(const StorygraphSyncInputs &inputs);
    void endBackgroundSync(int generation);
    void supersedeBackgroundSync();
    enum class CacheLoad { startup, onDemand };
    void loadStorygraphCache(CacheLoad load);
    // Publishes what a cache read found, with the load's status line.
    void showStorygraphCacheRead(CacheLoad load, CacheRead read);
    // The deferred display load or rebuild, `delay` from now, run only while
    // `counter` still holds its new value, the vault is the same and the
    // workspace shows; `dropped` runs instead when it does not.
    void scheduleStorygraphTask(std::chrono::milliseconds delay, int &counter, std::function<void()> action,
                                std::function<void()> dropped = {});
    // What the last sync read, for the index hook's skip; remembered after
    // every save of a projection built from the current inputs.
    QString storygraphSyncInputSignature();
    void rememberStorygraphSyncInputs();
};

// Chapter index entries by number, then role, then path (natural order).
void sortStorygraphChapterIndexEntries(QList<ChapterIndexEntry> &entries);
