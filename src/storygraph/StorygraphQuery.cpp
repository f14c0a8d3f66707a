/*
 * Answers a free-text question over a graph store: it cuts the question into terms, scores nodes,
 * edges and signals by where those terms occur, and links the best hits by a path. The free
 * functions prepare the texts on every call, while StorygraphQueryIndex prepares them once per
 * store in Data and tests one question through a Data::Pass; both use nodeScoreOf and edgeScoreOf,
 * so their weights agree. Character sets (CaseFoldedUnits) rule out texts cheaply before a real
 * search. Needles numbers the terms from 0 and puts the whole question after them, and these
 * numbers are the bit positions in the evidence masks. A mask therefore only makes sense together
 * with the term list it was made from.
 */
#include "storygraph/StorygraphQuery.h"

#include <algorithm>
#include <deque>

#include <QSet>

#include "app/CaseInsensitiveNeedle.h"
#include "app/NaturalOrder.h"
#include "app/TextUnits.h"

namespace {

constexpr QStringView kExtraSeparators = u"，。！？；：、“”‘’（）【】《》";

bool isTermSeparator(char32_t ch)
{
    // The range test guards the cast to 16 bits. Without it a character such as U+1FF0C would be
    // cut to U+FF0C, the full-width comma, and wrongly end a term.
    return TextUnits::isWhitespace(ch) || TextUnits::isLineBreak(ch) || QChar::isPunct(ch) ||
           (ch <= 0xFFFF && kExtraSeparators.contains(QChar(char16_t(ch))));
}

bool contains(QStringView haystack, QStringView needle)
{
    return TextUnits::containsCaseInsensitive(haystack, needle);
}

QString evidenceLine(const StorygraphEvidenceRef &ref)
{
    // The spaces between the fields belong to the searched text, so a term may reach from the kind
    // into the label. They stay even when a field is empty, which is why the unit sets of evidence
    // also get a space.
    return ref.kind + u' ' + ref.label + u' ' + ref.relativePath + u' ' + ref.anchor;
}

// The reason texts without exact repeats, the first four, joined.
QString joinedReasons(const QStringList &reasons)
{
    QStringList kept;
    for (const QString &reason : reasons) {
        // Repeats are skipped before counting, so the limit applies to distinct reasons, in the
        // order in which the scoring found them.
        if (!kept.contains(reason))
            kept.append(reason);
        if (kept.size() == kStorygraphReasonLimit)
            break;
    }
    return kept.join(QStringLiteral(" / "));
}

// Stable: higher score first, equal scores by the natural order of `titleOf`
// (a sort key each, so a one-character question hitting every node stays fast).
template <typename Hit, typename TitleOf>
void sortHits(QList<Hit> &hits, TitleOf titleOf)
{
    // The sort moves these small records instead of whole hits, and each title's sort key is
    // computed once instead of at every comparison.
    struct Keyed {
        qint64 score;
        NaturalOrder::SortKey title;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(hits.size()));
    for (qsizetype i = 0; i < hits.size(); ++i)
        keyed.push_back(Keyed{hits[i].score, NaturalOrder::sortKey(titleOf(hits[i])), i});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return NaturalOrder::keyLess(a.title, b.title);
    });
    QList<Hit> sorted;
    sorted.reserve(hits.size());
    // Each index occurs once in `keyed`, so no hit is moved from twice.
    for (const Keyed &entry : keyed)
        sorted.append(std::move(hits[entry.index]));
    hits = std::move(sorted);
}

StorygraphQueryPathStep pathStep(const StorygraphNode &node, const StorygraphEdge *via)
{
    StorygraphQueryPathStep step;
    step.nodeID = node.id;
    step.title = node.title;
    step.kind = node.kind;
    // The first station of a path has no edge leading to it, and its edge fields keep their
    // defaults.
    if (via) {
        step.viaEdgeID = via->id;
        step.viaLabel = storygraphEdgeRelationText(*via);
    }
    return step;
}

} // namespace

StorygraphNodeTable storygraphNodeTable(const QList<StorygraphNode> &nodes)
{
    StorygraphNodeTable table;
    table.reserve(nodes.size());
    for (const StorygraphNode &node : nodes) {
        // With duplicate ids the first node in the list wins. The table stores pointers into the
        // caller's list, so that list must outlive the table and must not be changed meanwhile.
        if (!table.contains(node.id))
            table.insert(node.id, &node);
    }
    return table;
}

namespace {

// The pieces of the question between separators and the whole question, as
// the term rule takes them before the titles.
QStringList questionTermCandidates(const QString &trimmedQuestion)
{
    QStringList terms;
    qsizetype pieceStart = 0;
    auto takePiece = [&](qsizetype end) {
        const QString piece = TextUnits::trimmed(QStringView(trimmedQuestion).sliced(pieceStart, end - pieceStart));
        // Length is counted in visible characters, and pieces of fewer than two are dropped,
        // including the empty ones between adjacent separators. The question "剑，和 城主" gives the
        // piece "城主" and then the whole question; "剑" and "和" are too short.
        if (TextUnits::graphemeCount(piece) >= 2)
            terms.append(piece);
    };
    for (qsizetype i = 0; i < trimmedQuestion.size();) {
        char32_t ch = trimmedQuestion[i].unicode();
        qsizetype width = 1;
        // A surrogate pair is joined into one code point before the separator test and skipped as
        // a whole. An unpaired surrogate is tested as a single unit.
        if (QChar::isHighSurrogate(ch) && i + 1 < trimmedQuestion.size() && trimmedQuestion[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(trimmedQuestion[i], trimmedQuestion[i + 1]);
            width = 2;
        }
        if (isTermSeparator(ch)) {
            takePiece(i);
            pieceStart = i + width;
        }
        i += width;
    }
    // The last piece has no separator behind it, so it is taken after the loop.
    takePiece(trimmedQuestion.size());
    // For a question without separators this repeats its only piece; distinctTerms removes the
    // repeat.
    if (TextUnits::graphemeCount(trimmedQuestion) >= 2)
        terms.append(trimmedQuestion);
    return terms;
}

// The candidates without later duplicates that differ only in case, the first 12.
QStringList distinctTerms(const QStringList &candidates)
{
    QStringList terms;
    QSet<QString> seen;
    for (const QString &term : candidates) {
        // The order of the candidates is their priority: pieces of the question and the question
        // itself come before node titles, so titles are the first to fall to the limit.
        if (terms.size() == kStorygraphQueryTermLimit)
            break;
        // The lower-cased form serves only to find repeats, and the first spelling is kept. "Ann
        // ann ANN" gives the terms "Ann" and "Ann ann ANN".
        const QString key = term.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        terms.append(term);
    }
    return terms;
}

} // namespace

// Returns the raw candidates, which may hold repeats and exceed the term limit;
// storygraphQueryTerms reduces them.
QStringList storygraphQueryTermCandidates(const QString &question, const QList<StorygraphNode> &nodes)
{
    const QString trimmedQuestion = TextUnits::trimmed(question);
    QStringList terms = questionTermCandidates(trimmedQuestion);
    for (const StorygraphNode &node : nodes) {
        // A title longer than the question cannot be inside it.
        if (node.title.size() <= trimmedQuestion.size() && TextUnits::graphemeCount(node.title) >= 2 &&
            contains(trimmedQuestion, node.title))
            terms.append(node.title);
    }
    return terms;
}

QStringList storygraphQueryTerms(const QString &question, const QList<StorygraphNode> &nodes)
{
    return distinctTerms(storygraphQueryTermCandidates(question, nodes));
}

namespace {

// The texts a query tests: the terms, then the whole question (edges and
// signals test it; nodes test it against the title only).
struct Needles {
    std::vector<CaseInsensitiveNeedle> needles;
    // Tested on the joined texts only: a needle holding a line feed may reach
    // across their lines (and one past the 31st has no bit of its own).
    std::vector<bool> spansLines;
    std::vector<bool> hasSpace; // may reach across the space-joined evidence of an edge
    // Needles 0 to termCount - 1 are the terms, in the order of the term list, so a needle number
    // below termCount also indexes that list.
    qsizetype termCount = 0;
    qsizetype question = -1; // index of the whole question, -1 when it is empty

