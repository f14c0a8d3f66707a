#pragma once

// The Storygraph's records and their JSON forms: the projection
// (storygraph.json) with its nodes, edges, evidence, world maps and signals;
// the story-system vocabulary every record uses to say where its facts live;
// the delta review (proposal, operation, log line), the sync state and the
// query results.
//
// Reading: a store and a pending proposal read leniently (a missing or null
// key takes its default, a present value must be valid); everything nested
// in them, a log line, the sync state and the query results read strictly.
// One bad nested object fails the whole file, with the key path of the
// record mechanism.

#include <optional>

#include <QByteArrayView>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

template <typename T>
struct StoreRead; // app/JsonStore.h

// ---------------------------------------------------------------- story-system vocabulary

enum class StorySystemDataLayer { sourceOfTruth, projection, proposal, viewState, runtimeAudit };

template <>
struct json::EnumTraits<StorySystemDataLayer> {
    static constexpr std::array cases{
        EnumCase{StorySystemDataLayer::sourceOfTruth, u"真源"}, EnumCase{StorySystemDataLayer::projection, u"投影"},
        EnumCase{StorySystemDataLayer::proposal, u"提案"}, EnumCase{StorySystemDataLayer::viewState, u"视图状态"},
        EnumCase{StorySystemDataLayer::runtimeAudit, u"运行审计"}};
};

enum class StorySystemSourceMode { mainOutlineAnchored, hardCanonWhitelist };

template <>
struct json::EnumTraits<StorySystemSourceMode> {
    static constexpr std::array cases{EnumCase{StorySystemSourceMode::mainOutlineAnchored, u"主纲锚定"},
                                      EnumCase{StorySystemSourceMode::hardCanonWhitelist, u"硬 canon 白名单"}};
};

enum class StorySystemSourceKind {
    manuscript,
    mainOutline,
    hardCanon,
    storyBible,
    memoryDelta,
    handoff,
    chapterIndex,
    projectRules,
    storygraphProjection,
    storygraphDelta,
    viewState,
    workflowAudit,
};

template <>
struct json::EnumTraits<StorySystemSourceKind> {
    static constexpr std::array cases{EnumCase{StorySystemSourceKind::manuscript, u"正文"},
                                      EnumCase{StorySystemSourceKind::mainOutline, u"主纲"},
                                      EnumCase{StorySystemSourceKind::hardCanon, u"硬 canon"},
                                      EnumCase{StorySystemSourceKind::storyBible, u"Story Bible"},
                                      EnumCase{StorySystemSourceKind::memoryDelta, u"Memory Delta"},
                                      EnumCase{StorySystemSourceKind::handoff, u"交接记录"},
                                      EnumCase{StorySystemSourceKind::chapterIndex, u"章节索引"},
                                      EnumCase{StorySystemSourceKind::projectRules, u"本书规则"},
                                      EnumCase{StorySystemSourceKind::storygraphProjection, u"Storygraph 投影"},
                                      EnumCase{StorySystemSourceKind::storygraphDelta, u"Storygraph Delta"},
                                      EnumCase{StorySystemSourceKind::viewState, u"画布视图状态"},
                                      EnumCase{StorySystemSourceKind::workflowAudit, u"AI Workflow 审计"}};
};

// The sentence that travels with every projection and every delta proposal:
// the default `projectionBoundary` of a store and `writeBoundary` of a proposal.
inline const QString storygraphProjectionBoundaryText =
    QStringLiteral("Storygraph 是内容的只读图像化投影；接受 Storygraph Delta 只刷新图谱和审计，不写正文、Story "
                   "Bible、Memory Delta、交接记录或 canon。");

// Where one piece of the story system lives and what the Storygraph may do with it.
struct StorySystemSourceRef {
    QString id = newUpperUuidString();
    StorySystemSourceKind kind = StorySystemSourceKind::manuscript;
    QString relativePath; // empty when the source is no single file or folder
    QString label;
    StorySystemDataLayer layer = StorySystemDataLayer::sourceOfTruth;
    QString boundary;

