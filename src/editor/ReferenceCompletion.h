#pragma once

// The "@" reference completion of the rich-text editor. Pure; any thread.

#include <QList>
#include <QString>
#include <QStringList>

#include "intelligence/IntelligenceRecords.h"

// At most this many completions are offered.
inline constexpr qsizetype kMaxReferenceCompletions = 12;

// The completions for the partial word at [location, location + length) of
// `text`: none unless an "@" stands earlier on the same line; else the
// insertion texts of `references`, in their order, that contain the partial
// word regardless of case (all of them for an empty word), the first twelve.
QStringList referenceCompletionsAt(const QString &text, qsizetype location, qsizetype length,
                                   const QList<ProjectReferenceCompletion> &references);