    Needles(const QString &trimmedQuestion, const QStringList &terms)
    {
        for (const QString &term : terms)
            add(term);
        // Taken before the question is added, so the question is not counted as a term. An empty
        // question adds no needle and leaves `question` at -1.
        termCount = size();
        if (!trimmedQuestion.isEmpty()) {
            question = size();
            add(trimmedQuestion);
        }
    }
    void add(const QString &text)
    {
        // size() is still the number this needle is about to get, because `needles` grows last.
        // Needles 0 to 30 can have a mask bit; from 31 on they are tested on joined text instead,
        // which keeps the shifts by needle number within 32 bits.
        spansLines.push_back(text.contains(u'\n') || size() >= 31);
        hasSpace.push_back(text.contains(u' '));
        needles.emplace_back(text);
    }
    qsizetype size() const { return qsizetype(needles.size()); }
    const CaseInsensitiveNeedle &operator[](qsizetype i) const { return needles[size_t(i)]; }
    bool anySpansLines() const { return std::find(spansLines.cbegin(), spansLines.cend(), true) != spansLines.cend(); }
};

QString joinedEvidenceLines(const QList<StorygraphEvidenceRef> &refs, QChar separator)
{
    QStringList lines;
    lines.reserve(refs.size());
    for (const StorygraphEvidenceRef &ref : refs)
        lines.append(evidenceLine(ref));
    return lines.join(separator);
}

// The needles without a line feed that the reference's evidence line holds,
// one bit each; its units go into `units`. The line is written only when
// some needle may be in it.
quint32 evidenceMatches(const StorygraphEvidenceRef &ref, const Needles &needles, CaseFoldedUnits &units)
{
    // A set of its own for this reference: `units` may already hold characters of other
    // references, which would let needles through that this line cannot contain.
    CaseFoldedUnits own;
    own.add(ref.kind);
    own.add(ref.label);
    own.add(ref.relativePath);
    own.add(ref.anchor);
    // Stands for the spaces evidenceLine puts between the fields; without it a needle with a space
    // would be ruled out by the coverage test.
    own.add(u" ");
    // Merged even when no needle matches, since scoreEdge builds the character set of the edge's
    // full text from it.
    units |= own;
    quint32 bits = 0;
    std::optional<QString> line;
    for (qsizetype i = 0; i < needles.size(); ++i) {
        // Coverage only rules needles out: a line that has all of a needle's characters may still
        // lack them in that order, so isIn decides.
        if (needles.spansLines[size_t(i)] || !own.covers(needles[i].units()))
            continue;
        if (!line)
            line = evidenceLine(ref);
        if (needles[i].isIn(*line))
            bits |= quint32(1) << i;
    }
    return bits;
}

// Per edge: the needles its evidence lines hold and the units of those
// lines; each line tested once, for the edge and for the nodes at its ends.
struct EdgeEvidence {
    quint32 matches = 0;
    CaseFoldedUnits units;
};
std::vector<EdgeEvidence> edgeEvidenceOf(const QList<StorygraphEdge> &edges, const Needles &needles)
{
    std::vector<EdgeEvidence> evidence(size_t(edges.size()));
    // Without needles the entries keep empty masks and sets, but there is still one entry per
    // edge, because callers index the result by edge number.
    if (needles.size() == 0)
        return evidence;
    for (qsizetype e = 0; e < edges.size(); ++e) {
        EdgeEvidence &entry = evidence[size_t(e)];
        for (const StorygraphEvidenceRef &ref : edges[e].evidenceRefs)
            entry.matches |= evidenceMatches(ref, needles, entry.units);
    }
    return evidence;
}

StorygraphEvidenceTable evidenceTableOf(const QList<StorygraphEdge> &edges, const Needles &needles,
                                        const std::vector<EdgeEvidence> &edgeEvidence)
{
    StorygraphEvidenceTable table;
    // Keeps the bits of the terms and drops that of the whole question, which nodes test against
    // their title only. With three terms the mask is binary 111, and the question's bit 3 falls
    // away. The first branch avoids shifting a 32-bit value by 32 or more, which is undefined.
    const quint32 termBits = needles.termCount >= 32 ? ~quint32(0) : (quint32(1) << needles.termCount) - 1;
    // The joined lines are needed only for needles without a usable bit, so their text is
    // otherwise not built.
    const bool keepLines = needles.anySpansLines();
    for (qsizetype e = 0; e < edges.size(); ++e) {
        const StorygraphEdge &edge = edges[e];
        if (edge.evidenceRefs.isEmpty())
            continue;
        const quint32 bits = edgeEvidence[size_t(e)].matches & termBits;
        if (bits) {
            // An edge's evidence counts for the nodes at both of its ends. The bits are merged by
            // id, so ids without a node get an entry too.
            table.termMatches[edge.fromNodeID] |= bits;
            table.termMatches[edge.toNodeID] |= bits;
        }
        if (keepLines) {
            const QString lines = joinedEvidenceLines(edge.evidenceRefs, u'\n');
            for (const QString &id : {edge.fromNodeID, edge.toNodeID}) {
                QString &entry = table.lines[id];
                // A line feed goes between the lines of different edges, so the text reads as one
                // list of evidence lines in edge order.
                if (!entry.isEmpty())
                    entry += u'\n';
                entry += lines;
            }
        }
    }
    return table;
}

// The node's evidence text (its own lines, then those of its edges) holds term `i`.
class NodeEvidence
{
public:
    NodeEvidence(const StorygraphNode &node, const Needles &needles, const StorygraphEvidenceTable &table)
        : m_node(node), m_needles(needles), m_table(table)
    {
        // evidenceMatches needs a set to write to; a node's evidence is judged by its bits alone,
        // so this one is not kept.
        CaseFoldedUnits units;
        for (const StorygraphEvidenceRef &ref : node.evidenceRefs)
            m_matches |= evidenceMatches(ref, needles, units);
        if (const auto found = table.termMatches.constFind(node.id); found != table.termMatches.constEnd())
            m_matches |= *found;
    }
    bool holds(qsizetype i)
    {
        if (!m_needles.spansLines[size_t(i)])
            return m_matches & (quint32(1) << i);
        // Built on the first needle that needs it and kept for the others: the node's own lines
        // first, then those of its edges.
        if (!m_joined) {
            QString text = joinedEvidenceLines(m_node.evidenceRefs, u'\n');
            if (const auto found = m_table.lines.constFind(m_node.id); found != m_table.lines.constEnd())
                text = text.isEmpty() ? *found : text + u'\n' + *found;
            m_joined = std::move(text);
        }
        return m_needles[i].isIn(*m_joined);
    }

private:
    const StorygraphNode &m_node;
    const Needles &m_needles;
    const StorygraphEvidenceTable &m_table;
    quint32 m_matches = 0;
    std::optional<QString> m_joined;
};

// The raw value of a kind, made once per kind.
QStringView kindText(StorygraphNodeKind kind)
{
    // Texts and cases share one order, so the position of a kind among the cases is also the
    // position of its text. The vector is static, which keeps the returned view valid after the
    // call.
    static const std::vector<QString> texts = [] {
        std::vector<QString> list;
        for (StorygraphNodeKind each : allCases<StorygraphNodeKind>())
            list.push_back(rawValue(each));
        return list;
    }();
    const auto cases = allCases<StorygraphNodeKind>();
    const auto at = std::find(cases.begin(), cases.end(), kind);
    return texts[size_t(at - cases.begin())];
}

// The title test goes both ways.
bool titleMatches(const CaseInsensitiveNeedle &title, const CaseInsensitiveNeedle &text)
{
    // With the title "城主府", the text "城主" matches because the title contains it, and "城主府在哪里"
    // matches because it contains the title.
    return text.isIn(title.text(), title.units()) || title.isIn(text.text(), text.units());
}

// A node's score by the weights of the query; `evidenceHolds(i)` tells
// whether its evidence text holds term `i`. The reasons go into `reasons`
// when there is one.
template <typename EvidenceHolds>
qint64 nodeScoreOf(const StorygraphNode &node, const CaseInsensitiveNeedle &title, const CaseFoldedUnits &fieldUnits,
                   const QStringList &terms, const Needles &needles, EvidenceHolds evidenceHolds,
                   QStringList *reasons)
{
    // The weights add up over all matches. If the question is just "城主" and a node has exactly
    // that title, the question adds 30 and the single term 18, together 48; a status that also
    // holds the word adds 10 and makes it 58.
    qint64 score = 0;
    auto reason = [reasons](QString text) {
        if (reasons)
            reasons->append(std::move(text));
    };
    if (needles.question >= 0 && titleMatches(title, needles[needles.question])) {
        score += 30;
        reason(QStringLiteral("标题命中"));
    }
    // A question can leave no terms, for example the single character "剑". Its title match still
    // counts 30, and fields and evidence are not searched.
    if (needles.termCount == 0)
        return score;
    struct Field {
        QStringView text;
        QStringView label;
        int weight;
    };
    const Field fields[] = {{node.subtitle, u"副标题", 10},  {node.status, u"状态", 10},
                            {node.summary, u"摘要", 8},      {node.chapterLabel, u"章节", 8},
                            {node.relativePath, u"来源", 6}, {kindText(node.kind), u"类型", 6}};
    for (qsizetype i = 0; i < needles.termCount; ++i) {
        const CaseInsensitiveNeedle &term = needles[i];
        if (titleMatches(title, term)) {
            score += 18;
            reason(QStringLiteral("标题：") + terms[i]);
        }
        // One test against the characters of all six fields together saves six searches for most
        // misses. A pass proves nothing yet, since the characters may be spread over several
        // fields.
        if (fieldUnits.covers(term.units())) {
            for (const Field &field : fields) {
                // Fields count separately, so one term found in both the summary and the status
                // adds 8 and 10.
                if (term.isIn(field.text)) {
                    score += field.weight;
                    reason(field.label + QStringLiteral("：") + terms[i]);
                }
            }
        }
        if (evidenceHolds(i)) {
            score += 7;
            reason(QStringLiteral("证据：") + terms[i]);
        }
    }
    return score;
}

// The folded units of the fields a term is looked for in.
CaseFoldedUnits nodeFieldUnits(const StorygraphNode &node)
{
    // This must cover every field that nodeScoreOf searches. A field added there but not here
    // would have its matches skipped by the coverage test.
    CaseFoldedUnits units;
    for (QStringView field : {QStringView(node.subtitle), QStringView(node.status), QStringView(node.summary),
                              QStringView(node.chapterLabel), QStringView(node.relativePath), kindText(node.kind)})
        units.add(field);
    return units;
}

std::optional<StorygraphQueryNodeHit> scoreNode(const StorygraphNode &node, const QStringList &terms,
                                                const Needles &needles, const StorygraphEvidenceTable &table)
{
    std::optional<NodeEvidence> evidence;
    QStringList reasons;
    const qint64 score = nodeScoreOf(
        node, CaseInsensitiveNeedle(node.title), nodeFieldUnits(node), terms, needles,
        [&](qsizetype i) {
            // The evidence is prepared at the first question about it, so a query without terms
            // does not pay for it.
            if (!evidence)
                evidence.emplace(node, needles, table);
            return evidence->holds(i);
        },
        &reasons);
    // All weights are positive, so a score below 1 means that nothing matched.
    if (score < 1)
        return std::nullopt;
    return StorygraphQueryNodeHit{node, score, joinedReasons(reasons)};
}

QList<StorygraphQueryNodeHit> nodeHitsOf(const QList<StorygraphNode> &nodes, const QStringList &terms,
                                         const Needles &needles, const StorygraphEvidenceTable &table, int limit)
{
    QList<StorygraphQueryNodeHit> hits;
    for (const StorygraphNode &node : nodes) {
        if (auto hit = scoreNode(node, terms, needles, table))
            hits.append(std::move(*hit));
    }
    sortHits(hits, [](const StorygraphQueryNodeHit &hit) { return hit.node.title; });
    // The cut follows the sort, so the best hits remain. A limit of 0 or less still gives one hit.
    return hits.mid(0, std::max(limit, 1));
}

// What an edge reads of an end node: its title as a needle (the both-ends
// test) and the units of its title and summary; once per node.
struct EndNode {
    CaseInsensitiveNeedle title;
    CaseFoldedUnits units;
};
using EndNodes = QHash<const StorygraphNode *, EndNode>;

const EndNode &endNodeOf(EndNodes &ends, const StorygraphNode *node, const QString &rawID, std::optional<EndNode> &missing)
{
    // An id without a node has no pointer to serve as a cache key, so its entry lives in the
    // caller's optional and must be used while that optional is alive. The raw id takes the place
    // of the title and there is no summary.
    if (!node)
        return missing.emplace(EndNode{CaseInsensitiveNeedle(rawID), CaseFoldedUnits(rawID)});
    auto found = ends.find(node);
    if (found == ends.end()) {
        EndNode end{CaseInsensitiveNeedle(node->title), CaseFoldedUnits(node->title)};
        // The summary joins the character set but not the title needle: it counts for the
        // full-text test, not for the test of both ends.
        end.units.add(node->summary);
        found = ends.insert(node, std::move(end));
    }
    return *found;
}

// What an edge's score reads: the edge, its ends' titles (the raw id of a
// missing end) and summaries, the units of its full text, the needles its
// evidence lines hold and whether terms match both ends' titles.
struct EdgeTexts {
    const StorygraphEdge &edge;
    const QString &fromTitle;
    const QString &toTitle;
    const QString &fromSummary;
    const QString &toSummary;
    const CaseFoldedUnits &units;
    quint32 evidenceMatches;
    bool bothEndsMatch;
};

qint64 edgeScoreOf(const EdgeTexts &texts, const QStringList &terms, const Needles &needles, QStringList *reasons)
{
    const StorygraphEdge &edge = texts.edge;
    // The full text: kind, label, status, the two titles and summaries and the
    // evidence lines joined with spaces, the eight joined with line feeds.
    std::optional<QString> fullText;
    std::optional<QString> spaceJoined;
    auto fullTextHolds = [&](qsizetype i) {
        const CaseInsensitiveNeedle &needle = needles[i];
        // The set covers the full text including its joints, so a needle that fails here needs no
        // search at all.
        if (!texts.units.covers(needle.units()))
            return false;
        if (needles.spansLines[size_t(i)]) { // the rare needle holding a line feed
            if (!fullText)
                fullText = QStringList{edge.kind,        edge.label,        edge.status,
                                       texts.fromTitle,  texts.toTitle,     texts.fromSummary,
                                       texts.toSummary,  joinedEvidenceLines(edge.evidenceRefs, u' ')}
                               .join(u'\n');
            return needle.isIn(*fullText);
        }
        if (texts.evidenceMatches & (quint32(1) << i))
            return true;
        // The pieces of the full text are joined by line feeds, so a needle that reaches this
        // point without one must lie inside a single piece, and the pieces can be searched without
        // joining them.
        for (const QString *piece : {&edge.kind, &edge.label, &edge.status, &texts.fromTitle, &texts.toTitle,
                                     &texts.fromSummary, &texts.toSummary}) {
            if (needle.isIn(*piece))
                return true;
        }
        // Evidence lines are joined by spaces in the full text, so a needle with a space may begin
        // in one line and end in the next. The per-line bits cannot show that, and it takes at
        // least two references.
        if (needles.hasSpace[size_t(i)] && edge.evidenceRefs.size() > 1) {
            if (!spaceJoined)
                spaceJoined = joinedEvidenceLines(edge.evidenceRefs, u' ');
            return needle.isIn(*spaceJoined);
        }
        return false;
    };

    qint64 score = 0;
    auto reason = [reasons](QString text) {
        if (reasons)
            reasons->append(std::move(text));
    };
    if (needles.question >= 0 && fullTextHolds(needles.question)) {
        // The question adds 18, each term 10 and a match of both ends 24. If the question and its
        // only term are "城主" and just the label holds it, the score is 28; with matching titles at
        // both ends it is 52.
        score = 18;
        reason(QStringLiteral("关系全文命中"));
    }
    for (qsizetype i = 0; i < needles.termCount; ++i) {
        if (fullTextHolds(i)) {
            score += 10;
            reason(QStringLiteral("关系：") + terms[i]);
        }
    }
    // Different terms may match the two ends, so a question that names two characters favours the
    // edge between them.
    if (needles.termCount > 0 && texts.bothEndsMatch) {
        score += 24;
        reason(QStringLiteral("两端节点同时命中"));
    }
    return score;
}

// Some term matches the title, either way.
bool someTermMatches(const CaseInsensitiveNeedle &title, const Needles &needles)
{
    // One matching term is enough, and the whole question is tested only if it is itself among the
    // terms.
    for (qsizetype i = 0; i < needles.termCount; ++i) {
        if (titleMatches(title, needles[i]))
            return true;
    }
    return false;
}

std::optional<StorygraphQueryEdgeHit> scoreEdge(const StorygraphEdge &edge, const StorygraphNodeTable &nodes,
                                                const QStringList &terms, const Needles &needles,
                                                const EdgeEvidence &evidence, EndNodes &ends)
{
    const StorygraphNode *from = nodes.value(edge.fromNodeID);
    const StorygraphNode *to = nodes.value(edge.toNodeID);
    // A lasting empty text for ends without a node: EdgeTexts holds references, so the summary
    // must refer to a string that outlives the expression.
    static const QString none;
    // An end without a node is shown and matched by its raw id, so an edge to an unknown id can
    // still be a hit.
    const QString &fromTitle = from ? from->title : edge.fromNodeID;
    const QString &toTitle = to ? to->title : edge.toNodeID;
    std::optional<EndNode> missingFrom, missingTo;
    const EndNode &fromEnd = endNodeOf(ends, from, edge.fromNodeID, missingFrom);
    const EndNode &toEnd = endNodeOf(ends, to, edge.toNodeID, missingTo);

    // Every unit of the full text: a needle they do not cover is nowhere in it.
    CaseFoldedUnits units(edge.kind);
    units.add(edge.label);
    units.add(edge.status);
    units |= fromEnd.units;
    units |= toEnd.units;
    units |= evidence.units;
    // The line feed between the pieces is part of the full text. Without it here, a needle holding
    // one would fail the coverage test.
    units.add(u"\n");

    QStringList reasons;
    const bool bothEnds =
        needles.termCount > 0 && someTermMatches(fromEnd.title, needles) && someTermMatches(toEnd.title, needles);
    const qint64 score = edgeScoreOf(EdgeTexts{edge, fromTitle, toTitle, from ? from->summary : none,
                                               to ? to->summary : none, units, evidence.matches, bothEnds},
                                     terms, needles, &reasons);
    if (score < 1)
        return std::nullopt;
    return StorygraphQueryEdgeHit{edge, fromTitle, toTitle, score, joinedReasons(reasons)};
}

QList<StorygraphQueryEdgeHit> edgeHitsOf(const QList<StorygraphEdge> &edges, const StorygraphNodeTable &nodes,
                                         const QStringList &terms, const Needles &needles,
                                         const std::vector<EdgeEvidence> &evidence, int limit)
{
    QList<StorygraphQueryEdgeHit> hits;
    EndNodes ends;
    ends.reserve(nodes.size());
    // `e` counts edges and evidence in step; the evidence must have been made from this same list.
    for (qsizetype e = 0; e < edges.size(); ++e) {
        if (auto hit = scoreEdge(edges[e], nodes, terms, needles, evidence[size_t(e)], ends))
            hits.append(std::move(*hit));
    }
    // Edges of equal score are ordered by the title of their start alone; if that is equal too,
    // they keep their order in the list.
    sortHits(hits, [](const StorygraphQueryEdgeHit &hit) { return hit.fromTitle; });
    return hits.mid(0, std::max(limit, 1));
}

} // namespace

StorygraphEvidenceTable storygraphEvidenceTable(const QList<StorygraphEdge> &edges, const QStringList &terms)
{
    // With an empty question the needles are just the terms, so bit i of the table stands for
    // terms[i].
    const Needles needles(QString(), terms);
    return evidenceTableOf(edges, needles, edgeEvidenceOf(edges, needles));
}

std::optional<StorygraphQueryNodeHit> makeStorygraphQueryNodeHit(const StorygraphNode &node,
                                                                 const QString &trimmedQuestion,
                                                                 const QStringList &terms,
                                                                 const StorygraphEvidenceTable &evidence)
{
    // The evidence table must have been made from the same terms in the same order, because its
    // bits are read by term number.
    return scoreNode(node, terms, Needles(trimmedQuestion, terms), evidence);
}

QList<StorygraphQueryNodeHit> storygraphQueryNodeHits(const QList<StorygraphNode> &nodes,
                                                      const QList<StorygraphEdge> &edges,
                                                      const QString &trimmedQuestion, const QStringList &terms,
                                                      int limit)
{
    const Needles needles(trimmedQuestion, terms);
    return nodeHitsOf(nodes, terms, needles, evidenceTableOf(edges, needles, edgeEvidenceOf(edges, needles)),
                      limit);
}

std::optional<StorygraphQueryEdgeHit> makeStorygraphQueryEdgeHit(const StorygraphEdge &edge,
                                                                 const StorygraphNodeTable &nodes,
                                                                 const QString &trimmedQuestion,
                                                                 const QStringList &terms)
{
    const Needles needles(trimmedQuestion, terms);
    EndNodes ends;
    // edgeEvidenceOf returns one entry per edge even without needles, so front() has an element to
    // return.
    return scoreEdge(edge, nodes, terms, needles, edgeEvidenceOf({edge}, needles).front(), ends);
}

QList<StorygraphQueryEdgeHit> storygraphQueryEdgeHits(const QList<StorygraphEdge> &edges,
                                                      const StorygraphNodeTable &nodes,
                                                      const QString &trimmedQuestion, const QStringList &terms,
                                                      int limit)
{
    const Needles needles(trimmedQuestion, terms);
    return edgeHitsOf(edges, nodes, terms, needles, edgeEvidenceOf(edges, needles), limit);
}

QString storygraphEdgeRelationText(const StorygraphEdge &edge)
{
    // An edge whose label is blank is described by its kind.
    return TextUnits::isBlank(edge.label) ? edge.kind : edge.label;
}

namespace {

// Each end id's neighbours by number, both ways, in edge order.
using StorygraphAdjacency = std::vector<std::vector<std::pair<int, const StorygraphEdge *>>>;

// Breadth first with each station's way back: every node is reached once,
// by the first path that gets there, as a queue of whole paths would.
// `nodeOf` gives the node of a number (none for an id without a node).
template <typename NodeOf>
std::optional<QList<StorygraphQueryPathStep>> breadthFirstPath(int startNumber, int targetNumber,
                                                               const StorygraphAdjacency &adjacency, NodeOf nodeOf)
{
    struct Station {
        int number;
        const StorygraphEdge *via;
        qsizetype previous; // index into `stations`, -1 for the start
        int stationCount;
    };
    // The vector is the queue: `next` moves forward and nothing is removed, so the `previous`
    // indexes stay valid for walking back. startNumber must be a valid index into `adjacency`.
    std::vector<Station> stations{Station{startNumber, nullptr, -1, 1}};
    std::vector<bool> visited(adjacency.size(), false);
    visited[size_t(startNumber)] = true;
    std::optional<qsizetype> found;
    for (qsizetype next = 0; next < qsizetype(stations.size()); ++next) {
        // A copy, because push_back below may move the vector's elements.
        const Station station = stations[size_t(next)];
        // When start and target are the same, this succeeds at once with a path of one station. A
        // target number of -1 equals no station, so the search runs out and returns nothing.
        if (station.number == targetNumber) {
            found = next;
            break;
        }
        // A station with count c lies c - 1 edges from the start. For a limit of n, stations up to
        // count n are expanded, so the longest path found has n edges.
        if (station.stationCount > kStorygraphPathEdgeLimit)
            continue;
        for (const auto &[neighbour, edge] : adjacency[size_t(station.number)]) {
            if (visited[size_t(neighbour)])
                continue;
            // Marked when queued, not when taken out, so a node reached by two edges enters the
            // queue once, by the earlier edge.
            visited[size_t(neighbour)] = true;
            stations.push_back(Station{neighbour, edge, next, station.stationCount + 1});
        }
    }
    if (!found)
        return std::nullopt;

    QList<StorygraphQueryPathStep> steps;
    for (qsizetype at = *found; at >= 0; at = stations[size_t(at)].previous) {
        const Station &station = stations[size_t(at)];
        // An id without a node may lie on the path but gives no step. The step after it still
        // names the edge by which that path went on.
        if (const StorygraphNode *node = nodeOf(station.number))
            steps.prepend(pathStep(*node, station.via));
    }
    return steps;
}

// The seeds of a path (node hits, then the ends of the edge hits); the path
// between the first two, else the first one's neighbours.
template <typename Shortest, typename Neighbours>
QList<StorygraphQueryPathStep> pathOfSeeds(StorygraphQueryIntent intent, const QList<StorygraphQueryNodeHit> &nodeHits,
                                           const QList<StorygraphQueryEdgeHit> &edgeHits, Shortest shortest,
                                           Neighbours neighbours)
{
    if (!storygraphIntentWantsPath(intent))
        return {};
    QStringList seeds;
    auto addSeed = [&seeds](const QString &id) {
        // An id often comes from both a node hit and an edge hit. Without this test the first two
        // seeds could be the same node, and the path would lead nowhere.
        if (!seeds.contains(id))
            seeds.append(id);
    };
    for (const StorygraphQueryNodeHit &hit : nodeHits)
        addSeed(hit.node.id);
    for (const StorygraphQueryEdgeHit &hit : edgeHits) {
        addSeed(hit.edge.fromNodeID);
        addSeed(hit.edge.toNodeID);
    }
    if (seeds.isEmpty())
        return {};
    if (seeds.size() >= 2) {
        // This tests whether there is a path, not whether it has steps; an existing but empty path
        // is returned as it is. Only a missing path leads on to the neighbours of the first seed.
        if (auto path = shortest(seeds[0], seeds[1]))
            return *path;
    }
    return neighbours(seeds[0]);
}

} // namespace

std::optional<QList<StorygraphQueryPathStep>> shortestStorygraphPath(const QString &start, const QString &target,
                                                                    const QList<StorygraphEdge> &edges,
                                                                    const StorygraphNodeTable &nodes)
{
    // Every end id gets a number; the adjacency lists hold numbers and edges.
    QHash<QString, int> numbers;
    numbers.reserve(nodes.size() + 1);
    std::vector<QString> ids;
    auto numberOf = [&](const QString &id) {
        const auto at = numbers.constFind(id);
        if (at != numbers.constEnd())
            return *at;
        // The number is the id's position in `ids`, so the id can be read back from the number
        // later.
        numbers.insert(id, int(ids.size()));
        ids.push_back(id);
        return int(ids.size()) - 1;
    };
    const int startNumber = numberOf(start);
    StorygraphAdjacency adjacency;
    for (const StorygraphEdge &edge : edges) {
        const int from = numberOf(edge.fromNodeID);
        const int to = numberOf(edge.toNodeID);
        // An edge can add up to two new ids, so the lists are extended before either number is
        // used as an index.
        if (adjacency.size() < ids.size())
            adjacency.resize(ids.size());
        // The lists keep pointers into `edges`, which must stay unchanged until the path is built.
        // Each edge is entered from both sides, so the search ignores its direction.
        adjacency[size_t(from)].emplace_back(to, &edge);
        adjacency[size_t(to)].emplace_back(from, &edge);
    }
    // With no edges the loop above sizes nothing, yet breadthFirstPath reads the list of the
    // start, which already has number 0.
    adjacency.resize(ids.size());
    const auto targetAt = numbers.constFind(target);
    // The target is looked up without being added. One that is at no edge and is not the start
    // gets -1, which no station matches.
    const int targetNumber = targetAt == numbers.constEnd() ? -1 : *targetAt;
    return breadthFirstPath(startNumber, targetNumber, adjacency,
                            [&](int number) { return nodes.value(ids[size_t(number)]); });
}

QList<StorygraphQueryPathStep> storygraphNeighbourSteps(const QString &seed, const QList<StorygraphEdge> &edges,
                                                        const StorygraphNodeTable &nodes)
{
    QList<StorygraphQueryPathStep> steps;
    int taken = 0;
    for (const StorygraphEdge &edge : edges) {
        if (taken == kStorygraphNeighbourStepLimit)
            break;
        if (edge.fromNodeID != seed && edge.toNodeID != seed)
            continue;
        // The edge counts even when its far end has no node, so the result can have fewer steps
        // than the limit although more edges follow. Two edges to the same neighbour give two
        // steps.
        ++taken;
        const QString &farEnd = edge.fromNodeID == seed ? edge.toNodeID : edge.fromNodeID;
        if (const StorygraphNode *node = nodes.value(farEnd))
            steps.append(pathStep(*node, &edge));
    }
    return steps;
}

QList<StorygraphQueryPathStep> storygraphQueryPath(StorygraphQueryIntent intent,
                                                   const QList<StorygraphQueryNodeHit> &nodeHits,
                                                   const QList<StorygraphQueryEdgeHit> &edgeHits,
                                                   const QList<StorygraphEdge> &edges,
                                                   const StorygraphNodeTable &nodes)
{
    return pathOfSeeds(
        intent, nodeHits, edgeHits,
        [&](const QString &start, const QString &target) { return shortestStorygraphPath(start, target, edges, nodes); },
        [&](const QString &seed) { return storygraphNeighbourSteps(seed, edges, nodes); });
}

std::optional<int> storygraphQuerySignalScore(const StorygraphSignal &signal, StorygraphQueryIntent intent,
                                              const QString &trimmedQuestion, const QStringList &terms)
{
    // Line feeds separate the fields, so a term without one cannot match across the border between
    // title and detail.
    const QString text =
        QStringList{rawValue(signal.kind), rawValue(signal.level), signal.title, signal.detail}.join(u'\n');
    // This intent gives a signal 12 points before any text is compared, so with it all signals
    // qualify.
    int score = intent == StorygraphQueryIntent::missing ? 12 : 0;
    if (!trimmedQuestion.isEmpty() && contains(text, trimmedQuestion))
        score += 12;
    for (const QString &term : terms) {
        if (contains(text, term))
            score += 8;
    }
    // The 4 points are enough to qualify alone, so urgent signals can appear for any question,
    // behind those with more points. An urgent signal that holds the question "城主", also its only
    // term, gets 12 + 8 + 4 = 24.
    if (signal.level == StorygraphSignalLevel::urgent)
        score += 4;
    if (score < 1)
        return std::nullopt;
    return score;
}

QList<StorygraphSignal> storygraphQuerySignals(const QList<StorygraphSignal> &signalList,
                                               const QString &trimmedQuestion, const QStringList &terms,
                                               StorygraphQueryIntent intent)
{
    std::vector<std::pair<int, const StorygraphSignal *>> scored;
    for (const StorygraphSignal &signal : signalList) {
        if (const auto score = storygraphQuerySignalScore(signal, intent, trimmedQuestion, terms))
            scored.emplace_back(*score, &signal);
    }
    // Stable, so signals of equal score keep their order in the list. The entries point into
    // signalList and are copied only once chosen.
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<StorygraphSignal> kept;
    for (const auto &entry : scored) {
        if (kept.size() == kStorygraphQuerySignalLimit)
            break;
        kept.append(*entry.second);
    }
    return kept;
}

// ---------------------------------------------------------------- the index

namespace {

// What an edge reads of an end id: the node (the first of that id) or, for
// an id without a node, the raw id as its title.
struct IndexedEnd {
    // Points into the store copy held by Data, as do the edges in the adjacency lists.
    const StorygraphNode *node = nullptr;
    QString title;
    CaseInsensitiveNeedle titleNeedle; // the both-ends test
    CaseFoldedUnits units;             // title and summary
};

struct IndexedNode {
    int end = 0; // the number of its id
    // The position of the title in the natural order of all titles, so that hits are ordered by
    // comparing integers instead of texts.
    int titleRank = 0;
    bool titleIsTerm = false; // two or more characters
    CaseInsensitiveNeedle title;
    CaseFoldedUnits fieldUnits;
    QString evidenceText; // its own evidence lines joined with line feeds
    CaseFoldedUnits evidenceUnits;
};

struct IndexedEdge {
    int from = 0;
    int to = 0;
    // The rank of the start's title, by which edges of equal score are ordered.
    int fromTitleRank = 0;
    CaseFoldedUnits units; // every unit of the edge's full text
    QString evidenceText;  // its evidence lines joined with line feeds
    CaseFoldedUnits evidenceUnits;
};

// The evidence lines joined with line feeds and their units: a needle without
// a line feed is in one of the lines exactly when it is in the joined text.
void prepareEvidence(const QList<StorygraphEvidenceRef> &refs, QString &text, CaseFoldedUnits &units)
{
    // The text stays empty, which evidenceBits takes as nothing to search.
    if (refs.isEmpty())
        return;
    text = joinedEvidenceLines(refs, u'\n');
    for (const StorygraphEvidenceRef &ref : refs) {
        units.add(ref.kind);
        units.add(ref.label);
        units.add(ref.relativePath);
        units.add(ref.anchor);
    }
    // Covers the spaces within the lines. The line feeds between them are left out, as
    // evidenceBits uses this set only for needles that hold none; the edge's full set gets its
    // line feed separately.
    units.add(u" ");
}

// The needles without a line feed that the joined evidence lines hold, one bit each.
quint32 evidenceBits(const QString &text, const CaseFoldedUnits &units, const Needles &needles)
{
    quint32 bits = 0;
    if (text.isEmpty())
        return bits;
    for (qsizetype i = 0; i < needles.size(); ++i) {
        // Testing the joined text once replaces a test per line; the number of a needle below 31
        // is its bit.
        if (!needles.spansLines[size_t(i)] && needles[i].isIn(text, units))
            bits |= quint32(1) << i;
    }
    return bits;
}

// A hit before it is written out: higher score first, then the rank of its
// title, then store order.
struct ScoredHit {
    qint64 score;
    int rank;
    qsizetype index;
};

std::vector<ScoredHit> bestHits(std::vector<ScoredHit> scored, int limit)
{
    // Equal titles share a rank, so the stable sort leaves such hits in store order, as the free
    // functions do.
    std::stable_sort(scored.begin(), scored.end(), [](const ScoredHit &a, const ScoredHit &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.rank < b.rank;
    });
    // The minimum makes sure that resize only shortens the list, and at least one hit is asked for
    // whatever the limit.
    scored.resize(std::min(scored.size(), size_t(std::max(limit, 1))));
    return scored;
}

} // namespace

struct StorygraphQueryIndex::Data {
    // Must stay declared before `table`: members are initialised in this order, and the table's
    // pointers go into this copy's node list.
    StorygraphStore store;
    StorygraphNodeTable table;
    QHash<QString, int> numbers; // end id → its number
    // Indexed by the numbers in `numbers`: one entry per distinct id, whether it belongs to a node
    // or only occurs at an edge.
    std::vector<IndexedEnd> ends;
    std::vector<IndexedNode> nodes;
    std::vector<IndexedEdge> edges;
    StorygraphAdjacency adjacency;

