#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>

#include "intelligence/IntelligenceRecords.h"
#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"

class StoredSemanticIndex;

// The search of the sidebar's search panel: keyword, memory and semantic
// routes fused and reranked, run on the pool over a snapshot of the state.
namespace WorkbenchContextSearch {

inline constexpr int kKeywordLimit = 30;
inline constexpr int kMemoryLimit = 12;
inline constexpr int kSemanticLimit = 30;
inline constexpr int kFusedLimit = 30;

// What a search starts from, taken on the main thread.
struct Snapshot {
    QString query; // trimmed
    QString root;
    ResearchLibraryStore research;
    NovelSettingsStore settings;
    ProjectSemanticIndex index; // the one in memory, shared
    std::shared_ptr<StoredSemanticIndex> storedIndex; // set while `index` is its header
    std::optional<QSet<QString>> hardCanonPaths;
    int generation = 0;
};

struct Outcome {
    QList<ProjectContextSearchResult> fused;
    int memoryHitCount = 0;
    int semanticHitCount = 0;
    std::optional<ProjectSemanticIndex> index; // the scoped index used, when it has entries
    std::optional<QString> indexStatus;        // only when the index was loaded or built here
};

// The hits hard-canon whitelist mode leaves to the workbench search, in
// order: Story Bible, research, memory and hierarchical memory hits; file
// hits that pass isRuleOrStyleFilePath; chapter-card Storygraph hits whose
// chapter passes it; other Storygraph hits except the chapter collections.
// Wider than the automatic context's filterHardCanonContextHits on purpose:
// the writer looks at these hits, the model never sees them unasked.
QList<ProjectContextSearchResult> filterContextSearchResultsToHardCanon(const QList<ProjectContextSearchResult> &hits,
                                                                        const QSet<QString> &paths);

// The index a search uses: the snapshot's when it has entries, else the
// stored file's, else a fresh build that is written to the file.
void resolveIndex(const Snapshot &snapshot, Outcome &outcome);

// The routes over the snapshot (any thread). Reads the vault and may write
// the index file.
Outcome perform(const Snapshot &snapshot);

// The regular file a file hit names inside the vault: empty for "..", an
// absolute path, a link that leaves the vault, a folder or nothing at all.
QString searchHitFile(const QString &root, const QString &sourceID);

// "找到 N 条上下文 · 记忆召回 M 条 · 语义召回 V 条 · 本地 RAG 重排", or
// "没有找到相关上下文".
QString summaryLine(const Outcome &outcome);

} // namespace WorkbenchContextSearch
