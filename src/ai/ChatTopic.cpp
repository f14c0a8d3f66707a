#include "ai/ChatTopic.h"

ChatTopic::ChatTopic(AppModel &model)
    : Topic(model)
{}
