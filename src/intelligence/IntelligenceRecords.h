#pragma once

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "ai/context/AIContextRetrievalRoute.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/JsonWriter.h"
#include "app/Uuid.h"
#include "settings/NovelSettingRecords.h"
#include "settings/StoryBibleHealth.h"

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

// ---- The members of the project intelligence snapshot: its indexed files,
// tag marks and text references. Records only; the snapshot builder fills them.

// One indexed text file of the vault (identity: its relativePath).
struct ProjectIndexedFile {
    QString relativePath;
    QString title;
    QString role;
    qint64 wordCount = 0;
    qint64 characterCount = 0;
    qint64 headingCount = 0;
    qint64 tagCount = 0;
    qint64 referenceCount = 0;
    QString updatedAt;

    const QString &id() const { return relativePath; }
    friend bool operator==(const ProjectIndexedFile &, const ProjectIndexedFile &) = default;

    template <typename R = ProjectIndexedFile>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("relativePath", &R::relativePath),
                          json::field("title", &R::title),
                          json::field("role", &R::role),
                          json::field("wordCount", &R::wordCount),
                          json::field("characterCount", &R::characterCount),
                          json::field("headingCount", &R::headingCount),
                          json::field("tagCount", &R::tagCount),
                          json::field("referenceCount", &R::referenceCount),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// One tag mark found in a vault file.
struct ProjectTagEntry {
    QString key; // compared without letter case
    QString displayName;
    QString kind;
    QString sourceRelativePath;
    QString heading;

    // The lower-cased key, "|" and the source path.
    QString id() const { return key.toLower() + u'|' + sourceRelativePath; }
    friend bool operator==(const ProjectTagEntry &, const ProjectTagEntry &) = default;

    template <typename R = ProjectTagEntry>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("key", &R::key), json::field("displayName", &R::displayName),
                          json::field("kind", &R::kind), json::field("sourceRelativePath", &R::sourceRelativePath),
                          json::field("heading", &R::heading)};
    }
};

// One text reference found in a vault file.
struct ProjectReferenceEntry {
    QString keyword;
    QString target;
    QString sourceRelativePath;
    QString heading;
    bool resolved = false; // the target names a tag of the same snapshot

    QString id() const { return keyword + u'|' + target + u'|' + sourceRelativePath + u'|' + heading; }
    friend bool operator==(const ProjectReferenceEntry &, const ProjectReferenceEntry &) = default;

    template <typename R = ProjectReferenceEntry>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("keyword", &R::keyword), json::field("target", &R::target),
                          json::field("sourceRelativePath", &R::sourceRelativePath),
                          json::field("heading", &R::heading), json::field("resolved", &R::resolved)};
    }
};

// One health warning of the vault: the builder's own and those converted
// from the Story Bible's signals (NORVELLEProjectHealthSignal). The id is kept through the cache file.
struct ProjectHealthWarning {
    QString id = newUpperUuidString();
    QString level; // "提示" or "风险"
    QString title;
    QString detail;
    QString relativePath; // "" when the whole vault is concerned

    friend bool operator==(const ProjectHealthWarning &, const ProjectHealthWarning &) = default;

    template <typename R = ProjectHealthWarning>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("level", &R::level), json::field("title", &R::title),
                          json::field("detail", &R::detail), json::field("relativePath", &R::relativePath)};
    }
};

// The vault's statistical overview, cached as .norvelle/project_intelligence.json.
// Strict JSON: every key of every record is required.
struct ProjectIntelligenceSnapshot {
    int schemaVersion = 1;
    QString generatedAt = displayTimestampNow();
    QString projectName;
    qint64 totalFiles = 0;
    qint64 manuscriptFiles = 0; // roles 正文, 细纲 and 交接记录
    qint64 chapterCount = 0;    // role 正文
    qint64 outlineCount = 0;    // role 细纲
    qint64 handoffCount = 0;    // role 交接记录
    qint64 totalWords = 0;      // over the 正文 files only
    qint64 totalCharacters = 0; // over the 正文 files only
    qint64 researchCount = 0;
    qint64 settingCount = 0;
    QList<ProjectIndexedFile> files; // in the snapshot's order
    QList<ProjectTagEntry> tags;
    QList<ProjectReferenceEntry> references;
    QList<ProjectHealthWarning> warnings;
    friend bool operator==(const ProjectIntelligenceSnapshot &, const ProjectIntelligenceSnapshot &) = default;

