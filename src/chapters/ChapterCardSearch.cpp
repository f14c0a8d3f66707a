#include "chapters/ChapterCardSearch.h"

#include <algorithm>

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

std::optional<ProjectContextSearchResult> chapterCardSearchHit(const ChapterCardRecord &card,
                                                               const QString &trimmedQuery, const QStringList &terms)
{
    const QString text =
        QStringList{card.title, card.summary,       card.status,        card.pov,         card.coreEvent,
                    card.theme, card.foreshadowing, card.aiReviewState, card.relativePath}
            .join(u'\n');
    const bool phrase = TextUnits::containsCaseInsensitive(text, trimmedQuery);
    QStringList matched;
    for (const QString &term : terms) {
        if (TextUnits::containsCaseInsensitive(text, term))
            matched.append(term);
    }
    if (!phrase && matched.isEmpty())
        return std::nullopt;

    ProjectContextSearchResult hit;
    hit.source = ProjectContextSearchSource::storygraph;
    hit.sourceID = QStringLiteral("chapter-card/") + card.relativePath;
    hit.title = card.title;
    hit.subtitle = QStringLiteral("章节卡片 · ") + card.status;
    hit.snippet = QStringLiteral("摘要：") + card.summary + QStringLiteral("\n状态：") + card.status +
                  QStringLiteral(" · 字数：") + QString::number(card.wordCount) + QStringLiteral("\nPOV：") + card.pov +
                  QStringLiteral("\n核心事件：") + card.coreEvent + QStringLiteral("\n伏笔/埋点：") +
                  card.foreshadowing + QStringLiteral("\n路径：") + card.relativePath;
    hit.score = std::min(0.55 + 0.08 * double(matched.size()) + (phrase ? 0.12 : 0.0), 0.92);
    hit.matchReason = QStringLiteral("命中章节卡片投影");
    hit.matchedTerms = std::move(matched);
    hit.retrievalRoute = AIContextRetrievalRoute::hierarchicalGlobalSelection;
    return hit;
}

QList<ProjectContextSearchResult> searchChapterCards(const QList<ChapterCardRecord> &cards, const QString &query,
                                                     int limit)
{
    const QString trimmed = TextUnits::trimmed(query);
    if (trimmed.isEmpty() || cards.isEmpty() || limit <= 0)
        return {};
    const QStringList terms = splitSearchQueryTerms(trimmed);
    QList<ProjectContextSearchResult> hits;
    for (const ChapterCardRecord &card : cards) {
        if (auto hit = chapterCardSearchHit(card, trimmed, terms))
            hits.append(std::move(*hit));
    }
    std::stable_sort(
        hits.begin(), hits.end(),
        [](const ProjectContextSearchResult &a, const ProjectContextSearchResult &b) { return a.score > b.score; });
    if (hits.size() > limit)
        hits.resize(limit);
    return hits;
}
