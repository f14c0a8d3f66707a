/*
 * Scores chapter cards and chapter collections against a text query and turns the matches into
 * search results. Both kinds take the same path: query and terms are case-folded, an item's texts
 * are joined and checked for them, and a score above zero becomes a hit. The list searches share
 * one template that trims and splits the query, ranks the matches and builds only the hits it
 * returns. The single-item functions leave trimming and splitting to their caller. No state is
 * kept between calls.
 */
#include "chapters/ChapterCardSearch.h"

#include <algorithm>
#include <vector>

#include "app/TextUnits.h"
#include "chapters/BoardRecords.h"
#include "intelligence/IntelligenceRecords.h"

using namespace Qt::StringLiterals;

namespace {

// Takes whole code points and goes by Unicode category, so ， and 《 separate terms as a comma does,
// while symbols such as + stay inside a term.
bool separatesQueryTerms(char32_t c)
{
    return QChar::isSpace(c) || QChar::isPunct(c);
}

} // namespace

QStringList splitSearchQueryTerms(QStringView query)
{
    return TextUnits::splitAtCodePoints(query, separatesQueryTerms);
}

namespace {

// The query and its terms case-folded once for all cards: a folded text
// holds a folded needle exactly when it holds it with letter case ignored.
struct FoldedQuery {
    QString query;
    QStringList terms;
};

// Keeps one folded entry for each term at the same index, empty ones included, because matchText
// pairs the two lists by index.
FoldedQuery foldQuery(const QString &trimmedQuery, const QStringList &terms)
{
    FoldedQuery folded{trimmedQuery.toCaseFolded(), {}};
    folded.terms.reserve(terms.size());
    for (const QString &term : terms)
        folded.terms.append(term.toCaseFolded());
    return folded;
}

// What a card or collection matched: its score and the terms it holds; score 0 for none.
struct HitMatch {
    double score = 0;
    QStringList matched;
};

// How a kind of hit is scored: base + perTerm per matched term, + phrase
// when the whole query matched, at most cap.
struct HitScoring {
    double base;
    double perTerm;
    double phrase;
    double cap;
};

// The terms `text` holds and its score; score 0 when it holds neither the
// whole query nor any term.
HitMatch matchText(const QString &text, const FoldedQuery &folded, const QStringList &terms, HitScoring scoring)
{
    const QString foldedText = text.toCaseFolded();
    // An empty needle is contained in any text, so without the emptiness tests here and in the
    // loop an empty query or term would match everything.
    const bool phrase = !folded.query.isEmpty() && foldedText.contains(folded.query);
    HitMatch match;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        if (!folded.terms[i].isEmpty() && foldedText.contains(folded.terms[i]))
            match.matched.append(terms[i]);
    }
    if (phrase || !match.matched.isEmpty())
        match.score = std::min(scoring.base + scoring.perTerm * double(match.matched.size()) +
                                   (phrase ? scoring.phrase : 0.0),
                               scoring.cap);
    return match;
}

HitMatch matchCard(const ChapterCardRecord &card, const FoldedQuery &folded, const QStringList &terms)
{
    // Terms made by splitSearchQueryTerms hold no line break, since it separates them, so none can
    // match across two fields. The word count is shown in the snippet but not searched.
    const QString text =
        QStringList{card.title, card.summary,       card.status,        card.pov,         card.coreEvent,
                    card.theme, card.foreshadowing, card.aiReviewState, card.relativePath}
            .join(u'\n');
    // A card holding the whole query and its one term scores 0.55 + 0.08 + 0.12 = 0.75. With four
    // terms and the whole query the sum is 0.99, cut to 0.92.
    return matchText(text, folded, terms, {0.55, 0.08, 0.12, 0.92});
}

ProjectContextSearchResult cardHit(const ChapterCardRecord &card, HitMatch match)
{
    ProjectContextSearchResult hit;
    hit.source = ProjectContextSearchSource::storygraph;
    // The prefix keeps card IDs apart from those of collections, which start with
    // chapter-collection/.
    hit.sourceID = QStringLiteral("chapter-card/") + card.relativePath;
    hit.title = card.title;
    hit.subtitle = QStringLiteral("章节卡片 · ") + card.status;
    hit.snippet = QStringLiteral("摘要：") + card.summary + QStringLiteral("\n状态：") + card.status +
                  QStringLiteral(" · 字数：") + QString::number(card.wordCount) + QStringLiteral("\nPOV：") + card.pov +
                  QStringLiteral("\n核心事件：") + card.coreEvent + QStringLiteral("\n伏笔/埋点：") +
                  card.foreshadowing + QStringLiteral("\n路径：") + card.relativePath;
    hit.score = match.score;
    hit.matchReason = QStringLiteral("命中章节卡片投影");
    hit.matchedTerms = std::move(match.matched);
    hit.retrievalRoute = AIContextRetrievalRoute::hierarchicalGlobalSelection;
    return hit;
}

} // namespace

// The query is folded as given, so a space left at its edge would have to occur in the card too
// for the phrase bonus. Folding is repeated on each call; for a whole list, searchChapterCards
// does it once.
std::optional<ProjectContextSearchResult> chapterCardSearchHit(const ChapterCardRecord &card,
                                                               const QString &trimmedQuery, const QStringList &terms)
{
    HitMatch match = matchCard(card, foldQuery(trimmedQuery, terms), terms);
    if (match.score <= 0)
        return std::nullopt;
    return cardHit(card, std::move(match));
}

