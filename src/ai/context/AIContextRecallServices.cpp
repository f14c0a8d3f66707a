#include "ai/context/AIContextRecallServices.h"

#include "intelligence/KeywordContextSearch.h"
#include "intelligence/ProjectSemanticIndexService.h"
#include "memory/HierarchicalMemorySelection.h"
#include "memory/MemoryGrowthIntake.h"
#include "memory/ProjectMemoryRecall.h"

namespace {

AIContextRecallServices makeBuiltInServices()
{
    using Hits = AIContextRecallServices::Hits;
    AIContextRecallServices services;
    services.searchProjectContext = [](const QString &root, const QString &query, const QList<ResearchItem> &research,
                                       const NovelSettingsStore &settings, int limit, bool includeFiles,
                                       bool includeStoryBible, bool includeResearch) -> Result<Hits> {
        return ::searchProjectContext(root, query, research, settings, limit,
                                      ContextSearchSources{includeFiles, includeStoryBible, includeResearch});
    };
    services.recallProjectMemory = [](const QString &root, const QString &query, int limit) -> Result<Hits> {
        return recallProjectMemory(root, query, limit);
    };
    services.selectHierarchicalMemory = [](const QString &root, const QString &query,
                                           const QList<ChapterIndexEntry> &index, const NovelSettingsStore &settings,
                                           int limit) -> Result<Hits> {
        return selectHierarchicalMemory(root, query, index, settings, limit);
    };
    services.rerank = [](const QString &query, const ProjectSemanticIndex &index, int limit) -> Result<Hits> {
        return ProjectSemanticIndexService::search(query, index, limit);
    };
    services.fuseContextSearchResults = [](const Hits &hits, const Hits &semanticHits, const QString &query,
                                           int limit) {
        return ProjectSemanticIndexService::rerank(hits, semanticHits, query, limit);
    };
    services.recalledMemoryPromptBlock = [](const QString &root, const QString &query, int limit) -> Result<QString> {
        return recalledMemoryPromptBlock(root, query, limit);
    };
    services.hierarchicalMemoryPromptBlock = [](const QString &root, const QString &query,
                                                const QList<ChapterIndexEntry> &index,
                                                const NovelSettingsStore &settings, int limit) -> Result<QString> {
        return hierarchicalMemoryPromptBlock(root, query, index, settings, limit);
    };
    services.memoryGrowthAuditBlock = [](const QString &root, int limit) -> Result<QString> {
        return memoryGrowthAuditText(root, limit);
    };
    return services;
}

} // namespace

const AIContextRecallServices &builtInContextRecallServices()
{
    static const AIContextRecallServices services = makeBuiltInServices();
    return services;
}

QList<ProjectContextSearchResult> fusedContextHits(const AIContextRecallServices &services,
                                                   const QList<ProjectContextSearchResult> &hits,
                                                   const QList<ProjectContextSearchResult> &semanticHits,
                                                   const QString &query, int limit)
{
    if (services.fuseContextSearchResults)
        return services.fuseContextSearchResults(hits, semanticHits, query, limit);
    return ProjectSemanticIndexService::rerank(hits, semanticHits, query, limit);
}

QString recalledMemoryNoHitBlock()
{
    return QStringLiteral("### 已召回本书记忆\n暂无匹配的本书记忆。以 Story Bible、主纲要、当前章节和交接记录为准。");
}

QString hierarchicalMemoryNoHitBlock()
{
    return hierarchicalMemoryEmptyBlock();
}

QString memoryGrowthNoRecordBlock()
{
    return memoryGrowthEmptyAuditText();
}
