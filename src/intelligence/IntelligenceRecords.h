#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/context/AIContextRetrievalRoute.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"
#include "settings/NovelSettingRecords.h"

enum class ProjectContextSearchSource { file, storyBible, research, memory, hierarchicalMemory, storygraph };

// The short source labels of stored items and status lines.
template <>
struct json::EnumTraits<ProjectContextSearchSource> {
    static constexpr std::array cases{
        EnumCase{ProjectContextSearchSource::file, u"文件"},
        EnumCase{ProjectContextSearchSource::storyBible, u"设定"},
        EnumCase{ProjectContextSearchSource::research, u"资料"},
        EnumCase{ProjectContextSearchSource::memory, u"记忆"},
        EnumCase{ProjectContextSearchSource::hierarchicalMemory, u"层级记忆"},
        EnumCase{ProjectContextSearchSource::storygraph, u"Storygraph"},
    };
};

struct ProjectIntelligenceSnapshot {
    int schemaVersion = 1;
    QString generatedAt = displayTimestampNow();
    QString projectName;
    int chapterCount = 0;
    int totalWords = 0;
    QStringList tags;
    friend bool operator==(const ProjectIntelligenceSnapshot &, const ProjectIntelligenceSnapshot &) = default;
};

// A sparse term vector: each term once with its weight, kept in the UTF-16
// order of the terms (look-ups by binary search); implicitly shared, so
// copies of an index cost nothing until one is changed. Its JSON form is an
// object from term to weight.
class SparseTermVector
{
public:
    struct Term {
        QString term;
        double weight = 0;
        friend bool operator==(const Term &, const Term &) = default;
    };

    SparseTermVector() = default;
    // From terms in any order; of a term given twice the last weight stays.
    static SparseTermVector fromTerms(QList<Term> terms);

    qsizetype size() const { return m_terms.size(); }
    bool isEmpty() const { return m_terms.isEmpty(); }
    // The weight of `term`, 0 when the vector lacks it.
    double value(QStringView term) const;
    bool contains(QStringView term) const;
    const QList<Term> &terms() const { return m_terms; }
    QList<Term>::const_iterator begin() const { return m_terms.cbegin(); }
    QList<Term>::const_iterator end() const { return m_terms.cend(); }

    friend bool operator==(const SparseTermVector &, const SparseTermVector &) = default;

private:
    QList<Term> m_terms;
};

template <>
struct json::Codec<SparseTermVector> {
    static QJsonValue encode(const SparseTermVector &vector, EncodeContext &c);
    static bool decode(const QJsonValue &j, SparseTermVector &out, DecodeContext &c);
};

// One document of the semantic index. Decoding is strict: every key but
// `settingKind` is required (a null `settingKind` reads as none).
struct ProjectSemanticIndexEntry {
    QString id;
    ProjectContextSearchSource source = ProjectContextSearchSource::file;
    QString sourceID;
    QString title;
    QString subtitle;
    QString snippet;
    SparseTermVector vector;
    int tokenCount = 0;
    std::optional<NovelSettingKind> settingKind;
    friend bool operator==(const ProjectSemanticIndexEntry &, const ProjectSemanticIndexEntry &) = default;

    static constexpr auto jsonFields()
    {
        using R = ProjectSemanticIndexEntry;
        return std::tuple{json::field("id", &R::id),
                          json::field("source", &R::source),
                          json::field("sourceID", &R::sourceID),
                          json::field("title", &R::title),
                          json::field("subtitle", &R::subtitle),
                          json::field("snippet", &R::snippet),
                          json::field("vector", &R::vector),
                          json::field("tokenCount", &R::tokenCount),
                          json::field("settingKind", &R::settingKind)};
    }
};

// The vault's semantic index (.norvelle/semantic_index.json), strict: one bad
// entry fails the whole file.
struct ProjectSemanticIndex {
    int schemaVersion = 1;
    QString generatedAt = displayTimestampNow();
    QString projectName;
    int entryCount = 0;
    int vocabularyCount = 0;
    QList<ProjectSemanticIndexEntry> entries;
    friend bool operator==(const ProjectSemanticIndex &, const ProjectSemanticIndex &) = default;

    static constexpr auto jsonFields()
    {
        using R = ProjectSemanticIndex;
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("generatedAt", &R::generatedAt),
                          json::field("projectName", &R::projectName),
                          json::field("entryCount", &R::entryCount),
                          json::field("vocabularyCount", &R::vocabularyCount),
                          json::field("entries", &R::entries)};
    }
};

// One context search hit; each producer sets the route that found it and a
// fresh id. Every key of its JSON form may be missing or null and then takes
// its default (a fresh id among them); a value that is there must be valid.
struct ProjectContextSearchResult {
    QString id = newUpperUuidString();
    ProjectContextSearchSource source = ProjectContextSearchSource::file;
    QString sourceID;
    QString title;
    QString subtitle;
    QString snippet;
    double score = 0;
    QString matchReason;
    QStringList matchedTerms;
    std::optional<NovelSettingKind> settingKind;
    AIContextRetrievalRoute retrievalRoute = AIContextRetrievalRoute::localLexical;
    friend bool operator==(const ProjectContextSearchResult &, const ProjectContextSearchResult &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    static constexpr auto jsonFields()
    {
        using R = ProjectContextSearchResult;
        return std::tuple{json::field("id", &R::id),
                          json::field("source", &R::source),
                          json::field("sourceID", &R::sourceID),
                          json::field("title", &R::title),
                          json::field("subtitle", &R::subtitle),
                          json::field("snippet", &R::snippet),
                          json::field("score", &R::score),
                          json::field("matchReason", &R::matchReason),
                          json::field("matchedTerms", &R::matchedTerms),
                          json::field("settingKind", &R::settingKind),
                          json::field("retrievalRoute", &R::retrievalRoute)};
    }
};

// One entry of the editors' reference completions; its list identity is
// keyword|target|sourceID. Every key but `settingKind` is required.
struct ProjectReferenceCompletion {
    QString keyword;
    QString target;
    QString title;
    QString detail;
    QString insertText;
    QString sourceID;
    ProjectContextSearchSource sourceKind = ProjectContextSearchSource::file;
    std::optional<NovelSettingKind> settingKind;
    friend bool operator==(const ProjectReferenceCompletion &, const ProjectReferenceCompletion &) = default;

    QString identifier() const { return keyword + u'|' + target + u'|' + sourceID; }

    static constexpr auto jsonFields()
    {
        using R = ProjectReferenceCompletion;
        return std::tuple{json::field("keyword", &R::keyword),         json::field("target", &R::target),
                          json::field("title", &R::title),             json::field("detail", &R::detail),
                          json::field("insertText", &R::insertText),   json::field("sourceID", &R::sourceID),
                          json::field("sourceKind", &R::sourceKind),   json::field("settingKind", &R::settingKind)};
    }
};
