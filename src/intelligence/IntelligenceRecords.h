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

struct ProjectIntelligenceSnapshot {
    int schemaVersion = 1;
    QString generatedAt = displayTimestampNow();
    QString projectName;
    int chapterCount = 0;
    int totalWords = 0;
    QStringList tags;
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