    template <typename R = ProjectIntelligenceSnapshot>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("generatedAt", &R::generatedAt),
                          json::field("projectName", &R::projectName),
                          json::field("totalFiles", &R::totalFiles),
                          json::field("manuscriptFiles", &R::manuscriptFiles),
                          json::field("chapterCount", &R::chapterCount),
                          json::field("outlineCount", &R::outlineCount),
                          json::field("handoffCount", &R::handoffCount),
                          json::field("totalWords", &R::totalWords),
                          json::field("totalCharacters", &R::totalCharacters),
                          json::field("researchCount", &R::researchCount),
                          json::field("settingCount", &R::settingCount),
                          json::field("files", &R::files),
                          json::field("tags", &R::tags),
                          json::field("references", &R::references),
                          json::field("warnings", &R::warnings)};
    }
};

// A sparse term vector: each term once with its weight, kept in the UTF-16
// order of the terms (look-ups by binary search). The terms' texts are one
// string, in the vector's order, and each term a slot of it with its weight:
// two blocks of memory a vector, however many terms. Implicitly shared, so
// copies of an index cost nothing until one is changed. Its JSON form is an
// object from term to weight.
class SparseTermVector
{
    // A term: its place in the vector's text, and its weight. A vector's
    // text stays far below 2^31 units (a store file is at most 512 MB).
    struct Slot {
        qint32 offset = 0;
        qint32 length = 0;
        double weight = 0;
        friend bool operator==(const Slot &, const Slot &) = default;
    };

public:
    // A term as the builders give it.
    struct Term {
        QString term;
        double weight = 0;
        friend bool operator==(const Term &, const Term &) = default;
    };
    // A term as the vector holds it: its text a view of the vector's text,
    // valid while the vector is.
    struct TermView {
        QStringView term;
        double weight = 0;
    };

    class const_iterator
    {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = TermView;
        using difference_type = std::ptrdiff_t;
        using reference = TermView;
        using pointer = void;

        const_iterator() = default;
        TermView operator*() const { return {QStringView(m_text + m_slot->offset, m_slot->length), m_slot->weight}; }
        const_iterator &operator++()
        {
            ++m_slot;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_slot;
            return was;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_slot == b.m_slot; }

    private:
        friend class SparseTermVector;
        const_iterator(const QChar *text, const Slot *slot)
            : m_text(text)
            , m_slot(slot)
        {
        }
        const QChar *m_text = nullptr;
        const Slot *m_slot = nullptr;
    };

    // A vector made term by term in its order (below).
    class Builder;

    SparseTermVector() = default;
    // From terms in any order; of a term given twice the last weight stays.
    static SparseTermVector fromTerms(QList<Term> terms);
    // The same from terms whose texts the caller keeps meanwhile.
    static SparseTermVector fromTermViews(QList<TermView> terms);
    // The order of the terms: by UTF-16 code units, as QString's operator<
    // (and a JSON object's keys), inline for the hot loops.
    static bool termBefore(QStringView a, QStringView b)
    {
        return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
    }

    qsizetype size() const { return m_slots.size(); }
    bool isEmpty() const { return m_slots.isEmpty(); }
    // The weight of `term`, 0 when the vector lacks it.
    double value(QStringView term) const;
    bool contains(QStringView term) const;
    const_iterator begin() const { return const_iterator(m_text.constData(), m_slots.constData()); }
    const_iterator end() const { return const_iterator(m_text.constData(), m_slots.constData() + m_slots.size()); }

    // The same terms with the same weights: as the texts are the terms' in
    // order and nothing else, the same text and the same slots.
    friend bool operator==(const SparseTermVector &, const SparseTermVector &) = default;

private:
    QStringView termAt(const Slot &slot) const { return QStringView(m_text.constData() + slot.offset, slot.length); }
    const Slot *find(QStringView term) const;

    QString m_text;
    QList<Slot> m_slots;
};

// A vector made term by term in its order, each term once, its texts
// written straight into the vector's text (as the index file is read).
class SparseTermVector::Builder
{
public:
    // Room for `terms` terms of `units` UTF-16 units in all.
    Builder(qsizetype terms, qsizetype units);
    // The room after the last term's text, at least `units` long (it grows
    // for them): the next term's text is written there, then add() makes it
    // a term.
    std::span<char16_t> textRoom(qsizetype units = 0);
    // The first `units` units of that room as the next term with `weight`;
    // false when it does not come after the last term (the vector is then
    // not to be taken).
    bool add(qsizetype units, double weight);
    SparseTermVector take();

private:
    SparseTermVector m_vector; // its text and slots sized to their room
    qsizetype m_units = 0;     // of the text, its terms'
    qsizetype m_terms = 0;
};

