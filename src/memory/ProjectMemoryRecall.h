#pragma once

// Recall of the book's memory: the current memory records that fit a query,
// as context search hits (source `memory`, route `projectMemory`), and the
// prompt section "### 已召回本书记忆" they make. Reads the memory files
// through the reader's cache and never writes. Callable from any thread
// (the context builder recalls on the pool); never fails: a missing or
// unreadable store gives no hits and the no-hit section.

#include <QList>
#include <QString>
#include <QStringList>

#include "intelligence/IntelligenceRecords.h"

struct ProjectMemoryRecord;

// At most `limit` hits, best first (scores within 0.001 by title).
QList<ProjectContextSearchResult> recallProjectMemory(const QString &vaultRoot, const QString &query, int limit);
QString recalledMemoryPromptBlock(const QString &vaultRoot, const QString &query, int limit);

// The steps, for tests.
//
// The words of the query (two characters or more), the neighbour pairs of
// its ideographs and the whole query, each once.
QStringList memoryRecallTerms(const QString &query);
// Whole query max(0.7 × length, 8); each term max(0.32 × length, 1.2) ×
// min(occurrences, 10); +1 for a confirmed status.
double memoryRecallScore(const ProjectMemoryRecord &record, const QString &query, const QStringList &terms);
QStringList memoryMatchedTerms(const QString &searchText, const QString &query, const QStringList &terms,
                               int limit);
// The text around the first (longest) needle found, case and diacritics
// ignored: `radius` characters before the match's start and after its end,
// "..." where cut; the first 180 characters when nothing is found.
QString memorySnippet(const QString &text, const QString &query, const QStringList &terms, int radius);
QString memoryMatchReason(const QString &kindLabel, const QStringList &matchedTerms, double score);
QString recalledMemoryPromptLine(const ProjectContextSearchResult &hit);
