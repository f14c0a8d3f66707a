/*
 * Builds a complete graph store from one book's input by filling a set of shared working tables
 * and then copying them out. buildStorygraphProjection adds the project node first, lets the
 * family steps add their nodes and edges to the same StorygraphBuild, and adds a starter node when
 * the project node is still alone. assembleStorygraphStore then sorts a copy of the nodes and
 * derives signals and world maps from it. The order of these calls matters, since later steps look
 * up nodes, ids and path mappings that earlier ones left in the tables. Nodes are replaced by id,
 * whereas a second edge with a known id is dropped by appendStorygraphEdge.
 */
#include "storygraph/StorygraphProjection.h"

#include "app/KeptSortKeys.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "storygraph/StorygraphDocumentCache.h"
#include "storygraph/StorygraphSignals.h"
#include "storygraph/StorygraphWorldMaps.h"

namespace {

QString projectNameOf(const StorygraphBuildInput &input)
{
    const QString name = TextUnits::trimmed(input.metadata.projectName);
    // A name that is blank after trimming counts as missing, so the folder name stands in. The
    // result can still be empty; the project node then puts its own placeholder title in place,
    // while the store's projectName takes the empty text as it is.
    return name.isEmpty() ? lastPathComponent(input.projectRoot) : name;
}

// The parses of a build's Markdown documents (kept from earlier builds
// where a document is unchanged), each looked up once, on first use, for its
// tables and its relation headings.
class DocumentParses
{
public:
    explicit DocumentParses(const QList<StorygraphMarkdownDocument> &documents)
        : m_documents(documents)
        , m_parses(documents.size())
    {}

    const StorygraphDocumentParse &of(qsizetype index)
    {
        // The slots start as null pointers, one per document, so a null slot means not yet looked
        // up. Holding the shared pointer here keeps the returned reference valid for as long as
        // this object lives.
        if (!m_parses[index])
            m_parses[index] = storygraphDocumentParse(m_documents[index]);
        return *m_parses[index];
    }

private:
    // A reference to the caller's list, which must outlive this object and keep its order, because
    // slot i of m_parses belongs to document i.
    const QList<StorygraphMarkdownDocument> &m_documents;
    QList<std::shared_ptr<const StorygraphDocumentParse>> m_parses;
};

// The tables of the documents in order, the first `limit` of them.
QList<StorygraphMarkdownTable> firstTables(const QList<StorygraphMarkdownDocument> &documents, DocumentParses &parses,
                                           qsizetype limit)
{
    QList<StorygraphMarkdownTable> tables;
    // Documents after the one that reaches the limit are not parsed here. With a limit of 140 and
    // two documents of 100 and 60 tables, the loop ends at 160 and the final mid() cuts the list
    // to 140.
    for (qsizetype i = 0; i < documents.size() && tables.size() < limit; ++i)
        tables.append(parses.of(i).tables);
    return tables.mid(0, limit);
}

// The first `limit` documents with the first relation headings of each.
QList<StorygraphHeadingSource> headingSources(const QList<StorygraphMarkdownDocument> &documents,
                                              DocumentParses &parses, qsizetype limit)
{
    QList<StorygraphHeadingSource> sources;
    // The limit counts documents, not headings: a document without any relation heading still
    // takes one of the places.
    for (qsizetype i = 0; i < documents.size() && i < limit; ++i)
        sources.append({documents[i], parses.of(i).relationHeadings.mid(0, kStorygraphHeadingsPerDocument)});
    return sources;
}

// A fresh evidence id. A build makes one per evidence reference, some
// 16,000 for a 3,000-chapter book; drawing each from the system source costs
// a hardware random word per 64 bits, so they come in batches from
// newUpperUuidStrings (the same version-4 form, one secure seed a batch).
QString nextEvidenceID()
{
    constexpr qsizetype kBatch = 512;
    // Each thread has its own batch and position, so no lock is needed. Both start empty and at 0,
    // which makes the first call on a thread fetch a batch.
    thread_local QStringList batch;
    thread_local qsizetype next = 0;
    if (next == batch.size()) {
        batch = newUpperUuidStrings(kBatch);
        next = 0;
    }
    // Moving the string out is fine because `next` has already passed it and the slot is not read
    // again before the batch is replaced.
    return std::move(batch[next++]);
}

} // namespace

// ---------------------------------------------------------------- working tables

StorygraphNode *StorygraphNodeList::find(const QString &id)
{
    // The hash holds positions in m_nodes, which stay right because nodes are appended or
    // overwritten in place, not removed or reordered. The pointer returned goes into that list, so
    // do not keep it across a set() or insertIfAbsent(), which may move the nodes.
    const auto it = m_positions.constFind(id);
    return it == m_positions.constEnd() ? nullptr : &m_nodes[*it];
}

