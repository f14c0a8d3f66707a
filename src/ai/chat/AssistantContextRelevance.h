#pragma once

// Whether an area of the book matters to the current AI turn: the Story
// Bible, the Memory, the assembled manuscript and its export. Read from the
// application state only; no effect, cannot fail.

class AppModel;

bool isNovelSettingsContextRelevant(AppModel &model);
bool isMemoryContextRelevant(AppModel &model);
bool isManuscriptDeliveryIntent(AppModel &model);
