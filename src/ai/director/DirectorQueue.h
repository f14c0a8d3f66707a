#pragma once

// The director queue: each time the writer asks it to continue ("继续",
// "推进", "下一步" …), the active queue run moves forward by exactly one
// controlled action, whose result ends as a proposal, or it stops where the
// writer has to act; either way the status lines explain it and the run
// records a checkpoint. Nothing is dispatched while an AI review is pending.
// What the writer decides later comes back through the checkpoint feedback
// (AIRunsTopic::updateDirectorQueueChapter). Main thread; nothing suspends.

#include <optional>

#include <QList>
#include <QString>

#include "ai/director/DirectorRuntimeRecords.h"

class AppModel;

// The run a step works on: among runs with a queue that are running, waiting
// for review, blocked or failed, the one updated last (the first of equals in
// store order); with `includeEnded`, completed and cancelled runs count too.
std::optional<qsizetype> activeDirectorQueueRunIndex(const AIDirectorRuntimeStore &store, bool includeEnded);

// Whether the request asks to step the active queue run. A chapter-writing
// request, a read-only next-step question and wording that asks, hesitates
// or forbids never does; an ended queue is stepped only when the request
// names the director ("director", "总管", "检查点", "workflow").
bool isDirectorQueueStepRequest(AppModel &model, const QString &request);

// Whether the (lower-cased, trimmed) request asks for chapter prose itself.
bool isChapterWritingRequest(const QString &lowered);

// A draft that still needs a candidate: unreadable as UTF-8, or a draft
// placeholder (isPlaceholderChapterDraft, the cards' test of a written
// chapter), so the queue never offers a chapter over the writer's words.
bool chapterDraftNeedsGeneration(const QString &draftURL);

// One step; false when there is no active queue run (the caller routes on).
bool stepDirectorQueue(AppModel &model, const QString &request);

// The step for chapter `chapter` of the run at `runIndex`.
void stepDirectorQueueChapter(AppModel &model, qsizetype runIndex, qint64 chapter, const QString &request);

// The first chapter of the run's queue neither completed nor blocked.
std::optional<qint64> nextDirectorQueueChapter(const AIDirectorRuntimeRun &run);
