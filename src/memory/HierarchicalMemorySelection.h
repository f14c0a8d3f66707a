#pragma once

// Which parts of the hierarchical memory matter for a query: every node is
// scored lexically (its header, summary and evidence), the scores of children
// flow up to their parents along the edges, the nodes above 0.1 are ranked
// and the best explained with a reason line; the results are context search
// hits (source hierarchicalMemory, route hierarchicalGlobalSelection) and the
// prompt section "### 层级记忆召回". Pure over its arguments and the files the
// build reads; any thread (the context assembly runs it on the pool).

#include <QList>
#include <QString>
#include <QStringList>

#include "chapters/ChapterRecords.h"
#include "intelligence/IntelligenceRecords.h"
#include "settings/NovelSettingRecords.h"

struct HierarchicalMemoryGraph;

// The query's terms: its words of two characters or more (split at white
// space, punctuation and symbols, lower-cased), the neighbour pairs and then
// the runs of three of its ideographs, the whole lower-cased query; cleaned
// with normalizedUniqueStrings.
QStringList hierarchyQueryTerms(const QString &query);

// One text's lexical score: max(0.75 × query length, 7) when it holds the
// whole query, plus max(0.34 × term length, 1.2) × min(hits, 12) per term
// found (hits counted without case or diacritics, non-overlapping, up to 64).
double hierarchyTextScore(const QString &text, const QString &query, const QStringList &terms);

// The fixed boost of a kind whose keywords the query names (伏笔 gives
// foreshadowing 9), else 0.
double hierarchyKindBoost(HierarchicalMemoryNodeKind kind, const QString &query);

// The selections of a built graph, best first, at most `limit`: by score,
// scores within 0.001 by node id in the natural order (a stable sort: that
// order is no strict weak one).
QList<HierarchicalMemorySelection> selectHierarchicalMemoryNodes(const HierarchicalMemoryGraph &graph,
                                                                 const QString &query, int limit);

// The hits for the query, best first, at most `limit`; none for a blank
// query (nothing is built then) or a limit below 1.
QList<ProjectContextSearchResult> selectHierarchicalMemory(const QString &projectRoot, const QString &query,
                                                           const QList<ChapterIndexEntry> &chapterIndex,
                                                           const NovelSettingsStore &settings, int limit);

// The selection rendered: the heading, the note and one entry a hit, or the
// empty-state section.
QString hierarchicalMemoryPromptBlock(const QString &projectRoot, const QString &query,
                                      const QList<ChapterIndexEntry> &chapterIndex, const NovelSettingsStore &settings,
                                      int limit);

// While one is alive, hierarchicalMemoryPromptBlock on this thread takes what
// decides whether its kept blocks still stand (the index, the settings, the
// stamps of the chapter files and of the memory files) once for one vault,
// index and settings, not once a question: the sections of one prompt ask
// several questions of one snapshot. Kept for the life of the scope only.
class HierarchicalMemoryInputsScope
{
public:
    HierarchicalMemoryInputsScope();
    ~HierarchicalMemoryInputsScope();
    HierarchicalMemoryInputsScope(const HierarchicalMemoryInputsScope &) = delete;
    HierarchicalMemoryInputsScope &operator=(const HierarchicalMemoryInputsScope &) = delete;

    struct Taken;

private:
    Taken *m_outer;
};
QString hierarchicalMemoryPromptBlock(const QList<ProjectContextSearchResult> &results);
QString hierarchicalMemoryEmptyBlock();
// "- title：subtitle\n  路径/理由：reason\n  证据：snippet".
QString hierarchyPromptLine(const ProjectContextSearchResult &result);