const StorygraphNode *StorygraphNodeList::find(const QString &id) const
{
    const auto it = m_positions.constFind(id);
    return it == m_positions.constEnd() ? nullptr : &m_nodes[*it];
}

void StorygraphNodeList::set(StorygraphNode node)
{
    if (StorygraphNode *existing = find(node.id)) {
        *existing = std::move(node);
        return;
    }
    // The size before the append is the position the node is about to get. The id has to be read
    // here, before the node is moved from.
    m_positions.insert(node.id, m_nodes.size());
    m_nodes.append(std::move(node));
}

bool StorygraphNodeList::insertIfAbsent(StorygraphNode node)
{
    if (contains(node.id))
        return false;
    set(std::move(node));
    return true;
}

StorygraphEvidenceRef StorygraphBuild::makeStorygraphEvidence(const QString &kind, const QString &relativePath,
                                                              const QString &label, const QString &anchor)
{
    return StorygraphEvidenceRef{nextEvidenceID(), kind, relativePath, label, anchor};
}

void StorygraphBuild::appendStorygraphEdge(StorygraphEdge edge)
{
    if (edgeIDs.contains(edge.id))
        return;
    // The id is recorded before the edge is moved into the list, as it cannot be relied on
    // afterwards.
    edgeIDs.insert(edge.id);
    edges.append(std::move(edge));
}

void StorygraphBuild::attachStorygraphEvidence(const StorygraphEvidenceRef &evidence, const QString &nodeID,
                                               const QString &fallbackSummary)
{
    StorygraphNode *node = nodesByID.find(nodeID);
    if (!node)
        return;
    // The evidence id is left out of the comparison: makeStorygraphEvidence gives each reference a
    // fresh one, so comparing it would make repeats look new.
    const bool known = std::any_of(node->evidenceRefs.cbegin(), node->evidenceRefs.cend(), [&](const auto &ref) {
        return ref.kind == evidence.kind && ref.relativePath == evidence.relativePath && ref.label == evidence.label &&
               ref.anchor == evidence.anchor;
    });
    if (!known)
        node->evidenceRefs.append(evidence);
    // This runs even when the evidence was already known, so a repeated reference can still supply
    // a summary that was blank until now.
    if (TextUnits::isBlank(node->summary) && !TextUnits::isBlank(fallbackSummary))
        node->summary = fallbackSummary;
}

// ---------------------------------------------------------------- the build

StorygraphBuild::StorygraphBuild(const StorygraphSourceSelection &selection)
    : sources(selection)
    , projectNodeID(QStringLiteral("project::") + selection.input().metadata.projectID)
    , chapterEntries(selection.projectedChapterEntries())
    , chapterMatcher(selection.input().chapterIndex)
{
    for (const ChapterCardRecord &card : input().chapterCards)
        chapterCardsByPath.insert(card.relativePath, card);
}

StorygraphStore buildStorygraphProjection(const StorygraphBuildInput &input)
{
    // The build keeps a reference to this selection, so it is declared first and destroyed last.
    const StorygraphSourceSelection sources(input);
    StorygraphBuild build(sources);
    addStorygraphProjectNode(build);
    addStorygraphFamilies(build, sources.storygraphMarkdownSourceDocuments());
    addStorygraphStarterSeed(build);
    return assembleStorygraphStore(build);
}

void addStorygraphFamilies(StorygraphBuild &build, const QList<StorygraphMarkdownDocument> &documents)
{
    const StorygraphSourceSelection &sources = build.sources;
    const StorygraphBuildInput &input = build.input();
    addStorygraphChapterNodes(build);
    // Fills in a chapter id for the entries that addStorygraphChapterNodes left unmapped and
    // leaves existing mappings alone, so the later steps find an id for each projected chapter
    // path. A path "a/1.md" gives "chapter::a/1.md".
    for (const ChapterIndexEntry &entry : std::as_const(build.chapterEntries)) {
        if (!build.chapterNodeIDByPath.contains(entry.relativePath))
            build.chapterNodeIDByPath.insert(entry.relativePath, QStringLiteral("chapter::") + entry.relativePath);
    }
    addStorygraphStoryBibleNodes(build);
    addStorygraphContentLines(build, build.chapterEntries.mid(0, kStorygraphContentLineChapters));
    addStorygraphFileSeeds(build, sources.storygraphSeedSourceFiles(kStorygraphFileSeeds));
    // One object serves both calls below, so a document that is read for its tables and for its
    // headings is looked up once.
    DocumentParses parses(documents);
    addStorygraphMarkdownTableNodes(build, firstTables(documents, parses, kStorygraphMarkdownTables));
    addStorygraphRelationHeadings(build, headingSources(documents, parses, kStorygraphHeadingDocuments));
    // The filter runs before the cut, so entries it removes do not use up places within the limit.
    // A list shorter than the limit passes whole.
    addStorygraphTagSeeds(build, sources.hardCanonFilteredTags(input.tags).mid(0, kStorygraphTagMarks));
    addStorygraphReferenceSeeds(
        build, sources.hardCanonFilteredReferences(input.references).mid(0, kStorygraphTextReferences));
}

