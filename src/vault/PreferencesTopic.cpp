#include "vault/PreferencesTopic.h"

PreferencesTopic::PreferencesTopic(AppModel &model)
    : Topic(model)
{}

// The preference loader and saver (appearance, assistant, editor and Typst
// keys with their migrations) come with the preferences store.
void PreferencesTopic::loadPreferences() {}

void PreferencesTopic::savePreferences() {}
