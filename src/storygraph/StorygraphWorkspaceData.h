#pragma once

// What the Storygraph workspace draws, worked out from the loaded graph:
// the per-view node and edge selections, the focus of the search bar and the
// selected node, the inspected node's lists and the projection metrics.
//
// Two steps, both pure and callable from any thread (the workspace runs them
// on the pool and applies the result on the main thread):
//   - StorygraphWorkspaceIndex, made once per store: the edges by node, the
//     degrees, each node's search text with its folded units, the natural
//     order of the titles, the display, degree and weight orders and the
//     counts that do not depend on the view;
//   - StorygraphWorkspaceFrame, made from an index for one view state, query
//     and selection: everything a view or the inspector reads.
// Every text order is NaturalOrder's, every containment test
// CaseInsensitiveNeedle's. The store's lists are shared, never copied.
//
// Boards include this header and read the frame; what one board alone needs
// (its layout, its label choice) it works out from the frame in its own file.

#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/CaseInsensitiveNeedle.h"
#include "storygraph/StorygraphRecords.h"

class KeptSortKeys;

// The screen's constant sizes and caps.
namespace StorygraphWorkspaceLimits {
inline constexpr double canvasWidth = 1800;
inline constexpr double canvasHeight = 1180;
inline constexpr int canvasNodeLimit = 72;
inline constexpr int canvasEdgeLimit = 132;
inline constexpr int characterNodeLimit = 48;
inline constexpr int characterEdgeLimit = 96;
inline constexpr int characterRelationLabelLimit = 12;
inline constexpr int timelineEntryLimit = 56;
inline constexpr int matrixChapterLimit = 48;
inline constexpr int matrixRowLimit = 72;
// The search hits that seed the focus set, and the hit chips of the bar.
inline constexpr int focusSeedLimit = 12;
inline constexpr int hitChipLimit = 8;
} // namespace StorygraphWorkspaceLimits

// The colour of a node kind, named; the views turn it into a colour.
enum class StorygraphTint { accent, blue, green, pink, orange, red, purple, cyan };
StorygraphTint storygraphKindTint(StorygraphNodeKind kind);
// The view a focus with a view switch shows for a node of `kind`.
StorygraphViewKind viewKindForNodeKind(StorygraphNodeKind kind);
// The zoom the views and the label use: a stored zoom kept within 0.48 and
// 1.6; not a finite number, the initial zoom. The stored value is untouched.
double storygraphDisplayZoom(double zoom);

// The trimmed label, else the trimmed kind, else "关系" (the relation text of
// every view and the inspector's row).
QString edgeDisplayLabel(const StorygraphEdge &edge);
inline QString characterRelationLabelText(const StorygraphEdge &edge)
{
    return edgeDisplayLabel(edge);
}
// The node's title, subtitle, status, summary, chapter label, path, kind
// label and evidence, joined with single spaces.
QString nodeSearchText(const StorygraphNode &node);
// The display order of every capped node list, stably, cut to `limit`.
QList<StorygraphNode> limitedNodes(const QList<StorygraphNode> &nodes, int limit);
// The focused nodes of `base` first (capped and in display order), then the
// rest of the capped list, cut to `limit`; the capped list when `focus`
// names none of `base`.
QList<StorygraphNode> focusNarrowedNodes(const QList<StorygraphNode> &base, int limit, const QSet<QString> &focus);
// The edges, in their order, whose two ends are both in `ids`.
QList<StorygraphEdge> edgesBetween(const QList<StorygraphEdge> &edges, const QSet<QString> &ids);
// The first reference of each kind, label, path and anchor (the id is not compared).
QList<StorygraphEvidenceRef> uniqueEvidenceRefs(const QList<StorygraphEvidenceRef> &refs);
// A trimmed path of the node or of one of its own references, or a setting id.
bool canOpenNodeSource(const StorygraphNode &node);
// "N 项变更" while `proposal` is pending with operations, else "无待审变更".
QString deltaReviewStatusText(const StorygraphDeltaProposalStore &proposal);

struct StorygraphWorkspaceIndex {
    // The store's lists, shared with the store they came from.
    QList<StorygraphNode> nodes;
    QList<StorygraphEdge> edges;
    QList<StorygraphWorldMap> worldMaps; // absent counts as none
    QList<StorygraphSignal> signalList;  // absent counts as none