void addStorygraphProjectNode(StorygraphBuild &build)
{
    const QString name = projectNameOf(build.input());
    StorygraphNode node;
    node.id = build.projectNodeID;
    node.kind = StorygraphNodeKind::project;
    node.title = name.isEmpty() ? QStringLiteral("未命名作品") : name;
    node.subtitle = QStringLiteral("Storygraph 总投影");
    node.status = QStringLiteral("只读投影");
    node.summary =
        build.sources.isHardCanonWhitelistActive()
            ? QStringLiteral("由主纲、声明硬 canon 文件和当前 vault 规则包派生。硬 canon 白名单模式下，旧 Story "
                             "Bible、Memory Delta、交接记录和 Storygraph 缓存只作为待审历史层，不自动反向覆盖。")
            : QStringLiteral("由正文、章节索引、Story Bible 和 Memory Delta 派生。Story Bible、正文和 Memory "
                             "是真源，Storygraph 只是知识图谱和关系层的投影。");
    build.nodesByID.set(std::move(node));
}

void addStorygraphStarterSeed(StorygraphBuild &build)
{
    // The test relies on the project node having been added: a count of exactly 1 then means that
    // no family step produced a node.
    if (build.nodesByID.size() != 1)
        return;
    const NORVELLEProjectMetadata &metadata = build.input().metadata;
    StorygraphNode seed;
    seed.id = QStringLiteral("project-starter-seed::") + metadata.projectID;
    seed.kind = StorygraphNodeKind::plot;
    seed.title = QStringLiteral("故事创意入口");
    seed.subtitle = QStringLiteral("等待正文或纲要");
    seed.status = QStringLiteral("空项目引导");
    const QString synopsis = TextUnits::trimmed(metadata.bookSynopsis.value_or(QString()));
    seed.summary =
        synopsis.isEmpty()
            ? QStringLiteral("在右侧 AI 说出故事创意，Norvelle 会把它推进为纲要、章节、设定和后续 Storygraph 投影。")
            : synopsis;
    // The edge is made while seed.id is still readable, since the seed is moved into the node list
    // afterwards. For project id "p1" the edge id is
    // "starter-edge::project::p1::project-starter-seed::p1".
    build.appendStorygraphEdge(StorygraphEdge{QStringLiteral("starter-edge::") + build.projectNodeID + u"::" + seed.id,
                                              QStringLiteral("创意入口"),
                                              build.projectNodeID,
                                              seed.id,
                                              QStringLiteral("从创意开始"),
                                              QString(),
                                              {}});
    build.nodesByID.set(std::move(seed));
}

void sortStorygraphNodesByTitle(QList<StorygraphNode> &nodes)
{
    // A projection's titles are mostly those of the build before.
    static KeptSortKeys titleKeys(50000);
    sortListByKeptKeys(nodes, titleKeys, [](const StorygraphNode &node) { return node.title; });
}

StorygraphStore assembleStorygraphStore(const StorygraphBuild &build)
{
    StorygraphStore store;
    store.schemaVersion = 3;
    store.projectName = projectNameOf(build.input());
    store.dataLayer = StorySystemDataLayer::projection;
    store.projectionBoundary = storygraphProjectionBoundaryText;
    // This is a copy, so sorting it leaves the build's own list in insertion order, where the
    // positions kept in its hash still fit.
    store.nodes = build.nodesByID.values();
    sortStorygraphNodesByTitle(store.nodes);
    store.edges = build.edges;
    // Signals and world maps are made after the sort and so receive the nodes in title order;
    // moving the sort below them would change their input.
    store.signalList = makeStorygraphSignals(store.nodes, build.chapterEntries, build.sources.chapterNumberCap());
    store.worldMaps = storygraphWorldMaps(build.input().projectRoot, store.nodes);
    store.generatedAt = displayTimestampNow();
    store.sourceOfTruthRefs = build.sources.storygraphSourceOfTruthRefs();
    return store;
}
