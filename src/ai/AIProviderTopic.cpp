/*
 * Constructs the topic by handing the model to its Topic base.
 */
#include "ai/AIProviderTopic.h"

AIProviderTopic::AIProviderTopic(AppModel &model)
    : Topic(model)
{}
