#include "storygraph/StorygraphTopic.h"

StorygraphTopic::StorygraphTopic(AppModel &model)
    : Topic(model)
{}

void StorygraphTopic::generateStructureGraphDrafts() {}

void StorygraphTopic::loadStorygraphStartupCache() {}
