#pragma once

#include "app/Json.h"

// The route by which a piece of automatic context was recalled. System-1 is
// the fast local recall, System-2 the global one. The raw values are also
// the labels shown in prompts and status lines and written in stored items.
enum class AIContextRetrievalRoute {
    localLexical,
    localSemantic,
    projectMemory,
    hierarchicalGlobalSelection,
    graphHybrid,
};

template <>
struct json::EnumTraits<AIContextRetrievalRoute> {
    static constexpr std::array cases{
        EnumCase{AIContextRetrievalRoute::localLexical, u"System-1 本地关键词"},
        EnumCase{AIContextRetrievalRoute::localSemantic, u"System-1 本地稀疏语义"},
        EnumCase{AIContextRetrievalRoute::projectMemory, u"System-1 本书记忆"},
        EnumCase{AIContextRetrievalRoute::hierarchicalGlobalSelection, u"System-2 层级全局选择"},
        EnumCase{AIContextRetrievalRoute::graphHybrid, u"System-2 图谱混合检索"},
    };
};
