/*
 * Finds the memory records that best fit a query and turns them into search hits or prompt text.
 * The query is cut into terms, each record is scored by how often it holds them, and the best are
 * given a snippet, matched terms and a reason. The lowered texts, masks and title keys of a
 * vault's records are kept in a mutex-guarded index that is rebuilt when the record snapshot
 * changes. Scoring compares lower-cased text, while the snippet search also ignores diacritics and
 * so maps its matches back to the original text.
 */
#include "memory/ProjectMemoryRecall.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <QHash>
#include <QMutex>
#include <QTextBoundaryFinder>

#include "ai/context/AIContextRecallServices.h"
#include "app/NaturalOrder.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "memory/ProjectMemoryRecords.h"

using namespace Qt::StringLiterals;

namespace {

// The floor decides for short queries: 4 graphemes would give 2.8 and score 8, while 12 graphemes
// pass the floor with 8.4.
constexpr double kWholeQueryFactor = 0.7;
constexpr double kWholeQueryFloor = 8.0;
// A term of up to 3 graphemes scores 1.2 per occurrence; one of 4 scores 1.28.
constexpr double kTermFactor = 0.32;
constexpr double kTermFloor = 1.2;
// Keeps a long record that repeats one word from outranking the rest without bound: a two-grapheme
// term adds at most 10 × 1.2 = 12.
constexpr qsizetype kOccurrenceCap = 10;
constexpr double kConfirmedBonus = 1.0;
constexpr double kScoreTolerance = 0.001;
constexpr int kRecallMatchedTermLimit = 8;
constexpr int kReasonTerms = 6;
constexpr int kSnippetRadius = 80;
constexpr qsizetype kSnippetHead = 180;

bool isTermBreak(char32_t code)
{
    return TextUnits::isWhitespace(code) || TextUnits::isPunctuationOrSymbol(code);
}

bool isCommonIdeograph(char32_t code)
{
    // Covers this one block; ideographs outside it form no pairs in the term list.
    return code >= 0x4E00 && code <= 0x9FFF;
}

// Counts matches that do not overlap, so "aa" occurs twice in "aaaa". `needle` must not be empty,
// or the search would stay in place and count up to the cap.
qsizetype countUpTo(QStringView haystack, QStringView needle, qsizetype cap)
{
    qsizetype count = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0 && count < cap; at = haystack.indexOf(needle, at + needle.size()))
        ++count;
    return count;
}

// Which UTF-16 units a text holds, as 1,024 hashed bits: a text that lacks a
// bit of a needle cannot hold the needle, so most records are never
// searched for most terms.
struct UnitMask {
    std::array<quint64, 16> bits{};
    // The product wraps at 32 bits and the shift keeps its top 10, which gives a bit number from 0
    // to 1023.
    static size_t bitOf(char16_t unit) { return (quint32(unit) * 2654435761u) >> 22; }
    void add(QStringView text)
    {
        for (const QChar c : text) {
            const size_t bit = bitOf(c.unicode());
            bits[bit / 64] |= quint64(1) << (bit % 64);
        }
    }
    // False is certain, true is not: different units can share a bit, and order is not recorded. A
    // real search must follow a true result.
    bool mayHold(const UnitMask &needle) const
    {
        for (size_t i = 0; i < bits.size(); ++i) {
            if ((needle.bits[i] & ~bits[i]) != 0)
                return false;
        }
        return true;
    }
    static UnitMask of(QStringView text)
    {
        UnitMask mask;
        mask.add(text);
        return mask;
    }
};

// The query's lowered forms, their lengths and masks.
struct RecallQuery {
    // Must be declared before `mask`, which is built from it; members are initialised in the order
    // of their declaration.
    QString lowered;
    qsizetype length = 0;
    UnitMask mask;
    // The terms, their lengths and their masks run in parallel: index i means the same term in all
    // three.
    QStringList terms;
    QList<qsizetype> termLengths;
    std::vector<UnitMask> termMasks;

