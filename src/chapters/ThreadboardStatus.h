#pragma once

// What the Threadboard status strip says about the board: its counts, the
// metric chips, the order-trust and book lines, the one recommended step,
// the order-difference text and the status summary every AI request of the
// strip carries. All of it is a pure function of one input value, taken by
// the strip once per change of its inputs (the workspace's load, the Binder
// Order alignment, the chapter commits, the build preview, the reviews).

#include <QList>
#include <QString>

#include "ai/director/ChapterMemoryStatus.h"
#include "chapters/BoardRecords.h"
#include "manuscript/ManuscriptRecords.h"
#include "overview/BookStatusRecords.h"
#include "overview/ChapterCommitOverview.h"

struct ThreadboardStatusInputs {
    QList<ContainerCard> cards;
    QList<ChapterMemoryStatusKind> memoryKinds; // one per card, in the same order
    bool isLoading = false;
    qint64 projectSnapshotCount = 0;
    ManuscriptBuildPreview preview;
    bool reviewPending = false;          // the open AI review waits for the writer
    bool reviewIsMemoryDelta = false;    // ... and it is a memory delta
    bool canRollbackLastApplied = false; // the last applied review can be rolled back
    bool rejectedReviewHasVariants = false;
    BinderOrderAlignment alignment;
    ChapterCommitOverview commits;
};

enum class ThreadboardTint { secondary, orange, green, red };

struct ThreadboardStatusMetric {
    QString title;
    QString value;
    QString icon;
    ThreadboardTint tint = ThreadboardTint::secondary;
    bool emphasized = false;
    QString help; // empty: none
    QString text() const { return title + u' ' + value; }
};

enum class ThreadboardNextAction {
    resolveProposalDiff,
    reviewPendingChapters,
    confirmCandidates,
    generateFirstChapter,
    fillMissingOutlines,
    completeHandoffAndMemory,
    calibrateChapterOrder,
    fixExportBlockers,
    stable,
};

QString threadboardNextActionTitle(ThreadboardNextAction action);
// Whether the action puts a request into the assistant's composer.
bool isThreadboardAIAction(ThreadboardNextAction action);
// The request and its instruction of the five AI cases (empty for the others).
QString threadboardAIRequestTitle(ThreadboardNextAction action);
QString threadboardNextActionInstruction(ThreadboardNextAction action);
// The sentence that starts the control's help (empty for stable).
QString threadboardNextActionSentence(ThreadboardNextAction action);

// A vault-relative path as the book line names it: the file name without
// ".md" / ".markdown", "未命名章节" for a blank path.
QString includedPathDisplayName(const QString &path);

struct ThreadboardStatus {
    qint64 cardCount = 0;
    // Written chapters of the cards and all their chapters (tallyChapters).
    qint64 draftChapterCount = 0;
    qint64 chapterCount = 0;
    qint64 outlineChapterCount = 0;
    qint64 handoffChapterCount = 0;
    qint64 candidateChapterCount = 0;
    qint64 reviewChapterCount = 0;
    qint64 pendingProposalCount = 0;
    qint64 recoverableResultCount = 0;
    qint64 memoryAttentionCount = 0;
    qint64 memoryPendingCount = 0;
    qint64 projectSnapshotCount = 0;
    bool isBuildPreviewAvailable = false;
    bool isExportBlocked = false;
    // The one judgement of the chapter order: missing, stale, duplicate and
    // chapter-number differences, each the larger of the compile's provenance
    // and the Binder Order alignment, and whether a Binder Order is in use.
    qint64 orderMissing = 0, orderStale = 0, orderDuplicate = 0, orderNumeric = 0;
    bool isOrderActive = false;
    bool hasOrderDifference = false;
    bool needsOrderRepair = false;

    QList<ThreadboardStatusMetric> metrics;
    QString orderTrustText;
    QString orderTrustSymbol;
    ThreadboardTint orderTrustTint = ThreadboardTint::secondary;
    QString orderTrustHelp;
    QString bookPreviewLine;
    QString exportStatusSummary;
    QString binderSummary; // binderOrderAlignmentSummary of the alignment
    QString helpText;      // the strip's help
    QString orderDifferenceText;
    ThreadboardNextAction nextAction = ThreadboardNextAction::stable;

    // The status summary and `instruction`, as an AI request of the strip carries them.
    QString aiRequest(const QString &instruction) const;
};

ThreadboardStatus threadboardStatus(const ThreadboardStatusInputs &inputs);
