// The chat prompt's Storygraph query section, built on the pool from the
// snapshot's copy of the graph.

#include <algorithm>
#include <initializer_list>

#include "ai/context/AIContextBackgroundBuilder.h"
#include "app/CaseInsensitiveNeedle.h"
#include "app/TextUnits.h"

namespace AIContextBackgroundBuilder {

namespace {

// The trimmed text, cut to `limit` characters with "..." when it was longer.
QString cutWithEllipsis(const QString &text, qsizetype limit)
{
    // The limit is tested on the trimmed text and leaves out the dots: with a limit of 120, a text
    // of 120 characters stays whole and one of 130 becomes 123 long.
    const QString trimmed = TextUnits::trimmed(text);
    if (TextUnits::graphemeCount(trimmed) <= limit)
        return trimmed;
    return TextUnits::graphemePrefix(trimmed, limit) + QStringLiteral("...");
}

// Highest score first; equal scores keep their order.
template <typename Hit>
void sortByScore(QList<Hit> &hits)
{
    // The comparison must stay strict. With >= two equal hits would each sort before the other,
    // which std::stable_sort does not allow.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.score > b.score; });
}

// Formats at most `limit` items, one per line, and gives "暂无" for an empty list so that no heading
// stands without content.
template <typename Item, typename LineOf>
QString listOrNone(const QList<Item> &items, qsizetype limit, LineOf lineOf)
{
    if (items.isEmpty())
        return QStringLiteral("暂无");
    QStringList lines;
    for (const Item &item : items.mid(0, limit))
        lines.append(lineOf(item));
    return lines.join(u'\n');
}

} // namespace

// Cleaning comes before the cut, so blank or repeated candidates do not use up places under the
// term limit. The nodes take part because candidates are drawn from them as well as from the
// question.
QStringList storygraphSectionTerms(const QString &question, const QList<StorygraphNode> &nodes)
{
    return cleanedTerms(storygraphQueryTermCandidates(question, nodes)).mid(0, kStorygraphQueryTermLimit);
}

namespace {

// The question and its terms, prepared once for the whole section.
struct FoldedQuery {
    // The needles are built once and tested against every node, edge and signal, which spares
    // preparing the same question and terms again for each item.
    CaseInsensitiveNeedle question;
    std::vector<CaseInsensitiveNeedle> terms;

