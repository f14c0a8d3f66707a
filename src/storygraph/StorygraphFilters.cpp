#include "storygraph/StorygraphFilters.h"

#include <algorithm>

#include <QHash>

#include "app/TextUnits.h"
#include "storygraph/StorygraphSources.h"
#include "vault/HardCanon.h"

namespace {

// Edges that belong to the graph's frame and carry no evidence of their own.
const QSet<QString> kStructuralEdgeKinds{QStringLiteral("包含章节"), QStringLiteral("项目文件"),
                                         QStringLiteral("章节内容线"), QStringLiteral("创意入口")};

template <typename T>
QList<T> keptByNode(const QList<T> &items, const QSet<QString> &keptNodeIDs)
{
    QList<T> kept;
    for (const T &item : items) {
        if (TextUnits::isBlank(item.nodeID) || keptNodeIDs.contains(item.nodeID))
            kept.append(item);
    }
    return kept;
}

// A path, trimmed, that the whitelist admits: a hard-canon, rule or style file.
bool isAdmittedPath(const QString &path, const QSet<QString> &hardCanonPaths)
{
    const QString trimmed = TextUnits::trimmed(path);
    return !trimmed.isEmpty() && isRuleOrStyleFilePath(trimmed, hardCanonPaths);
}

// Whether the whitelist admits a path, each distinct path judged once per
// filter run (a book's evidence names the same files over and over).
class AdmittedPaths
{
public:
    explicit AdmittedPaths(const QSet<QString> &hardCanonPaths)
        : m_hardCanonPaths(hardCanonPaths)
    {}
    bool admits(const QString &path)
    {
        const auto known = m_verdicts.constFind(path);
        if (known != m_verdicts.constEnd())
            return *known;
        const bool admitted = isAdmittedPath(path, m_hardCanonPaths);
        m_verdicts.insert(path, admitted);
        return admitted;
    }
    QList<StorygraphEvidenceRef> admittedEvidence(const QList<StorygraphEvidenceRef> &evidence)
    {
        // The common case, all of it admitted, shares the list as it is.
        const auto firstRefused = std::find_if_not(evidence.cbegin(), evidence.cend(),
                                                   [this](const auto &ref) { return admits(ref.relativePath); });
        if (firstRefused == evidence.cend())
            return evidence;
        QList<StorygraphEvidenceRef> admitted(evidence.cbegin(), firstRefused);
        for (auto it = firstRefused + 1; it != evidence.cend(); ++it) {
            if (admits(it->relativePath))
                admitted.append(*it);
        }
        return admitted;
    }

private:
    const QSet<QString> &m_hardCanonPaths;
    QHash<QString, bool> m_verdicts;
};

bool isStructuralEdge(const StorygraphEdge &edge)
{
    const QString kind = TextUnits::trimmed(edge.kind);
    return kStructuralEdgeKinds.contains(kind.isEmpty() ? TextUnits::trimmed(edge.label) : kind);
}

} // namespace

QList<StorygraphWorldMapHotspot> keptHotspots(const QList<StorygraphWorldMapHotspot> &hotspots,
                                              const QSet<QString> &keptNodeIDs)
{
    return keptByNode(hotspots, keptNodeIDs);
}

QList<StorygraphSignal> keptSignals(const QList<StorygraphSignal> &signalList, const QSet<QString> &keptNodeIDs)
{
    return keptByNode(signalList, keptNodeIDs);
}

StorygraphStore storygraphStoreForSaving(StorygraphStore store)
{
    store.dataLayer = StorySystemDataLayer::projection;
    if (store.sourceOfTruthRefs.isEmpty())
        store.sourceOfTruthRefs = defaultSourceOfTruthRefs();
    if (TextUnits::isBlank(store.projectionBoundary))
        store.projectionBoundary = storygraphProjectionBoundaryText;
    return store;
}

bool isHardCanonEvidence(const StorygraphEvidenceRef &evidence, const QSet<QString> &hardCanonPaths)
{
    return isAdmittedPath(evidence.relativePath, hardCanonPaths);
}

StorygraphStore applyStorygraphHardCanonWhitelist(const StorygraphStore &store,
                                                  const StorygraphSourceSelection &sources)
{
    const std::optional<QSet<QString>> &hardCanon = sources.activeHardCanonRelativePaths();
    if (!hardCanon)
        return store;
    StorygraphStore narrowed = store;
    narrowed.nodes.clear();
    narrowed.edges.clear();
    AdmittedPaths paths(*hardCanon);
    QSet<QString> keptNodeIDs;
    for (const StorygraphNode &node : store.nodes) {
        QList<StorygraphEvidenceRef> admitted = paths.admittedEvidence(node.evidenceRefs);
        const bool keep = paths.admits(node.relativePath) || !admitted.isEmpty() ||
                          (node.kind == StorygraphNodeKind::project && node.id.startsWith(u"project::"));
        if (!keep)
            continue;
        StorygraphNode kept = node;
        kept.evidenceRefs = std::move(admitted);
        keptNodeIDs.insert(kept.id);
        narrowed.nodes.append(std::move(kept));
    }
    for (const StorygraphEdge &edge : store.edges) {
        if (!keptNodeIDs.contains(edge.fromNodeID) || !keptNodeIDs.contains(edge.toNodeID))
            continue;
        if (edge.evidenceRefs.isEmpty()) {
            if (isStructuralEdge(edge))
                narrowed.edges.append(edge);
            continue;
        }
        QList<StorygraphEvidenceRef> admitted = paths.admittedEvidence(edge.evidenceRefs);
        if (admitted.isEmpty())
            continue;
        StorygraphEdge kept = edge;
        kept.evidenceRefs = std::move(admitted);
        narrowed.edges.append(std::move(kept));
    }
    if (narrowed.worldMaps) {
        for (StorygraphWorldMap &map : *narrowed.worldMaps)
            map.hotspots = keptHotspots(map.hotspots, keptNodeIDs);
    }
    if (narrowed.signalList)
        narrowed.signalList = keptSignals(*narrowed.signalList, keptNodeIDs);
    narrowed.sourceOfTruthRefs = sources.storygraphSourceOfTruthRefs();
    return narrowed;
}

bool storygraphStoreHasContent(const StorygraphStore &store)
{
    return !store.nodes.isEmpty() || !store.edges.isEmpty() || (store.worldMaps && !store.worldMaps->isEmpty());
}
