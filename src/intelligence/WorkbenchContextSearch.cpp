/*
 * Runs one search of the vault from query to shown hits, and opens the hit the writer picks.
 * runProjectContextSearch copies the state it needs into a Snapshot and hands it to a detached
 * task, where perform gathers keyword, memory and semantic hits and reranks them into one list.
 * publishProjectContextSearch then puts the Outcome into the topic's published properties, unless
 * a newer search, another vault or an edited query has overtaken it. The generation number ties
 * these steps together: each run raises it, and a result that carries an older one is dropped.
 */
#include "intelligence/WorkbenchContextSearch.h"

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/KeywordContextSearch.h"
#include "intelligence/ProjectSemanticIndexService.h"
#include "intelligence/SemanticIndexFile.h"
#include "intelligence/SemanticIndexRefresh.h"
#include "intelligence/StoredSemanticIndex.h"
#include "memory/ProjectMemoryRecall.h"
#include "memory/ProjectMemoryRecords.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/HardCanon.h"
#include "vault/VaultTopic.h"

namespace WorkbenchContextSearch {

QList<ProjectContextSearchResult> filterContextSearchResultsToHardCanon(const QList<ProjectContextSearchResult> &hits,
                                                                        const QSet<QString> &paths)
{
    return filterHitsToHardCanon(hits, paths,
                                 HardCanonHitRule{.keepsRecalledHits = true, .keepsOtherStorygraphHits = true});
}

void resolveIndex(const Snapshot &snapshot, Outcome &outcome)
{
    // An index without entries counts as none and falls through to the file. This path sets no
    // indexStatus, so publishing leaves the index's status line as it was.
    if (ProjectSemanticIndex index = semanticIndexOf(snapshot.index, snapshot.storedIndex); !index.entries.isEmpty()) {
        outcome.index = restrictSemanticIndexToHardCanon(index, snapshot.hardCanonPaths);
        return;
    }
    if (std::optional<ProjectSemanticIndex> stored = readStoredSemanticIndex(snapshot.root)) {
        ProjectSemanticIndex scoped = restrictSemanticIndexToHardCanon(*stored, snapshot.hardCanonPaths);
        // The count is taken after the restriction, so under a whitelist it tells how many entries
        // this search can use, not how many the file holds. It has to be read before `scoped` is
        // moved from.
        outcome.indexStatus = QStringLiteral("已加载检索索引 · ") + QString::number(scoped.entryCount) +
                              QStringLiteral(" 条上下文");
        outcome.index = std::move(scoped);
        return;
    }
    ProjectSemanticIndex built = SemanticIndexRefresh::buildScopedIndex(snapshot.root, snapshot.research,
                                                                        snapshot.settings, snapshot.hardCanonPaths);
    // Nothing to index: no file is written, outcome.index stays unset, and perform goes on with
    // the keyword and memory hits alone.
    if (built.entries.isEmpty())
        return;
    // A failed write only changes the status text. The index just built still serves this search
    // and is handed on for adoption.
    const Status written = SemanticIndexRefresh::writeIndexFile(snapshot.root, built);
    if (written)
        outcome.indexStatus =
            QStringLiteral("已后台建立检索索引 · ") + QString::number(built.entryCount) + QStringLiteral(" 条上下文");
    else
        outcome.indexStatus = QStringLiteral("检索索引可用，但写入失败：") + written.error().message;
    outcome.index = std::move(built);
}

Outcome perform(const Snapshot &snapshot)
{
    const auto filtered = [&snapshot](QList<ProjectContextSearchResult> hits) {
        // An empty set is treated like no set at all: the hits pass unfiltered instead of all
        // being judged against a list of nothing.
        if (snapshot.hardCanonPaths && !snapshot.hardCanonPaths->isEmpty())
            return filterContextSearchResultsToHardCanon(hits, *snapshot.hardCanonPaths);
        return hits;
    };
    Outcome outcome;
    const QList<ProjectContextSearchResult> keyword = filtered(searchProjectContext(
        snapshot.root, snapshot.query, snapshot.research.items, snapshot.settings, kKeywordLimit));
    const QList<ProjectContextSearchResult> memory =
        filtered(recallProjectMemory(snapshot.root, snapshot.query, kMemoryLimit));
    // Has to come before the semantic route, which is skipped when no index results. It may read
    // or build the index, so it can be the slow part of a search.
    resolveIndex(snapshot, outcome);
    QList<ProjectContextSearchResult> semantic;
    if (outcome.index)
        semantic = ProjectSemanticIndexService::search(snapshot.query, *outcome.index, kSemanticLimit);
    // Both counts are taken before the fusion, so they tell what each route found, not what is
    // shown: 12 memory and 30 semantic hits may be reported beside a fused list of 30.
    outcome.memoryHitCount = int(memory.size());
    outcome.semanticHitCount = int(semantic.size());
    // The semantic hits have not been through the filter yet, hence this second pass. It runs
    // after the cut to kFusedLimit, so if it drops 4 of 30 hits, 26 are shown and none move up to
    // replace them.
    outcome.fused = filtered(
        ProjectSemanticIndexService::rerank(keyword + memory, semantic, snapshot.query, kFusedLimit));
    return outcome;
}

QString summaryLine(const Outcome &outcome)
{
    if (outcome.fused.isEmpty())
        return QStringLiteral("没有找到相关上下文");
    return QStringLiteral("找到 ") + QString::number(outcome.fused.size()) + QStringLiteral(" 条上下文 · 记忆召回 ") +
           QString::number(outcome.memoryHitCount) + QStringLiteral(" 条 · 语义召回 ") +
           QString::number(outcome.semanticHitCount) + QStringLiteral(" 条 · 本地 RAG 重排");
}

} // namespace WorkbenchContextSearch

