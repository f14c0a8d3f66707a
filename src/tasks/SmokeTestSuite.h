#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "app/AppError.h"
#include "chapters/ChapterRecords.h"
#include "intelligence/IntelligenceRecords.h"
#include "manuscript/ManuscriptRecords.h"
#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"
#include "tasks/SmokeTestRecords.h"
#include "typst/TypstBookSettings.h"

// The throw-away vault of one smoke run, as its stages see it.
struct SmokeVault {
    QString root;
    QList<NovelSettingItem> settings;
    QList<ResearchItem> research;
};

// What the hierarchical memory built.
struct SmokeHierarchySummary {
    int nodeCount = 0;
    bool hasChapterArc = false;
};

// The local subsystems a smoke run exercises, one call per piece of the
// chain. The built-in set calls the real ones; tests hand in their own.
// Every call may run on a worker thread and reports failure as an error.
struct SmokeTestServices {
    // Builds and writes the project intelligence snapshot.
    std::function<Result<ProjectIntelligenceSnapshot>(const SmokeVault &)> buildProjectIndex;
    // Keyword context search over the vault's files, settings and research.
    std::function<Result<QList<ProjectContextSearchResult>>(const SmokeVault &, const QString &query, int limit)>
        searchProjectContext;
    // Builds the semantic index and writes it to semantic_index.json.
    std::function<Result<ProjectSemanticIndex>(const SmokeVault &)> buildSemanticIndex;
    std::function<Result<QList<ProjectContextSearchResult>>(const SmokeVault &, const ProjectSemanticIndex &,
                                                            const QString &query, int limit)>
        rerankSemanticIndex;
    // Builds the hierarchical memory and writes it to memory/hierarchy.json.
    std::function<Result<SmokeHierarchySummary>(const SmokeVault &, const QList<ChapterIndexEntry> &)>
        buildHierarchicalMemory;
    // The number of memory hits, at most `limit`.
    std::function<Result<int>(const SmokeVault &, const QString &query, const QList<ChapterIndexEntry> &, int limit)>
        selectHierarchicalMemory;
    std::function<Result<ManuscriptBuildResult>(const QString &root, const ManuscriptBuildOptions &,
                                                const QString &outputPath, const TypstBookSettings &)>
        buildManuscriptExport;
};

// The services of this build: the real subsystems where they exist; where a
// subsystem is not part of the program yet its call fails with a sentence
// saying so, so the run stops there instead of passing a stage that did not run.
SmokeTestServices builtInSmokeTestServices();

// The stage names in run order, and the name of the failure entry.
QStringList smokeTestStageNames();
QString smokeTestFailureStepName();

// One run: makes `folder` private (see preparePrivateFolder) and a new vault
// below it, writes the fixtures, runs the stages in order and stops at the
// first failure. Never throws; touches nothing outside its own vault. Any thread.
NORVELLESmokeTestResult runSmokeTestSuite(const QString &folder, const SmokeTestServices &services);
