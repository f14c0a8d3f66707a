#pragma once

// What every operation of the director shares about its store
// (.norvelle/story_runtime/director_runtime.json): the caps, newest-first
// order, a run's chapter list and the run that covers a chapter, and the
// normalization a load and a save apply. Pure; the loading and saving are
// AIRunsTopic's (DirectorRuntimeStore.cpp).

#include <optional>

#include <QList>
#include <QString>

#include "ai/director/DirectorRuntimeRecords.h"

inline constexpr qsizetype kMaxDirectorRuns = 80;
inline constexpr qsizetype kMaxDirectorRunCheckpoints = 36;

// The vault-relative path of the store, as failure reviews and task
// checkpoints name it.
QString directorRuntimeStoreLabel();

// Newest first by `updatedAt` (compared as texts); stable, so runs of the
// same minute keep their order.
void sortDirectorRunsNewestFirst(QList<AIDirectorRuntimeRun> &runs);

// The positive numbers, each once, ascending.
QList<qint64> normalizedChapterNumbers(const QList<qint64> &numbers);

// The chapters a run works through: its planned chapters, else its chapter
// alone when it is at least 1, else none; normalized.
QList<qint64> directorQueueChapters(const AIDirectorRuntimeRun &run);

// The first run whose id is exactly `id`.
std::optional<qsizetype> directorRunIndex(const QList<AIDirectorRuntimeRun> &runs, const QString &id);

// Whether the run takes chapter `chapter`: planned, its first chapter, or
// inside its range when both ends are at least 1.
bool directorRunCovers(const AIDirectorRuntimeRun &run, qint64 chapter);
// The first run, in stored order, that covers the chapter; none below 1.
std::optional<qsizetype> directorRunForChapter(const QList<AIDirectorRuntimeRun> &runs, qint64 chapter);

// The run with its last 36 checkpoints and its normalized session family
// (`now` stamps what normalization makes or touches).
AIDirectorRuntimeRun normalizedDirectorRun(const AIDirectorRuntimeRun &run, const QString &now);

// A load's and a save's pass over the whole store: version at least 1,
// every run normalized, newest first, the first 80 kept.
void normalizeDirectorRuntimeStore(AIDirectorRuntimeStore &store, const QString &now);