    RecallQuery(const QString &query, const QStringList &rawTerms)
        : lowered(query.toLower()), length(TextUnits::graphemeCount(query)), mask(UnitMask::of(lowered))
    {
        for (const QString &term : rawTerms) {
            terms.append(term.toLower());
            termLengths.append(TextUnits::graphemeCount(term));
            termMasks.push_back(UnitMask::of(terms.constLast()));
        }
    }
};

// Take the query 北境城墙 and a confirmed record that holds it once and its pairs nowhere else. The
// whole query gives 8, the four-character term 1.28, the pairs 北境, 境城 and 城墙 1.2 each, and the
// status 1, in all 13.88.
double recallScore(QStringView lowered, const UnitMask &mask, bool confirmed, const RecallQuery &query)
{
    // Leaves before the status bonus, so a record without text scores 0 even when confirmed.
    if (lowered.isEmpty())
        return 0;
    double score = 0;
    if (!query.lowered.isEmpty() && mask.mayHold(query.mask) && lowered.contains(query.lowered))
        score += std::max(kWholeQueryFactor * double(query.length), kWholeQueryFloor);
    for (qsizetype i = 0; i < query.terms.size(); ++i) {
        const QString &term = query.terms.at(i);
        if (term.isEmpty() || !mask.mayHold(query.termMasks[size_t(i)]))
            continue;
        const QList<qsizetype> &termLengths = query.termLengths;
        if (const qsizetype n = countUpTo(lowered, term, kOccurrenceCap); n > 0)
            score += std::max(kTermFactor * double(termLengths.at(i)), kTermFloor) * double(n);
    }
    // Does not depend on a match: a confirmed record without any term still scores 1 and so stays
    // above zero.
    if (confirmed)
        score += kConfirmedBonus;
    return score;
}

bool isConfirmedStatus(const QString &status)
{
    // An exact comparison; another case or added blanks earn no bonus.
    return status == u"confirmed" || status == u"已确认";
}

// The current memory with what scoring needs, made once per snapshot.
struct RecallIndex {
    // Holding the snapshot keeps its records alive and its address in use, so comparing pointers
    // tells reliably whether the index still fits.
    std::shared_ptr<const ProjectMemorySnapshot> snapshot;
    // This list, the masks and the title keys follow the order of `snapshot->current` and are read
    // by the same index.
    std::vector<QString> lowered;
    std::vector<UnitMask> masks;
    std::vector<NaturalOrder::SortKey> titles;
};

std::shared_ptr<const RecallIndex> recallIndex(const QString &vaultRoot)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const RecallIndex>> indexes;
    std::shared_ptr<const ProjectMemorySnapshot> snapshot = projectMemorySnapshot(vaultRoot);
    {
        // The lock covers the lookup and the insertion, not the building between them. Two threads
        // may build the same index at once; each gets a usable one and the later insertion stays.
        QMutexLocker lock(&mutex);
        if (auto it = indexes.constFind(vaultRoot); it != indexes.constEnd() && (*it)->snapshot == snapshot)
            return *it;
    }
    auto index = std::make_shared<RecallIndex>();
    index->snapshot = snapshot;
    index->lowered.reserve(size_t(snapshot->current.size()));
    index->titles.reserve(size_t(snapshot->current.size()));
    index->masks.reserve(size_t(snapshot->current.size()));
    for (const ProjectMemoryRecord &record : snapshot->current) {
        index->lowered.push_back(memorySearchText(record).toLower());
        index->masks.push_back(UnitMask::of(index->lowered.back()));
        index->titles.push_back(NaturalOrder::sortKey(memoryDisplayTitle(record)));
    }
    QMutexLocker lock(&mutex);
    // A fifth vault empties the whole table instead of evicting one entry. Callers still working
    // with an index keep it through their shared pointer.
    if (indexes.size() >= 4 && !indexes.contains(vaultRoot))
        indexes.clear();
    indexes.insert(vaultRoot, index);
    return index;
}

// A text folded for a search that ignores case and diacritics, with the
// position in the original text of every folded unit (and one past the end).
struct FoldedText {
    QString text;
    // One entry longer than `text`, so the end of a match at the very end can be looked up too.
    std::vector<qsizetype> origin;
};

