#pragma once

// The multi-chapter range: a request that names a target chapter with an
// up-to wording ("推进到第8章", "写到第十章", "through chapter 7") builds a
// director chapter queue from the chapter the writer stands at, at most 50
// chapters at a time. Building it writes no chapter text: a workflow run
// with the plan and its contract, a task center task completed at once, and
// a director run carrying the queue with its first checkpoints. The queue is
// then worked one controlled action per request (DirectorQueue.h). A request
// that names both ends ("把第5到6章都写完") starts at the first. Main
// thread; nothing suspends.

#include <optional>

#include <QList>
#include <QString>

#include "ai/chat/AIChatRecords.h"

class AppModel;

inline constexpr qsizetype kMaxDirectorRangeChapters = 50;

// The target chapter a range request names: one of the 12 trigger phrases
// must be there; then the up-to patterns; else the chapter named from the
// first trigger phrase on, then anywhere in the request.
std::optional<qint64> directorRangeTargetChapter(const QString &request);

// The chapters a request names as a range to write or advance, first and
// last: "把第5到6章都写完", "第五章至第六章", "第5-6章", "第5～6章", "从第3章写到第十章"
// (Arabic or Chinese numerals, 到 / 至 / - / ～ between them). None for a
// question about them ("第5到6章写得怎么样？"), a request without a writing word
// ("第5到6章有哪些伏笔"), a last chapter before the first, or a chapter 0.
struct DirectorChapterSpan {
    qint64 first = 0;
    qint64 last = 0;
};
std::optional<DirectorChapterSpan> directorRequestedChapterSpan(const QString &request);

// Where the queue starts for target `target`: after the current chapter when
// its handoff is finalized, at it otherwise; without a current chapter after
// the book's highest chapter (at most the target), else 1. May exceed the
// target, which the caller checks.
qint64 directorRangeStartChapter(AppModel &model, qint64 target);

// Every chapter from `start` to the target, at most 50.
QList<qint64> directorRangePlannedChapters(qint64 start, qint64 target);

// "从第u章推进到第t章；队列：第u章 / … " with the cap note when the span is
// larger than the plan, and "。".
QString directorRangeQueueSummary(qint64 start, qint64 target, const QList<qint64> &planned);

// The workflow run of a range (its contract, event and artifact), saved as
// the current run, the supervisor plan replaced and an interaction event;
// returns its id.
QString createChapterRangeWorkflowRun(AppModel &model, const QString &goal, qint64 start, qint64 target,
                                      const QList<qint64> &planned, qint64 span);

// The director run of a range, put first and saved, with its `chapterQueue`
// checkpoint; returns its id.
QString createChapterRangeDirectorRun(AppModel &model, const QString &goal, qint64 start, qint64 target,
                                      const QList<qint64> &planned, qint64 span, const QString &taskCenterID,
                                      const QString &workflowRunID);

// The range entry: true when the request was taken as a range request (a new
// queue was built, or the same queue is already running or waiting for
// review); false, with nothing changed, otherwise.
bool startDirectorChapterRange(AppModel &model, const QString &request);

// The supervisor plan that shows a director's action record (source
// "Director Runtime").
AISupervisorActionPlan directorSupervisorPlan(const AIWorkflowActionRecord &action, const QString &now);
