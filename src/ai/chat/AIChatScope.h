/*
 * Defines the chat's reading scopes and ties each to the text it is stored under.
 */
#pragma once

#include "app/Json.h"

// What a chat turn may read; stored by raw value (tovi.defaultAIChatScope).
enum class AIChatScope { none, currentSelection, currentEditor, currentChapter, projectSettings, selectedItems };

template <>
struct json::EnumTraits<AIChatScope> {
    // These texts are stored data as well as words to read: changing one orphans the values
    // already saved under it. A new enumerator needs its own row here.
    static constexpr std::array cases{
        EnumCase{AIChatScope::none, u"只聊天"},
        EnumCase{AIChatScope::currentSelection, u"当前选区"},
        EnumCase{AIChatScope::currentEditor, u"当前编辑区"},
        EnumCase{AIChatScope::currentChapter, u"当前章"},
        EnumCase{AIChatScope::projectSettings, u"大纲与设定"},
        EnumCase{AIChatScope::selectedItems, u"选中文件/文件夹"},
    };
};
