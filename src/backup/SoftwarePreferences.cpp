// The software preferences a migration package carries: read from the live
// state, and applied when a package from another machine is imported.

#include <algorithm>

#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "backup/BackupPolicy.h"
#include "backup/BackupTopic.h"
#include "backup/SoftwarePreferencesPayload.h"
#include "editor/EditorTopic.h"
#include "typst/TypstBookPreferences.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"

// Reads the values as they are in memory now, from the preferences, the Typst settings, the editor
// and this topic's own backup settings. Nothing is corrected on the way out; limits and
// replacements are applied on import by applySoftwarePreferences. A preference added to the
// payload has to be handled in both functions, or it is lost in the move.
NORVELLESoftwarePreferencesPayload BackupTopic::softwarePreferencesPayload() const
{
    const PreferencesTopic &preferences = model().preferences();
    const TypstTopic &typst = model().typst();
    NORVELLESoftwarePreferencesPayload payload;
    payload.appearanceMode = preferences.appearanceMode();
    payload.accentTheme = preferences.accentTheme();
    payload.defaultAIChatScope = preferences.defaultAIChatScope();
    payload.selectedGenreProfile = preferences.selectedGenreProfile();
    payload.openLastFileOnLaunch = preferences.openLastFileOnLaunch();
    payload.preserveAIBackups = preferences.preserveAIBackups();
    payload.preserveFullAIHistory = preferences.preserveFullAIHistory();
    payload.requireAIAcceptanceBeforeApply = preferences.requireAIAcceptanceBeforeApply();
    payload.isFocusModeEnabled = model().editor().isFocusModeEnabled();
    payload.simplifiedBetaToolbar = preferences.simplifiedBetaToolbar();
    payload.defaultNewDocumentFormat = preferences.defaultNewDocumentFormat();
    payload.markdownPreviewMode = preferences.markdownPreviewMode();
    payload.typstCompileTrigger = preferences.typstCompileTrigger();
    payload.typstFailurePreviewPolicy = preferences.typstFailurePreviewPolicy();
    // Settings, template code and preset belong together: the import passes all three to
    // typstBookChoice to settle on one layout.
    payload.typstBookSettings = typst.typstBookSettings();
    payload.typstTemplateCode = typst.typstTemplateCode();
    payload.typstBookPreset = typst.typstBookPreset();
    payload.richFontFamily = preferences.richFontFamily();
    payload.richFontSize = preferences.richFontSize();
    payload.richLineSpacing = preferences.richLineSpacing();
    payload.richFirstLineIndent = preferences.richFirstLineIndent();
    payload.richTextAlignment = preferences.richTextAlignment();
    payload.automaticBackupsEnabled = automaticBackupsEnabled();
    payload.backupIntervalMinutes = backupIntervalMinutes();
    payload.backupChangedCharacterThreshold = backupChangedCharacterThreshold();
    payload.backupRetentionCount = backupRetentionCount();
    payload.includeResearchOriginalsInBackups = includeResearchOriginalsInBackups();
    payload.uploadBackupsToWebDAV = uploadBackupsToWebDAV();
    return payload;
}

// Puts imported values into the live state and then saves. Since the package may have been edited
// or come from another machine, several values are limited or converted before they are taken
// over.
void BackupTopic::applySoftwarePreferences(const NORVELLESoftwarePreferencesPayload &payload)
{
    PreferencesTopic &preferences = model().preferences();
    EditorTopic &editor = model().editor();
    TypstTopic &typst = model().typst();
    // The glass appearance is never taken over: a package that names it gives the light one, and
    // other modes pass unchanged.
    preferences.appearanceMode = payload.appearanceMode == NORVELLEAppearanceMode::glass ? NORVELLEAppearanceMode::light
                                                                                         : payload.appearanceMode;
    preferences.accentTheme = payload.accentTheme;
    preferences.defaultAIChatScope = payload.defaultAIChatScope;
    // The chat keeps a current scope of its own, so it is set along with the default. Otherwise an
    // open chat would go on with the scope from before the import.
    model().chat().aiChatScope = payload.defaultAIChatScope;
    preferences.selectedGenreProfile = payload.selectedGenreProfile;
    preferences.openLastFileOnLaunch = payload.openLastFileOnLaunch;
    preferences.preserveAIBackups = payload.preserveAIBackups;
    preferences.preserveFullAIHistory = payload.preserveFullAIHistory;
    preferences.requireAIAcceptanceBeforeApply = payload.requireAIAcceptanceBeforeApply;
    editor.isFocusModeEnabled = payload.isFocusModeEnabled;
    // The text is set together with the flag, so the status shown can't contradict the imported
    // mode.
    editor.focusModeStatus =
        payload.isFocusModeEnabled ? QStringLiteral("专注模式已开启") : QStringLiteral("未开启专注模式");
    preferences.simplifiedBetaToolbar = payload.simplifiedBetaToolbar;
    preferences.defaultNewDocumentFormat = payload.defaultNewDocumentFormat;
    preferences.markdownPreviewMode = payload.markdownPreviewMode;
    preferences.typstCompileTrigger = payload.typstCompileTrigger;
    preferences.typstFailurePreviewPolicy = payload.typstFailurePreviewPolicy;
    // The preset travels with its settings; a package without one gets the
    // preset its settings are, so the preset shown is the layout compiled.
    const TypstBookChoice choice = typstBookChoice(
        payload.typstBookPreset.value_or(typstBookPresetOf(payload.typstBookSettings, payload.typstTemplateCode)),
        payload.typstBookSettings, payload.typstTemplateCode);
    // All three come from the resolved choice and not directly from the payload. Mixing the two
    // sources could show one preset while another layout is compiled.
    typst.typstBookPreset = choice.preset;
    typst.typstBookSettings = choice.settings;
    typst.typstTemplateCode = choice.templateCode;
    // The family name goes through the conversion PreferencesTopic provides for stored names, so
    // an imported name is treated as a stored one.
    preferences.richFontFamily = PreferencesTopic::richFontFamilyFromStored(payload.richFontFamily);
    preferences.richFontSize = payload.richFontSize;
    // Kept between 1.0 and 3.0: an imported 0.5 becomes 1.0, 4.2 becomes 3.0, and 1.6 stays.
    preferences.richLineSpacing = std::clamp(payload.richLineSpacing, 1.0, 3.0);
    // Has a lower limit only: -2 becomes 0, while a large indent passes unchanged.
    preferences.richFirstLineIndent = std::max(payload.richFirstLineIndent, 0.0);
    preferences.richTextAlignment = payload.richTextAlignment;
    automaticBackupsEnabled = payload.automaticBackupsEnabled;
    // The interval, the threshold and the retention count take their limits from BackupPolicy, so
    // a package can't bring in a number outside the range set there.
    backupIntervalMinutes = BackupPolicy::clampedInterval(payload.backupIntervalMinutes);
    backupChangedCharacterThreshold = BackupPolicy::clampedThreshold(payload.backupChangedCharacterThreshold);
    backupRetentionCount = BackupPolicy::clampedRetention(payload.backupRetentionCount);
    includeResearchOriginalsInBackups = payload.includeResearchOriginalsInBackups;
    uploadBackupsToWebDAV = payload.uploadBackupsToWebDAV;
    // Must stay last so that it saves the finished state. The next import step calls
    // loadPreferences, and a value assigned after this save could be replaced by the older stored
    // one.
    preferences.savePreferences();
}
