#pragma once

#include "chapters/ChapterRecords.h"

// The research benches' open chapter: chapter 12 "雨夜" of a generated
// vault, and the related-chapter text that links a card to it.
inline CurrentChapterContext rainyNightChapter()
{
    CurrentChapterContext chapter;
    chapter.chapterNumber = 12;
    chapter.chapterTitle = QStringLiteral("雨夜");
    chapter.chapterLabel = QStringLiteral("第12章《雨夜》");
    chapter.relativePath = QStringLiteral("01_正文卷/第12章_雨夜.md");
    return chapter;
}

inline QString rainyNightLink()
{
    return QStringLiteral("第12章 · 雨夜 · 01_正文卷/第12章_雨夜.md");
}
