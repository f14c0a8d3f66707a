#pragma once

// The graph_hybrid query: a free question answered from the Storygraph
// without a model call. The question is split into search terms, every node
// and edge is scored with fixed weights, the best hits are kept, a short
// relation path joins them when the question asks for a connection, a reason
// or a consequence, and the gap signals that fit the question are picked.
// Pure functions of their arguments; StorygraphTopic::runStorygraphQuery runs
// them on the graph in force.
//
// "Contains" is TextUnits::containsCaseInsensitive (an empty text is never
// contained); lengths count user-perceived characters; sorts are stable and
// titles compare in the natural order.

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "storygraph/StorygraphQueryIntent.h"
#include "storygraph/StorygraphRecords.h"

inline constexpr int kStorygraphQueryTermLimit = 12;
inline constexpr int kStorygraphReasonLimit = 4;
inline constexpr int kStorygraphQuerySignalLimit = 8;
inline constexpr int kStorygraphPathEdgeLimit = 6;      // a path has at most 7 stations
inline constexpr int kStorygraphNeighbourStepLimit = 6; // steps when no path joins the first two seeds

struct StorygraphQueryResult {
    QString query; // the question, trimmed
    StorygraphQueryIntent intent = StorygraphQueryIntent::search;
    QList<StorygraphQueryNodeHit> nodeHits; // best first
    QList<StorygraphQueryEdgeHit> edgeHits; // best first
    QList<StorygraphQueryPathStep> pathSteps; // path order; only for path, why and impact
    QList<StorygraphSignal> signalList;       // best first, at most 8 ("signals")

    friend bool operator==(const StorygraphQueryResult &, const StorygraphQueryResult &) = default;
};

// Node id → node. A loaded graph may hold one id twice: the first node of
// that id in store order is the one looked up.
using StorygraphNodeTable = QHash<QString, const StorygraphNode *>;
StorygraphNodeTable storygraphNodeTable(const QList<StorygraphNode> &nodes);

// The term rule shared by the query and the chat prompt's Storygraph section,
// before duplicates are dropped: the pieces of 2 or more characters between
// separators (white space, line breaks, Unicode punctuation and
// "，。！？；：、“”‘’（）【】《》"), each trimmed; the trimmed question when it
// has 2 or more characters; then the title of every node (store order) of 2
// or more characters that the trimmed question contains. No further
// segmentation: a run of Chinese text between separators stays one piece.
QStringList storygraphQueryTermCandidates(const QString &question, const QList<StorygraphNode> &nodes);

// The query's terms: the candidates without later duplicates that differ
// only in letter case (the first form stays), the first 12.
QStringList storygraphQueryTerms(const QString &question, const QList<StorygraphNode> &nodes);

// The evidence a node gets from the edges at its ends, built once per query
// for its terms: for each node id, which terms (one bit each, in term order)
// the evidence lines ("kind label relativePath anchor") of the edges from or
// to it hold, each line folded and tested once; and, only when a term holds
// a line feed, those lines joined with line feeds in edge order (a loop adds
// its lines twice).
struct StorygraphEvidenceTable {
    QHash<QString, quint32> termMatches;
    QHash<QString, QString> lines;
};
StorygraphEvidenceTable storygraphEvidenceTable(const QList<StorygraphEdge> &edges, const QStringList &terms);

// A node's score for the question: the whole question in the title or the
// title in it (30); per term the title (18, either way), subtitle, status
// (10), summary, chapter label (8), source path, kind (6) and the evidence
// text (7). None below 1.
std::optional<StorygraphQueryNodeHit> makeStorygraphQueryNodeHit(const StorygraphNode &node,
                                                                 const QString &trimmedQuestion,
                                                                 const QStringList &terms,
                                                                 const StorygraphEvidenceTable &evidence);
// The hits, higher score first, equal scores by title; the first max(limit, 1).
QList<StorygraphQueryNodeHit> storygraphQueryNodeHits(const QList<StorygraphNode> &nodes,
                                                      const QList<StorygraphEdge> &edges,
                                                      const QString &trimmedQuestion, const QStringList &terms,
                                                      int limit);