    friend bool operator==(const StorySystemSourceRef &, const StorySystemSourceRef &) = default;

    // Every key is read, so the base draws no id it would throw away.
    static StorySystemSourceRef jsonDecodingBase() { return StorySystemSourceRef{.id = QString()}; }
    template <typename R = StorySystemSourceRef>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("relativePath", &R::relativePath),
                          json::field("label", &R::label),
                          json::field("layer", &R::layer),
                          json::field("boundary", &R::boundary)};
    }
};
size_t qHash(const StorySystemSourceRef &ref, size_t seed = 0);

// The six sources every projection is derived from unless a hard-canon
// whitelist narrows them: built on first use (from any thread), then the
// same list with the same ids for the rest of the run.
const QList<StorySystemSourceRef> &defaultSourceOfTruthRefs();

// ---------------------------------------------------------------- the projection

enum class StorygraphNodeKind { project, chapter, character, relationship, plot, hook, event, world };

// The raw text is also the label the kind is shown under; allCases gives the
// eight kinds in this order.
template <>
struct json::EnumTraits<StorygraphNodeKind> {
    static constexpr std::array cases{
        EnumCase{StorygraphNodeKind::project, u"作品"},   EnumCase{StorygraphNodeKind::chapter, u"章节"},
        EnumCase{StorygraphNodeKind::character, u"人物"}, EnumCase{StorygraphNodeKind::relationship, u"关系"},
        EnumCase{StorygraphNodeKind::plot, u"情节线"},    EnumCase{StorygraphNodeKind::hook, u"伏笔"},
        EnumCase{StorygraphNodeKind::event, u"事件"},     EnumCase{StorygraphNodeKind::world, u"世界观"}};
};

enum class StorygraphSignalKind { hookUrgency, strandGap, projectionHealth };

template <>
struct json::EnumTraits<StorygraphSignalKind> {
    static constexpr std::array cases{EnumCase{StorygraphSignalKind::hookUrgency, u"伏笔紧急度"},
                                      EnumCase{StorygraphSignalKind::strandGap, u"线索断档"},
                                      EnumCase{StorygraphSignalKind::projectionHealth, u"投影健康"}};
};

enum class StorygraphSignalLevel { info, attention, urgent };

template <>
struct json::EnumTraits<StorygraphSignalLevel> {
    static constexpr std::array cases{EnumCase{StorygraphSignalLevel::info, u"信息"},
                                      EnumCase{StorygraphSignalLevel::attention, u"注意"},
                                      EnumCase{StorygraphSignalLevel::urgent, u"紧急"}};
};

// Where a node or an edge comes from.
struct StorygraphEvidenceRef {
    QString id = newUpperUuidString();
    QString kind; // free text of the producer ("章节索引", "正文摘录", …)
    QString relativePath;
    QString label;
    QString anchor; // a locator inside the file, in the producer's form

    friend bool operator==(const StorygraphEvidenceRef &, const StorygraphEvidenceRef &) = default;

    static StorygraphEvidenceRef jsonDecodingBase() { return StorygraphEvidenceRef{.id = QString()}; }
    template <typename R = StorygraphEvidenceRef>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("kind", &R::kind),
                          json::field("relativePath", &R::relativePath), json::field("label", &R::label),
                          json::field("anchor", &R::anchor)};
    }
};
size_t qHash(const StorygraphEvidenceRef &evidence, size_t seed = 0);

struct StorygraphNode {
    QString id; // a family prefix and a key ("project::…", "chapter::…")
    StorygraphNodeKind kind = StorygraphNodeKind::project;
    QString title;
    QString subtitle;
    QString status;
    QString summary;
    QString sourceSettingID; // the Story Bible item the node was made from
    QString relativePath;    // the node's own source file
    QString chapterLabel;
    QList<StorygraphEvidenceRef> evidenceRefs;

    friend bool operator==(const StorygraphNode &, const StorygraphNode &) = default;

