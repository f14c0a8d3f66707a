#include "ai/AIProviderTopic.h"

AIProviderTopic::AIProviderTopic(AppModel &model)
    : Topic(model)
{}

// Provider profiles and their keys come with the AI provider subsystem; the
// initial configuration stays in force until then.
void AIProviderTopic::loadAIConfigurationDefaults() {}

void AIProviderTopic::restoreSelectedAIProfile() {}

void AIProviderTopic::refreshAIConfigStatus(const QString &message)
{
    Q_UNUSED(message);
}
