#pragma once

#include <QString>

#include "ai/AIProviderRecords.h"

// The API hosts the provider presets stand for.
namespace AIProviderHosts {
inline constexpr QStringView openAI = u"api.openai.com";
inline constexpr QStringView deepSeek = u"api.deepseek.com";
inline constexpr QStringView dashScope = u"dashscope.aliyuncs.com";
inline constexpr QStringView moonshot = u"api.moonshot.cn";
inline constexpr QStringView openRouter = u"openrouter.ai";
} // namespace AIProviderHosts

// The canonical form of an endpoint base URL: trimmed, one scheme (https://
// added when there is none; http:// kept), no trailing slashes, "/v1" on a
// bare host of OpenAI or of the known hosts that serve their API there, and a
// pasted "/responses" or "/chat/completions" endpoint cut off.
QString normalizedAIBaseURL(const QString &text);

// The preset a base URL belongs to, by the host it names.
AIProviderPreset inferAIProviderPreset(const QString &baseURL);

// Why a base URL is refused: one that carries a user name or password would
// keep a credential in the preferences and send it along with every request.
// Empty when the URL carries none.
QString aiBaseURLCredentialProblem(const QString &baseURL);