    template <typename R = StorygraphNode>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("title", &R::title),
                          json::field("subtitle", &R::subtitle),
                          json::field("status", &R::status),
                          json::field("summary", &R::summary),
                          json::field("sourceSettingID", &R::sourceSettingID),
                          json::field("relativePath", &R::relativePath),
                          json::field("chapterLabel", &R::chapterLabel),
                          json::field("evidenceRefs", &R::evidenceRefs)};
    }
};
size_t qHash(const StorygraphNode &node, size_t seed = 0);

// A directed link; `kind` is the producer's free text ("包含章节", "人物关系", …).
struct StorygraphEdge {
    QString id;
    QString kind;
    QString fromNodeID;
    QString toNodeID;
    QString label;
    QString status;
    QList<StorygraphEvidenceRef> evidenceRefs;

    friend bool operator==(const StorygraphEdge &, const StorygraphEdge &) = default;

    template <typename R = StorygraphEdge>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("fromNodeID", &R::fromNodeID),
                          json::field("toNodeID", &R::toNodeID),
                          json::field("label", &R::label),
                          json::field("status", &R::status),
                          json::field("evidenceRefs", &R::evidenceRefs)};
    }
};
size_t qHash(const StorygraphEdge &edge, size_t seed = 0);

// A marked rectangle on a world map; the four numbers are fractions of the
// image's width and height. Any number reads; a non-finite one cannot be written.
struct StorygraphWorldMapHotspot {
    QString id = newUpperUuidString();
    QString title;
    QString subtitle;
    QString summary;
    QString nodeID;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const StorygraphWorldMapHotspot &, const StorygraphWorldMapHotspot &) = default;

    static StorygraphWorldMapHotspot jsonDecodingBase() { return StorygraphWorldMapHotspot{.id = QString()}; }
    template <typename R = StorygraphWorldMapHotspot>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("title", &R::title),
                          json::field("subtitle", &R::subtitle),
                          json::field("summary", &R::summary),
                          json::field("nodeID", &R::nodeID),
                          json::field("x", &R::x),
                          json::field("y", &R::y),
                          json::field("width", &R::width),
                          json::field("height", &R::height)};
    }
};
size_t qHash(const StorygraphWorldMapHotspot &hotspot, size_t seed = 0);

struct StorygraphWorldMap {
    QString id;
    QString title;
    QString subtitle;
    QString summary;
    QString relativePath; // the image in the vault
    QString source;
    QList<StorygraphWorldMapHotspot> hotspots;

    friend bool operator==(const StorygraphWorldMap &, const StorygraphWorldMap &) = default;

    template <typename R = StorygraphWorldMap>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("title", &R::title),
                          json::field("subtitle", &R::subtitle),
                          json::field("summary", &R::summary),
                          json::field("relativePath", &R::relativePath),
                          json::field("source", &R::source),
                          json::field("hotspots", &R::hotspots)};
    }
};
size_t qHash(const StorygraphWorldMap &map, size_t seed = 0);

// One observation about the graph that the AI may act on.
struct StorygraphSignal {
    QString id = newUpperUuidString();
    StorygraphSignalKind kind = StorygraphSignalKind::projectionHealth;
    StorygraphSignalLevel level = StorygraphSignalLevel::info;
    QString title;
    QString detail;
    QString nodeID;           // empty when it concerns no single node
    qint64 chapterNumber = 0; // 0 when it concerns no chapter
    QString createdAt = displayTimestampNow();

    friend bool operator==(const StorygraphSignal &, const StorygraphSignal &) = default;

    static StorygraphSignal jsonDecodingBase() { return StorygraphSignal{.id = QString(), .createdAt = QString()}; }
    template <typename R = StorygraphSignal>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("level", &R::level),
                          json::field("title", &R::title),
                          json::field("detail", &R::detail),
                          json::field("nodeID", &R::nodeID),
                          json::field("chapterNumber", &R::chapterNumber),
                          json::field("createdAt", &R::createdAt)};
    }
};
size_t qHash(const StorygraphSignal &signal, size_t seed = 0);

