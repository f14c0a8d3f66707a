#include "intelligence/IntelligenceTopic.h"

IntelligenceTopic::IntelligenceTopic(AppModel &model)
    : Topic(model)
{
    projectIntelligence.setObserver([this] { ++referenceCompletionDataRevision; });
}

void IntelligenceTopic::loadProjectIntelligenceCache(bool announce)
{
    Q_UNUSED(announce);
}

void IntelligenceTopic::refreshProjectIntelligenceInBackground(bool announce)
{
    Q_UNUSED(announce);
}

void IntelligenceTopic::refreshProjectSemanticIndexInBackground(const QString &reason)
{
    Q_UNUSED(reason);
}
