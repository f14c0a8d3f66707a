#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/Published.h"
#include "intelligence/IntelligenceRecords.h"
#include "intelligence/WorkbenchContextSearch.h"

// Project intelligence, the semantic index, context search and reference completion.
class IntelligenceTopic final : public Topic
{
    Q_OBJECT

public:
    explicit IntelligenceTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(IntelligenceTopic)

    void loadProjectIntelligenceCache(bool announce);
    void refreshProjectIntelligenceInBackground(bool announce);
    // --- The semantic index (SemanticIndexRefresh.cpp)
    // Builds, scopes, writes and publishes the index on the pool; only the
    // newest refresh of the same vault publishes, every one writes. `reason`
    // ends the status line.
    void refreshProjectSemanticIndexInBackground(const QString &reason);
    // The same on the main thread (opening the index file when there is none).
    void rebuildProjectSemanticIndex();
    // Opens .norvelle/semantic_index.json with the desktop's program, built first when missing.
    void openSemanticIndexFile();
    // --- The workbench's context search (WorkbenchContextSearch.cpp)
    // Searches the trimmed projectSearchQuery on the pool; a blank one
    // clears the results at once. The outcome is published only while the
    // generation, the vault and the trimmed query are those of its start.
    void runProjectContextSearch();
    void publishProjectContextSearch(int generation, const QString &root, const QString &query,
                                     WorkbenchContextSearch::Outcome outcome);
    // Opens a hit where it lives (chapter, Story Bible entry, research card,
    // memory file, Storygraph); the outcome goes to projectSearchStatus.
    void openProjectSearchResult(const ProjectContextSearchResult &hit);

    // --- Hits into the research library (SearchHitsToResearch.cpp)
    // Keeps a hit as a read-only research card, or selects the card made
    // from it before.
    void addProjectSearchResultToResearch(const ProjectContextSearchResult &hit);
    void importProjectSearchResultAsResearch(const ProjectContextSearchResult &hit, const QString &mappingLine,
                                             const QString &text, const QString &title,
                                             ResearchSourceType sourceType, const QString &sourceURL);

    // The snapshot built now on the main thread (the Storygraph's rebuild and
    // its source hydration ask for these before they project).
    void rebuildProjectIntelligence();
    void refreshProjectIntelligenceNow();
    // The follow-up of opening the overview panel: while the editor shows
    // it (settings hidden), its cache is loaded.
    void refreshOverviewPanelIfVisible();

    // Reference completions of the editors ("@" + keyword + ": " + target):
    // the signature of their inputs, the list built from the Story Bible and
    // the snapshot's tags, and the cache kept under that signature.
    QString referenceCompletionSignature() const;
    QList<ProjectReferenceCompletion> buildReferenceCompletions() const;
    void refreshReferenceCompletions();

    // The hard-canon path set (HardCanonPaths.h) of the open vault, and the
    // same set only while the whitelist mode is on and the set is not empty.
    QSet<QString> hardCanonRelativePathSet() const;
    std::optional<QSet<QString>> activeHardCanonRelativePaths() const;
    // What the automatic context recall rests on, with the whitelist
    // sentences while hard-canon paths are active.
    QString contextIndexBoundaryNote() const;

    NV_PUBLISHED(ProjectIntelligenceSnapshot, projectIntelligence);
    NV_PUBLISHED(QString, projectIntelligenceStatus, QStringLiteral("未建立项目总览"));
    NV_PUBLISHED(ProjectSemanticIndex, projectSemanticIndex);
    NV_PUBLISHED(QString, projectSemanticIndexStatus, QStringLiteral("未建立检索索引"));
    NV_PUBLISHED(QString, projectSearchQuery);
    NV_PUBLISHED(QList<ProjectContextSearchResult>, projectSearchResults);
    NV_PUBLISHED(QString, projectSearchStatus, QStringLiteral("未检索"));
    // While the newest search has no index in memory to start from (it loads or builds one).
    NV_PUBLISHED(bool, isBuildingProjectSearchIndex);

    // Plain working state: caches, signatures, counters and task handles.
    int projectIntelligenceRefreshGeneration{};
    bool projectIntelligenceVisibleRefreshPending{};
    QString projectIntelligenceSnapshotLoadSignature{};
    int referenceCompletionDataRevision{};
    QString referenceCompletionCacheSignature{};
    QList<ProjectReferenceCompletion> referenceCompletionCache{};
    int projectContextSearchGeneration{};
    int projectSemanticIndexRebuildGeneration{};
    // Run on the pool at the start of every index refresh and context search
    // job when set (a test holds a job there).
    std::function<void()> backgroundJobGate{};
};
