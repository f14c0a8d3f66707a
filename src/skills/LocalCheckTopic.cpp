#include "skills/LocalCheckTopic.h"

LocalCheckTopic::LocalCheckTopic(AppModel &model)
    : Topic(model)
{}