// The whole projection: the content of .norvelle/storygraph/storygraph.json.
// A default-constructed store is the empty store (stamped now, the default
// sources, the boundary statement, no maps and no signals).
struct StorygraphStore {
    qint64 schemaVersion = 3;
    QString generatedAt = displayTimestampNow();
    QString projectName;
    StorySystemDataLayer dataLayer = StorySystemDataLayer::projection;
    QList<StorySystemSourceRef> sourceOfTruthRefs = defaultSourceOfTruthRefs();
    QString projectionBoundary = storygraphProjectionBoundaryText;
    QList<StorygraphNode> nodes;
    QList<StorygraphEdge> edges;
    // None and the empty list differ: none is not written.
    std::optional<QList<StorygraphWorldMap>> worldMaps;
    // "signals" in the JSON form (the word is a Qt keyword in C++).
    std::optional<QList<StorygraphSignal>> signalList;

    friend bool operator==(const StorygraphStore &, const StorygraphStore &) = default;

    // A missing or null key takes the empty store's value; the schema
    // version is neither checked nor migrated.
    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = StorygraphStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("generatedAt", &R::generatedAt),
                          json::field("projectName", &R::projectName),
                          json::field("dataLayer", &R::dataLayer),
                          json::field("sourceOfTruthRefs", &R::sourceOfTruthRefs),
                          json::field("projectionBoundary", &R::projectionBoundary),
                          json::field("nodes", &R::nodes),
                          json::field("edges", &R::edges),
                          json::field("worldMaps", &R::worldMaps),
                          json::field("signals", &R::signalList)};
    }
};
size_t qHash(const StorygraphStore &store, size_t seed = 0);

// The JSON form of a store. Its one way to fail is a world-map hotspot
// coordinate that is not a finite number (JSON has no form for it), reported
// as "地图热点坐标不是有限数值"; nothing is written then.
Result<QJsonValue> storygraphStoreJson(const StorygraphStore &store);
// The bytes the store writer makes of that form (json::format), written
// straight from the record; fails the same way.
Result<QByteArray> storygraphStoreBytes(const StorygraphStore &store);

// storygraph.json at `path` as readJsonStore reads it (the same state, value
// and reason; a file that does not decode remembered as damaged). Bytes in
// the writer's form are decoded straight into the records, without Qt's
// document in between; anything else the stores' decoder reads and judges.
StoreRead<StorygraphStore> readStorygraphStoreFile(const QString &path);
// The store in `bytes` when the quick reader takes them (the stores' decoder
// reads the same store from them), none when it leaves them to that decoder.
std::optional<StorygraphStore> decodeStorygraphStoreQuickly(QByteArrayView bytes);

// ---------------------------------------------------------------- delta review, sync state, queries

enum class StorygraphDeltaProposalStatus { idle, pendingReview, applied, rejected };

template <>
struct json::EnumTraits<StorygraphDeltaProposalStatus> {
    static constexpr std::array cases{EnumCase{StorygraphDeltaProposalStatus::idle, u"空闲"},
                                      EnumCase{StorygraphDeltaProposalStatus::pendingReview, u"待审"},
                                      EnumCase{StorygraphDeltaProposalStatus::applied, u"已接受"},
                                      EnumCase{StorygraphDeltaProposalStatus::rejected, u"已拒绝"}};
};

enum class StorygraphDeltaOperationKind { addNode, updateNode, removeNode, addEdge, updateEdge, removeEdge };

template <>
struct json::EnumTraits<StorygraphDeltaOperationKind> {
    static constexpr std::array cases{EnumCase{StorygraphDeltaOperationKind::addNode, u"新增节点"},
                                      EnumCase{StorygraphDeltaOperationKind::updateNode, u"更新节点"},
                                      EnumCase{StorygraphDeltaOperationKind::removeNode, u"移除节点"},
                                      EnumCase{StorygraphDeltaOperationKind::addEdge, u"新增关系"},
                                      EnumCase{StorygraphDeltaOperationKind::updateEdge, u"更新关系"},
                                      EnumCase{StorygraphDeltaOperationKind::removeEdge, u"移除关系"}};
};

