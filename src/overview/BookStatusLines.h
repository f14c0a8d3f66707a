#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

struct ChapterCommitOverview;
struct ManuscriptAssemblyManifest;
struct ManuscriptDeliveryFreshness;
struct MemoryGrowthStore;
struct ProjectMemorySnapshot;
struct BookStatusRecoveryFacts;

// The six text lines of the book status overview: plain sentences of
// literal pieces and counts. Pure.

// "尚未识别到可汇总的章节。" or "当前进度：正文 d/c 章 · w 字词 · 候选 n 个".
QString bookProgressLine(qint64 chapters, qint64 drafted, qint64 candidates, qint64 words);
// What an export would hold; the no-manifest form without sections and
// without an included preview item.
QString bookDeliveryBoundaryLine(const ManuscriptAssemblyManifest &manifest, qint64 previewIncludedCount,
                                 qint64 drafted, qint64 candidates, const ManuscriptDeliveryFreshness &freshness);
QString bookMemoryBoundaryLine(qint64 drafted, qint64 memoryReviewPending, const ChapterCommitOverview &commits);
// What the long-term memory may recall: the records of `memory` (its
// current list being the recallable ones) and the growth audit of `growth`.
QString bookMemoryTrustLine(qint64 memoryReviewPending, const ChapterCommitOverview &commits,
                            const ProjectMemorySnapshot &memory, const MemoryGrowthStore &growth);
// `backupName`: the recorded ZIP's file name while it stands, else empty.
QString bookRecoveryLine(const BookStatusRecoveryFacts &recovery, qint64 reviewPending, const QString &backupName,
                         const std::optional<QDateTime> &backupAt);
// The one next step, the first rule that applies.
QString bookNextActionLine(const ManuscriptAssemblyManifest &manifest, qint64 candidates, qint64 reviewPending,
                           qint64 needsOutline, qint64 needsHandoff, const ChapterCommitOverview &commits);
