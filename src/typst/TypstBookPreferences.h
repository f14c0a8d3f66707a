#pragma once

#include "typst/TypstBookSettings.h"

class PreferenceStore;

// The book settings in the preferences: fourteen keys tovi.typst.book.<field>.

// The stored values over the defaults, normalized. Never fails: values that
// name no case are ignored, numbers are clamped, a value that is not a
// number reads as 0 (and is then clamped).
TypstBookSettings loadTypstBookSettings(const PreferenceStore &preferences);

// Normalizes `settings` and writes all fourteen keys.
void saveTypstBookSettings(PreferenceStore &preferences, const TypstBookSettings &settings);
