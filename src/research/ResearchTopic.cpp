#include "research/ResearchTopic.h"

ResearchTopic::ResearchTopic(AppModel &model)
    : Topic(model)
{}

void ResearchTopic::loadResearchLibrary(bool force)
{
    Q_UNUSED(force);
}

// ---------------------------------------------------------------- not built yet
// Research cards are edited only once the research workbench exists; until
// then no draft can differ from its card and there is nothing to store.
bool ResearchTopic::hasUnsavedResearchDraftChanges() const
{
    return false;
}

void ResearchTopic::saveResearchDraft() {}
