#pragma once

#include <QString>
#include <QStringList>

#include "research/ResearchRecords.h"

// Text helpers of the research cards.

// The first line of `text` that is not blank, trimmed; none without one.
std::optional<QString> firstNonEmptyLine(const QString &text);

// The tags of `tags` (split at "；", ";" and line breaks, trimmed) followed
// by `added`, each non-empty tag once in its first place, joined by "；".
QString mergeResearchTags(const QString &tags, const QStringList &added);

// Stand-in for linking a card to the Story Bible entries its text names:
// leaves the card as it is.
void linkNothingToStoryBible(ResearchItem &item, const QString &text, const QString &title);
