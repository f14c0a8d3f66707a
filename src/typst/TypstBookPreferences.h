#pragma once

#include <optional>

#include "typst/TypstBookSettings.h"

class PreferenceStore;

// The book settings in the preferences: fourteen keys tovi.typst.book.<field>.

// The stored values over the defaults, normalized. Never fails: values that
// name no case are ignored, numbers are clamped, a value that is not a
// number reads as 0 (and is then clamped).
TypstBookSettings loadTypstBookSettings(const PreferenceStore &preferences);

// Normalizes `settings` and writes all fourteen keys.
void saveTypstBookSettings(PreferenceStore &preferences, const TypstBookSettings &settings);

// The book layout in force as one record: the preset shown, the settings
// compiled (and named by an export receipt) and the template. A named preset
// stands for its own settings and the template they generate, so a preset
// shown is always the layout compiled; only a template the writer wrote makes
// the choice "自定义", with the stored settings.
struct TypstBookChoice {
    TypstBookPreset preset = TypstBookPreset::readingCopy;
    TypstBookSettings settings;
    QString templateCode;
};
TypstBookChoice typstBookChoice(TypstBookPreset preset, const TypstBookSettings &storedSettings,
                                const std::optional<QString> &storedTemplateCode);

// The preset a layout was made from when no preset was recorded with it (a
// migration package of an earlier version): the named preset whose settings
// these are, with a template they generate; else "自定义".
TypstBookPreset typstBookPresetOf(const TypstBookSettings &settings, const QString &templateCode);
