#include "vault/HistoryTopic.h"

HistoryTopic::HistoryTopic(AppModel &model)
    : Topic(model)
{}

void HistoryTopic::loadPromptHistory(int limit)
{
    Q_UNUSED(limit);
}