// One change of the graph. The four snapshots are written only when present
// and read as none when absent or null.
struct StorygraphDeltaOperation {
    QString id = newUpperUuidString();
    StorygraphDeltaOperationKind kind = StorygraphDeltaOperationKind::addNode;
    QString targetID;
    QString targetTitle;
    QString summary;
    std::optional<StorygraphNode> beforeNode;
    std::optional<StorygraphNode> afterNode;
    std::optional<StorygraphEdge> beforeEdge;
    std::optional<StorygraphEdge> afterEdge;

    friend bool operator==(const StorygraphDeltaOperation &, const StorygraphDeltaOperation &) = default;

    static StorygraphDeltaOperation jsonDecodingBase() { return StorygraphDeltaOperation{.id = QString()}; }
    template <typename R = StorygraphDeltaOperation>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("targetID", &R::targetID),
                          json::field("targetTitle", &R::targetTitle),
                          json::field("summary", &R::summary),
                          json::field("beforeNode", &R::beforeNode),
                          json::field("afterNode", &R::afterNode),
                          json::field("beforeEdge", &R::beforeEdge),
                          json::field("afterEdge", &R::afterEdge)};
    }
};
size_t qHash(const StorygraphDeltaOperation &operation, size_t seed = 0);

// One delta proposal with everything needed to review and apply it. A
// default-constructed one is the idle proposal the application starts with.
struct StorygraphDeltaProposalStore {
    qint64 schemaVersion = 1;
    QString id = newUpperUuidString();
    QString workflowRunID;
    QString artifactID; // as a rule the proposal's own id
    StorygraphDeltaProposalStatus status = StorygraphDeltaProposalStatus::idle;
    StorySystemDataLayer dataLayer = StorySystemDataLayer::proposal;
    StorySystemDataLayer targetLayer = StorySystemDataLayer::projection;
    QString writeBoundary = storygraphProjectionBoundaryText;
    QString source;
    QString summary;
    QString baseGeneratedAt;
    QString candidateGeneratedAt;
    std::optional<StorygraphStore> candidateStore;
    QList<StorygraphDeltaOperation> operations;
    QString createdAt = displayTimestampNow();
    QString updatedAt = createdAt;

    friend bool operator==(const StorygraphDeltaProposalStore &, const StorygraphDeltaProposalStore &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = StorygraphDeltaProposalStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("id", &R::id),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("artifactID", &R::artifactID),
                          json::field("status", &R::status),
                          json::field("dataLayer", &R::dataLayer),
                          json::field("targetLayer", &R::targetLayer),
                          json::field("writeBoundary", &R::writeBoundary),
                          json::field("source", &R::source),
                          json::field("summary", &R::summary),
                          json::field("baseGeneratedAt", &R::baseGeneratedAt),
                          json::field("candidateGeneratedAt", &R::candidateGeneratedAt),
                          json::field("candidateStore", &R::candidateStore),
                          json::field("operations", &R::operations),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
    // A missing artifact id is the proposal's id (as read or as just drawn),
    // a missing last change its creation.
    static void jsonDidDecode(StorygraphDeltaProposalStore &proposal, const QJsonObject &object)
    {
        if (json::isAbsent(object, QLatin1StringView("artifactID")))
            proposal.artifactID = proposal.id;
        if (json::isAbsent(object, QLatin1StringView("updatedAt")))
            proposal.updatedAt = proposal.createdAt;
    }
};
size_t qHash(const StorygraphDeltaProposalStore &proposal, size_t seed = 0);

// The same for a proposal, whose candidate store may hold such a coordinate.
Result<QJsonValue> storygraphProposalJson(const StorygraphDeltaProposalStore &proposal);
Result<QByteArray> storygraphProposalBytes(const StorygraphDeltaProposalStore &proposal);

// The audit line of one decision on a proposal (one JSON object per line of
// storygraph_delta.jsonl).
struct StorygraphDeltaLogEntry {
    QString id = newUpperUuidString();
    QString proposalID;
    QString workflowRunID;
    QString artifactID;
    StorygraphDeltaProposalStatus decision = StorygraphDeltaProposalStatus::applied;
    QString summary;
    qint64 operationCount = 0;
    QString source;
    QString createdAt = displayTimestampNow();

