/*
 * Provides the default recall functions for prompt building and the fusion that merges their hits.
 * Book memory calls are forwarded to the memory subsystem, while the remaining lookups succeed
 * with empty lists or no-hit blocks, so callers need no special case for them.
 */
#include "ai/context/AIContextRecallServices.h"

#include <algorithm>

#include <QSet>

#include "memory/ProjectMemoryRecall.h"

namespace {

AIContextRecallServices makeBuiltInServices()
{
    using Hits = AIContextRecallServices::Hits;
    AIContextRecallServices services;
    services.searchProjectContext = [](const QString &, const QString &, const QList<ResearchItem> &,
                                       const NovelSettingsStore &, int) -> Result<Hits> { return Hits{}; };
    // The call inside reaches the free function of the same name, not this member, so it does not
    // recurse.
    services.recallProjectMemory = [](const QString &root, const QString &query, int limit) -> Result<Hits> {
        return recallProjectMemory(root, query, limit);
    };
    services.selectHierarchicalMemory = [](const QString &, const QString &, const QList<ChapterIndexEntry> &,
                                           const NovelSettingsStore &, int) -> Result<Hits> { return Hits{}; };
    services.rerank = [](const QString &, const ProjectSemanticIndex &, int) -> Result<Hits> { return Hits{}; };
    services.fuseContextSearchResults = [](const Hits &hits, const Hits &semanticHits, const QString &, int limit) {
        return fuseContextHitsInOrder(hits, semanticHits, limit);
    };
    services.recalledMemoryPromptBlock = [](const QString &root, const QString &query, int limit) -> Result<QString> {
        return recalledMemoryPromptBlock(root, query, limit);
    };
    services.hierarchicalMemoryPromptBlock = [](const QString &, const QString &, const QList<ChapterIndexEntry> &,
                                                const NovelSettingsStore &, int) -> Result<QString> {
        return hierarchicalMemoryNoHitBlock();
    };
    services.memoryGrowthAuditBlock = [](const QString &, int) -> Result<QString> {
        return memoryGrowthNoRecordBlock();
    };
    return services;
}

} // namespace

const AIContextRecallServices &builtInContextRecallServices()
{
    // Built once, on first use, and constant from then on, so the returned reference stays valid
    // for callers that use it as a default argument.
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
            // Tested before the key is recorded, so a hit with score 0 does not block a later one
            // with the same key and score 5.
            if (!(hit.score > 0))
                continue;
            // The source is part of the key, so equal ids from different sources both stay. The
            // first occurrence wins even when a later one scores higher.
            const QString key = rawValue(hit.source) + u'\n' + hit.sourceID;
            if (seen.contains(key))
                continue;
            seen.insert(key);
            fused.append(hit);
        }
    }
    // Equal scores keep their order, ordinary hits before semantic ones. Hits A 2 and B 5 with
    // semantic hits C 5 and A 9 (one source) give B, C, A; a limit of 2 leaves B and C.
    std::stable_sort(fused.begin(), fused.end(), [](const ProjectContextSearchResult &a,
                                                    const ProjectContextSearchResult &b) { return a.score > b.score; });
    // A negative limit counts as 0 and gives an empty list.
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
    return QStringLiteral("### 层级记忆召回（hierarchical selection）\n"
                          "暂无层级命中。继续以当前章、Story Bible、本书记忆和本地上下文索引为准。");
}

QString memoryGrowthNoRecordBlock()
{
    return QStringLiteral(
        "### 记忆成长审计\n暂无成长记录。只有作者确认后的 Memory Delta、Story Bible 或本书记忆候选才会进入这里。");
}
