#pragma once

// The memory trust inspector ("Memory 可信摘要"): how much long-term memory
// the book has, what recall and the hierarchical memory find for the current
// request, what Memory Delta work waits and which growth candidates wait for
// a decision. A function of a `MemoryContextSnapshot` (MemoryBridge.h):
// it reads the memory files and the growth ledger, so it runs on the pool.

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/context/AIContextRecallServices.h"
#include "ai/director/ChapterCommitRecords.h"
#include "overview/BookStatusRecords.h"

struct MemoryContextSnapshot;

struct MemoryTrustCounts {
    int recordCount = 0;
    int recallHitCount = 0;
    int hierarchyHitCount = 0;
    int pendingDeltaCount = 0;
    int blockedProjectionCount = 0;
    int growthCandidateCount = 0;
    int growthAcceptedCount = 0;
    int growthInjectableCount = 0;
    int growthConflictCount = 0;
    QStringList recallTitles;
    QStringList hierarchyTitles;
    QStringList growthTitles;

    friend bool operator==(const MemoryTrustCounts &, const MemoryTrustCounts &) = default;
};

// Each applied commit whose memory projection is pending, blocked or failed
// once, plus 1 for a pending Memory Delta review. The project overview's
// memory trust line counts the same way.
int pendingMemoryDeltaCount(const QList<ChapterCommitRecord> &commits, bool reviewPending,
                            const QString &reviewSourceAction);
// Commits of any status whose memory projection is blocked or failed.
int blockedMemoryProjectionCount(const QList<ChapterCommitRecord> &commits);

MemoryTrustCounts memoryTrustCounts(const MemoryContextSnapshot &snapshot,
                                    const AIContextRecallServices &services = builtInContextRecallServices());
QString memorySourceChainLine(const MemoryContextSnapshot &snapshot, const MemoryTrustCounts &counts);
// `overview` gives the first two detail lines (as the project overview last
// computed them).
MemoryTrustInspectorPresentation memoryTrustInspectorPresentation(const MemoryContextSnapshot &snapshot,
                                                                  const MemoryTrustCounts &counts,
                                                                  const BookStatusOverview &overview);