namespace {

// The hits of `items` for `query`, best first (equal scores in list order), at
// most `limit`: scored first, only the hits returned are built.
template <typename Item, typename MatchFn, typename BuildFn>
QList<ProjectContextSearchResult> rankedHits(const QList<Item> &items, const QString &query, int limit, MatchFn match,
                                             BuildFn build)
{
    const QString trimmed = TextUnits::trimmed(query);
    if (trimmed.isEmpty() || items.isEmpty() || limit <= 0)
        return {};
    // A query of punctuation alone can still hit through the phrase test: a card holding —— scores
    // 0.55 + 0.12 = 0.67 with no matched term.
    const QStringList terms = splitSearchQueryTerms(trimmed);
    const FoldedQuery folded = foldQuery(trimmed, terms);
    // Holds indexes into `items` rather than copies, so the list must stay unchanged until the
    // hits are built.
    std::vector<std::pair<qsizetype, HitMatch>> matches;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (HitMatch found = match(items[i], folded, terms); found.score > 0)
            matches.emplace_back(i, std::move(found));
    }
    // Ties are common, as a score depends only on the number of matched terms and the phrase. An
    // unstable sort could reorder them.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto &a, const auto &b) { return a.second.score > b.second.score; });
    QList<ProjectContextSearchResult> hits;
    const qsizetype kept = std::min<qsizetype>(qsizetype(matches.size()), limit);
    hits.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i)
        hits.append(build(items[matches[size_t(i)].first], std::move(matches[size_t(i)].second)));
    return hits;
}

// A collection is searched by its own texts and its first twelve members.
constexpr qsizetype searchedCollectionMembers = 12;
// The snippet lists the first eight members.
constexpr qsizetype listedCollectionMembers = 8;

HitMatch matchCollection(const ChapterCollectionRecord &collection, const FoldedQuery &folded,
                          const QStringList &terms)
{
    QStringList lines{collection.title, collection.summary, collection.kind, collection.suggestedPrompt};
    // A thirteenth member is not searched. A match in members nine to twelve gives a hit whose
    // snippet does not list that member.
    const qsizetype searched = std::min(collection.members.size(), searchedCollectionMembers);
    for (qsizetype i = 0; i < searched; ++i) {
        const ChapterCollectionMember &member = collection.members[i];
        // Spaces join the texts of one member, so the whole query can match across them, such as a
        // title followed by its status.
        lines.append(member.title + u' ' + member.status + u' ' + member.reason + u' ' + member.relativePath);
    }
    // One term without the phrase gives 0.58 + 0.07 = 0.65, just above a card's 0.63; at three
    // terms both kinds reach 0.79.
    return matchText(lines.join(u'\n'), folded, terms, {0.58, 0.07, 0.1, 0.9});
}

ProjectContextSearchResult collectionHit(const ChapterCollectionRecord &collection, HitMatch match)
{
    QStringList memberLines;
    const qsizetype listed = std::min(collection.members.size(), listedCollectionMembers);
    for (qsizetype i = 0; i < listed; ++i) {
        const ChapterCollectionMember &member = collection.members[i];
        memberLines.append(u"- "_s + member.title + u"："_s + member.reason + u" · "_s + member.relativePath);
    }
    if (memberLines.isEmpty())
        memberLines.append(u"- 暂无"_s);
    ProjectContextSearchResult hit;
    hit.source = ProjectContextSearchSource::storygraph;
    hit.sourceID = u"chapter-collection/"_s + collection.id;
    hit.title = collection.title;
    // Counts all members, not just those listed: a collection of twenty shows 20 章 above eight
    // lines.
    hit.subtitle = u"章节智能筛选集 · "_s + QString::number(collection.members.size()) + u" 章"_s;
    hit.snippet = collection.summary + u"\n建议问法："_s + collection.suggestedPrompt + u"\n命中章节：\n"_s +
                  memberLines.join(u'\n');
    hit.score = match.score;
    hit.matchReason = u"命中章节智能筛选集"_s;
    hit.matchedTerms = std::move(match.matched);
    hit.retrievalRoute = AIContextRetrievalRoute::hierarchicalGlobalSelection;
    return hit;
}

} // namespace

std::optional<ProjectContextSearchResult> chapterCollectionSearchHit(const ChapterCollectionRecord &collection,
                                                                     const QString &trimmedQuery,
                                                                     const QStringList &terms)
{
    HitMatch match = matchCollection(collection, foldQuery(trimmedQuery, terms), terms);
    if (match.score <= 0)
        return std::nullopt;
    return collectionHit(collection, std::move(match));
}

QList<ProjectContextSearchResult> searchChapterCollections(const QList<ChapterCollectionRecord> &collections,
                                                           const QString &query, int limit)
{
    return rankedHits(collections, query, limit, matchCollection, collectionHit);
}

QList<ProjectContextSearchResult> searchChapterCards(const QList<ChapterCardRecord> &cards, const QString &query,
                                                     int limit)
{
    return rankedHits(cards, query, limit, matchCard, cardHit);
}