template <>
struct json::Codec<SparseTermVector> {
    static QJsonValue encode(const SparseTermVector &vector, EncodeContext &c);
    static bool decode(const QJsonValue &j, SparseTermVector &out, DecodeContext &c);
};

// The index's bulk: its terms are kept unique in the order QJsonObject keeps
// its keys, so they are written as they stand.
template <>
struct json::DirectWriter<SparseTermVector> {
    static void write(QByteArray &out, const SparseTermVector &vector, int level, WriteContext &c);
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

    template <typename R = ProjectSemanticIndexEntry>
    static constexpr auto jsonFields()
    {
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

    template <typename R = ProjectSemanticIndex>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("generatedAt", &R::generatedAt),
                          json::field("projectName", &R::projectName),
                          json::field("entryCount", &R::entryCount),
                          json::field("vocabularyCount", &R::vocabularyCount),
                          json::field("entries", &R::entries)};
    }
};

// About a million term weights: the file is written unindented.
template <>
inline constexpr json::Layout json::storeLayout<ProjectSemanticIndex> = json::Layout::Unindented;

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
    template <typename R = ProjectContextSearchResult>
    static constexpr auto jsonFields()
    {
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

    template <typename R = ProjectReferenceCompletion>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("keyword", &R::keyword),         json::field("target", &R::target),
                          json::field("title", &R::title),             json::field("detail", &R::detail),
                          json::field("insertText", &R::insertText),   json::field("sourceID", &R::sourceID),
                          json::field("sourceKind", &R::sourceKind),   json::field("settingKind", &R::settingKind)};
    }
};

// ---------------------------------------------------------------- hierarchical memory

// The book as a small graph: the work, its volumes and chapter arcs,
// characters, relationships, foreshadowing, places, organizations, themes,
// events, memory entries and evidence. Built in memory for each query; the
// smoke test writes one to `.norvelle/memory/hierarchy.json`. Strict JSON:
// every key is required (a snippet's `chapterNumber` excepted), a kind must
// be one of the raw values; a weight or score that is not finite is refused
// when encoding.
enum class HierarchicalMemoryNodeKind {
    project,
    volume,
    chapterArc,
    character,
    relationship,
    foreshadow,
    location,
    organization,
    theme,
    event,
    memory,
    evidence,
};

template <>
struct json::EnumTraits<HierarchicalMemoryNodeKind> {
    static constexpr std::array cases{
        EnumCase{HierarchicalMemoryNodeKind::project, u"作品"},
        EnumCase{HierarchicalMemoryNodeKind::volume, u"卷"},
        EnumCase{HierarchicalMemoryNodeKind::chapterArc, u"章节弧"},
        EnumCase{HierarchicalMemoryNodeKind::character, u"人物"},
        EnumCase{HierarchicalMemoryNodeKind::relationship, u"关系"},
        EnumCase{HierarchicalMemoryNodeKind::foreshadow, u"伏笔"},
        EnumCase{HierarchicalMemoryNodeKind::location, u"地点"},
        EnumCase{HierarchicalMemoryNodeKind::organization, u"组织"},
        EnumCase{HierarchicalMemoryNodeKind::theme, u"主题"},
        EnumCase{HierarchicalMemoryNodeKind::event, u"事件"},
        EnumCase{HierarchicalMemoryNodeKind::memory, u"记忆"},
        EnumCase{HierarchicalMemoryNodeKind::evidence, u"证据"},
    };
};

// The hash of a weight or score: 0 and -0 alike, as they compare equal.
inline size_t qHashWeight(double value, size_t seed)
{
    return qHash(value == 0 ? 0.0 : value, seed);
}

struct HierarchicalMemoryEvidenceSnippet {
    QString id = newUpperUuidString();
    QString sourceID;
    QString relativePath;
    QString title;
    QString excerpt;
    std::optional<qint64> chapterNumber;
    double weight = 0;
    friend bool operator==(const HierarchicalMemoryEvidenceSnippet &,
                           const HierarchicalMemoryEvidenceSnippet &) = default;

    template <typename R = HierarchicalMemoryEvidenceSnippet>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),           json::field("sourceID", &R::sourceID),
                          json::field("relativePath", &R::relativePath), json::field("title", &R::title),
                          json::field("excerpt", &R::excerpt), json::field("chapterNumber", &R::chapterNumber),
                          json::field("weight", &R::weight)};
    }
};

inline size_t qHash(const HierarchicalMemoryEvidenceSnippet &s, size_t seed = 0)
{
    seed = qHashMulti(seed, s.id, s.sourceID, s.relativePath, s.title, s.excerpt);
    seed = s.chapterNumber ? qHashMulti(seed, quint8(1), *s.chapterNumber) : qHash(quint8(0), seed);
    return qHashWeight(s.weight, seed);
}

