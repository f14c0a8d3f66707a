#pragma once

#include <optional>

#include <QString>

#include "overview/BookStatusRecords.h"

struct BookStatusCounts;
struct BookStatusReviewFlags;
struct ChapterCommitOverview;
struct ManuscriptAssemblyManifest;
struct ManuscriptCompileProvenance;
struct OutlinerBatchActionRecord;

// The five metric cards of the book status overview: pure functions of the
// shared counts, the chapter commit overview and a few records.

// Planned chapters written and the order settled. `cardCount`: the chapter cards.
BookStatusMetric binderMetric(const BookStatusCounts &counts, const BinderOrderAlignment &alignment,
                              qint64 cardCount);
// Every chapter with its outline, handoff, review and memory. `latestBatch`:
// the newest outliner batch action, none when none is recorded.
BookStatusMetric corkboardMetric(const BookStatusCounts &counts, const ChapterCommitOverview &commits,
                                 const std::optional<OutlinerBatchActionRecord> &latestBatch);
// The ways back.
struct BookStatusRecoveryFacts {
    qint64 snapshots = 0;
    bool canRollbackLastApplied = false;
    bool rejectedRecoverable = false; // the last rejected review has a variant
    bool hasBackup = false;           // the recorded backup ZIP stands
};
BookStatusMetric snapshotMetric(const BookStatusRecoveryFacts &recovery, qint64 reviewPending, qint64 drafted);
// Whether an export would be clean. Without sections and without an
// included preview item it says the preview is still to be made, with
// `previewStatus` as its value.
BookStatusMetric compileMetric(const ManuscriptAssemblyManifest &manifest, qint64 candidates,
                               qint64 previewIncludedCount, const QString &previewStatus);
// What waits for the writer's decision; direct writes are always 0.
BookStatusMetric authorSovereigntyMetric(const BookStatusReviewFlags &flags, const ChapterCommitOverview &commits);

// The Binder Order state a build's order came from, for the compile metric.
QString compileProvenanceLine(const ManuscriptCompileProvenance &provenance);
// " · 最近批处理 <summary>（<n> 章）".
QString latestBatchActionLine(const OutlinerBatchActionRecord &action);
