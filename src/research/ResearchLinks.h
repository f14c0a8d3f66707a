#pragma once

#include <QString>
#include <QStringList>

#include "research/ResearchRecords.h"

// Text helpers of the research cards.

// The first line of `text` that is not blank, trimmed; none without one.
std::optional<QString> firstNonEmptyLine(const QString &text);

// The entries of the list text `existing` (split at "；", ";" and line
// breaks) followed by `adding`, each trimmed, blanks dropped, each text once
// in its first place (exact comparison), joined by "；". For a card's tags,
// related chapters and related settings; "，" and "," do not split.
QString mergeResearchListText(const QString &existing, const QStringList &adding);

// The entries of a card's related settings: split at "；", ";", "，", ",",
// "、" and line breaks, trimmed, blanks dropped, each text once, in order.
QStringList splitRelatedSettings(const QString &text);

