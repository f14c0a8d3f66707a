/*
 * Defines the provider choices and the profile record of the AI settings, and ties both enums to
 * their texts through json::EnumTraits. The tables are kept by hand beside the enums, so a new
 * enum value needs an entry in its table as well.
 */
#pragma once

#include <QString>

#include "app/Json.h"

enum class AIProviderPreset { openAI, deepSeek, qwen, moonshot, openRouter, localCompatible, custom };

template <>
struct json::EnumTraits<AIProviderPreset> {
    // The array takes its size from this list, so a forgotten case still compiles.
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

// One provider profile the writer configured (the key stays in the keyring).
struct AIProviderProfile {
    QString id;
    QString name;
    QString baseURL;
    QString modelName;
    // Compares all four fields: two profiles with the same id but different model names are
    // unequal.
    friend bool operator==(const AIProviderProfile &, const AIProviderProfile &) = default;
};

// The OpenAI API's base URL: its API host with the path /v1.
inline QString openAIDefaultBaseURL()
{
    return QStringLiteral("https://api.openai.com/v1");
}