using namespace WorkbenchContextSearch;

void IntelligenceTopic::runProjectContextSearch()
{
    const QString query = TextUnits::trimmed(projectSearchQuery());
    if (query.isEmpty()) {
        // Makes a search still running stale, so its hits stay out even if the same query is typed
        // again before it ends. Its publish will then return early, which is why the building flag
        // is cleared here.
        ++projectContextSearchGeneration;
        isBuildingProjectSearchIndex = false;
        projectSearchResults = {};
        projectSearchStatus = QStringLiteral("请输入检索词");
        return;
    }
    Snapshot snapshot;
    snapshot.query = query;
    snapshot.root = model().vault().projectRoot();
    snapshot.research = model().research().researchLibrary();
    snapshot.settings = model().novelSettings().novelSettings();
    snapshot.index = projectSemanticIndex();
    snapshot.storedIndex = storedProjectSemanticIndex;
    snapshot.hardCanonPaths = activeHardCanonRelativePaths();
    // The job carries the raised number: from 4 this search becomes 5, and once another start
    // makes it 6, the result of 5 is ignored.
    snapshot.generation = ++projectContextSearchGeneration;
    projectSearchStatus = QStringLiteral("正在后台检索“") + query + QStringLiteral("”...");
    // Shown whenever no index is at hand in memory, so also when the task then finds a stored one
    // and builds nothing.
    isBuildingProjectSearchIndex =
        snapshot.index.entries.isEmpty() && !(snapshot.storedIndex && snapshot.storedIndex->isRead());

    // The gate is copied so that the worker does not read the topic's member. Generation and root
    // are copied because the snapshot is moved into the task, while the completion still needs
    // them.
    const std::function<void()> gate = backgroundJobGate;
    const int generation = snapshot.generation;
    const QString root = snapshot.root;
    // The task's handle is not used: an overtaken search runs to its end, and its result is
    // discarded on arrival.
    startDetachedTask<Outcome>(
        this,
        [snapshot = std::move(snapshot), gate](const TaskHandle &) {
            if (gate)
                gate();
            return perform(snapshot);
        },
        [this, generation, root, query](Outcome outcome) {
            publishProjectContextSearch(generation, root, query, std::move(outcome));
        },
        TaskPriority::userInitiated);
}

