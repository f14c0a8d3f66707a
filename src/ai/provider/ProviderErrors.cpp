/*
 * Turns a failed provider request into the Chinese message shown to the user. A gateway error is
 * first offered to the network wording; only if that has no answer is its description searched for
 * known words, from the most telling to the bare status codes, and the first match wins. The
 * description is only searched; what the user may see of the error is the separate display text.
 */
#include "ai/provider/ProviderErrors.h"

#include <algorithm>

#include "ai/gateway/GatewayError.h"
#include "ai/gateway/NetworkErrors.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"

namespace {

bool containsAny(QStringView text, std::initializer_list<QStringView> words)
{
    return std::any_of(words.begin(), words.end(), [&](QStringView word) { return text.contains(word); });
}

// What the provider said, without the request's own description in front
// ("endpoint=… tokenParameter=… body="): the parameter named there is ours,
// not a complaint about it.
QStringView providerWords(QStringView lower)
{
    // Expects lower-cased text. "endpoint=/responses tokenparameter=max_completion_tokens body=bad
    // request" yields "bad request"; the 6 skips " body=". Without either marker the whole text
    // comes back. The result is a view, so the string behind it must outlive it.
    const qsizetype endpoint = lower.indexOf(u"endpoint=");
    if (endpoint < 0)
        return lower;
    const qsizetype body = lower.indexOf(u" body=", endpoint);
    return body < 0 ? lower : lower.mid(body + 6);
}

} // namespace

QString providerErrorMessage(const QString &description, const QString &shown, const QString &baseURL)
{
    const QString lower = description.toLower();
    // Comes before the authentication words, so "401 insufficient balance" is reported as a quota
    // problem, not a bad key.
    if (containsAny(lower, {u"429", u"quota", u"insufficient", u"rate limit", u"too many requests", u"balance",
                            u"billing", u"额度", u"余额", u"欠费", u"限流"})) {
        return QStringLiteral(
                   "额度或限流问题：服务商返回余额不足、额度不足或请求过快。请检查服务商余额/套餐/模型权限，或"
                   "切换另一组 API 配置。原始信息：") +
               shown;
    }
    if (containsAny(lower, {u"invalidtoken", u"invalid token", u"token invalid", u"expired token", u"invalid api key",
                            u"unauthorized", u"forbidden", u"无效token", u"无效的token", u"令牌验证失败", u"鉴权失败",
                            u"认证失败"})) {
        return QStringLiteral("认证失败：服务商明确返回 Key/Token 无效、过期或无权限。请重新输入新 Key "
                              "并保存后再测试。原始信息：") +
               shown;
    }
    // The newer parameter name is enough by itself. Otherwise a rejection word is needed too:
    // "unsupported parameter: max_tokens" matches, a plain remark about max tokens does not.
    const QStringView said = providerWords(lower);
    if (said.contains(u"max_completion_tokens") ||
        (said.contains(u"max") && said.contains(u"token") &&
         containsAny(said, {u"unsupported", u"unknown parameter", u"invalid parameter"}))) {
        return QStringLiteral("参数兼容问题：服务商不接受当前 token 上限参数。Norvelle 会自动改用 chat/completions "
                              "兼容参数重试；如果仍失败，请检查模型是否支持 OpenAI-compatible 协议。原始信息：") +
               shown;
    }
    // Has to precede the bare 401/403 test below, or "403 error code: 1010" would get the general
    // access message.
    if (description.contains(u"1010")) {
        return QStringLiteral("服务商返回 Cloudflare 1010：地址已连通，但服务商拦截了 API 请求。请确认 Base URL "
                              "是否是服务商提供的“API 地址”，不是官网地址。");
    }
    if (description.contains(u"ssl", Qt::CaseInsensitive)) {
        return QStringLiteral("SSL 错误：通常是 Base URL 拼错、代理证书异常，或地址不是 API 服务。当前 Base URL：") +
               baseURL;
    }
    if (description.contains(u"404")) {
        return QStringLiteral("404：地址能连上，但这个服务商可能不支持当前接口路径。Norvelle 已尝试 Responses 和 "
                              "chat/completions；仍失败说明 Base URL 可能不是 API 地址。");
    }
    if (description.contains(u"401") || description.contains(u"403")) {
        return QStringLiteral("认证或访问被拒绝：Key、服务商权限、模型权限或服务商风控可能有问题。原始信息：") + shown;
    }
    return shown;
}

QString providerErrorMessage(const GatewayError &error, const QString &baseURL)
{
    if (const std::optional<QString> network = networkErrorMessage(error, QStringLiteral("AI")))
        return *network;
    return providerErrorMessage(error.description(), error.displayText(), baseURL);
}

bool isNetworkFailure(const GatewayError &error)
{
    // Only the presence of a message counts here, so the name passed in is left empty.
    return networkErrorMessage(error, QString()).has_value();
}

QString AIProviderTopic::describeAIProviderError(const GatewayError &error)
{
    // More than a lookup: the active model request is marked as failed before the message is
    // built, along with the cancellation flag and the retry delay.
    model().aiRuns().failActiveAIModelRequest(error.displayText(), error.isCancellation(), error.retryAfterSeconds());
    return providerErrorMessage(error, baseURL());
}
