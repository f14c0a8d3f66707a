/*
 * Ranks the entries of a semantic index against a query and explains why each hit was chosen. The
 * trimmed query becomes a unit-length term vector, and that vector's terms then serve as literal
 * needles too, so both halves of a score rest on the same tokens. Blocks of entries are scored in
 * parallel against shared read-only data, those above the threshold are merged and ordered, and
 * matched terms and a reason are worked out only for the hits that fit the limit.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <QHash>

#include "app/ParallelFor.h"
#include "app/TextUnits.h"
#include "intelligence/NeedleScan.h"
#include "intelligence/ProjectSemanticIndexService.h"
#include "intelligence/ScoreOrder.h"

namespace ProjectSemanticIndexService {

namespace {

constexpr double kContributionTolerance = 0.0001;
constexpr double kScoreTolerance = 0.001;

// Refers to its entry by position in index.entries, so it holds good only while that list is
// unchanged. Similarity and bonus are kept beside their weighted sum because the match reason
// prints each of them.
struct Candidate {
    qsizetype entry = 0;
    double score = 0;
    double similarity = 0;
    double bonus = 0;
};

// Entries scored by one task: 600 entries give blocks starting at 0, 256 and 512, the last holding
// 88.
constexpr qsizetype kBlock = 256;

// Which of the query's needles (its lower-cased terms, then the lower-cased
// query) an entry's text holds: one pass over each of its title, subtitle and
// snippet. A needle has no line break (a query with one is looked for in the
// joined text), so it cannot span two of them.
class EntryNeedles
{
public:
    EntryNeedles(const QStringList &loweredTerms, const QString &loweredQuery)
        : m_scan(needlesOf(loweredTerms, loweredQuery))
        , m_limits(m_scan.size(), 1)
    {
    }

    double bonus(const ProjectSemanticIndexEntry &entry) const
    {
        // Gathered over the three parts, so a term in both title and snippet still earns its bonus
        // once.
        std::vector<bool> found(m_scan.size(), false);
        std::vector<int> counts;
        for (const QString *part : {&entry.title, &entry.subtitle, &entry.snippet}) {
            m_scan.count(part->toLower(), m_limits, counts);
            for (size_t k = 0; k < counts.size(); ++k)
                found[k] = found[k] || counts[k] > 0;
        }
        // needlesOf puts the query last, after the terms, so this position is right even when
        // there are no terms.
        const size_t query = m_scan.size() - 1;
        const QString &loweredQuery = m_scan.needle(query);
        // The joined text has a line break between the parts, so a query "a\nb" can match a title
        // ending in "a" followed by a subtitle starting with "b". This answer replaces the scan's.
        if (loweredQuery.contains(u'\n'))
            found[query] = entryText(entry).contains(loweredQuery);
        double bonus = !loweredQuery.isEmpty() && found[query] ? kWholeQueryBonus : 0.0;
        for (size_t k = 0; k < query; ++k)
            bonus += found[k] ? kQueryTermBonus : 0.0;
        return bonus;
    }

private:
    static std::vector<QString> needlesOf(const QStringList &loweredTerms, const QString &loweredQuery)
    {
        std::vector<QString> needles(loweredTerms.cbegin(), loweredTerms.cend());
        needles.push_back(loweredQuery);
        return needles;
    }

    // Must stay declared before m_limits: members are initialised in declaration order, and the
    // limits take their count from the scan. Each limit is 1 because bonus() asks only whether a
    // needle occurs.
    NeedleScan m_scan;
    std::vector<int> m_limits;
};

// The lexical bonus with the query and its terms lower-cased already.
template <typename Text>
double loweredBonus(const Text &text, const QString &loweredQuery, const QStringList &loweredTerms)
{
    // A query that is itself a single term earns both bonuses when the text holds it.
    double bonus = 0;
    if (!loweredQuery.isEmpty() && text.contains(loweredQuery))
        bonus += kWholeQueryBonus;
    for (const QString &term : loweredTerms) {
        if (!term.isEmpty() && text.contains(term))
            bonus += kQueryTermBonus;
    }
    return bonus;
}

QStringList loweredAll(const QStringList &texts)
{
    QStringList lowered;
    lowered.reserve(texts.size());
    for (const QString &text : texts)
        lowered.append(text.toLower());
    return lowered;
}

QStringList termsOf(const SparseTermVector &vector)
{
    QStringList terms;
    terms.reserve(vector.size());
    for (const SparseTermVector::TermView term : vector)
        terms.append(term.term.toString());
    return terms;
}

} // namespace

// Weights are occurrence counts divided by the vector's Euclidean length. Tokens a, a, b count 2
// and 1, the length is the root of 5, about 2.236, and the weights come to about 0.894 and 0.447.
// Text without tokens gives an empty vector, returned before the division by a zero length.
SparseTermVector queryVector(const QString &text)
{
    QHash<QString, double> counts;
    for (const QString &term : tokenize(text))
        counts[term] += 1.0;
    QList<SparseTermVector::Term> terms;
    terms.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        terms.append(SparseTermVector::Term{it.key(), it.value()});
    SparseTermVector counted = SparseTermVector::fromTerms(std::move(terms));
    double squares = 0;
    for (const SparseTermVector::TermView term : counted)
        squares += term.weight * term.weight;
    const double length = std::sqrt(squares);
    if (!(length > 0))
        return {};
    // These are views of texts held by counted, which therefore has to outlive the building of the
    // result.
    QList<SparseTermVector::TermView> normalised;
    normalised.reserve(counted.size());
    for (const SparseTermVector::TermView term : counted)
        normalised.append(SparseTermVector::TermView{term.term, term.weight / length});
    return SparseTermVector::fromTermViews(std::move(normalised));
}

// The dot product, found by walking the shorter vector and looking each term up in the longer one;
// a term missing from either adds nothing. With query weights 0.8 and 0.6 and an entry holding
// only the first term at 0.5, the result is 0.4. Neither vector is normalised here.
double vectorSimilarity(const SparseTermVector &a, const SparseTermVector &b)
{
    const SparseTermVector &small = a.size() <= b.size() ? a : b;
    const SparseTermVector &large = a.size() <= b.size() ? b : a;
    double sum = 0;
    for (const SparseTermVector::TermView term : small)
        sum += term.weight * large.value(term.term);
    return sum;
}

// The line breaks keep a term from matching across two parts: a title ending in "moon" before a
// subtitle starting with "light" does not hold "moonlight".
QString entryText(const ProjectSemanticIndexEntry &entry)
{
    return (entry.title + u'\n' + entry.subtitle + u'\n' + entry.snippet).toLower();
}

// Lower-cases the query and its terms but not entryText, which must come lower-cased already, as
// the function entryText returns it; the search is case-sensitive.
double lexicalBonus(const QString &entryText, const QString &query, const QStringList &queryTerms)
{
    return loweredBonus(entryText, query.toLower(), loweredAll(queryTerms));
}

// Ranks shared terms by what each adds to the similarity, entry weight times query weight, so a
// term heavy in only one of the two can fall behind one that is moderate in both.
QStringList vectorMatchedTerms(const ProjectSemanticIndexEntry &entry, const SparseTermVector &queryVector, int limit)
{
    struct Contribution {
        QString term;
        double value = 0;
    };
    std::vector<Contribution> contributions;
    for (const SparseTermVector::TermView term : queryVector) {
        const double value = entry.vector.value(term.term);
        if (value > 0)
            contributions.push_back(Contribution{term.term.toString(), value * term.weight});
    }
    // The order holds positions in contributions, not the terms themselves.
    const std::vector<qsizetype> order = orderByScoreThenTitle(
        qsizetype(contributions.size()), kContributionTolerance,
        [&](qsizetype i) { return contributions[size_t(i)].value; },
        [&](qsizetype i) -> const QString & { return contributions[size_t(i)].term; });
    QStringList terms;
    for (qsizetype i : order) {
        if (terms.size() >= limit)
            break;
        terms.append(contributions[size_t(i)].term);
    }
    return terms;
}

// The whole query, when found, comes first and uses up one of the limit's places. entryText must
// be lower-cased already.
QStringList keywordMatchedTerms(const QString &entryText, const QString &query, const QStringList &queryTerms,
                                int limit)
{
    QStringList hits;
    const QString trimmedQuery = TextUnits::trimmed(query);
    if (!trimmedQuery.isEmpty() && entryText.contains(trimmedQuery.toLower()))
        hits.append(trimmedQuery);
    // Sorted in a copy, so which terms fit under the limit does not depend on the order the caller
    // passed them in.
    QStringList ordered = queryTerms;
    std::sort(ordered.begin(), ordered.end(),
              [](const QString &a, const QString &b) { return TextUnits::codePointLess(a, b); });
    for (const QString &term : std::as_const(ordered)) {
        if (hits.size() >= limit)
            break;
        if (term.isEmpty() || !entryText.contains(term.toLower()))
            continue;
        // Keeps a one-word query from being listed twice: after the query "Dragon", the term
        // "dragon" is skipped.
        if (!hits.contains(term, Qt::CaseInsensitive))
            hits.append(term);
    }
    return hits;
}

// The similarity is always stated, to two decimals (0.417 reads 0.42); the term lists and the
// bonus appear only when there is something to show.
QString semanticMatchReason(const QStringList &vectorTerms, const QStringList &keywordHits, double similarity,
                            double bonus)
{
    QStringList parts;
    if (!vectorTerms.isEmpty())
        parts.append(QStringLiteral("语义向量重叠 ") + vectorTerms.mid(0, 5).join(u'、'));
    if (!keywordHits.isEmpty())
        parts.append(QStringLiteral("标题/摘要补强 ") + keywordHits.mid(0, 4).join(u'、'));
    parts.append(QString::asprintf("相似度 %.2f", similarity));
    if (bonus > 0)
        parts.append(QString::asprintf("关键词补分 %.1f", bonus));
    return QStringLiteral("本地检索召回：") + parts.join(u'；') + u'。';
}

QList<ProjectContextSearchResult> search(const QString &query, const ProjectSemanticIndex &index, int limit)
{
    const QString q = TextUnits::trimmed(query);
    if (q.isEmpty() || index.entries.isEmpty() || limit <= 0)
        return {};
    // A query that yields no tokens ends here, without being looked for as literal text either.
    const SparseTermVector qv = queryVector(q);
    if (qv.isEmpty())
        return {};
    const QStringList queryTerms = termsOf(qv);

    // Entries are scored in blocks on the pool, the calling thread taking part.
    const EntryNeedles needles(loweredAll(queryTerms), q.toLower());
    std::vector<qsizetype> blocks;
    for (qsizetype start = 0; start < index.entries.size(); start += kBlock)
        blocks.push_back(start);
    // Runs on several threads at once: it writes only to its own list and reads the index, the
    // query vector and the needles, whose bonus() keeps its working state local.
    const auto scoreBlock = [&](qsizetype start) {
        std::vector<Candidate> scored;
        for (qsizetype i = start; i < std::min(start + kBlock, index.entries.size()); ++i) {
            const ProjectSemanticIndexEntry &entry = index.entries[i];
            const double similarity = vectorSimilarity(entry.vector, qv);
            const double bonus = needles.bonus(entry);
            const double score = similarity * kSimilarityFactor + bonus;
            // A score equal to the threshold is dropped. An entry sharing no vector term can still
            // pass on its bonus alone.
            if (score > kHitThreshold)
                scored.push_back(Candidate{i, score, similarity, bonus});
        }
        return scored;
    };
    std::vector<Candidate> candidates;
    for (std::vector<Candidate> &block :
         mappedInParallel<std::vector<std::vector<Candidate>>>(blocks, scoreBlock))
        candidates.insert(candidates.end(), block.begin(), block.end());

    // Positions here index candidates, and each candidate's entry field then leads to
    // index.entries; the two must not be mixed up.
    const std::vector<qsizetype> order = orderByScoreThenTitle(
        qsizetype(candidates.size()), kScoreTolerance, [&](qsizetype i) { return candidates[size_t(i)].score; },
        [&](qsizetype i) -> const QString & { return index.entries[candidates[size_t(i)].entry].title; });

    QList<ProjectContextSearchResult> hits;
    for (const qsizetype position : order) {
        if (hits.size() >= limit)
            break;
        const Candidate &candidate = candidates[size_t(position)];
        const ProjectSemanticIndexEntry &entry = index.entries[candidate.entry];
        // Done after the limit check because it lower-cases the entry's text again and searches it
        // term by term, work wasted on candidates that are not returned.
        const QStringList vectorTerms = vectorMatchedTerms(entry, qv, kMatchedTermLimit);
        const QStringList keywordHits = keywordMatchedTerms(entryText(entry), q, queryTerms, kMatchedTermLimit);
        ProjectContextSearchResult hit;
        hit.source = entry.source;
        hit.sourceID = entry.sourceID;
        hit.title = entry.title;
        hit.subtitle = entry.subtitle;
        hit.snippet = entry.snippet;
        hit.score = candidate.score;
        hit.matchReason = semanticMatchReason(vectorTerms, keywordHits, candidate.similarity, candidate.bonus);
        // Each list has its own limit, so up to twice kMatchedTermLimit terms go in, vector terms
        // first.
        hit.matchedTerms = uniqueTerms(vectorTerms + keywordHits);
        hit.settingKind = entry.settingKind;
        hit.retrievalRoute = AIContextRetrievalRoute::localSemantic;
        hits.append(hit);
    }
    return hits;
}

} // namespace ProjectSemanticIndexService
