#include "research/ResearchTopic.h"

ResearchTopic::ResearchTopic(AppModel &model)
    : Topic(model)
{}

void ResearchTopic::loadResearchLibrary(bool force)
{
    Q_UNUSED(force);
}
