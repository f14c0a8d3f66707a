#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/Published.h"
#include "app/TaskHandle.h"
#include "intelligence/IntelligenceRecords.h"
#include "intelligence/WorkbenchContextSearch.h"

class QElapsedTimer;
struct ReferenceCompletionsPayload;
class StoredSemanticIndex;
namespace VaultSearchSources {
class SharedWalk;
}

// Project intelligence, the semantic index, context search and reference completion.
class IntelligenceTopic final : public Topic
{
    Q_OBJECT

public:
    explicit IntelligenceTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(IntelligenceTopic)

    // ---- The project snapshot (projectIntelligence) and its cache file
    // .norvelle/project_intelligence.json. Every operation reports through
    // projectIntelligenceStatus; without a vault the placeholder is published
    // and nothing is written.

    // Loads the cache file when its signature changed since the last load or
    // write, then recalibrates it in the background; a missing or damaged
    // file gives the placeholder (the file stays until a rebuild replaces it).
    void loadProjectIntelligenceCache(bool announce);
    // Builds the snapshot on the pool and publishes it on the main thread,
    // only while the generation and the vault root are unchanged. Writes no file.
    // With `walk` (the open's, shared with other refreshes) its files are built.
    void refreshProjectIntelligenceInBackground(bool announce,
                                                std::shared_ptr<VaultSearchSources::SharedWalk> walk = {});
    // Builds now, publishes and writes the cache file; whether it was written.
    // The build and the write run on the pool while this waits (see below).
    bool rebuildProjectIntelligence();
    // The same in two steps for a flow that builds on a pool step of its
    // own: the build (taken on the main thread, run on any thread), then the
    // rebuild over its snapshot, which publishes it as the rebuild does,
    // writes the cache file on the pool and reports it; `done` gets whether
    // it was written. The research and setting counts are taken at publication.
    std::function<ProjectIntelligenceSnapshot()> projectIntelligenceBuild() const;
    void rebuildProjectIntelligence(ProjectIntelligenceSnapshot base, std::function<void(bool)> done);
    // Builds now and publishes, without writing. The builder reads again
    // only the files whose stamps moved since its last build of the vault.
    void refreshProjectIntelligenceWithFileTree();
    // The same build on the pool: back on the main thread the snapshot is
    // published, with the same line, only when it differs from the one in
    // memory (its stamp aside) and no other refresh began meanwhile; then
    // `then` runs, in every case, unless `context` went first.
    void refreshProjectIntelligenceOffMainThread(QObject *context, std::function<void()> then);
    // The builder's snapshot, scoped to the hard canon, with the Story
    // Bible's signals appended and the warnings capped at 80. The builder
    // runs on the pool while the main thread waits for it; once the call has
    // taken 100 ms the wait delivers the layout and repaint requests that
    // are due, and nothing else, so the window keeps painting and none of
    // our work runs in between.
    ProjectIntelligenceSnapshot buildProjectIntelligenceSnapshot();
    // The published-side steps over a base snapshot of the builder; the
    // Story Bible's signals are `healthSignals` when given (worked out on
    // the pool from the items the topic still holds).
    ProjectIntelligenceSnapshot
    finishProjectIntelligenceSnapshot(ProjectIntelligenceSnapshot base,
                                      std::optional<QList<NORVELLEProjectHealthSignal>> healthSignals = {}) const;
    // The snapshot narrowed to the hard-canon whitelist while it is active.
    ProjectIntelligenceSnapshot scopeProjectIntelligenceToHardCanon(const ProjectIntelligenceSnapshot &snapshot) const;
    // The Story Bible's health signals.
    QList<NORVELLEProjectHealthSignal> projectHealthSignals() const;
    // The cache file's change signature (Hashing::fileSetFingerprint).
    QString projectIntelligenceCacheSignature() const;
    QString projectIntelligenceCacheFile() const;
    // Schema 1, now, the vault folder's name, zeros, empty lists.
    ProjectIntelligenceSnapshot placeholderSnapshot() const;
    // A vault is configured and its root is a folder.
    bool vaultPresent() const;
    // Opens the cache file with its default application, rebuilding it first when missing.
    void openProjectIntelligenceFile();