    explicit Data(const StorygraphStore &graph);
    int numberOf(const QString &id);

    // One query's needles tested against the graph.
    struct Pass {
        // The three references mean that a pass must not outlive the index data, the term list or
        // the needles it was made from.
        const Data &data;
        const QStringList &terms;
        const Needles &needles;
        std::vector<quint32> edgeBits; // per edge: the needles its evidence holds
        std::vector<quint32> endBits;  // per end: the terms the evidence of its edges holds
        std::vector<bool> endTitleHit; // per end: some term matches its title
        std::vector<std::optional<QString>> endLines; // per end, only for a needle holding a line feed

        Pass(const Data &data, const QStringList &terms, const Needles &needles);
        std::optional<qint64> nodeScore(qsizetype n, QStringList *reasons) const;
        std::optional<qint64> edgeScore(qsizetype e, QStringList *reasons) const;
    };
};

StorygraphQueryIndex::Data::Data(const StorygraphStore &graph)
    : store(graph)
    , table(storygraphNodeTable(store.nodes))
{
    // Read only: a write access would detach the lists from the store's.
    const QList<StorygraphNode> &storeNodes = std::as_const(store.nodes);
    const QList<StorygraphEdge> &storeEdges = std::as_const(store.edges);
    numbers.reserve(storeNodes.size());
    ends.reserve(size_t(storeNodes.size()));
    nodes.resize(size_t(storeNodes.size()));
    for (qsizetype n = 0; n < storeNodes.size(); ++n) {
        const StorygraphNode &node = storeNodes[n];
        IndexedNode &entry = nodes[size_t(n)];
        // Node ids are numbered first; ids that occur only at edges follow in the next loop.
        entry.end = numberOf(node.id);
        entry.titleIsTerm = TextUnits::graphemeCount(node.title) >= 2;
        entry.title = CaseInsensitiveNeedle(node.title);
        entry.fieldUnits = nodeFieldUnits(node);
        prepareEvidence(node.evidenceRefs, entry.evidenceText, entry.evidenceUnits);
    }
    edges.resize(size_t(storeEdges.size()));
    for (qsizetype e = 0; e < storeEdges.size(); ++e) {
        const StorygraphEdge &edge = storeEdges[e];
        IndexedEdge &entry = edges[size_t(e)];
        // Both numbers are fetched before `ends` is read, because numberOf may append to that
        // vector and move its elements.
        entry.from = numberOf(edge.fromNodeID);
        entry.to = numberOf(edge.toNodeID);
        prepareEvidence(edge.evidenceRefs, entry.evidenceText, entry.evidenceUnits);
        entry.units = CaseFoldedUnits(edge.kind);
        entry.units.add(edge.label);
        entry.units.add(edge.status);
        entry.units |= ends[size_t(entry.from)].units;
        entry.units |= ends[size_t(entry.to)].units;
        entry.units |= entry.evidenceUnits;
        entry.units.add(u"\n");
    }
    // From here on no id is added, so the number of ends is final and each gets a list, if only an
    // empty one.
    adjacency.resize(ends.size());
    for (qsizetype e = 0; e < storeEdges.size(); ++e) {
        const IndexedEdge &entry = edges[size_t(e)];
        // An edge is entered at both ends, and an edge from a node to itself twice in a row in the
        // same list. The neighbour search in query() relies on the two standing side by side.
        adjacency[size_t(entry.from)].emplace_back(entry.to, &storeEdges[e]);
        adjacency[size_t(entry.to)].emplace_back(entry.from, &storeEdges[e]);
    }

    // The rank of every title a hit sorts by (node titles, and the raw ids
    // that stand for missing ends) in the natural order; equal titles share one.
    QHash<QString, int> ranks;
    for (const StorygraphNode &node : storeNodes)
        ranks.insert(node.title, 0);
    for (const IndexedEnd &end : ends)
        ranks.insert(end.title, 0);
    std::vector<NaturalOrder::SortKey> keys;
    keys.reserve(size_t(ranks.size()));
    for (auto it = ranks.cbegin(); it != ranks.cend(); ++it)
        keys.push_back(NaturalOrder::sortKey(it.key()));
    // The keys come from the hash in no useful order; sorting them makes the index of each key the
    // rank of its title. "第 10 章" and "第 2 章" alone would get the ranks 1 and 0.
    std::sort(keys.begin(), keys.end(), NaturalOrder::keyLess);
    for (size_t i = 0; i < keys.size(); ++i)
        ranks[keys[i].text] = int(i);
    for (qsizetype n = 0; n < storeNodes.size(); ++n)
        nodes[size_t(n)].titleRank = ranks.value(storeNodes[n].title);
    for (IndexedEdge &entry : edges)
        entry.fromTitleRank = ranks.value(ends[size_t(entry.from)].title);
}

int StorygraphQueryIndex::Data::numberOf(const QString &id)
{
    const auto at = numbers.constFind(id);
    if (at != numbers.constEnd())
        return *at;
    // The new number is the index at which the end is appended below. Nothing may append to `ends`
    // in between.
    const int number = int(ends.size());
    numbers.insert(id, number);
    IndexedEnd end;
    // The lookup gives null for an id without a node, and the raw id then serves as title. The
    // node table must already be filled, which the constructor's initialiser list sees to.
    end.node = table.value(id);
    end.title = end.node ? end.node->title : id;
    end.titleNeedle = CaseInsensitiveNeedle(end.title);
    end.units = CaseFoldedUnits(end.title);
    if (end.node)
        end.units.add(end.node->summary);
    ends.push_back(std::move(end));
    return number;
}

StorygraphQueryIndex::Data::Pass::Pass(const Data &data, const QStringList &terms, const Needles &needles)
    : data(data)
    , terms(terms)
    , needles(needles)
    , edgeBits(data.edges.size(), 0)
    , endBits(data.ends.size(), 0)
    , endTitleHit(data.ends.size(), false)
{
    // The vectors keep their zero values, and the scores built on them come out as no hit.
    if (needles.size() == 0)
        return;
    const quint32 termBits = needles.termCount >= 32 ? ~quint32(0) : (quint32(1) << needles.termCount) - 1;
    for (size_t e = 0; e < data.edges.size(); ++e) {
        const IndexedEdge &edge = data.edges[e];
        const quint32 bits = evidenceBits(edge.evidenceText, edge.evidenceUnits, needles);
        edgeBits[e] = bits;
        // Edges also test the whole question against their evidence, so edgeBits keeps its bit,
        // while the masks for nodes hold terms alone.
        endBits[size_t(edge.from)] |= bits & termBits;
        endBits[size_t(edge.to)] |= bits & termBits;
    }
    // Worked out once per end, so an end shared by many edges is not compared with the terms again
    // for each of them.
    for (size_t end = 0; end < data.ends.size(); ++end)
        endTitleHit[end] = someTermMatches(data.ends[end].titleNeedle, needles);
    if (needles.anySpansLines()) { // the rare needle holding a line feed reads the joined lines
        endLines.resize(data.ends.size());
        for (const IndexedEdge &edge : data.edges) {
            if (edge.evidenceText.isEmpty())
                continue;
            for (const int end : {edge.from, edge.to}) {
                std::optional<QString> &lines = endLines[size_t(end)];
                // Lines are appended in edge order, which gives the same text that evidenceTableOf
                // collects for an id.
                if (lines)
                    *lines += u'\n' + edge.evidenceText;
                else
                    lines = edge.evidenceText;
            }
        }
    }
}

std::optional<qint64> StorygraphQueryIndex::Data::Pass::nodeScore(qsizetype n, QStringList *reasons) const
{
    const IndexedNode &entry = data.nodes[size_t(n)];
    std::optional<quint32> matches;
    std::optional<QString> joined;
    auto evidenceHolds = [&](qsizetype i) {
        if (!needles.spansLines[size_t(i)]) {
            // Joins the bits of the node's own evidence with those its edges contributed. They are
            // computed on first use and kept for the remaining terms.
            if (!matches)
                matches = evidenceBits(entry.evidenceText, entry.evidenceUnits, needles) | endBits[size_t(entry.end)];
            return (*matches & (quint32(1) << i)) != 0;
        }
        if (!joined) {
            // endLines is filled whenever some needle spans lines, and reaching this point means
            // needle i does, so the index is valid.
            const std::optional<QString> &lines = endLines[size_t(entry.end)];
            joined = !lines ? entry.evidenceText
                            : entry.evidenceText.isEmpty() ? *lines : entry.evidenceText + u'\n' + *lines;
        }
        return needles[i].isIn(*joined);
    };
    const qint64 score =
        nodeScoreOf(data.store.nodes[n], entry.title, entry.fieldUnits, terms, needles, evidenceHolds, reasons);
    if (score < 1)
        return std::nullopt;
    return score;
}

std::optional<qint64> StorygraphQueryIndex::Data::Pass::edgeScore(qsizetype e, QStringList *reasons) const
{
    const IndexedEdge &entry = data.edges[size_t(e)];
    const IndexedEnd &fromEnd = data.ends[size_t(entry.from)];
    const IndexedEnd &toEnd = data.ends[size_t(entry.to)];
    static const QString none;
    const qint64 score = edgeScoreOf(
        EdgeTexts{data.store.edges[e], fromEnd.title, toEnd.title, fromEnd.node ? fromEnd.node->summary : none,
                  toEnd.node ? toEnd.node->summary : none, entry.units, edgeBits[size_t(e)],
                  endTitleHit[size_t(entry.from)] && endTitleHit[size_t(entry.to)]},
        terms, needles, reasons);
    if (score < 1)
        return std::nullopt;
    return score;
}

StorygraphQueryIndex::StorygraphQueryIndex(const StorygraphStore &store)
    : d(std::make_unique<const Data>(store))
{}

// Defined here because destroying the unique_ptr needs the complete Data type.
StorygraphQueryIndex::~StorygraphQueryIndex() = default;

const StorygraphStore &StorygraphQueryIndex::store() const
{
    return d->store;
}

bool StorygraphQueryIndex::isIndexOf(const StorygraphStore &store) const
{
    const std::optional<QList<StorygraphSignal>> &mine = d->store.signalList;
    const std::optional<QList<StorygraphSignal>> &theirs = store.signalList;
    // Compares whether the lists share storage, not whether their contents are equal, which takes
    // constant time. A list with the same contents built separately gives false. Two stores
    // without signals count as the same, and other fields of the store are not compared.
    const bool sameSignals = mine.has_value() == theirs.has_value() && (!mine || mine->isSharedWith(*theirs));
    return sameSignals && store.nodes.isSharedWith(d->store.nodes) && store.edges.isSharedWith(d->store.edges);
}

StorygraphQueryResult StorygraphQueryIndex::query(const QString &question, int limit) const
{
    const Data &data = *d;
    const StorygraphStore &store = data.store;
    StorygraphQueryResult result;
    result.query = TextUnits::trimmed(question);
    result.intent = classifyStorygraphQueryIntent(result.query);

    // The term rule with the titles' needles at hand.
    QStringList candidates = questionTermCandidates(result.query);
    const CaseFoldedUnits questionUnits(result.query);
    for (qsizetype n = 0; n < store.nodes.size(); ++n) {
        const IndexedNode &entry = data.nodes[size_t(n)];
        // Same rule as storygraphQueryTermCandidates, with the title length and needle taken from
        // the index; the two must change together to keep giving the same terms.
        if (entry.titleIsTerm && store.nodes[n].title.size() <= result.query.size() &&
            entry.title.isIn(result.query, questionUnits))
            candidates.append(store.nodes[n].title);
    }
    const QStringList terms = distinctTerms(candidates);
    // Both `terms` and `needles` are named variables because the pass keeps references to them
    // until the end of the query.
    const Needles needles(result.query, terms);
    const Data::Pass pass(data, terms, needles);

    std::vector<ScoredHit> scoredNodes;
    for (qsizetype n = 0; n < store.nodes.size(); ++n) {
        // The first round asks for scores without reasons, so reason texts are not written for
        // nodes that the limit cuts off.
        if (const auto score = pass.nodeScore(n, nullptr))
            scoredNodes.push_back(ScoredHit{*score, data.nodes[size_t(n)].titleRank, n});
    }
    for (const ScoredHit &hit : bestHits(std::move(scoredNodes), limit)) {
        QStringList reasons;
        // Scores the chosen node again to collect its reasons; the result is ignored because
        // hit.score already holds the same value.
        pass.nodeScore(hit.index, &reasons);
        result.nodeHits.append(StorygraphQueryNodeHit{store.nodes[hit.index], hit.score, joinedReasons(reasons)});
    }

    std::vector<ScoredHit> scoredEdges;
    for (qsizetype e = 0; e < store.edges.size(); ++e) {
        if (const auto score = pass.edgeScore(e, nullptr))
            scoredEdges.push_back(ScoredHit{*score, data.edges[size_t(e)].fromTitleRank, e});
    }
    for (const ScoredHit &hit : bestHits(std::move(scoredEdges), limit)) {
        QStringList reasons;
        // As with the nodes, the reasons are written for the kept edges alone.
        pass.edgeScore(hit.index, &reasons);
        const IndexedEdge &entry = data.edges[size_t(hit.index)];
        result.edgeHits.append(StorygraphQueryEdgeHit{store.edges[hit.index], data.ends[size_t(entry.from)].title,
                                                      data.ends[size_t(entry.to)].title, hit.score,
                                                      joinedReasons(reasons)});
    }

    result.pathSteps = pathOfSeeds(
        result.intent, result.nodeHits, result.edgeHits,
        [&data](const QString &start, const QString &target) -> std::optional<QList<StorygraphQueryPathStep>> {
            const auto startAt = data.numbers.constFind(start);
            if (startAt == data.numbers.constEnd()) // no node and no edge: a path only to itself, of no station
                return start == target ? std::optional(QList<StorygraphQueryPathStep>()) : std::nullopt;
            // An id unknown to the index becomes -1, and the search then ends without a path.
            const int targetNumber = data.numbers.value(target, -1);
            return breadthFirstPath(*startAt, targetNumber, data.adjacency,
                                    [&data](int number) { return data.ends[size_t(number)].node; });
        },
        [&data](const QString &seed) {
            // The far ends of the first edges at the seed, in edge order; a
            // loop stands twice in a row in the seed's list and counts once.
            QList<StorygraphQueryPathStep> steps;
            const auto seedAt = data.numbers.constFind(seed);
            if (seedAt == data.numbers.constEnd())
                return steps;
            int taken = 0;
            const StorygraphEdge *previous = nullptr;
            for (const auto &[neighbour, edge] : data.adjacency[size_t(*seedAt)]) {
                if (edge == previous)
                    continue;
                previous = edge;
                // The limit is tested after the repeat of a loop edge has been skipped, so a loop
                // takes up one place, not two.
                if (taken == kStorygraphNeighbourStepLimit)
                    break;
                ++taken;
                if (const StorygraphNode *node = data.ends[size_t(neighbour)].node)
                    steps.append(pathStep(*node, edge));
            }
            return steps;
        });
    // A store without a signal list is treated as one with an empty list.
    result.signalList = storygraphQuerySignals(store.signalList.value_or(QList<StorygraphSignal>{}), result.query,
                                               terms, result.intent);
    return result;
}

StorygraphQueryResult storygraphQueryOf(const StorygraphStore &store, const QString &question, int limit)
{
    // Builds a complete index for a single question and discards it. For several questions on the
    // same store, keep one StorygraphQueryIndex and query that.
    return StorygraphQueryIndex(store).query(question, limit);
}
