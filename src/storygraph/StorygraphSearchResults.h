#pragma once

// The graph_hybrid route of the automatic context: the outcome of one
// Storygraph query turned into context search results (source `storygraph`,
// route `graphHybrid`): one per node hit, one per edge hit, at most one for
// the relation path and one per gap signal. Pure; the topic's
// searchStorygraphContext runs the query and calls storygraphSearchResults.

#include <QList>
#include <QString>

#include "intelligence/IntelligenceRecords.h"
#include "storygraph/StorygraphQuery.h"

inline constexpr int kStorygraphSearchSignalLimit = 4;   // signals of a query that become results
inline constexpr int kStorygraphSnippetEvidenceLimit = 6; // evidence lines of a snippet

// "- " + the label (the kind when the label is blank), then "｜" + the
// trimmed path when there is one.
QString storygraphEvidenceLine(const StorygraphEvidenceRef &ref);

// The trimmed heading, the trimmed body, "证据：" with the lines of the first
// six references, and the write boundary sentence: the parts that are not
// empty, joined with line feeds.
QString storygraphSearchSnippet(const QString &heading, const QString &body,
                                const QList<StorygraphEvidenceRef> &evidence);

// "同门 -> 人物：李四"; the first station has no "… -> ".
QString storygraphPathStepLine(const StorygraphQueryPathStep &step);

// The id of a question's path result: "storygraph/path/" + qHash of the
// question as the caller gave it, in decimal. The same text gives the same id
// within one run of the program.
QString storygraphPathSourceID(const QString &question);

ProjectContextSearchResult storygraphNodeSearchResult(const StorygraphQueryNodeHit &hit, const QString &question);
ProjectContextSearchResult storygraphEdgeSearchResult(const StorygraphQueryEdgeHit &hit, const QString &question);
ProjectContextSearchResult storygraphSignalSearchResult(const StorygraphSignal &signal, const QString &question);

// The results of `result` for `question`, best first (scores within 0.001
// count as equal and go by title in the natural order), at most `limit`.
// A query without any hit, step or signal gives none.
QList<ProjectContextSearchResult> storygraphSearchResults(const StorygraphQueryResult &result, const QString &question,
                                                          int limit);
