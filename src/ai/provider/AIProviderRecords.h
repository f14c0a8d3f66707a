#pragma once

#include <QString>

#include "app/Json.h"

enum class AIProviderPreset { openAI, deepSeek, qwen, moonshot, openRouter, localCompatible, custom };

template <>
struct json::EnumTraits<AIProviderPreset> {
    static constexpr std::array cases{
        EnumCase{AIProviderPreset::openAI, u"OpenAI"},         EnumCase{AIProviderPreset::deepSeek, u"DeepSeek"},
        EnumCase{AIProviderPreset::qwen, u"通义千问"},         EnumCase{AIProviderPreset::moonshot, u"Kimi"},
        EnumCase{AIProviderPreset::openRouter, u"OpenRouter"}, EnumCase{AIProviderPreset::localCompatible, u"本地兼容"},
        EnumCase{AIProviderPreset::custom, u"自定义"},
    };
};

enum class WebSearchProvider { automatic, brave, openAI };

template <>
struct json::EnumTraits<WebSearchProvider> {
    static constexpr std::array cases{EnumCase{WebSearchProvider::automatic, u"自动"},
                                      EnumCase{WebSearchProvider::brave, u"Brave Search"},
                                      EnumCase{WebSearchProvider::openAI, u"OpenAI web_search"}};
};

// One named connection the writer configured: base URL, model and output
// limit. Its key lives in the keyring under the profile's id, never here.
// The JSON form needs all five keys, each a string.
struct AIProviderProfile {
    QString id;
    QString name;
    QString baseURL;
    QString modelName;
    QString maxOutputTokens;
    friend bool operator==(const AIProviderProfile &, const AIProviderProfile &) = default;

    template <typename R = AIProviderProfile>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("name", &R::name),
                          json::field("baseURL", &R::baseURL), json::field("modelName", &R::modelName),
                          json::field("maxOutputTokens", &R::maxOutputTokens)};
    }
};

// The OpenAI API's base URL: its API host with the path /v1.
inline QString openAIDefaultBaseURL()
{
    return QStringLiteral("https://api.openai.com/v1");
}

inline QString defaultAIProfileID()
{
    return QStringLiteral("default-openai");
}

// The built-in profile: used when no profile list is stored, and as the
// fallback list when the selected profile cannot be found.
AIProviderProfile defaultAIProviderProfile();

// The profile with its blank fields (empty after trimming) filled in: a new
// upper-case UUID for the id, "未命名 API 配置", "gpt-5.2", "4000". Fields that
// are not blank stay exactly as typed.
AIProviderProfile withBlankFieldsFilled(AIProviderProfile profile);

// withBlankFieldsFilled, then the base URL in its canonical form
// (normalizedAIBaseURL): the form every stored profile has.
AIProviderProfile normalizedAIProfile(AIProviderProfile profile);

// Whether a configuration talks to OpenAI's own API: preset OpenAI and the
// base URL on OpenAI's API host. Such a configuration tries the responses
// endpoint first; every other one prefers chat completions.
bool isOfficialOpenAIEndpoint(AIProviderPreset preset, const QString &baseURL);

// Codecs compiled once, in AIProviderRecords.cpp.
NV_JSON_CODEC(AIProviderProfile);
