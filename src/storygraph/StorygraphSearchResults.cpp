/*
 * Turns the four parts of a query result (node hits, edge hits, path steps, signals) into one
 * ranked list of context search results. Each part has its own builder, and all of them end in one
 * helper that fixes the source and the route. Nodes and edges carry their query score plus a fixed
 * bonus, while the path and the signals have fixed scores, so all kinds compete on one scale. The
 * list is cut to the limit only after sorting, so a strong signal can push out a weak hit.
 */
#include "storygraph/StorygraphSearchResults.h"

#include <algorithm>
#include <cmath>

#include "app/NaturalOrder.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"

namespace {

// Every call draws a new result id, so the same hit has a different id in each search; sourceID is
// what names the node, edge, signal or path behind it.
ProjectContextSearchResult storygraphResult(QString sourceID, QString title, QString subtitle, QString snippet,
                                            double score, QString matchReason, QStringList matchedTerms)
{
    return ProjectContextSearchResult{newUpperUuidString(),
                                      ProjectContextSearchSource::storygraph,
                                      std::move(sourceID),
                                      std::move(title),
                                      std::move(subtitle),
                                      std::move(snippet),
                                      score,
                                      std::move(matchReason),
                                      std::move(matchedTerms),
                                      std::nullopt,
                                      AIContextRetrievalRoute::graphHybrid};
}

} // namespace

QString storygraphEvidenceLine(const StorygraphEvidenceRef &ref)
{
    QString line = QStringLiteral("- ") + (TextUnits::isBlank(ref.label) ? ref.kind : ref.label);
    if (const QString path = TextUnits::trimmed(ref.relativePath); !path.isEmpty())
        line += u'｜' + path;
    return line;
}

QString storygraphSearchSnippet(const QString &heading, const QString &body,
                                const QList<StorygraphEvidenceRef> &evidence)
{
    // Trimming comes before the empty parts are removed: a node without status, summary and path
    // has a body of two line feeds, which trims to nothing and drops out below.
    QStringList parts{TextUnits::trimmed(heading), TextUnits::trimmed(body)};
    if (!evidence.isEmpty()) {
        QStringList lines;
        for (const StorygraphEvidenceRef &ref : evidence.mid(0, kStorygraphSnippetEvidenceLimit))
            lines.append(storygraphEvidenceLine(ref));
        parts.append(QStringLiteral("证据：\n") + lines.join(u'\n'));
    }
    parts.append(storygraphProjectionBoundaryText);
    // A null QString equals an empty one, so this takes out both kinds and leaves no blank lines
    // between the parts.
    parts.removeAll(QString());
    return parts.join(u'\n');
}

QString storygraphPathStepLine(const StorygraphQueryPathStep &step)
{
    QString line = step.viaLabel.isEmpty() ? QString() : step.viaLabel + QStringLiteral(" -> ");
    return line + rawValue(step.kind) + QStringLiteral("：") + step.title;
}

QString storygraphPathSourceID(const QString &question)
{
    return QStringLiteral("storygraph/path/") + QString::number(qHash(question));
}

ProjectContextSearchResult storygraphNodeSearchResult(const StorygraphQueryNodeHit &hit, const QString &question)
{
    const StorygraphNode &node = hit.node;
    QString subtitle = rawValue(node.kind);
    if (!node.chapterLabel.isEmpty())
        subtitle += QStringLiteral(" · ") + node.chapterLabel;
    // Only the ends are trimmed later: with a status and a path but no summary, a blank line stays
    // between the two.
    const QString body = QStringList{node.status, node.summary, node.relativePath}.join(u'\n');
    // The bonus is 10 for nodes and 8 for edges, so at the same query score of 5 a node (15) comes
    // before an edge (13).
    return storygraphResult(QStringLiteral("storygraph/node/") + node.id, node.title, subtitle,
                            storygraphSearchSnippet(node.title, body, node.evidenceRefs), double(hit.score) + 10,
                            QStringLiteral("Storygraph graph_hybrid 节点命中：") + hit.reason,
                            storygraphQueryTerms(question, {node}));
}