    FoldedQuery(const QString &text, const QStringList &termList)
        : question(text)
    {
        terms.reserve(size_t(termList.size()));
        for (const QString &term : termList)
            terms.emplace_back(term);
    }
};

// The fields joined by line feeds into `text`, which keeps its capacity from
// one item to the next of a scan.
void joinLines(QString &text, std::initializer_list<QStringView> fields)
{
    // resize(0) empties the string but keeps its buffer, where clear() would give it up and force
    // a new allocation for each item.
    text.resize(0);
    for (const QStringView *field = fields.begin(); field != fields.end(); ++field) {
        // The line feed keeps fields apart, so a term cannot match across the end of one field and
        // the start of the next.
        if (field != fields.begin())
            text += u'\n';
        text += *field;
    }
}

// Scores one node against the query, or returns nothing when neither the question nor a term
// occurs in it. `text` is scratch space: its old content is overwritten, and the caller passes the
// same string again for the next node.
std::optional<StorygraphNodeHit> scoreNode(const StorygraphNode &node, const FoldedQuery &query, QString &text)
{
    const QString kind = rawValue(node.kind);
    joinLines(text, {node.title, node.subtitle, node.status, node.summary, node.chapterLabel, node.relativePath, kind});
    // The folded units belong to this content of `text`, so they are made after joinLines and
    // again for each item. The question and all terms then share the one folding.
    const CaseFoldedUnits units(text);
    int score = query.question.isIn(text, units) ? 20 : 0;
    // A term scores once per node, 18 if the title holds it and 8 if only another field does. The
    // title is part of `text`, so it needs testing only after the term was found there. A question
    // found whole, one term in the title and one only in the summary give 20 + 18 + 8 = 46.
    for (const CaseInsensitiveNeedle &term : query.terms) {
        if (term.isIn(text, units))
            score += term.isIn(node.title) ? 18 : 8;
    }
    if (score < 1)
        return std::nullopt;
    return StorygraphNodeHit{node.title, kind, node.status, node.chapterLabel, node.summary, node.evidenceRefs, score};
}

// Scores an edge by its own words and by the titles at its two ends, so a question naming a node
// also finds that node's relations. A term adds 10 wherever it occurs; the whole question plus two
// terms give 18 + 20 = 38.
std::optional<StorygraphEdgeHit> scoreEdge(const StorygraphEdge &edge, const StorygraphNodeTable &nodesByID,
                                           const FoldedQuery &query, QString &text)
{
    // An end that is not in the table yields a null pointer, and its ID then stands in for the
    // title, so the edge is still scored and listed. The references bind to the node's or edge's
    // own string without a copy, so both must stay alive until the hit is built.
    const StorygraphNode *from = nodesByID.value(edge.fromNodeID);
    const StorygraphNode *to = nodesByID.value(edge.toNodeID);
    const QString &fromTitle = from ? from->title : edge.fromNodeID;
    const QString &toTitle = to ? to->title : edge.toNodeID;
    joinLines(text, {edge.kind, edge.label, edge.status, fromTitle, toTitle});
    const CaseFoldedUnits units(text);
    int score = query.question.isIn(text, units) ? 18 : 0;
    for (const CaseInsensitiveNeedle &term : query.terms) {
        if (term.isIn(text, units))
            score += 10;
    }
    if (score < 1)
        return std::nullopt;
    return StorygraphEdgeHit{fromTitle,   toTitle,           storygraphEdgeRelationText(edge),
                             edge.status, edge.evidenceRefs, score};
}

std::optional<StorygraphSignalMatch> scoreSignal(const StorygraphSignal &signal, const FoldedQuery &query)
{
    const QString text =
        QStringList{rawValue(signal.kind), rawValue(signal.level), signal.title, signal.detail}.join(u'\n');
    int score = query.question.isIn(text) ? 12 : 0;
    for (const CaseInsensitiveNeedle &term : query.terms) {
        if (term.isIn(text))
            score += 8;
    }
    // This bonus needs no textual match. An urgent signal therefore scores at least 4 and is kept
    // whatever the question, while ranking below signals that match the question or a term, which
    // start at 8.
    if (signal.level == StorygraphSignalLevel::urgent)
        score += 4;
    if (score < 1)
        return std::nullopt;
    return StorygraphSignalMatch{signal, score};
}

} // namespace

// Scores a single node with a query and buffer of its own. A scan should prepare one FoldedQuery
// and call scoreNode, as storygraphQuerySection does, since this form folds the question and terms
// on each call.
std::optional<StorygraphNodeHit> scoreStorygraphNode(const StorygraphNode &node, const QString &question,
                                                     const QStringList &terms)
{
    QString text;
    return scoreNode(node, FoldedQuery(question, terms), text);
}

std::optional<StorygraphEdgeHit> scoreStorygraphEdge(const StorygraphEdge &edge, const StorygraphNodeTable &nodesByID,
                                                     const QString &question, const QStringList &terms)
{
    QString text;
    return scoreEdge(edge, nodesByID, FoldedQuery(question, terms), text);
}

std::optional<StorygraphSignalMatch> scoreStorygraphSignal(const StorygraphSignal &signal, const QString &question,
                                                           const QStringList &terms)
{
    return scoreSignal(signal, FoldedQuery(question, terms));
}

// Drops repeated references, as several hits may cite the same passage. Two count as equal when
// kind, path, label and anchor all agree; the first is kept, so the order of the better-scored
// hits carries over.
QList<StorygraphEvidenceRef> uniqueStorygraphEvidence(const QList<StorygraphEvidenceRef> &references)
{
    QList<StorygraphEvidenceRef> unique;
    QSet<QString> seen;
    for (const StorygraphEvidenceRef &reference : references) {
        const QString key = QStringList{reference.kind, reference.relativePath, reference.label, reference.anchor}.join(u'|');
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(reference);
    }
    return unique;
}

// Status, chapter and summary are added only when filled, so no separator is left without a value.
// Only the summary is cut, at 120 characters.
QString storygraphNodeHitLine(const StorygraphNodeHit &hit)
{
    QString line = QStringLiteral("- ") + hit.kind + QStringLiteral("：") + hit.title;
    if (!hit.status.isEmpty())
        line += u'｜' + hit.status;
    if (!hit.chapterLabel.isEmpty())
        line += u'｜' + hit.chapterLabel;
    if (!hit.summary.isEmpty())
        line += u'｜' + cutWithEllipsis(hit.summary, 120);
    return line;
}

QString storygraphEdgeHitLine(const StorygraphEdgeHit &hit)
{
    QString line = QStringLiteral("- ") + hit.fromTitle + QStringLiteral(" -> ") + hit.toTitle + QStringLiteral("：") +
                   hit.label;
    if (!hit.status.isEmpty())
        line += u'｜' + cutWithEllipsis(hit.status, 90);
    return line;
}

QString storygraphSignalLine(const StorygraphSignal &signal)
{
    QString line = QStringLiteral("- ") + rawValue(signal.level) + QStringLiteral("：") + signal.title;
    if (!signal.detail.isEmpty())
        line += u'｜' + cutWithEllipsis(signal.detail, 120);
    return line;
}

QString storygraphEvidenceLine(const StorygraphEvidenceRef &reference)
{
    // A blank label falls back to the reference's kind, so the line still says what sort of
    // evidence it points to.
    QString line = QStringLiteral("- ") + (TextUnits::isBlank(reference.label) ? reference.kind : reference.label);
    if (const QString path = TextUnits::trimmed(reference.relativePath); !path.isEmpty())
        line += u'｜' + path;
    if (!reference.anchor.isEmpty())
        line += u'｜' + reference.anchor;
    return line;
}

// Runs nodes, edges and signals through the same prepared query, then collects the evidence of the
// hits that were kept. The order matters: evidence is gathered only after both hit lists are
// sorted and cut.
QString storygraphQuerySection(const QString &question, const StorygraphStore &storygraph)
{
    const QString query = TextUnits::trimmed(question);
    const FoldedQuery folded(query, storygraphSectionTerms(query, storygraph.nodes));

    QString text; // one buffer for every node's and edge's scored text
    QList<StorygraphNodeHit> nodeHits;
    for (const StorygraphNode &node : storygraph.nodes) {
        if (auto hit = scoreNode(node, folded, text))
            nodeHits.append(std::move(*hit));
    }
    sortByScore(nodeHits);
    // Sorting must come before the cut, so the limit keeps the best nodes and not the first ones
    // in the graph.
    nodeHits = nodeHits.mid(0, kStorygraphSectionHitLimit);

    // The table covers all nodes, not just the hits, because a matching edge may join nodes that
    // did not match and still needs their titles.
    const StorygraphNodeTable nodesByID = storygraphNodeTable(storygraph.nodes);
    QList<StorygraphEdgeHit> edgeHits;
    for (const StorygraphEdge &edge : storygraph.edges) {
        if (auto hit = scoreEdge(edge, nodesByID, folded, text))
            edgeHits.append(std::move(*hit));
    }
    sortByScore(edgeHits);
    edgeHits = edgeHits.mid(0, kStorygraphSectionHitLimit);

    QList<StorygraphSignalMatch> signalMatches;
    // The signal list is optional, and a missing one is treated like an empty one. The matches are
    // sorted but not cut here, so the summary can count them all.
    for (const StorygraphSignal &signal : storygraph.signalList.value_or(QList<StorygraphSignal>{})) {
        if (auto match = scoreSignal(signal, folded))
            signalMatches.append(std::move(*match));
    }
    sortByScore(signalMatches);

    // Node evidence goes in before edge evidence, each in order of score, so when the listing is
    // cut, references of the best nodes stay. Signals add none.
    QList<StorygraphEvidenceRef> references;
    for (const StorygraphNodeHit &hit : nodeHits)
        references += hit.evidenceRefs;
    for (const StorygraphEdgeHit &hit : edgeHits)
        references += hit.evidenceRefs;
    const QList<StorygraphEvidenceRef> evidence = uniqueStorygraphEvidence(references);

    QString section = QStringLiteral("### Storygraph Query Engine\n查询：") + query;
    // The empty case asks the model to name what is missing instead of filling the gap. A single
    // urgent signal is enough to avoid this branch, because it matches any question.
    if (nodeHits.isEmpty() && edgeHits.isEmpty() && signalMatches.isEmpty() && evidence.isEmpty()) {
        return section +
               QStringLiteral("\n结果：当前 Storygraph 投影没有找到足够证据。请说明缺少哪些正文、交接记录、Memory Delta 或 "
                              "Story Bible 条目；不要把缺口伪装成 canon。\n边界：") +
               storygraphProjectionBoundaryText;
    }
    // The node and edge counts are those left after the cut, while the signal and evidence counts
    // are full totals and may exceed the lines listed below.
    section += QStringLiteral("\n摘要：命中 ") + QString::number(nodeHits.size()) + QStringLiteral(" 个节点、") +
               QString::number(edgeHits.size()) + QStringLiteral(" 条关系、") + QString::number(signalMatches.size()) +
               QStringLiteral(" 个缺口信号、") + QString::number(evidence.size()) + QStringLiteral(" 条证据。");
    // The node and edge lists were cut above, so their own size is passed as the limit; signals
    // and evidence get their line limits only here.
    section += QStringLiteral("\n\n#### 命中节点\n") + listOrNone(nodeHits, nodeHits.size(), storygraphNodeHitLine);
    section += QStringLiteral("\n\n#### 命中关系\n") + listOrNone(edgeHits, edgeHits.size(), storygraphEdgeHitLine);
    section += QStringLiteral("\n\n#### 缺口 / 信号\n") +
               listOrNone(signalMatches, kStorygraphSectionSignalLines,
                          [](const StorygraphSignalMatch &match) { return storygraphSignalLine(match.signal); });
    section += QStringLiteral("\n\n#### 可跳转证据\n") +
               listOrNone(evidence, kStorygraphSectionEvidenceLines,
                          [](const StorygraphEvidenceRef &reference) { return storygraphEvidenceLine(reference); });
    section += QStringLiteral("\n\n边界：") + storygraph.projectionBoundary;
    return section;
}

} // namespace AIContextBackgroundBuilder
