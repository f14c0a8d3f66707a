#include "chapters/ChaptersTopic.h"

ChaptersTopic::ChaptersTopic(AppModel &model)
    : Topic(model)
{}
