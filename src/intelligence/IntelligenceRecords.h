#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/Clock.h"
#include "app/Json.h"
#include "settings/NovelSettingRecords.h"

enum class ProjectContextSearchSource { file, storyBible, research, memory, hierarchicalMemory, storygraph };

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

struct ProjectContextSearchResult {
    ProjectContextSearchSource source = ProjectContextSearchSource::file;
    QString sourceID;
    QString title;
    QString excerpt;
    double score = 0;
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
