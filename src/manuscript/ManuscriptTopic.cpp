#include "manuscript/ManuscriptTopic.h"

ManuscriptTopic::ManuscriptTopic(AppModel &model)
    : Topic(model)
{}

void ManuscriptTopic::refreshManuscriptBuildPreview(bool force, bool refreshTaskPanel, std::function<void()> completion)
{
    Q_UNUSED(force);
    Q_UNUSED(refreshTaskPanel);
    Q_UNUSED(completion);
}