struct HierarchicalMemoryNode {
    QString id;
    HierarchicalMemoryNodeKind kind = HierarchicalMemoryNodeKind::project;
    QString title;
    QString summary;
    QStringList aliases;
    QStringList parentIDs;
    QStringList childIDs;
    QList<HierarchicalMemoryEvidenceSnippet> evidenceSnippets;
    QStringList sourceIDs;
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const HierarchicalMemoryNode &, const HierarchicalMemoryNode &) = default;

    template <typename R = HierarchicalMemoryNode>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("title", &R::title),
                          json::field("summary", &R::summary),
                          json::field("aliases", &R::aliases),
                          json::field("parentIDs", &R::parentIDs),
                          json::field("childIDs", &R::childIDs),
                          json::field("evidenceSnippets", &R::evidenceSnippets),
                          json::field("sourceIDs", &R::sourceIDs),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

inline size_t qHash(const HierarchicalMemoryNode &n, size_t seed = 0)
{
    return qHashMulti(seed, n.id, rawValue(n.kind), n.title, n.summary, n.aliases, n.parentIDs, n.childIDs,
                      n.evidenceSnippets, n.sourceIDs, n.updatedAt);
}

struct HierarchicalMemoryEdge {
    QString id;
    QString fromNodeID;
    QString toNodeID;
    QString relation;
    QStringList evidenceIDs;
    double weight = 0;
    friend bool operator==(const HierarchicalMemoryEdge &, const HierarchicalMemoryEdge &) = default;

    template <typename R = HierarchicalMemoryEdge>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("fromNodeID", &R::fromNodeID),
                          json::field("toNodeID", &R::toNodeID),
                          json::field("relation", &R::relation),
                          json::field("evidenceIDs", &R::evidenceIDs),
                          json::field("weight", &R::weight)};
    }
};

inline size_t qHash(const HierarchicalMemoryEdge &e, size_t seed = 0)
{
    return qHashWeight(e.weight, qHashMulti(seed, e.id, e.fromNodeID, e.toNodeID, e.relation, e.evidenceIDs));
}

struct HierarchicalMemorySelection {
    QString id = newUpperUuidString();
    QString nodeID;
    QStringList path;
    double score = 0;
    QString reason;
    QList<HierarchicalMemoryEvidenceSnippet> evidenceSnippets;
    QStringList matchedTerms;
    friend bool operator==(const HierarchicalMemorySelection &, const HierarchicalMemorySelection &) = default;

    template <typename R = HierarchicalMemorySelection>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("nodeID", &R::nodeID),
                          json::field("path", &R::path),
                          json::field("score", &R::score),
                          json::field("reason", &R::reason),
                          json::field("evidenceSnippets", &R::evidenceSnippets),
                          json::field("matchedTerms", &R::matchedTerms)};
    }
};

inline size_t qHash(const HierarchicalMemorySelection &s, size_t seed = 0)
{
    seed = qHashWeight(s.score, qHashMulti(seed, s.id, s.nodeID, s.path));
    return qHashMulti(seed, s.reason, s.evidenceSnippets, s.matchedTerms);
}

struct HierarchicalMemoryStore {
    qint64 schemaVersion = 1;
    QString generatedAt = displayTimestampNow();
    QString projectName;
    QString sourceSummary;
    QList<HierarchicalMemoryNode> nodes;
    QList<HierarchicalMemoryEdge> edges;
    friend bool operator==(const HierarchicalMemoryStore &, const HierarchicalMemoryStore &) = default;

    template <typename R = HierarchicalMemoryStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("generatedAt", &R::generatedAt),
                          json::field("projectName", &R::projectName),     json::field("sourceSummary", &R::sourceSummary),
                          json::field("nodes", &R::nodes),                 json::field("edges", &R::edges)};
    }
};

inline size_t qHash(const HierarchicalMemoryStore &s, size_t seed = 0)
{
    return qHashMulti(seed, s.schemaVersion, s.generatedAt, s.projectName, s.sourceSummary, s.nodes, s.edges);
}

// Codecs compiled once, in IntelligenceRecords.cpp.
NV_JSON_CODEC(ProjectIntelligenceSnapshot);
NV_JSON_CODEC(ProjectSemanticIndex);
NV_JSON_CODEC(ProjectContextSearchResult);
NV_JSON_CODEC(ProjectReferenceCompletion);
NV_JSON_CODEC(HierarchicalMemorySelection);
NV_JSON_CODEC(HierarchicalMemoryStore);