    friend bool operator==(const StorygraphDeltaLogEntry &, const StorygraphDeltaLogEntry &) = default;

    static StorygraphDeltaLogEntry jsonDecodingBase()
    {
        return StorygraphDeltaLogEntry{.id = QString(), .createdAt = QString()};
    }
    template <typename R = StorygraphDeltaLogEntry>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("proposalID", &R::proposalID),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("artifactID", &R::artifactID),
                          json::field("decision", &R::decision),
                          json::field("summary", &R::summary),
                          json::field("operationCount", &R::operationCount),
                          json::field("source", &R::source),
                          json::field("createdAt", &R::createdAt)};
    }
};
size_t qHash(const StorygraphDeltaLogEntry &entry, size_t seed = 0);

// The memory of a rejected candidate; default-constructed it is the cleared state.
struct StorygraphSyncState {
    qint64 schemaVersion = 1;
    QString suppressedCandidateSignature;
    QString suppressedAt;
    QString reason;

    friend bool operator==(const StorygraphSyncState &, const StorygraphSyncState &) = default;

    // Whether a signature is recorded (blank counts as none).
    bool hasSuppressedCandidate() const;

    template <typename R = StorygraphSyncState>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("suppressedCandidateSignature", &R::suppressedCandidateSignature),
                          json::field("suppressedAt", &R::suppressedAt), json::field("reason", &R::reason)};
    }
};
size_t qHash(const StorygraphSyncState &state, size_t seed = 0);

struct StorygraphQueryNodeHit {
    StorygraphNode node;
    qint64 score = 0;
    QString reason;

    const QString &id() const { return node.id; }
    friend bool operator==(const StorygraphQueryNodeHit &, const StorygraphQueryNodeHit &) = default;

    template <typename R = StorygraphQueryNodeHit>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("node", &R::node), json::field("score", &R::score),
                          json::field("reason", &R::reason)};
    }
};
size_t qHash(const StorygraphQueryNodeHit &hit, size_t seed = 0);

struct StorygraphQueryEdgeHit {
    StorygraphEdge edge;
    QString fromTitle;
    QString toTitle;
    qint64 score = 0;
    QString reason;

    const QString &id() const { return edge.id; }
    friend bool operator==(const StorygraphQueryEdgeHit &, const StorygraphQueryEdgeHit &) = default;

    template <typename R = StorygraphQueryEdgeHit>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("edge", &R::edge), json::field("fromTitle", &R::fromTitle),
                          json::field("toTitle", &R::toTitle), json::field("score", &R::score),
                          json::field("reason", &R::reason)};
    }
};
size_t qHash(const StorygraphQueryEdgeHit &hit, size_t seed = 0);

// One step of a path through the graph: the node reached and the edge that led there.
struct StorygraphQueryPathStep {
    QString id = newUpperUuidString();
    QString nodeID;
    QString title;
    StorygraphNodeKind kind = StorygraphNodeKind::project;
    QString viaEdgeID;
    QString viaLabel;

    friend bool operator==(const StorygraphQueryPathStep &, const StorygraphQueryPathStep &) = default;

    static StorygraphQueryPathStep jsonDecodingBase() { return StorygraphQueryPathStep{.id = QString()}; }
    template <typename R = StorygraphQueryPathStep>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("nodeID", &R::nodeID),
                          json::field("title", &R::title),
                          json::field("kind", &R::kind),
                          json::field("viaEdgeID", &R::viaEdgeID),
                          json::field("viaLabel", &R::viaLabel)};
    }
};
size_t qHash(const StorygraphQueryPathStep &step, size_t seed = 0);

