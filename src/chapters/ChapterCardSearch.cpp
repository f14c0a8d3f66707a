#include "chapters/ChapterCardSearch.h"

#include <algorithm>
#include <vector>

#include "app/TextUnits.h"
#include "chapters/BoardRecords.h"
#include "intelligence/IntelligenceRecords.h"

namespace {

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

FoldedQuery foldQuery(const QString &trimmedQuery, const QStringList &terms)
{
    FoldedQuery folded{trimmedQuery.toCaseFolded(), {}};
    folded.terms.reserve(terms.size());
    for (const QString &term : terms)
        folded.terms.append(term.toCaseFolded());
    return folded;
}

// What a card matched: its score and the terms it holds; score 0 for none.
struct CardMatch {
    double score = 0;
    QStringList matched;
};

CardMatch matchCard(const ChapterCardRecord &card, const FoldedQuery &folded, const QStringList &terms)
{
    const QString text =
        QStringList{card.title, card.summary,       card.status,        card.pov,         card.coreEvent,
                    card.theme, card.foreshadowing, card.aiReviewState, card.relativePath}
            .join(u'\n')
            .toCaseFolded();
    const bool phrase = !folded.query.isEmpty() && text.contains(folded.query);
    CardMatch match;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        if (!folded.terms[i].isEmpty() && text.contains(folded.terms[i]))
            match.matched.append(terms[i]);
    }
    if (phrase || !match.matched.isEmpty())
        match.score = std::min(0.55 + 0.08 * double(match.matched.size()) + (phrase ? 0.12 : 0.0), 0.92);
    return match;
}

ProjectContextSearchResult cardHit(const ChapterCardRecord &card, CardMatch match)
{
    ProjectContextSearchResult hit;
    hit.source = ProjectContextSearchSource::storygraph;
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

std::optional<ProjectContextSearchResult> chapterCardSearchHit(const ChapterCardRecord &card,
                                                               const QString &trimmedQuery, const QStringList &terms)
{
    CardMatch match = matchCard(card, foldQuery(trimmedQuery, terms), terms);
    if (match.score <= 0)
        return std::nullopt;
    return cardHit(card, std::move(match));
}

QList<ProjectContextSearchResult> searchChapterCards(const QList<ChapterCardRecord> &cards, const QString &query,
                                                     int limit)
{
    const QString trimmed = TextUnits::trimmed(query);
    if (trimmed.isEmpty() || cards.isEmpty() || limit <= 0)
        return {};
    const QStringList terms = splitSearchQueryTerms(trimmed);
    const FoldedQuery folded = foldQuery(trimmed, terms);
    // Scored first; only the hits returned are built.
    std::vector<std::pair<qsizetype, CardMatch>> matches;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        if (CardMatch match = matchCard(cards[i], folded, terms); match.score > 0)
            matches.emplace_back(i, std::move(match));
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto &a, const auto &b) { return a.second.score > b.second.score; });
    QList<ProjectContextSearchResult> hits;
    const qsizetype kept = std::min<qsizetype>(qsizetype(matches.size()), limit);
    hits.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i)
        hits.append(cardHit(cards[matches[size_t(i)].first], std::move(matches[size_t(i)].second)));
    return hits;
}
