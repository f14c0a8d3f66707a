#include "storygraph/StorygraphTopic.h"

StorygraphTopic::StorygraphTopic(AppModel &model)
    : Topic(model)
{}

void StorygraphTopic::loadStorygraphStartupCache() {}

// The projection from the chapter files comes with the Storygraph subsystem.
void StorygraphTopic::refreshStorygraphAfterChapterIndex() {}
