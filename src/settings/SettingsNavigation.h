#pragma once

#include "app/SessionRecords.h"

class AppModel;

// Shows the settings workspace in place of the main area, at `page` (a
// workspace transition); a pending return to the assistant is dropped.
void openSettingsPage(AppModel &model, SettingsPage page);
