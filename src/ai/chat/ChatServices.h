#pragma once

// The neighbours' tests and lines a chat turn records in its events, as far
// as the chat needs them now (docs/ARCHITECTURE.md lists what is a stand-in).

#include <QString>

class AppModel;

// The chapter-queue question test of the context prompts.
bool matchesChapterQueueIntent(const QString &question);
// "章节智能队列：…": not matched, no queue, or the best loaded queue with its
// first target and the suggested action.
QString chapterSmartQueueHint(AppModel &model, const QString &question);
// Whether the question continues a director run; false until the director
// runtime keeps runs that can be continued.
bool isDirectorContinuationRequest(AppModel &model, const QString &question);
// The director's one-line status ("暂无 Director Runtime 记录。" without a run).
QString directorRuntimeStatusSummaryLine(AppModel &model);
