/*
 * Supplies the built-in provider profile, fills gaps in a user's profile and decides whether a
 * configuration reaches OpenAI's own API.
 */
#include "ai/provider/AIProviderRecords.h"

#include <QUrl>

#include "ai/provider/AIBaseURL.h"
#include "app/JsonWriter.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"

AIProviderProfile defaultAIProviderProfile()
{
    return AIProviderProfile{defaultAIProfileID(), QStringLiteral("默认 OpenAI"), openAIDefaultBaseURL(),
                             QStringLiteral("gpt-5.2"), QStringLiteral("4000")};
}

AIProviderProfile withBlankFieldsFilled(AIProviderProfile profile)
{
    // Only blank fields are replaced, so an existing id stays stable and the key stored under it
    // can still be found.
    if (TextUnits::isBlank(profile.id))
        profile.id = newUpperUuidString();
    if (TextUnits::isBlank(profile.name))
        profile.name = QStringLiteral("未命名 API 配置");
    if (TextUnits::isBlank(profile.modelName))
        profile.modelName = QStringLiteral("gpt-5.2");
    if (TextUnits::isBlank(profile.maxOutputTokens))
        profile.maxOutputTokens = QStringLiteral("4000");
    return profile;
}

bool isOfficialOpenAIEndpoint(AIProviderPreset preset, const QString &baseURL)
{
    if (preset != AIProviderPreset::openAI)
        return false;
    // The whole host is compared, ignoring case; text without a scheme gives QUrl no host and so
    // does not match.
    const QString host = QUrl(TextUnits::trimmed(baseURL)).host().toLower();
    return host == openAIAPIHost();
}

NV_JSON_CODEC_INSTANCE(AIProviderProfile);
