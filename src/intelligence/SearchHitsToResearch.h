#pragma once

#include <QString>

#include "intelligence/IntelligenceRecords.h"
#include "settings/NovelSettingRecords.h"

// Keeping a search hit as a read-only research card.
namespace SearchHitsToResearch {

inline constexpr int kTitleLength = 48;
inline constexpr int kSummaryLength = 120;

// "[搜索映射] " + source label + "#" + sourceID: stored as a line of the
// card's notes; a card whose notes hold this line exactly is the hit's card.
QString projectSearchMappingLine(const ProjectContextSearchResult &hit);
// Whether one line of `notes` is exactly `mappingLine`.
bool notesHoldMappingLine(const QString &notes, const QString &mappingLine);
// The Markdown text a Story Bible entry's card holds.
QString storyBibleEntrySummary(const NovelSettingItem &item);

} // namespace SearchHitsToResearch