// An "E" with a separate accent followed by "a" becomes "ea" with origins 0, 2 and 3: the accent
// yields no unit, yet positions still refer to the original text.
FoldedText folded(QStringView text)
{
    FoldedText result;
    result.text.reserve(text.size());
    result.origin.reserve(size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        char32_t code = text[i].unicode();
        // A surrogate pair is read as one character, so its origin never points into its middle.
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            i += 2;
        } else {
            ++i;
        }
        QString piece;
        // A shortcut for characters that have no decomposition, which spares most Chinese and
        // ASCII text the normalization.
        if (code < 0x80 || isCommonIdeograph(code)) {
            piece = QString::fromUcs4(&code, 1);
        } else {
            for (const QChar c : QString::fromUcs4(&code, 1).normalized(QString::NormalizationForm_D)) {
                if (c.category() != QChar::Mark_NonSpacing)
                    piece += c;
            }
        }
        piece = piece.toCaseFolded();
        // Each unit a character yields gets that character's start, so a match maps back to whole
        // characters.
        for (const QChar c : piece) {
            result.text += c;
            result.origin.push_back(start);
        }
    }
    result.origin.push_back(text.size());
    return result;
}

// The grapheme boundaries of a text, first 0, last its size.
std::vector<qsizetype> graphemeBoundaries(QStringView text)
{
    std::vector<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    // The finder returns -1 past the last boundary, which ends the loop; an empty text leaves just
    // the 0.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        bounds.push_back(at);
    if (bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

// The two scores differ for an empty query: `hitScore` ranks the hit, `recallScore` is the one
// shown in the reason.
ProjectContextSearchResult hitOf(const ProjectMemoryRecord &record, const QString &query, const QStringList &terms,
                                 double recallScore, double hitScore, QStringView lowered)
{
    ProjectContextSearchResult hit;
    // New on each recall, so the same record cannot be recognised by it later; `sourceID` leads
    // back to the record.
    hit.id = newUpperUuidString();
    hit.source = ProjectContextSearchSource::memory;
    hit.sourceID = record.sourceID;
    hit.title = memoryDisplayTitle(record);
    hit.subtitle = memorySubtitle(record);
    hit.snippet = memorySnippet(record.summary.isEmpty() ? record.body : record.summary, query, terms, kSnippetRadius);
    hit.score = hitScore;
    hit.matchedTerms = memoryMatchedTerms(lowered.toString(), query, terms, kRecallMatchedTermLimit);
    hit.matchReason = memoryMatchReason(memoryKindLabel(record), hit.matchedTerms, recallScore);
    hit.settingKind = std::nullopt;
    hit.retrievalRoute = AIContextRetrievalRoute::projectMemory;
    return hit;
}

} // namespace

// "北境 城墙" gives 北境, 城墙, 境城 and the whole query: words first, then neighbouring ideographs, then
// the full text, without repeats.
QStringList memoryRecallTerms(const QString &query)
{
    const QString lowered = query.toLower();
    QStringList terms;
    for (const QString &part : TextUnits::splitAtCodePoints(lowered, isTermBreak)) {
        // Single characters are dropped as words because they would match nearly anywhere.
        if (const QString word = TextUnits::trimmed(part); TextUnits::graphemeCount(word) >= 2)
            terms.append(word);
    }

    QList<char32_t> ideographs;
    for (const uint code : query.toUcs4()) {
        if (isCommonIdeograph(code))
            ideographs.append(code);
    }
    // Pairs run over the query's ideographs as one row, so they also bridge blanks and
    // punctuation. Fewer than two ideographs give none.
    for (qsizetype i = 0; i + 1 < ideographs.size(); ++i)
        terms.append(QString::fromUcs4(&ideographs[i], 2));
    if (TextUnits::graphemeCount(query) >= 2)
        terms.append(lowered);

    // The first occurrence keeps its place; later steps read the terms in this order and stop at a
    // limit.
    QStringList unique;
    for (const QString &term : std::as_const(terms)) {
        if (!unique.contains(term))
            unique.append(term);
    }
    return unique;
}

// Scores one record by the same formula as the indexed recall, but prepares the record text and
// the query anew on each call.
double memoryRecallScore(const ProjectMemoryRecord &record, const QString &query, const QStringList &terms)
{
    const QString lowered = memorySearchText(record).toLower();
    return recallScore(lowered, UnitMask::of(lowered), isConfirmedStatus(record.status), RecallQuery(query, terms));
}

QStringList memoryMatchedTerms(const QString &searchText, const QString &query, const QStringList &terms, int limit)
{
    const QString haystack = searchText.toLower();
    QStringList matched;
    // Comes first in the result and keeps the capitals of the query, unlike the lowered terms.
    const QString wholeQuery = TextUnits::trimmed(query);
    if (!wholeQuery.isEmpty() && haystack.contains(wholeQuery.toLower()))
        matched.append(wholeQuery);
    for (const QString &rawTerm : terms) {
        const QString term = TextUnits::trimmed(rawTerm);
        if (term.isEmpty())
            continue;
        // Ignores case, so the term "abc" is not listed again after the whole query "Abc".
        const bool known = std::any_of(matched.cbegin(), matched.cend(), [&term](const QString &entry) {
            return entry.compare(term, Qt::CaseInsensitive) == 0;
        });
        if (!known && haystack.contains(term.toLower()))
            matched.append(term);
        if (matched.size() >= limit)
            break;
    }
    return matched;
}

QString memorySnippet(const QString &text, const QString &query, const QStringList &terms, int radius)
{
    // Each line feed becomes one blank, so the snippet has no line feed that would break the
    // indented prompt line.
    const QString flat = TextUnits::trimmed(QString(text).replace(u'\n', u' '));
    if (flat.isEmpty())
        return u"无可预览文本"_s;

    struct Needle {
        QString text;
        qsizetype length;
    };
    std::vector<Needle> needles;
    for (const QString &candidate : QStringList{query} + terms) {
        if (!candidate.isEmpty())
            needles.push_back(Needle{candidate, TextUnits::graphemeCount(candidate)});
    }
    // The longest text found decides the window; the stable sort keeps the query before a term of
    // equal length.
    std::stable_sort(needles.begin(), needles.end(),
                     [](const Needle &a, const Needle &b) { return a.length > b.length; });

    const FoldedText haystack = folded(flat);
    for (const Needle &needle : needles) {
        const QString wanted = folded(needle.text).text;
        // A needle made only of combining marks folds to nothing and would otherwise match at the
        // very start.
        if (wanted.isEmpty())
            continue;
        const qsizetype at = haystack.text.indexOf(wanted);
        if (at < 0)
            continue;
        const qsizetype matchStart = haystack.origin[size_t(at)];
        const qsizetype matchEnd = haystack.origin[size_t(at + wanted.size())];
        // The window is measured in graphemes, so no character is cut. With radius 80, a match on
        // graphemes 100 to 103 of 300 gives start 100 and end 104, hence boundaries 20 to 184 with
        // dots on both sides.
        const std::vector<qsizetype> bounds = graphemeBoundaries(flat);
        // The grapheme holding the match's start, and the one after its end.
        const auto startIndex = qsizetype(std::upper_bound(bounds.begin(), bounds.end(), matchStart) - bounds.begin()) - 1;
        // Takes the first boundary at or after the match's end, so a grapheme matched in part is
        // shown whole.
        const auto endIndex = qsizetype(std::lower_bound(bounds.begin(), bounds.end(), matchEnd) - bounds.begin());
        const qsizetype last = qsizetype(bounds.size()) - 1;
        const qsizetype windowStart = std::max<qsizetype>(0, startIndex - radius);
        const qsizetype windowEnd = std::min(last, endIndex + radius);
        const qsizetype from = bounds[size_t(windowStart)];
        const qsizetype to = bounds[size_t(windowEnd)];
        return (from > 0 ? u"..."_s : QString()) + flat.mid(from, to - from) +
               (to < flat.size() ? u"..."_s : QString());
    }
    // No needle occurs in the text, so its beginning stands in, without dots.
    return TextUnits::graphemePrefix(flat, kSnippetHead);
}

QString memoryMatchReason(const QString &kindLabel, const QStringList &matchedTerms, double score)
{
    // Covers records kept for their status or for an empty query; the text then gives no score.
    if (matchedTerms.isEmpty())
        return u"本书记忆召回："_s + kindLabel + u"；按最近记录兜底。"_s;
    // Names up to six terms, though a hit can carry more, and rounds the score to one decimal:
    // 13.88 reads 13.9.
    return u"本书记忆召回："_s + kindLabel + u" 命中 "_s + matchedTerms.mid(0, kReasonTerms).join(u"、"_s) +
           u"；分数 "_s + QString::number(score, 'f', 1) + u"。"_s;
}

QString recalledMemoryPromptLine(const ProjectContextSearchResult &hit)
{
    QString title = TextUnits::trimmed(hit.title);
    if (title.isEmpty())
        title = u"本书记忆"_s;
    return u"- "_s + title + u"："_s + TextUnits::trimmed(hit.subtitle) + u"\n  "_s + TextUnits::trimmed(hit.snippet) +
           u"\n  来源："_s + hit.sourceID;
}

QList<ProjectContextSearchResult> recallProjectMemory(const QString &vaultRoot, const QString &query, int limit)
{
    // Returns before the vault's memory is read.
    if (limit <= 0)
        return {};
    const QString q = TextUnits::trimmed(query);
    const QStringList terms = memoryRecallTerms(q);
    const RecallQuery prepared(q, terms);

    // Held until the end of the function, since `records` and the texts used below belong to it.
    const std::shared_ptr<const RecallIndex> index = recallIndex(vaultRoot);
    const QList<ProjectMemoryRecord> &records = index->snapshot->current;
    struct Scored {
        qsizetype index;
        double recall;
        double hit;
    };
    std::vector<Scored> scored;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const ProjectMemoryRecord &record = records.at(i);
        const double s = recallScore(index->lowered[size_t(i)], index->masks[size_t(i)],
                                     isConfirmedStatus(record.status), prepared);
        // Without a query no record is dropped: dated ones rank at 1.0 and undated ones at 0.5.
        // With a query, records scoring 0 are left out.
        if (q.isEmpty())
            scored.push_back(Scored{i, s, record.createdAt.isEmpty() ? 0.5 : 1.0});
        else if (s > 0)
            scored.push_back(Scored{i, s, s});
    }
    std::stable_sort(scored.begin(), scored.end(), [&index](const Scored &a, const Scored &b) {
        if (std::abs(a.hit - b.hit) > kScoreTolerance)
            return a.hit > b.hit;
        // Uses the title keys made with the index; records with equal titles keep their snapshot
        // order.
        return NaturalOrder::keyLess(index->titles[size_t(a.index)], index->titles[size_t(b.index)]);
    });
    QList<ProjectContextSearchResult> hits;
    const qsizetype count = std::min<qsizetype>(qsizetype(scored.size()), limit);
    hits.reserve(count);
    // Snippets, matched terms and reasons are made just for the entries returned, not for each
    // scored record.
    for (qsizetype i = 0; i < count; ++i) {
        const Scored &entry = scored[size_t(i)];
        hits.append(hitOf(records.at(entry.index), q, terms, entry.recall, entry.hit, index->lowered[size_t(entry.index)]));
    }
    return hits;
}

QString recalledMemoryPromptBlock(const QString &vaultRoot, const QString &query, int limit)
{
    const QList<ProjectContextSearchResult> hits = recallProjectMemory(vaultRoot, query, limit);
    // A search without hits, or a limit of zero or less, still yields a block, so the prompt says
    // that nothing was recalled.
    if (hits.isEmpty())
        return recalledMemoryNoHitBlock();
    QStringList lines{u"### 已召回本书记忆"_s};
    for (const ProjectContextSearchResult &hit : hits)
        lines.append(recalledMemoryPromptLine(hit));
    return lines.join(u'\n');
}
