#pragma once

// What a question put to the Storygraph is after, decided from keyword
// tables without a model call, and whether a chat question concerns the
// Storygraph at all. Pure and reentrant: the chat send asks on the main
// thread, the chat prompt's background build on the pool, and both get the
// same answer, so the interaction log's entry and the prompt's Storygraph
// section always agree.

#include <QString>

#include "app/Json.h"

enum class StorygraphQueryIntent { status, path, why, whereIs, impact, missing, search };

// The raw values are the case names.
template <>
struct json::EnumTraits<StorygraphQueryIntent> {
    static constexpr std::array cases{
        EnumCase{StorygraphQueryIntent::status, u"status"},   EnumCase{StorygraphQueryIntent::path, u"path"},
        EnumCase{StorygraphQueryIntent::why, u"why"},         EnumCase{StorygraphQueryIntent::whereIs, u"whereIs"},
        EnumCase{StorygraphQueryIntent::impact, u"impact"},   EnumCase{StorygraphQueryIntent::missing, u"missing"},
        EnumCase{StorygraphQueryIntent::search, u"search"}};
};

// "状态", "路径", "原因", "位置", "影响", "缺口", "检索".
QString storygraphQueryIntentLabel(StorygraphQueryIntent intent);

// The first keyword group, in the order path, whereIs, impact, missing, why,
// status, that the lower-cased text contains a word of; `search` when none.
// Any text, the empty one included; the text is not trimmed here.
StorygraphQueryIntent classifyStorygraphQueryIntent(const QString &text);

// Whether the text concerns the Storygraph: any intent but `search`, or one
// of the topic words ("storygraph", "故事图谱", "人物关系", "伏笔", "埋点",
// "时间线", "世界观", "章节矩阵") in the lower-cased text.
bool matchesStorygraphQueryIntent(const QString &text);

// Whether the intent asks for a relation path: `path`, `why` and `impact`.
bool storygraphIntentWantsPath(StorygraphQueryIntent intent);
