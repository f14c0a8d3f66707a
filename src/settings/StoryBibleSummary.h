#pragma once

#include <QList>
#include <QString>

#include "settings/NovelSettingRecords.h"
#include "settings/StoryBibleHealth.h"
#include "settings/WorkspaceModes.h"

// The structured Story Bible summary that prompts carry: the heading, the
// genre guardrail block, then six sections in a fixed order (人物, 关系,
// 时间事件, 伏笔钩子, 世界规则 / 地点组织, 工程健康信号), each at most
// `limit` lines in the Story Bible order, "- 暂无" for an empty one. Main
// and side arcs reach it only through the health signals. Pure.

// One item's line: "- " and its parts joined by "；", a part only for a
// field that is not empty (texts as they are, not trimmed).
QString storyBibleCharacterLine(const NovelSettingItem &item);
QString storyBibleRelationshipLine(const NovelSettingItem &item);
QString storyBibleTimelineLine(const NovelSettingItem &item);
QString storyBibleHookLine(const NovelSettingItem &item);
QString storyBibleWorldLine(const NovelSettingItem &item);
// "- [<kind label>] <title>：<detail>"
QString storyBibleHealthSignalLine(const NORVELLEProjectHealthSignal &signal);

class NovelSettingItemsByKind;

QString storyBibleSummaryText(const NovelSettingItemsByKind &sorted, NORVELLEGenreProfile profile,
                              const QList<NORVELLEProjectHealthSignal> &healthSignals, int limit);