void IntelligenceTopic::publishProjectContextSearch(int generation, const QString &root, const QString &query,
                                                     Outcome outcome)
{
    // Returns before touching the building flag, which by now belongs to the newer search.
    if (generation != projectContextSearchGeneration)
        return;
    // The newest search has ended, whether or not its hits still apply.
    isBuildingProjectSearchIndex = false;
    // The hits and the index belong to the vault and query the search started with. The query is
    // compared trimmed, so a space added at its end does not discard the result.
    if (standardizedPath(model().vault().projectRoot()) != standardizedPath(root) ||
        TextUnits::trimmed(projectSearchQuery()) != query)
        return;
    if (outcome.index)
        adoptProjectSemanticIndex(std::move(*outcome.index));
    if (outcome.indexStatus)
        projectSemanticIndexStatus = *outcome.indexStatus;
    projectSearchResults = outcome.fused;
    projectSearchStatus = summaryLine(outcome);
}

// Hits can outlive what they point to, so file, memory, setting and research hits are looked up
// again by sourceID, and a missing target is reported in the search status.
void IntelligenceTopic::openProjectSearchResult(const ProjectContextSearchResult &hit)
{
    const QString root = model().vault().projectRoot();
    switch (hit.source) {
    case ProjectContextSearchSource::file: {
        const QString file = searchHitFile(root, hit.sourceID);
        if (file.isEmpty()) {
            projectSearchStatus = QStringLiteral("文件不存在：") + hit.sourceID;
            return;
        }
        model().editor().openFile(file);
        model().shell().statusText = QStringLiteral("已打开检索结果");
        return;
    }
    case ProjectContextSearchSource::storyBible: {
        NovelSettingsTopic &settings = model().novelSettings();
        for (const NovelSettingItem &item : settings.novelSettings().items) {
            if (item.id != hit.sourceID)
                continue;
            // A copy, because the selecting calls below act on the topic that owns the list `item`
            // refers into.
            const NovelSettingItem found = item;
            settings.selectNovelSettingKind(found.kind);
            settings.selectNovelSetting(found);
            model().shell().showRightPanel(RightPanelMode::novelSettings, QString());
            projectSearchStatus = QStringLiteral("已定位设定：") + found.title;
            return;
        }
        projectSearchStatus = QStringLiteral("设定条目不存在");
        return;
    }
    case ProjectContextSearchSource::research: {
        ResearchTopic &research = model().research();
        for (const ResearchItem &item : research.researchLibrary().items) {
            if (item.id != hit.sourceID)
                continue;
            const ResearchItem found = item;
            research.selectedResearchID = found.id;
            research.researchDraft = found;
            research.researchTextInput = research.researchText(found);
            model().shell().showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
            projectSearchStatus = QStringLiteral("已定位资料：") + found.title;
            return;
        }
        projectSearchStatus = QStringLiteral("资料卡不存在");
        return;
    }
    case ProjectContextSearchSource::memory: {
        const std::optional<QString> file = projectMemoryFileURL(root, hit.sourceID);
        if (!file) {
            projectSearchStatus = QStringLiteral("记忆条目不存在：") + hit.sourceID;
            return;
        }
        model().editor().openFile(*file);
        projectSearchStatus = QStringLiteral("已打开记忆库：") + QFileInfo(*file).fileName();
        return;
    }
    // A recalled summary has no target to open, so only the status line changes.
    case ProjectContextSearchSource::hierarchicalMemory:
        projectSearchStatus = QStringLiteral("层级记忆是结构召回摘要：") + hit.title +
                              QStringLiteral("。可继续问 AI，或加入资料库作为只读参考。");
        return;
    case ProjectContextSearchSource::storygraph:
        model().storygraph().openStorygraphWorkspace();
        projectSearchStatus = QStringLiteral("已打开 Storygraph：") + hit.title +
                              QStringLiteral("。图谱是只读投影，可继续问 AI 或生成 Delta。");
        return;
    }
}

QString WorkbenchContextSearch::searchHitFile(const QString &root, const QString &sourceID)
{
    const QString file = resolveStoredVaultPath(root, sourceID);
    // One empty result covers both a path that does not resolve and one that is a folder or
    // missing, so the caller needs a single test.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    return file;
}
