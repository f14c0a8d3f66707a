#pragma once

// The machine-wide preferences that a software migration package carries
// (preferences.json): every key required when read, enumerations by raw value.

#include <optional>

#include <QString>

#include "ai/chat/AIChatScope.h"
#include "app/Json.h"
#include "app/SessionRecords.h"
#include "settings/WorkspaceModes.h"
#include "typst/TypstBookSettings.h"

struct NORVELLESoftwarePreferencesPayload {
    NORVELLEAppearanceMode appearanceMode = NORVELLEAppearanceMode::light;
    NORVELLEAccentTheme accentTheme = NORVELLEAccentTheme::orange;
    AIChatScope defaultAIChatScope = AIChatScope::currentChapter;
    NORVELLEGenreProfile selectedGenreProfile = NORVELLEGenreProfile::neutral;
    bool openLastFileOnLaunch = true;
    bool preserveAIBackups = true;
    bool preserveFullAIHistory = false;
    bool requireAIAcceptanceBeforeApply = true;
    bool isFocusModeEnabled = false;
    bool simplifiedBetaToolbar = true;
    NewDocumentFormat defaultNewDocumentFormat = NewDocumentFormat::markdown;
    MarkdownPreviewMode markdownPreviewMode = MarkdownPreviewMode::realtime;
    TypstCompileTrigger typstCompileTrigger = TypstCompileTrigger::realtime;
    TypstFailurePreviewPolicy typstFailurePreviewPolicy = TypstFailurePreviewPolicy::keepLast;
    TypstBookSettings typstBookSettings;
    QString typstTemplateCode;
    // The preset the settings belong to; absent in packages of earlier
    // versions, which carried the settings without it.
    std::optional<TypstBookPreset> typstBookPreset;
    QString richFontFamily;
    double richFontSize = 14.0;
    double richLineSpacing = 1.5;
    double richFirstLineIndent = 0;
    RichTextAlignment richTextAlignment = RichTextAlignment::justified;
    bool automaticBackupsEnabled = true;
    int backupIntervalMinutes = 60;
    int backupChangedCharacterThreshold = 10000;
    int backupRetentionCount = 10;
    bool includeResearchOriginalsInBackups = false;
    bool uploadBackupsToWebDAV = false;

    friend bool operator==(const NORVELLESoftwarePreferencesPayload &,
                           const NORVELLESoftwarePreferencesPayload &) = default;

    template <typename R = NORVELLESoftwarePreferencesPayload>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("appearanceMode", &R::appearanceMode),
                          json::field("accentTheme", &R::accentTheme),
                          json::field("defaultAIChatScope", &R::defaultAIChatScope),
                          json::field("selectedGenreProfile", &R::selectedGenreProfile),
                          json::field("openLastFileOnLaunch", &R::openLastFileOnLaunch),
                          json::field("preserveAIBackups", &R::preserveAIBackups),
                          json::field("preserveFullAIHistory", &R::preserveFullAIHistory),
                          json::field("requireAIAcceptanceBeforeApply", &R::requireAIAcceptanceBeforeApply),
                          json::field("isFocusModeEnabled", &R::isFocusModeEnabled),
                          json::field("simplifiedBetaToolbar", &R::simplifiedBetaToolbar),
                          json::field("defaultNewDocumentFormat", &R::defaultNewDocumentFormat),
                          json::field("markdownPreviewMode", &R::markdownPreviewMode),
                          json::field("typstCompileTrigger", &R::typstCompileTrigger),
                          json::field("typstFailurePreviewPolicy", &R::typstFailurePreviewPolicy),
                          json::field("typstBookSettings", &R::typstBookSettings),
                          json::field("typstTemplateCode", &R::typstTemplateCode),
                          json::field("typstBookPreset", &R::typstBookPreset),
                          json::field("richFontFamily", &R::richFontFamily),
                          json::field("richFontSize", &R::richFontSize),
                          json::field("richLineSpacing", &R::richLineSpacing),
                          json::field("richFirstLineIndent", &R::richFirstLineIndent),
                          json::field("richTextAlignment", &R::richTextAlignment),
                          json::field("automaticBackupsEnabled", &R::automaticBackupsEnabled),
                          json::field("backupIntervalMinutes", &R::backupIntervalMinutes),
                          json::field("backupChangedCharacterThreshold", &R::backupChangedCharacterThreshold),
                          json::field("backupRetentionCount", &R::backupRetentionCount),
                          json::field("includeResearchOriginalsInBackups", &R::includeResearchOriginalsInBackups),
                          json::field("uploadBackupsToWebDAV", &R::uploadBackupsToWebDAV)};
    }
};

// Codecs compiled once, in SoftwarePreferencesPayload.cpp.
NV_JSON_CODEC(NORVELLESoftwarePreferencesPayload);
