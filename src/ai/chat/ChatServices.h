#pragma once

// The neighbours' tests and lines a chat turn records in its events.

#include <QString>

class AppModel;

// The chapter-queue question test of the context prompts.
bool matchesChapterQueueIntent(const QString &question);
// "章节智能队列：…": not matched, no queue, or the best of the queue
// collections (ChaptersTopic::chapterQueueCollections) with its first target
// and the suggested action.
QString chapterSmartQueueHint(AppModel &model, const QString &question);

// The director's read-only texts on the application's store (defined with
// the director, src/ai/director/DirectorRecovery.cpp; the rules are in
// DirectorRecovery.h). Whether the question continues the newest director
// run (not idle; "继续", "卡住", "ai 总管", "director", …).
bool isDirectorContinuationRequest(AppModel &model, const QString &question);
// The recovery block for such a question; empty for any other.
QString directorRuntimeRecoveryContext(AppModel &model, const QString &question);
// The director's one-line status with its queue ("暂无 Director Runtime 记录。" without a run).
QString directorRuntimeStatusSummaryLine(AppModel &model);