// ---------------------------------------------------------------- view records

// The seven views of the Storygraph workspace, in the order the picker shows
// them; the raw text is the label and what storygraph_views.json holds.
enum class StorygraphViewKind { overview, characters, plot, hooks, timeline, world, chapterMatrix };

template <>
struct json::EnumTraits<StorygraphViewKind> {
    static constexpr std::array cases{
        EnumCase{StorygraphViewKind::overview, u"总览"},         EnumCase{StorygraphViewKind::characters, u"人物关系"},
        EnumCase{StorygraphViewKind::plot, u"情节进展"},         EnumCase{StorygraphViewKind::hooks, u"伏笔 / 埋点"},
        EnumCase{StorygraphViewKind::timeline, u"时间线"},       EnumCase{StorygraphViewKind::world, u"世界观"},
        EnumCase{StorygraphViewKind::chapterMatrix, u"章节矩阵"}};
};

struct StorygraphCanvasPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const StorygraphCanvasPoint &, const StorygraphCanvasPoint &) = default;

    template <typename R = StorygraphCanvasPoint>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("x", &R::x), json::field("y", &R::y)};
    }
};

// The writer's arrangement of the workspace (storygraph_views.json): read
// strictly, so a file missing a key or naming an unknown view is not used.
struct StorygraphViewState {
    static constexpr double kInitialZoom = 0.88;
    static constexpr double kMinimumZoom = 0.48;
    static constexpr double kMaximumZoom = 1.6;

    qint64 schemaVersion = 1;
    StorygraphViewKind selectedView = StorygraphViewKind::overview;
    double zoom = kInitialZoom;
    // Positions of dragged nodes by node id; entries of nodes a later
    // projection no longer holds stay.
    QMap<QString, StorygraphCanvasPoint> nodePositions;
    QString updatedAt = displayTimestampNow();

    friend bool operator==(const StorygraphViewState &, const StorygraphViewState &) = default;

    static StorygraphViewState jsonDecodingBase() { return StorygraphViewState{.updatedAt = QString()}; }
    template <typename R = StorygraphViewState>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("selectedView", &R::selectedView), json::field("zoom", &R::zoom),
                          json::field("nodePositions", &R::nodePositions), json::field("updatedAt", &R::updatedAt)};
    }
};

// The node and chapter the chapter matrix hands over to the Threadboard; in
// memory only.
struct StorygraphMatrixFocus {
    QString nodeID;
    QString nodeTitle;
    StorygraphNodeKind nodeKind = StorygraphNodeKind::project;
    QString chapterNodeID;
    QString chapterTitle;
    QString chapterRelativePath;
    QString updatedAt = displayTimestampNow();

    friend bool operator==(const StorygraphMatrixFocus &, const StorygraphMatrixFocus &) = default;

    static StorygraphMatrixFocus jsonDecodingBase() { return StorygraphMatrixFocus{.updatedAt = QString()}; }
    template <typename R = StorygraphMatrixFocus>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("nodeID", &R::nodeID),
                          json::field("nodeTitle", &R::nodeTitle),
                          json::field("nodeKind", &R::nodeKind),
                          json::field("chapterNodeID", &R::chapterNodeID),
                          json::field("chapterTitle", &R::chapterTitle),
                          json::field("chapterRelativePath", &R::chapterRelativePath),
                          json::field("updatedAt", &R::updatedAt)};
    }
};
size_t qHash(const StorygraphMatrixFocus &focus, size_t seed = 0);

// Codecs compiled once, in StorygraphRecords.cpp.
NV_JSON_CODEC(StorygraphStore);
NV_JSON_CODEC(StorygraphDeltaOperation);
NV_JSON_CODEC(StorygraphDeltaProposalStore);
NV_JSON_CODEC(StorygraphDeltaLogEntry);
NV_JSON_CODEC(StorygraphSyncState);
NV_JSON_CODEC(StorygraphViewState);
