#pragma once

#include <QString>

#include "ai/provider/AIProviderRecords.h"

// The API hosts the provider presets stand for.
namespace AIProviderHosts {
inline constexpr QStringView openAI = u"api.openai.com";
inline constexpr QStringView deepSeek = u"api.deepseek.com";
inline constexpr QStringView dashScope = u"dashscope.aliyuncs.com";
inline constexpr QStringView moonshot = u"api.moonshot.cn";
inline constexpr QStringView openRouter = u"openrouter.ai";
} // namespace AIProviderHosts

// OpenAI's API host as every rule here uses it: AIProviderHosts::openAI,
// unless a test pointed it at a local server.
QString openAIAPIHost();

// Points OpenAI's API host at another host for the lifetime of the object,
// so the official-endpoint path (responses first) can run against a local
// server (tests only; not thread-safe).
class OpenAIAPIHostOverride
{
public:
    explicit OpenAIAPIHostOverride(const QString &host);
    ~OpenAIAPIHostOverride();
    OpenAIAPIHostOverride(const OpenAIAPIHostOverride &) = delete;
    OpenAIAPIHostOverride &operator=(const OpenAIAPIHostOverride &) = delete;

private:
    QString m_previous;
};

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

// The origin requests to a base URL go to: scheme, host and port (the
// scheme's own port when none is written), as "scheme://host:port" in lower
// case. Empty when the URL names no host.
QString aiBaseURLOrigin(const QString &baseURL);

// An origin as the writer reads it: the host, with ":port" when the port is
// not the scheme's own.
QString aiOriginLabel(const QString &origin);
