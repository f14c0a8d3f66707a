/*
 * Brings a typed base URL into one canonical form and derives the preset, the credential check and
 * the origin from that form. The functions that read a base URL call normalizedAIBaseURL
 * themselves, so they accept raw input. OpenAI's host is read through openAIAPIHost(), which lets
 * an override object redirect the "/v1" rule and the preset together. That override is the only
 * shared state.
 */
#include "ai/provider/AIBaseURL.h"

#include <algorithm>
#include <array>

#include <QUrl>

#include "app/TextUnits.h"

namespace {

// OpenAI-compatible hosts whose API lives under /v1 but whose base URL is
// often given as the bare host.
constexpr std::array<QStringView, 4> kHostsServingV1{u"api.deepseek.com", u"api.moonshot.cn", u"api.siliconflow.cn",
                                                     u"api.x.ai"};

// True when the URL has no path beyond "/" and accept() takes its lower-case host. The port is not
// part of host(), so it plays no role in the match.
bool isBareHostOf(const QString &text, auto &&accept)
{
    const QUrl url(text);
    if (!url.isValid())
        return false;
    const QString path = url.path();
    return accept(url.host().toLower()) && (path.isEmpty() || path == u"/");
}

// Empty means that no override is active.
QString &openAIAPIHostOverride()
{
    static QString host;
    return host;
}

} // namespace

QString openAIAPIHost()
{
    const QString &host = openAIAPIHostOverride();
    return host.isEmpty() ? AIProviderHosts::openAI.toString() : host;
}

OpenAIAPIHostOverride::OpenAIAPIHostOverride(const QString &host)
    : m_previous(openAIAPIHostOverride())
{
    openAIAPIHostOverride() = host.toLower();
}

// Puts back the value found at construction, so nested overrides must end in reverse order.
OpenAIAPIHostOverride::~OpenAIAPIHostOverride()
{
    openAIAPIHostOverride() = m_previous;
}

QString normalizedAIBaseURL(const QString &text)
{
    QString url = TextUnits::trimmed(text);
    while (url.startsWith(u"https://https://"))
        url.remove(0, 8);
    while (url.startsWith(u"http://https://"))
        url.remove(0, 7);
    if (!url.startsWith(u"https://") && !url.startsWith(u"http://"))
        url.prepend(u"https://");
    while (url.endsWith(u'/'))
        url.chop(1);
    if (isBareHostOf(url, [](const QString &host) { return host == openAIAPIHost(); }))
        url += u"/v1";
    if (isBareHostOf(url, [](const QString &host) {
            return std::find(kHostsServingV1.begin(), kHostsServingV1.end(), host) != kHostsServingV1.end();
        }))
        url += u"/v1";
    if (url.endsWith(u"/responses"))
        url.chop(10);
    if (url.endsWith(u"/chat/completions"))
        url.chop(17);
    return url;
}

AIProviderPreset inferAIProviderPreset(const QString &baseURL)
{
    const QString url = normalizedAIBaseURL(baseURL).toLower();
    if (url.contains(openAIAPIHost()))
        return AIProviderPreset::openAI;
    if (url.contains(AIProviderHosts::deepSeek))
        return AIProviderPreset::deepSeek;
    if (url.contains(AIProviderHosts::dashScope))
        return AIProviderPreset::qwen;
    if (url.contains(AIProviderHosts::moonshot))
        return AIProviderPreset::moonshot;
    if (url.contains(AIProviderHosts::openRouter))
        return AIProviderPreset::openRouter;
    if (url.contains(u"localhost") || url.contains(u"127.0.0.1"))
        return AIProviderPreset::localCompatible;
    return AIProviderPreset::custom;
}

QString aiBaseURLCredentialProblem(const QString &baseURL)
{
    // Normalizing first adds a missing scheme, without which QUrl would not see the part before
    // "@" as user information.
    const QUrl url(normalizedAIBaseURL(baseURL));
    if (url.userName().isEmpty() && url.password().isEmpty())
        return {};
    return QStringLiteral("Base URL 不能包含用户名或密码。请把 Key 填在 API Key 栏，Base URL 只写服务地址");
}

QString aiBaseURLOrigin(const QString &baseURL)
{
    const QUrl url(normalizedAIBaseURL(baseURL));
    const QString host = url.host().toLower();
    if (!url.isValid() || host.isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == u"http" ? 80 : 443);
    // QUrl gives an IPv6 host without brackets; they are put back so that the port stays distinct,
    // as in [::1]:443.
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return scheme + QStringLiteral("://") + shownHost + u':' + QString::number(port);
}

QString aiOriginLabel(const QString &origin)
{
    const QUrl url(origin);
    const QString host = url.host();
    // Text that names no host is shown as it came, so the label is empty only for an empty origin.
    if (host.isEmpty())
        return origin;
    const int standard = url.scheme() == u"http" ? 80 : 443;
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return url.port(standard) == standard ? shownHost : shownHost + u':' + QString::number(url.port());
}
