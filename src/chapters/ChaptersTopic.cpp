#include "chapters/ChaptersTopic.h"

ChaptersTopic::ChaptersTopic(AppModel &model)
    : Topic(model)
{}

void ChaptersTopic::loadChapterIndex() {}

void ChaptersTopic::loadChapterCards() {}

void ChaptersTopic::loadChapterCollections() {}

ChapterSpec ChaptersTopic::chapterSpec(qint64 number)
{
    return ChapterSpec{number, QStringLiteral("第%1章").arg(number), {}, {}};
}
