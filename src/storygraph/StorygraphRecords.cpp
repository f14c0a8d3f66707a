/*
 * Encodes, reads and hashes the Storygraph records. Encoding goes either to a JSON value or
 * straight to bytes, and both routes turn a number JSON cannot hold into an Encode failure. The
 * hash functions build on each other: a store's hash runs through its nodes and edges down to
 * their evidence, passing the seed from field to field. A built-in list of source references is
 * made once and shared by its callers.
 */
#include "storygraph/StorygraphRecords.h"

#include <QtGlobal>

#include "app/JsonQuickReader.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "app/TextUnits.h"

namespace {

// The seed carries what was hashed before, so nested calls run from the inside out: the innermost
// field is mixed in first.
template <json::Enumeration E>
size_t enumHash(E value, size_t seed)
{
    return qHash(qToUnderlying(value), seed);
}

// 0.0 and -0.0 are equal, so they must hash alike.
size_t coordinateHash(double value, size_t seed)
{
    return qHash(value == 0 ? 0.0 : value, seed);
}

// Presence is mixed in along with the value, so an absent list and a present but empty one take
// different routes, as they are unequal too.
template <typename T>
size_t optionalHash(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

// Plain pointers to literals keep the table constexpr; the QStrings are made only when the list is
// first asked for.
struct DefaultSource {
    StorySystemSourceKind kind;
    const char16_t *relativePath;
    const char16_t *label;
    const char16_t *boundary;
};

// The list handed out keeps this order. An empty path stands for a source that has no single file
// or folder named here.
constexpr DefaultSource kDefaultSources[] = {
    {StorySystemSourceKind::manuscript, u"", u"正文文件", u"小说事实以正文为最高来源之一；Storygraph 只能引用和投影。"},
    {StorySystemSourceKind::storyBible, u".norvelle/settings/novel_settings.json", u"Story Bible",
     u"人物、关系、伏笔、时间线和世界观 canon 以已确认 Story Bible 条目为准。"},
    {StorySystemSourceKind::memoryDelta, u".norvelle/memory/", u"本书记忆",
     u"Memory Delta 记录章节定稿后的 canon 变化；Storygraph 不反向改写记忆。"},
    {StorySystemSourceKind::handoff, u"", u"章节交接记录", u"交接记录为章节连续性证据；Storygraph 只读取摘要和证据。"},
    {StorySystemSourceKind::chapterIndex, u".norvelle/chapter_index.json", u"章节索引",
     u"章节索引用于定位和矩阵投影，不承载新故事事实。"},
    {StorySystemSourceKind::projectRules, u".norvelle/project_rules.md", u"本书规则",
     u"规则包约束 AI 行为；Storygraph 不直接修改规则。"},
};

// An empty result from the encoder becomes an Encode failure whose message blames map hotspot
// coordinates. Another floating-point field in these records would be reported under the same
// text.
template <typename T>
Result<QJsonValue> encodedStorygraphJson(const T &value)
{
    auto encoded = json::toJsonValue(value);
    if (!encoded)
        return failure(AppError::Code::Encode, QStringLiteral("地图热点坐标不是有限数值"));
    return encoded;
}

// The encoder returns bytes even when something went wrong and reports through the context, so
// both flags must be checked before the bytes are handed on. An explicit error wins over the
// non-finite flag, because it carries its own code and message.
template <typename T>
Result<QByteArray> encodedStorygraphBytes(const T &value)
{
    json::WriteContext context;
    QByteArray bytes = json::encodeBytes(value, context);
    if (context.error)
        return failure(*context.error);
    if (context.nonFinite)
        return failure(AppError::Code::Encode, QStringLiteral("地图热点坐标不是有限数值"));
    return bytes;
}

} // namespace

const QList<StorySystemSourceRef> &defaultSourceOfTruthRefs()
{
    // Built on the first call, and thread-safe as a function-local static. The ids are generated
    // in that one run, so later calls return the same ids; building the list per call would make
    // otherwise equal references compare unequal.
    static const QList<StorySystemSourceRef> refs = [] {
        QList<StorySystemSourceRef> list;
        for (const DefaultSource &source : kDefaultSources)
            list.append(StorySystemSourceRef{newUpperUuidString(), source.kind, QString::fromUtf16(source.relativePath),
                                             QString::fromUtf16(source.label), StorySystemDataLayer::sourceOfTruth,
                                             QString::fromUtf16(source.boundary)});
        return list;
    }();
    return refs;
}

// A signature of white space alone counts as none.
bool StorygraphSyncState::hasSuppressedCandidate() const
{
    return !TextUnits::isBlank(suppressedCandidateSignature);
}

Result<QJsonValue> storygraphStoreJson(const StorygraphStore &store)
{
    return encodedStorygraphJson(store);
}

Result<QJsonValue> storygraphProposalJson(const StorygraphDeltaProposalStore &proposal)
{
    return encodedStorygraphJson(proposal);
}

Result<QByteArray> storygraphStoreBytes(const StorygraphStore &store)
{
    return encodedStorygraphBytes(store);
}

Result<QByteArray> storygraphProposalBytes(const StorygraphDeltaProposalStore &proposal)
{
    return encodedStorygraphBytes(proposal);
}

StoreRead<StorygraphStore> readStorygraphStoreFile(const QString &path)
{
    return readJsonStoreQuickly<StorygraphStore>(path);
}

std::optional<StorygraphStore> decodeStorygraphStoreQuickly(QByteArrayView bytes)
{
    return json::decodeQuickly<StorygraphStore>(bytes);
}

// ---------------------------------------------------------------- hashes (the fields of ==, in order)

size_t qHash(const StorySystemSourceRef &ref, size_t seed)
{
    seed = qHashMulti(seed, ref.id, ref.relativePath, ref.label, ref.boundary);
    return enumHash(ref.layer, enumHash(ref.kind, seed));
}

size_t qHash(const StorygraphEvidenceRef &evidence, size_t seed)
{
    return qHashMulti(seed, evidence.id, evidence.kind, evidence.relativePath, evidence.label, evidence.anchor);
}

// The evidence list is hashed element by element through the overload above, and order counts: the
// same references in another order give an unequal node and normally another hash. A field added
// to the comparison may be left out here at the cost of more collisions, but a field the
// comparison ignores must not be hashed, or equal nodes could hash apart.
size_t qHash(const StorygraphNode &node, size_t seed)
{
    seed = enumHash(node.kind, qHash(node.id, seed));
    return qHashMulti(seed, node.title, node.subtitle, node.status, node.summary, node.sourceSettingID,
                      node.relativePath, node.chapterLabel, node.evidenceRefs);
}

size_t qHash(const StorygraphEdge &edge, size_t seed)
{
    return qHashMulti(seed, edge.id, edge.kind, edge.fromNodeID, edge.toNodeID, edge.label, edge.status,
                      edge.evidenceRefs);
}

size_t qHash(const StorygraphWorldMapHotspot &hotspot, size_t seed)
{
    seed = qHashMulti(seed, hotspot.id, hotspot.title, hotspot.subtitle, hotspot.summary, hotspot.nodeID);
    // Each number goes through coordinateHash, so a hotspot at x = -0.0 hashes like its equal at x
    // = 0.0. Chaining the seed keeps the position of each number relevant, so swapping x and y
    // normally changes the hash.
    for (const double value : {hotspot.x, hotspot.y, hotspot.width, hotspot.height})
        seed = coordinateHash(value, seed);
    return seed;
}

size_t qHash(const StorygraphWorldMap &map, size_t seed)
{
    return qHashMulti(seed, map.id, map.title, map.subtitle, map.summary, map.relativePath, map.source, map.hotspots);
}

size_t qHash(const StorygraphSignal &signal, size_t seed)
{
    seed = enumHash(signal.level, enumHash(signal.kind, qHash(signal.id, seed)));
    return qHashMulti(seed, signal.title, signal.detail, signal.nodeID, signal.chapterNumber, signal.createdAt);
}

// Visits every node, edge, map and signal, so the cost grows with the whole graph; nothing is
// cached between calls.
size_t qHash(const StorygraphStore &store, size_t seed)
{
    seed = enumHash(store.dataLayer, qHashMulti(seed, store.schemaVersion, store.generatedAt, store.projectName));
    seed = qHashMulti(seed, store.sourceOfTruthRefs, store.projectionBoundary, store.nodes, store.edges);
    return optionalHash(store.signalList, optionalHash(store.worldMaps, seed));
}

// The four optional records are mixed in as before node, after node, before edge, after edge.
// Since an absent one still adds its flag, an operation with only an after node (false, true) does
// not hash like one with the same node as its before (true, false).
size_t qHash(const StorygraphDeltaOperation &operation, size_t seed)
{
    seed = enumHash(operation.kind, qHash(operation.id, seed));
    seed = qHashMulti(seed, operation.targetID, operation.targetTitle, operation.summary);
    seed = optionalHash(operation.afterNode, optionalHash(operation.beforeNode, seed));
    return optionalHash(operation.afterEdge, optionalHash(operation.beforeEdge, seed));
}

// When a candidate store is present its whole graph is hashed as well, on top of the nodes and
// edges held by the operations.
size_t qHash(const StorygraphDeltaProposalStore &proposal, size_t seed)
{
    seed = qHashMulti(seed, proposal.schemaVersion, proposal.id, proposal.workflowRunID, proposal.artifactID);
    seed = enumHash(proposal.targetLayer, enumHash(proposal.dataLayer, enumHash(proposal.status, seed)));
    seed = qHashMulti(seed, proposal.writeBoundary, proposal.source, proposal.summary, proposal.baseGeneratedAt,
                      proposal.candidateGeneratedAt);
    seed = optionalHash(proposal.candidateStore, seed);
    return qHashMulti(seed, proposal.operations, proposal.createdAt, proposal.updatedAt);
}

size_t qHash(const StorygraphDeltaLogEntry &entry, size_t seed)
{
    seed =
        enumHash(entry.decision, qHashMulti(seed, entry.id, entry.proposalID, entry.workflowRunID, entry.artifactID));
    return qHashMulti(seed, entry.summary, entry.operationCount, entry.source, entry.createdAt);
}

size_t qHash(const StorygraphSyncState &state, size_t seed)
{
    return qHashMulti(seed, state.schemaVersion, state.suppressedCandidateSignature, state.suppressedAt, state.reason);
}

// Covers the full node with its evidence, not just its id, so two hits on one id with different
// content count as different.
size_t qHash(const StorygraphQueryNodeHit &hit, size_t seed)
{
    return qHashMulti(seed, hit.node, hit.score, hit.reason);
}

size_t qHash(const StorygraphQueryEdgeHit &hit, size_t seed)
{
    return qHashMulti(seed, hit.edge, hit.fromTitle, hit.toTitle, hit.score, hit.reason);
}

size_t qHash(const StorygraphQueryPathStep &step, size_t seed)
{
    seed = enumHash(step.kind, qHashMulti(seed, step.id, step.nodeID, step.title));
    return qHashMulti(seed, step.viaEdgeID, step.viaLabel);
}

// The kind is hashed with seed 0 into a plain number first; the outer call then mixes that number
// with the real seed, so the result still depends on it.
size_t qHash(const StorygraphMatrixFocus &focus, size_t seed)
{
    return qHashMulti(seed, focus.nodeID, focus.nodeTitle, enumHash(focus.nodeKind, 0), focus.chapterNodeID,
                      focus.chapterTitle, focus.chapterRelativePath, focus.updatedAt);
}

NV_JSON_CODEC_INSTANCE(StorygraphStore);
NV_JSON_CODEC_INSTANCE(StorygraphDeltaOperation);
NV_JSON_CODEC_INSTANCE(StorygraphDeltaProposalStore);
NV_JSON_CODEC_INSTANCE(StorygraphDeltaLogEntry);
NV_JSON_CODEC_INSTANCE(StorygraphSyncState);
NV_JSON_CODEC_INSTANCE(StorygraphViewState);
