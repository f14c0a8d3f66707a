#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "app/Published.h"
#include "storygraph/StorygraphRecords.h"

struct StorygraphBuildInput;
struct ProjectContextSearchResult;
struct StorygraphQueryResult;
struct StorygraphQueryCache;

// The Storygraph projection, its view state, pending delta and the structure drafts.
class StorygraphTopic final : public Topic
{
    Q_OBJECT

public:
    explicit StorygraphTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(StorygraphTopic)

    // Loads the cached projection only; nothing is rebuilt at start-up.
    void loadStorygraphStartupCache();
    // Brings the Storygraph up to date with the chapter files after an index rebuild.
    void refreshStorygraphAfterChapterIndex();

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

    // Plain working state: caches, signatures, counters and task handles.
    int storygraphDisplayLoadGeneration{};
    int storygraphRebuildGeneration{};
    QString storygraphCacheLoadSignature{};
    QString storygraphViewStateLoadSignature{};
    QString storygraphPendingDeltaLoadSignature{};
    // The whitelist narrowing and the query index of the graph (StorygraphQueryCache.h);
    // made by the first query, emptied whenever `storygraph` is assigned.
    std::shared_ptr<StorygraphQueryCache> storygraphQueryCache{};
};
