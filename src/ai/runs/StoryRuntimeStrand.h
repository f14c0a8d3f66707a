#pragma once

#include <QString>

// The three strands a story's runtime keeps moving: the main quest, the
// relationships ("fire") and the world ("constellation"). The director owns
// them; the Storygraph's signals keep one rule per strand.
enum class StoryRuntimeStrand { quest, fire, constellation };

// "主线", "关系", "世界观".
inline QString storyRuntimeStrandLabel(StoryRuntimeStrand strand)
{
    switch (strand) {
    case StoryRuntimeStrand::quest:
        return QStringLiteral("主线");
    case StoryRuntimeStrand::fire:
        return QStringLiteral("关系");
    case StoryRuntimeStrand::constellation:
        return QStringLiteral("世界观");
    }
    return {};
}
