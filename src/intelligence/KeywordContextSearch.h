#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "intelligence/IntelligenceRecords.h"
#include "intelligence/VaultSearchSources.h"
#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"

// Which stores the keyword context search looks at.
struct ContextSearchSources {
    bool files = true;
    bool storyBible = true;
    bool research = true;
};

// The keyword route of local retrieval (route localLexical): the vault's text
// files, the Story Bible and the research cards scored against a query, each
// hit with a snippet around its best match, the query terms it holds and a
// reason. No index: the texts of the files whose stamps have settled are
// kept in memory (the last vault searched) and read again only once a
// file's stamp moves; pure otherwise, any thread; the files are read and
// scored in parallel on the pool, the calling thread taking part. A file
// read for the first time whose bytes show that it cannot score is not
// decoded then: its text is kept after the search, on the background pool.
//
// At most `limit` hits with a score above 0, best first; scores within 0.01
// count as equal and go by title in natural order, equal titles in
// collection order (files, then settings, then research). A blank query
// gives none. Nothing is reported: an unreadable or non-UTF-8 file, a
// candidate draft and an item that scores 0 give no hit. `readFile` replaces
// the reader of the vault's files (tests; nothing is kept then).
QList<ProjectContextSearchResult> searchProjectContext(const QString &root, const QString &query,
                                                       const QList<ResearchItem> &research,
                                                       const NovelSettingsStore &settings, int limit,
                                                       ContextSearchSources sources = {},
                                                       const VaultSearchSources::FileReader &readFile = {});

// Its building blocks.
namespace KeywordContextSearch {

inline constexpr double kScoreTolerance = 0.01;
inline constexpr int kMatchedTermLimit = 8;
inline constexpr int kSnippetWindow = 70;
inline constexpr int kResearchTextLength = 12000;

// The query lower-cased and split at white space, punctuation and symbols
// (pieces of 2 characters or more), the neighbouring pairs of its CJK
// ideographs (U+4E00–U+9FFF, the others dropped), and the whole lower-cased
// query when it has 2 characters or more; each once, first place kept.
QStringList contextSearchTerms(const QString &query);

// The text's score: max(0.8 × the query's length, 6) when it holds the query
// (lower-cased), and per term max(0.35 × its length, 1.2) × its occurrences
// (case and diacritics ignored, at most 12 counted).
double keywordRelevance(const QString &text, const QString &query, const QStringList &terms);

// About 70 characters either side of the first match of the longest
// candidate (the query, then the terms), "..." where it is cut; the first 160
// characters when none occurs; "无可预览文本" for a blank text.
QString keywordSnippet(const QString &text, const QString &query, const QStringList &terms);

// The query as typed when the text holds it, then the terms it holds, none
// twice ignoring case, at most `limit`.
QStringList contextMatchedTerms(const QString &text, const QString &query, const QStringList &terms,
                                int limit = kMatchedTermLimit);

// "<label>关键词召回：标题命中 …；路径/元信息命中 …；正文/摘要命中 …。", or
// "<label>与检索词存在弱相关。" when no part names a term.
QString keywordMatchReason(const QString &query, const QStringList &terms, const QString &title, const QString &meta,
                           const QString &body, const QString &label);

// How many files of `root` the search keeps the texts of (tests, benchmarks).
qsizetype keptTextCount(const QString &root);

} // namespace KeywordContextSearch
