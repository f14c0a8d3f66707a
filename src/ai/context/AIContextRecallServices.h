#pragma once

// The recall stores the AI context reads while it builds a prompt on the
// pool: book memory, hierarchical memory, keyword search, the semantic index
// and their fusion, with the memory subsystem's prompt blocks. One value of
// functions, callable from any thread; tests hand in their own. A call that
// fails (or is not set) counts as one that found nothing.

#include <functional>
#include <utility>

#include <QList>
#include <QString>

#include "app/AppError.h"
#include "chapters/ChapterRecords.h"
#include "intelligence/IntelligenceRecords.h"
#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"

struct AIContextRecallServices {
    using Hits = QList<ProjectContextSearchResult>;

    // Keyword recall over the vault's files, the settings and the research items, best first.
    std::function<Result<Hits>(const QString &root, const QString &query, const QList<ResearchItem> &research,
                               const NovelSettingsStore &settings, int limit)>
        searchProjectContext;
    // The book's memory records for the query (source memory, route projectMemory).
    std::function<Result<Hits>(const QString &root, const QString &query, int limit)> recallProjectMemory;
    // The hierarchical memory's selections (source hierarchicalMemory).
    std::function<Result<Hits>(const QString &root, const QString &query, const QList<ChapterIndexEntry> &index,
                               const NovelSettingsStore &settings, int limit)>
        selectHierarchicalMemory;
    // The semantic index's hits for the query, re-ranked.
    std::function<Result<Hits>(const QString &query, const ProjectSemanticIndex &index, int limit)> rerank;
    // One ranked list of distinct hits with a positive score, at most `limit`.
    std::function<Hits(const Hits &hits, const Hits &semanticHits, const QString &query, int limit)>
        fuseContextSearchResults;
    // "### 已召回本书记忆" and one line per recalled record.
    std::function<Result<QString>(const QString &root, const QString &query, int limit)> recalledMemoryPromptBlock;
    // The hierarchical memory recall section.
    std::function<Result<QString>(const QString &root, const QString &query, const QList<ChapterIndexEntry> &index,
                                  const NovelSettingsStore &settings, int limit)>
        hierarchicalMemoryPromptBlock;
    // "### 记忆成长审计" with at most `limit` growth records.
    std::function<Result<QString>(const QString &root, int limit)> memoryGrowthAuditBlock;
};

// What one call of the services gives: its hits, or none when the call is
// unset or fails.
template <typename Call, typename... Args>
QList<ProjectContextSearchResult> recalledHits(const Call &call, Args &&...args)
{
    if (!call)
        return {};
    const Result<QList<ProjectContextSearchResult>> hits = call(std::forward<Args>(args)...);
    return hits ? hits.value() : QList<ProjectContextSearchResult>{};
}

// A prompt block of the services, or `noHit` when the call is unset or fails.
template <typename Call, typename... Args>
QString recalledBlockOr(const QString &noHit, const Call &call, Args &&...args)
{
    if (!call)
        return noHit;
    const Result<QString> block = call(std::forward<Args>(args)...);
    return block ? block.value() : noHit;
}

// The services of this build. The book's memory is recalled by the memory
// subsystem (`src/memory/ProjectMemoryRecall.h`); the hierarchical memory,
// the growth audit and the project search are not part of the program yet:
// they find nothing, their blocks are the no-hit forms, and the fusion is
// fuseContextHitsInOrder.
const AIContextRecallServices &builtInContextRecallServices();

// The hits followed by the semantic hits, without a repeated source and
// source id or a score that is not positive, stably by score (best first),
// the first `limit`.
QList<ProjectContextSearchResult> fuseContextHitsInOrder(const QList<ProjectContextSearchResult> &hits,
                                                         const QList<ProjectContextSearchResult> &semanticHits,
                                                         int limit);

// The blocks' texts when nothing was found.
QString recalledMemoryNoHitBlock();
QString hierarchicalMemoryNoHitBlock();
QString memoryGrowthNoRecordBlock();