    // Node position by id; of two nodes of one id the first is kept.
    QHash<QString, qsizetype> nodeIndexByID;
    // Edge positions under each end id, in store order; a self-loop twice.
    // Ends that name no node are listed too.
    QHash<QString, QList<qsizetype>> storygraphEdgesByNode;
    // Edge ends at each id (a self-loop counts 2); a missing id reads 0.
    QHash<QString, int> characterDegrees;
    // Per node: the search text and its folded units.
    QStringList searchTexts;
    std::vector<CaseFoldedUnits> searchUnits;
    // Per node: the place of its title in the natural order (equal titles equal).
    std::vector<int> titleRank;
    // Every character node by degree (more first), then title.
    QList<qsizetype> characterNodes;
    // Every edge between two different character nodes by weight (the two
    // degrees, more first), then relation text.
    QList<qsizetype> characterRelationEdges;
    // The world nodes by title.
    QList<qsizetype> worldNodes;

    int chapterNodeCount = 0;
    int plotNodeCount = 0;
    int hookNodeCount = 0;
    int eventNodeCount = 0;
    int autoSeedCount = 0;
    int hookUrgencySignalCount = 0;

    bool isEmpty() const { return nodes.isEmpty() && edges.isEmpty() && worldMaps.isEmpty(); }
    // The first node of `id`, or null.
    const StorygraphNode *node(const QString &id) const;
    int degree(const QString &id) const { return characterDegrees.value(id, 0); }
    // The nodes at `positions`, in order.
    QList<StorygraphNode> nodesAt(const QList<qsizetype> &positions) const;
    QList<StorygraphEdge> edgesAt(const QList<qsizetype> &positions) const;
    // The edges touching `id`, in store order (storygraphEdgesByNode).
    QList<StorygraphEdge> edgesOf(const QString &id) const;
};

// Makes the index of `store`. `titleKeys` (may be null) keeps the titles'
// sort keys from one store to the next, so a rebuilt projection costs only
// the keys of its new titles.
std::shared_ptr<const StorygraphWorkspaceIndex> buildStorygraphWorkspaceIndex(const StorygraphStore &store,
                                                                              KeptSortKeys *titleKeys = nullptr);

struct StorygraphWorkspaceFrame {
    std::shared_ptr<const StorygraphWorkspaceIndex> index;
    StorygraphViewKind selectedView = StorygraphViewKind::overview;
    QString query;      // trimmed
    QString selectedID; // empty: none

    // Search: all hits by rank, then title; the chips' nodes; the count.
    QList<qsizetype> searchHitPositions;
    QList<StorygraphNode> hitChipNodes;
    int searchHitCount() const { return int(searchHitPositions.size()); }
    // The first 12 hits, the selected id and their one-hop neighbours' ids.
    QSet<QString> focusedStorygraphNodeIDs;
    bool hasStorygraphFocus() const { return !selectedID.isEmpty() || !query.isEmpty(); }

    // Canvas (the selected view's base, capped and focus-narrowed).
    QList<StorygraphNode> visibleCanvasNodes;
    QList<StorygraphEdge> visibleCanvasEdges;
    int canvasCandidateNodeCount = 0;
    int canvasCandidateEdgeCount = 0;

    // Character relation graph.
    QList<StorygraphNode> visibleCharacterNodes;
    QList<StorygraphEdge> visibleCharacterEdges;
    QHash<QString, StorygraphNode> visibleCharacterNodesByID;

    // The inspected node and what the inspector shows of it.
    std::optional<StorygraphNode> inspectedStorygraphNode;
    QList<StorygraphEdge> selectedNodeIncidentEdges;
    QList<StorygraphNode> selectedNodeNeighbours;
    QList<StorygraphNode> chapterReferences;
    QList<StorygraphEvidenceRef> inspectedEvidence; // uniqueEvidenceRefs of own and edges'

    // `prefix` followed by the canvas sentence (how much the caps hid).
    QString canvasCapNotice(const QString &prefix) const;
    int hiddenCanvasNodeCount() const;
    int hiddenCanvasEdgeCount() const;
    // The far end of `edge` seen from `nodeID`, or null when it names no node.
    const StorygraphNode *otherEndpointNode(const StorygraphEdge &edge, const QString &nodeID) const;
};

// The positions of the nodes whose search text holds `query` (trimmed, not
// empty), by hit rank (title, subtitle, chapter label, summary, then the
// kind's rank), then title.
QList<qsizetype> storygraphSearchHits(const StorygraphWorkspaceIndex &index, const QString &query);

// The frame of `index` for the view state, the query (trimmed here) and the
// selected id (empty: none).
StorygraphWorkspaceFrame buildStorygraphWorkspaceFrame(const std::shared_ptr<const StorygraphWorkspaceIndex> &index,
                                                       const StorygraphViewState &viewState, const QString &query,
                                                       const QString &selectedID);
