#pragma once

#include <QString>

// The preferences of the AI configuration.
namespace AIConfigurationKeys {
inline const QString profiles = QStringLiteral("tovi.ai.profiles");
inline const QString selectedProfileID = QStringLiteral("tovi.ai.selectedProfileID");
inline const QString providerPreset = QStringLiteral("tovi.ai.providerPreset");
inline const QString webSearchProvider = QStringLiteral("tovi.webSearch.provider");
inline const QString profilesWithAPIKey = QStringLiteral("tovi.ai.profilesWithAPIKey");
inline const QString profileKeyFingerprints = QStringLiteral("tovi.ai.profileKeyFingerprints");
// Profile id -> the origin ("https://host:443") its stored key was saved for.
inline const QString profileKeyOrigins = QStringLiteral("tovi.ai.profileKeyOrigins");
inline const QString confirmedConnectionSignature = QStringLiteral("tovi.ai.confirmedConnectionSignature");
inline const QString confirmedConfigurationSignature = QStringLiteral("tovi.ai.confirmedConfigurationSignature");
inline const QString confirmedEndpointPath = QStringLiteral("tovi.ai.confirmedEndpointPath");
// The single-key settings of older versions: only read, and the key removed
// once it is in the keyring.
inline const QString legacyAPIKey = QStringLiteral("tovi.openai.apiKey");
inline const QString legacyBaseURL = QStringLiteral("tovi.openai.baseURL");
inline const QString legacyModelName = QStringLiteral("tovi.openai.modelName");
inline const QString legacyMaxOutputTokens = QStringLiteral("tovi.openai.maxOutputTokens");
} // namespace AIConfigurationKeys
