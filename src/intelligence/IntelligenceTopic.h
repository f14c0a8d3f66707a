#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/Published.h"
#include "intelligence/IntelligenceRecords.h"

// Project intelligence, the semantic index, context search and reference completion.
class IntelligenceTopic final : public Topic
{
    Q_OBJECT

public:
    explicit IntelligenceTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(IntelligenceTopic)

    void loadProjectIntelligenceCache(bool announce);
    void refreshProjectIntelligenceInBackground(bool announce);
    void refreshProjectSemanticIndexInBackground(const QString &reason);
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

    // The project's hard-canon paths while it runs in hard-canon whitelist
    // mode with a non-empty list; none otherwise.
    std::optional<QStringList> activeHardCanonRelativePaths() const;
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

    // Plain working state: caches, signatures, counters and task handles.
    int projectIntelligenceRefreshGeneration{};
    bool projectIntelligenceVisibleRefreshPending{};
    QString projectIntelligenceSnapshotLoadSignature{};
    int referenceCompletionDataRevision{};
    QString referenceCompletionCacheSignature{};
    QList<ProjectReferenceCompletion> referenceCompletionCache{};
    int projectContextSearchGeneration{};
    int projectSemanticIndexRebuildGeneration{};
};
