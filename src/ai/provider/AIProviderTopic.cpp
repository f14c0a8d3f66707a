/*
 * Constructs the provider topic by handing the model to Topic.
 */
#include "ai/provider/AIProviderTopic.h"

AIProviderTopic::AIProviderTopic(AppModel &model)
    : Topic(model)
{}
