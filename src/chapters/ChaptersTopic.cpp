#include "chapters/ChaptersTopic.h"

ChaptersTopic::ChaptersTopic(AppModel &model)
    : Topic(model)
{}

void ChaptersTopic::loadChapterCards() {}

void ChaptersTopic::loadChapterCollections() {}