    // --- The semantic index (SemanticIndexRefresh.cpp)
    // Builds, scopes, writes and publishes the index on the pool; only the
    // newest refresh of the same vault publishes, every one writes. `reason`
    // ends the status line. With `walk` (the open's, shared with other
    // refreshes) its files are the index's inputs.
    void refreshProjectSemanticIndexInBackground(const QString &reason,
                                                 std::shared_ptr<VaultSearchSources::SharedWalk> walk = {});
    // The same on the main thread (opening the index file when there is none).
    void rebuildProjectSemanticIndex();
    // Publishes `index`; with `stored`, the index is that file's header and
    // its entries stay in the file until a search asks
    // (storedProjectSemanticIndex, below).
    void adoptProjectSemanticIndex(ProjectSemanticIndex index, std::shared_ptr<StoredSemanticIndex> stored = {});
    // Opens .norvelle/semantic_index.json with the desktop's program, built first when missing.
    void openProjectSemanticIndexFile();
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

    // The follow-up of the overview panel: while the editor shows it
    // (settings hidden), its cache is loaded, the build preview started when
    // it has none and the book status overview recomputed when its inputs changed.
    void refreshOverviewPanelIfVisible();

    // "刷新项目文件": a deferred reload of settings, research, the file tree,
    // the snapshot, the index and the build preview; the open file is read
    // again only when it has no unsaved edits.
    void refreshProjectFiles();
    void reloadProjectFilesFromDisk();

    // The overview's navigation: the file behind a tag or a reference (only
    // inside the vault, regular files), the Story Bible entry a keyword names.
    void openTagSource(const ProjectTagEntry &tag);
    void openReferenceSource(const ProjectReferenceEntry &reference);
    void locateStoryBibleEntry(const QString &keyword);
    // Opens a stored vault-relative path in the editor and says so, or says
    // `missingPrefix` + the path when it names no regular file inside the vault.
    void openVaultSource(const QString &relativePath, const QString &openedLine, const QString &missingPrefix);

    // Reference completions of the editors ("@" + keyword + ": " + target):
    // the signature of their inputs, the list built from the Story Bible and
    // the snapshot's tags, and the cache kept under that signature. The
    // refresh builds the list on the pool when the signature moved; back on
    // the main thread the signature is taken, and a list that differs from
    // the cache replaces it and is published with the writing editor's
    // payload (made on the pool too).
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
    // The completion cache as the writing editor's page takes it; none until
    // the first list differed from the empty one.
    NV_PUBLISHED(std::shared_ptr<const ReferenceCompletionsPayload>, referenceCompletionsPayload);

    // Plain working state: caches, signatures, counters and task handles.
    int projectIntelligenceRefreshGeneration{};
    bool projectIntelligenceVisibleRefreshPending{};
    QString projectIntelligenceSnapshotLoadSignature{};
    int referenceCompletionDataRevision{};
    QString referenceCompletionCacheSignature{};
    QList<ProjectReferenceCompletion> referenceCompletionCache{};
    // The signature of the list being built on the pool, and its generation.
    QString referenceCompletionBuildSignature{};
    int referenceCompletionBuildGeneration{};
    int projectContextSearchGeneration{};
    // A builder: (root, researchCount, settingCount, cancellation, walk); a
    // test's latch may ignore the cancellation and run to its end, or the
    // shared walk (none: the builder walks itself) and walk itself.
    using SnapshotBuilder = std::function<ProjectIntelligenceSnapshot(
        const QString &root, qint64 researchCount, qint64 settingCount, const TaskHandle &cancellation,
        VaultSearchSources::SharedWalk *walk)>;
    // The builder the background refresh runs on the pool (tests hold it on a latch).
    SnapshotBuilder snapshotBuilder;
    // The builder of the synchronous build the main thread waits for (a test
    // holds it to see what the window does meanwhile).
    SnapshotBuilder waitedSnapshotBuilder;
    // The cancellation of the newest background build; cancelled whenever
    // the generation moves on, so a superseded build stops early. Its
    // hand-back still comes (it ends a pending line) and publishes nothing.
    TaskHandle projectIntelligenceRefreshCancellation{};
    int projectSemanticIndexRebuildGeneration{};
    // Set while projectSemanticIndex is the header of the stored file: a
    // search or a prompt takes both on the main thread and reads the
    // entries on the pool (semanticIndexOf).
    std::shared_ptr<StoredSemanticIndex> storedProjectSemanticIndex{};
    // Run on the pool at the start of every index refresh and context search
    // job when set (a test holds a job there).
    std::function<void()> backgroundJobGate{};

private:
    // Moves projectIntelligenceRefreshGeneration on and cancels the
    // background build still running; the new generation.
    int supersedeProjectIntelligenceRefresh();
    // `since`: when the synchronous call began (its first 100 ms paint nothing).
    ProjectIntelligenceSnapshot buildProjectIntelligenceSnapshot(const QElapsedTimer &since);
    // The lines after a rebuild's write (the new signature when it was written); whether it was.
    bool reportProjectIntelligenceWrite(const Result<QString> &written);
};
