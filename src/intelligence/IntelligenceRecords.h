#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "ai/context/AIContextRetrievalRoute.h"
#include "app/Clock.h"
#include "app/Json.h"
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

    static constexpr auto jsonFields()
    {
        using R = ProjectIndexedFile;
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

    static constexpr auto jsonFields()
    {
        using R = ProjectTagEntry;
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

    static constexpr auto jsonFields()
    {
        using R = ProjectReferenceEntry;
        return std::tuple{json::field("keyword", &R::keyword), json::field("target", &R::target),
                          json::field("sourceRelativePath", &R::sourceRelativePath),
                          json::field("heading", &R::heading), json::field("resolved", &R::resolved)};
    }
};

struct ProjectIntelligenceSnapshot {
    int schemaVersion = 1;
    QString generatedAt = displayTimestampNow();
    QString projectName;
    int chapterCount = 0;
    int totalWords = 0;
    QList<ProjectIndexedFile> files; // in the snapshot's order
    QStringList tags;                // the tag keys the reference completions read
    QList<ProjectReferenceEntry> references;
    friend bool operator==(const ProjectIntelligenceSnapshot &, const ProjectIntelligenceSnapshot &) = default;
};

struct ProjectSemanticIndexEntry {
    ProjectContextSearchSource source = ProjectContextSearchSource::file;
    QString sourceID;
    QMap<QString, double> vector;
    friend bool operator==(const ProjectSemanticIndexEntry &, const ProjectSemanticIndexEntry &) = default;
};

struct ProjectSemanticIndex {
    int schemaVersion = 1;
    QString generatedAt = displayTimestampNow();
    QString projectName;
    int entryCount = 0;
    int vocabularyCount = 0;
    QList<ProjectSemanticIndexEntry> entries;
    friend bool operator==(const ProjectSemanticIndex &, const ProjectSemanticIndex &) = default;
};

// One context search hit; each producer sets the route that found it.
struct ProjectContextSearchResult {
    QString id;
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
};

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
};
