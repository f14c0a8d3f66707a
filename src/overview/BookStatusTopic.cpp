/*
 * Hands the application model to the Topic base and does nothing else.
 */
#include "overview/BookStatusTopic.h"

BookStatusTopic::BookStatusTopic(AppModel &model)
    : Topic(model)
{}
