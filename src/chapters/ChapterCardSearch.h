#pragma once

// The chapter cards and chapter collections a request talks about: a keyword
// match over each card's title, summary, status, memory fields, review state
// and path, and over each collection's texts and first members, scored for
// the assistant's automatic context. Pure functions; any thread.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

struct ChapterCardRecord;
struct ChapterCollectionRecord;
struct ProjectContextSearchResult;

// The terms of a query: the pieces between white space and punctuation
// (judged per code point, so ideographs outside the basic plane stay whole),
// trimmed, empty ones dropped, repeats kept.
QStringList splitSearchQueryTerms(QStringView query);

// The hit of one card for the trimmed query and its terms: 0.55 + 0.08 per
// term the card holds, + 0.12 when it holds the whole query, at most 0.92;
// none when it holds neither. Letter case is ignored.
std::optional<ProjectContextSearchResult> chapterCardSearchHit(const ChapterCardRecord &card,
                                                               const QString &trimmedQuery, const QStringList &terms);

// The hits of `cards`, best first (equal scores in card order), at most `limit`.
QList<ProjectContextSearchResult> searchChapterCards(const QList<ChapterCardRecord> &cards, const QString &query,
                                                     int limit);

// The hit of one collection for the trimmed query and its terms, matched over
// its title, summary, kind, question and first twelve members: 0.58 + 0.07 per
// term it holds, + 0.1 when it holds the whole query, at most 0.9; none when
// it holds neither. The snippet lists the first eight members.
std::optional<ProjectContextSearchResult> chapterCollectionSearchHit(const ChapterCollectionRecord &collection,
                                                                     const QString &trimmedQuery,
                                                                     const QStringList &terms);

// The hits of `collections`, best first (equal scores in list order), at most `limit`.
QList<ProjectContextSearchResult> searchChapterCollections(const QList<ChapterCollectionRecord> &collections,
                                                           const QString &query, int limit);
