/*
 * Construction only hands the model to the Topic base; nothing is loaded.
 */
#include "vault/HistoryTopic.h"

HistoryTopic::HistoryTopic(AppModel &model)
    : Topic(model)
{}
