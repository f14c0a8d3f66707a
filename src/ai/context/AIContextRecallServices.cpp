#include "ai/context/AIContextRecallServices.h"

#include <algorithm>

#include <QSet>

#include "memory/HierarchicalMemorySelection.h"
#include "memory/MemoryGrowthIntake.h"
#include "memory/ProjectMemoryRecall.h"

namespace {

AIContextRecallServices makeBuiltInServices()
{
    using Hits = AIContextRecallServices::Hits;
    AIContextRecallServices services;
    services.searchProjectContext = [](const QString &, const QString &, const QList<ResearchItem> &,
                                       const NovelSettingsStore &, int) -> Result<Hits> { return Hits{}; };
    services.recallProjectMemory = [](const QString &root, const QString &query, int limit) -> Result<Hits> {
        return recallProjectMemory(root, query, limit);
    };
    services.selectHierarchicalMemory = [](const QString &root, const QString &query,
                                           const QList<ChapterIndexEntry> &index, const NovelSettingsStore &settings,
                                           int limit) -> Result<Hits> {
        return selectHierarchicalMemory(root, query, index, settings, limit);
    };
    services.rerank = [](const QString &, const ProjectSemanticIndex &, int) -> Result<Hits> { return Hits{}; };
    services.fuseContextSearchResults = [](const Hits &hits, const Hits &semanticHits, const QString &, int limit) {
        return fuseContextHitsInOrder(hits, semanticHits, limit);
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

QList<ProjectContextSearchResult> fuseContextHitsInOrder(const QList<ProjectContextSearchResult> &hits,
                                                         const QList<ProjectContextSearchResult> &semanticHits,
                                                         int limit)
{
    QList<ProjectContextSearchResult> fused;
    QSet<QString> seen;
    for (const QList<ProjectContextSearchResult> *list : {&hits, &semanticHits}) {
        for (const ProjectContextSearchResult &hit : *list) {
            if (!(hit.score > 0))
                continue;
            const QString key = rawValue(hit.source) + u'\n' + hit.sourceID;
            if (seen.contains(key))
                continue;
            seen.insert(key);
            fused.append(hit);
        }
    }
    std::stable_sort(fused.begin(), fused.end(), [](const ProjectContextSearchResult &a,
                                                    const ProjectContextSearchResult &b) { return a.score > b.score; });
    if (fused.size() > std::max(limit, 0))
        fused.resize(std::max(limit, 0));
    return fused;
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