ProjectContextSearchResult storygraphEdgeSearchResult(const StorygraphQueryEdgeHit &hit, const QString &question)
{
    const QString relation = storygraphEdgeRelationText(hit.edge);
    return storygraphResult(QStringLiteral("storygraph/edge/") + hit.edge.id,
                            hit.fromTitle + QStringLiteral(" -> ") + hit.toTitle,
                            QStringLiteral("Storygraph 关系 · ") + relation,
                            storygraphSearchSnippet(relation, hit.edge.status, hit.edge.evidenceRefs),
                            double(hit.score) + 8, QStringLiteral("Storygraph graph_hybrid 关系命中：") + hit.reason,
                            storygraphQueryTerms(question, {}));
}

ProjectContextSearchResult storygraphSignalSearchResult(const StorygraphSignal &signal, const QString &question)
{
    // The detail text is the whole snippet, with no evidence lines or boundary sentence. The score
    // depends on the level alone: an urgent signal at 24 ties with a node hit of query score 14.
    return storygraphResult(QStringLiteral("storygraph/signal/") + signal.id, signal.title,
                            rawValue(signal.kind) + QStringLiteral(" · ") + rawValue(signal.level), signal.detail,
                            signal.level == StorygraphSignalLevel::urgent ? 24 : 14,
                            QStringLiteral("Storygraph graph_hybrid 缺口信号；用于提示补证据或生成 Delta。"),
                            storygraphQueryTerms(question, {}));
}

QList<ProjectContextSearchResult> storygraphSearchResults(const StorygraphQueryResult &result, const QString &question,
                                                          int limit)
{
    if (result.nodeHits.isEmpty() && result.edgeHits.isEmpty() && result.pathSteps.isEmpty() &&
        result.signalList.isEmpty())
        return {};
    // QList::mid takes a negative length as "to the end", so a negative limit has to become 0 to
    // give no results.
    const int kept = std::max(limit, 0);
    QList<ProjectContextSearchResult> results;
    // Hits are taken from the front of the query's list, so one beyond the first `kept` is left
    // out whatever its score.
    for (const StorygraphQueryNodeHit &hit : result.nodeHits.mid(0, kept))
        results.append(storygraphNodeSearchResult(hit, question));
    for (const StorygraphQueryEdgeHit &hit : result.edgeHits.mid(0, kept))
        results.append(storygraphEdgeSearchResult(hit, question));
    // All steps share one result. Its 18 puts it above ordinary signals (14) and below urgent ones
    // (24).
    if (!result.pathSteps.isEmpty()) {
        QStringList lines;
        for (const StorygraphQueryPathStep &step : result.pathSteps)
            lines.append(storygraphPathStepLine(step));
        results.append(storygraphResult(storygraphPathSourceID(question), QStringLiteral("Storygraph 路径"),
                                        storygraphQueryIntentLabel(result.intent), lines.join(u'\n'), 18,
                                        QStringLiteral("Storygraph graph_hybrid 生成路径；只读投影，不反向写 canon。"),
                                        storygraphQueryTerms(question, {})));
    }
    // This cut ignores `limit`; the final cut below brings the total down to it.
    for (const StorygraphSignal &signal : result.signalList.mid(0, kStorygraphSearchSignalLimit))
        results.append(storygraphSignalSearchResult(signal, question));

    // Within 0.001 the titles decide: not a strict weak order, so a merge sort.
    std::stable_sort(results.begin(), results.end(),
                     [](const ProjectContextSearchResult &a, const ProjectContextSearchResult &b) {
                         // Scores 12.0004 and 12 go by title, while 12.002 comes before 12
                         // whatever the titles are.
                         if (std::abs(a.score - b.score) > 0.001)
                             return a.score > b.score;
                         return NaturalOrder::less(a.title, b.title);
                     });
    return results.mid(0, kept);
}