// An edge's score: the whole question in its full text (18), each term in it
// (10), both ends matched by terms (24). An end missing from the graph is
// named by its raw id.
std::optional<StorygraphQueryEdgeHit> makeStorygraphQueryEdgeHit(const StorygraphEdge &edge,
                                                                 const StorygraphNodeTable &nodes,
                                                                 const QString &trimmedQuestion,
                                                                 const QStringList &terms);
// The hits, higher score first, equal scores by from-title; the first max(limit, 1).
QList<StorygraphQueryEdgeHit> storygraphQueryEdgeHits(const QList<StorygraphEdge> &edges,
                                                      const StorygraphNodeTable &nodes,
                                                      const QString &trimmedQuestion, const QStringList &terms,
                                                      int limit);

// The label when it is not blank (as it is), else the kind.
QString storygraphEdgeRelationText(const StorygraphEdge &edge);

// The shortest path within 6 edges from `start` to `target`, edges taken both
// ways, breadth first in edge order; stations without a node give no step.
std::optional<QList<StorygraphQueryPathStep>> shortestStorygraphPath(const QString &start, const QString &target,
                                                                    const QList<StorygraphEdge> &edges,
                                                                    const StorygraphNodeTable &nodes);
// The far ends of the first 6 edges at `seed` (store order) that are nodes of the graph.
QList<StorygraphQueryPathStep> storygraphNeighbourSteps(const QString &seed, const QList<StorygraphEdge> &edges,
                                                        const StorygraphNodeTable &nodes);
// For path, why and impact: the shortest path between the first two seeds
// (node hits, then the ends of the edge hits), else the first seed's
// neighbours; empty otherwise.
QList<StorygraphQueryPathStep> storygraphQueryPath(StorygraphQueryIntent intent,
                                                   const QList<StorygraphQueryNodeHit> &nodeHits,
                                                   const QList<StorygraphQueryEdgeHit> &edgeHits,
                                                   const QList<StorygraphEdge> &edges,
                                                   const StorygraphNodeTable &nodes);

// A signal's score: 12 under `missing`, 12 for the whole question in its
// text, 8 per term, 4 when urgent. None below 1.
std::optional<int> storygraphQuerySignalScore(const StorygraphSignal &signal, StorygraphQueryIntent intent,
                                              const QString &trimmedQuestion, const QStringList &terms);
// The signals that score, higher first (equal ones keep store order), the first 8.
QList<StorygraphSignal> storygraphQuerySignals(const QList<StorygraphSignal> &signalList,
                                               const QString &trimmedQuestion, const QStringList &terms,
                                               StorygraphQueryIntent intent);

// A graph made ready for questions: everything a query reads that does not
// depend on the question, worked out once — the id table and the number of
// every end id, each node's title needle and folded field units, each node's
// and edge's evidence lines joined with line feeds and their units, each
// edge's end nodes and the units of its full text, the neighbours of every
// end for the path, and the natural-order rank of every title a hit sorts
// by. A query then folds nothing of the graph: it tests the question's
// needles against the prepared units and searches only the texts they may
// be in. The answers are those of the functions above, at a fraction of the
// work; building the index costs about one query of those.
//
// The index holds a copy of the store; since the lists are shared, the
// store it was built from cannot change without leaving it behind (a change
// in place detaches them), which `isIndexOf` sees.
class StorygraphQueryIndex
{
public:
    explicit StorygraphQueryIndex(const StorygraphStore &store);
    ~StorygraphQueryIndex();
    Q_DISABLE_COPY_MOVE(StorygraphQueryIndex)

    const StorygraphStore &store() const;
    // Whether `store` holds the very node, edge and signal lists of the
    // index's store (shared, not equal copies).
    bool isIndexOf(const StorygraphStore &store) const;
    // The query of `question`, as storygraphQueryOf gives it.
    StorygraphQueryResult query(const QString &question, int limit) const;

private:
    struct Data;
    std::unique_ptr<const Data> d;
};

// One query over `store`: terms, node and edge hits (each at most
// max(limit, 1)), the path and the signals of the trimmed question.
StorygraphQueryResult storygraphQueryOf(const StorygraphStore &store, const QString &question, int limit);
