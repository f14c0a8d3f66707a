#pragma once

#include <QList>
#include <QStringList>

#include "research/ResearchRecords.h"

// Which research cards belong to the open chapter, by plain text matching
// (no AI): computed on each call from the stores in memory, never stored.

// The names by which the related settings are known: each setting's title,
// subtitle and aliases, trimmed, blanks dropped, in order.
QStringList relatedSettingNames(const QList<NovelSettingItem> &relatedSettings);

// Whether a chapter term is contained (without case) in the card's related
// chapter, tags or AI summary, or a related-setting name in its related
// settings, tags or AI summary.
bool researchItemMatchesChapter(const ResearchItem &item, const QStringList &chapterTerms,
                                const QStringList &settingNames);

// The cards that match, latest updatedAt first (equal stamps in stored order).
QList<ResearchItem> chapterResearchEvidence(const QList<ResearchItem> &items, const QStringList &chapterTerms,
                                            const QStringList &settingNames);
