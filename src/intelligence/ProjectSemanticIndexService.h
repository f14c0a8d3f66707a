#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "intelligence/IntelligenceRecords.h"
#include "intelligence/VaultSearchSources.h"
#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"

// The local sparse semantic index: a TF-IDF-like term vector per document of
// the vault (text files, Story Bible items, research cards), its query, and
// the rerank that fuses the hits of every retrieval route. No model, no
// network; every operation is a pure function of its arguments and of the
// vault files it reads, and may run on any thread (several at once).
namespace ProjectSemanticIndexService {

// ---------------------------------------------------------------- tokenizer

// The 17 words the tokenizer's word pass drops.
const QStringList &stopWords();

// The terms of a text, in order, repeats kept: first the word pass (the text
// lower-cased, split at every scalar that is no letter, mark or number; pieces
// of at least 2 characters that are no stop word), then the ideograph pass
// over the text as it is (each run of ideographs of U+3400–U+4DBF,
// U+4E00–U+9FFF or U+20000–U+2A6DF: the whole run when it has 2 to 8, its
// neighbouring pairs from 2 on, its triples from 3 on).
QStringList tokenize(const QString &text);

// ---------------------------------------------------------------- build

inline constexpr int kVectorTermLimit = 180;
inline constexpr int kSnippetLength = 180;
inline constexpr int kBodyLength = 18000;
inline constexpr double kTitleWeight = 4.5;
inline constexpr double kSubtitleWeight = 2.4;
inline constexpr double kBodyWeight = 1.0;

// One document before it becomes an entry.
struct SemanticDocument {
    ProjectContextSearchSource source = ProjectContextSearchSource::file;
    QString sourceID;
    QString title;
    QString subtitle;
    QString body;
    std::optional<NovelSettingKind> settingKind;
    friend bool operator==(const SemanticDocument &, const SemanticDocument &) = default;
};

// The file's document: title from its heading (else its name), the path as
// subtitle, the first 18,000 characters as body; none for a candidate draft
// or a file that cannot be read as UTF-8 (`readFile` defaults to
// VaultSearchSources::readSearchableFile).
std::optional<SemanticDocument> fileDocument(const VaultSearchSources::SearchableFile &file,
                                             const VaultSearchSources::FileReader &readFile = {});
SemanticDocument settingDocument(const NovelSettingItem &item);
SemanticDocument researchDocument(const ResearchItem &item, const QString &root);
// Files in walk order, then settings, then research, without the documents
// whose body is blank: the order of the index entries.
QList<SemanticDocument> collectDocuments(const QString &root, const QList<ResearchItem> &research,
                                         const QList<NovelSettingItem> &settings,
                                         const VaultSearchSources::FileReader &readFile = {});

// (ln(max(tf, 1)) + 1) × (ln((N + 1) / (df + 1)) + 1) for a term of value
// `termValue` in a document, among `documentCount` documents of which
// `documentFrequency` hold it.
double termWeight(double termValue, int documentCount, int documentFrequency);

// The index of the documents: each term occurrence adds 4.5 in the title, 2.4
// in the subtitle, 1.0 in the body; a vector keeps the 180 heaviest terms
// (equal weights in code-point order of the terms) at length 1. The terms
// are interned to numbers for the build and the documents are worked on in
// parallel on the pool (the calling thread takes part).
ProjectSemanticIndex buildIndex(const QString &root, const QList<SemanticDocument> &documents);
ProjectSemanticIndex buildIndex(const QString &root, const ResearchLibraryStore &research,
                                const NovelSettingsStore &settings);

// ---------------------------------------------------------------- query

inline constexpr double kSimilarityFactor = 100;
inline constexpr double kWholeQueryBonus = 8.0;
inline constexpr double kQueryTermBonus = 1.5;
inline constexpr double kHitThreshold = 0.05;
inline constexpr int kMatchedTermLimit = 6;

// The query's term counts at length 1; empty when it has no term.
SparseTermVector queryVector(const QString &text);
// The dot product, looped over the vector with fewer terms.
double vectorSimilarity(const SparseTermVector &a, const SparseTermVector &b);
// An entry's title, "\n", subtitle, "\n", snippet, lower-cased.
QString entryText(const ProjectSemanticIndexEntry &entry);
// 8.0 when `entryText` holds the whole query (lower-cased), 1.5 per query term it holds.
double lexicalBonus(const QString &entryText, const QString &query, const QStringList &queryTerms);
// The query terms the entry's vector holds, by contribution (ties within
// 0.0001 in natural order), at most `limit`.
QStringList vectorMatchedTerms(const ProjectSemanticIndexEntry &entry, const SparseTermVector &queryVector,
                               int limit);
// The query itself when the entry text holds it, then the query terms in
// code-point order that it holds, no two equal ignoring case, until `limit`.
QStringList keywordMatchedTerms(const QString &entryText, const QString &query, const QStringList &queryTerms,
                                int limit);
// "本地检索召回：语义向量重叠 …；标题/摘要补强 …；相似度 0.43；关键词补分 9.5。"
QString semanticMatchReason(const QStringList &vectorTerms, const QStringList &keywordHits, double similarity,
                            double bonus);

// The index's hits for the query (route localSemantic), best first (scores
// within 0.001 by title in natural order), at most `limit`.
QList<ProjectContextSearchResult> search(const QString &query, const ProjectSemanticIndex &index, int limit);

// ---------------------------------------------------------------- rerank

// The terms trimmed, blank ones and repeats that differ only in case left
// out; the first form of a term stays.
QStringList uniqueTerms(const QStringList &terms);

// Fuses the first-stage hits (`primary`: keyword, memory, hierarchy and the
// other routes) with the semantic ones by source + sourceID, rescores them
// by relevance, source priors, trust and evidence, and picks at most `limit`
// greedily with a penalty for repeating a source or a vault region. Each
// kept hit's reason ends with "RAG 重排：…。".
QList<ProjectContextSearchResult> rerank(const QList<ProjectContextSearchResult> &primary,
                                         const QList<ProjectContextSearchResult> &semantic, const QString &query,
                                         int limit);

} // namespace ProjectSemanticIndexService
