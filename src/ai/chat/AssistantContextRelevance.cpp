#include "ai/chat/AssistantContextRelevance.h"

bool isNovelSettingsContextRelevant(AppModel &)
{
    return false;
}

bool isMemoryContextRelevant(AppModel &)
{
    return false;
}

bool isManuscriptDeliveryIntent(AppModel &)
{
    return false;
}
