/*
 * Turns a client value into calls, URLs, limits and JSON bodies, and judges from a failed answer
 * what to try next. The four entry operations each allocate a `ModelCall` that differs in its
 * operation and images. The rest are functions without changing state: the base URL is validated
 * first, then extended by an endpoint path, and a request is built with its limits. The two body
 * builders write the same model, instructions and input in the form of their endpoint, and two
 * predicates read a refusal's status and text to decide on a fallback or a token retry.
 */
#include "ai/gateway/ModelClient.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include "ai/gateway/HttpTransfer.h"
#include "ai/gateway/ModelCall.h"
#include "app/TextUnits.h"

namespace {

// The static is built once and lives on, so handing out a reference is sound.
const QString &chatCompletionsEndpoint()
{
    static const QString path = QStringLiteral("/chat/completions");
    return path;
}

// The match is case-sensitive and the needles are lower case, so callers pass text they have
// already lowered.
bool containsAny(const QString &text, std::initializer_list<QLatin1String> needles)
{
    return std::any_of(needles.begin(), needles.end(), [&](QLatin1String needle) { return text.contains(needle); });
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// `ModelCall` keeps the client as a value member, so this client may change or go away while the
// call runs. With a null `parent` the caller has to delete the call.
ModelCall *OpenAIResponsesClient::send(const QString &instructions, const QString &input,
                                       const CancellationToken &token, QObject *parent) const
{
    return new ModelCall(*this, ModelCall::Operation::send, instructions, input, {}, token, parent);
}

// The operation travels with the list, so a call with an empty list still differs from a plain
// `send`.
ModelCall *OpenAIResponsesClient::sendWithImages(const QString &instructions, const QString &input,
                                                 const QList<ImageInput> &images, const CancellationToken &token,
                                                 QObject *parent) const
{
    return new ModelCall(*this, ModelCall::Operation::sendWithImages, instructions, input, images, token, parent);
}

ModelCall *OpenAIResponsesClient::testConnection(const QString &instructions, const QString &input,
                                                 const CancellationToken &token, QObject *parent) const
{
    return new ModelCall(*this, ModelCall::Operation::testConnection, instructions, input, {}, token, parent);
}

ModelCall *OpenAIResponsesClient::searchWeb(const QString &instructions, const QString &input,
                                            const CancellationToken &token, QObject *parent) const
{
    return new ModelCall(*this, ModelCall::Operation::searchWeb, instructions, input, {}, token, parent);
}

Expected<QUrl, AIError> OpenAIResponsesClient::endpointURL() const
{
    const QString trimmed = TextUnits::trimmed(baseURL);
    if (trimmed.isEmpty())
        return unexpected(AIError::make(AIError::Case::invalidBaseURL));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return unexpected(AIError::make(AIError::Case::invalidBaseURL));
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        return unexpected(AIError::make(AIError::Case::insecureBaseURL));
    // A scheme without a host ("https://", "https:v1") names no server.
    if (url.host().isEmpty())
        return unexpected(AIError::make(AIError::Case::invalidBaseURL));
    if (scheme == QLatin1String("https"))
        return url;
    // Plain http would carry the bearer token unencrypted over the network, so it is accepted for
    // a loopback host alone.
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return url;
    return unexpected(AIError::make(AIError::Case::insecureBaseURL));
}

double OpenAIResponsesClient::requestTimeout() const
{
    if (requestTimeoutOverride)
        return *requestTimeoutOverride;
    // The wait grows with the token budget: 5500 tokens give 5500 / 55 + 55 = 155 s. A budget of 0
    // counts as 256 and gives about 59.7 s; from 10175 tokens on the result stays at 240 s.
    const double tokens = static_cast<double>(std::clamp<qint64>(maxOutputTokens, 256, 16000));
    return std::clamp(tokens / 55.0 + 55.0, 45.0, 240.0);
}

bool OpenAIResponsesClient::prefersChatCompletions() const
{
    // An unset path gives false, and so does a near miss such as "chat/completions" without its
    // slash.
    return preferredEndpointPath && *preferredEndpointPath == chatCompletionsEndpoint();
}

HttpTransferLimits transferLimits(double timeoutSeconds, const OpenAIResponsesClient &client)
{
    HttpTransferLimits limits;
    // The idle limit comes from the argument, the other two from the client, so a longer idle
    // time-out leaves the total time and the body cap as they were.
    limits.idleSeconds = timeoutSeconds;
    limits.totalSeconds = client.totalTimeLimitSeconds;
    limits.maxBodyBytes = client.maxResponseBytes;
    return limits;
}

QNetworkRequest makeJSONRequest(const QUrl &url, double timeoutSeconds, const OpenAIResponsesClient &client)
{
    QNetworkRequest request = makeGatewayRequest(url, transferLimits(timeoutSeconds, client));
    request.setRawHeader("Authorization", "Bearer " + client.apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    return request;
}

bool isLoopbackHost(const std::optional<QString> &host)
{
    if (!host)
        return false;
    const QString lowered = host->toLower();
    return lowered == QLatin1String("localhost") || lowered == QLatin1String("127.0.0.1") ||
           lowered == QLatin1String("::1");
}

QUrl endpointURLFor(const QUrl &base, const QString &endpointPath)
{
    const QString path = base.path();
    if (!path.isEmpty() && path != QLatin1String("/") && path.endsWith(endpointPath))
        return base;
    QUrl url = base;
    // Exactly one slash joins the two: `mid(1)` drops the endpoint's own, and one is added when
    // the base path lacks it. "/v1" and "/v1/" both become "/v1/responses", and an empty path
    // becomes "/responses". Host, port and query stay as in the base.
    url.setPath((path.endsWith(u'/') ? path : path + u'/') + endpointPath.mid(1));
    return url;
}

bool shouldFallBackToChatCompletions(int status, const QString &providerBody)
{
    if (status == 404 || status == 405)
        return true;
    // Only a refusal of the request's form says chat completions may do
    // better; a key, quota, rate or server failure would only be repeated.
    if (status != 400 && status != 422)
        return false;
    // One match is enough: a 422 saying "Unknown parameter: instructions" falls back, whereas a
    // 400 that names none of these does not.
    return containsAny(providerBody.toLower(),
                       {QLatin1String("responses"), QLatin1String("unknown endpoint"), QLatin1String("not found"),
                        QLatin1String("unsupported"), QLatin1String("unrecognized"), QLatin1String("unknown parameter"),
                        QLatin1String("invalid parameter"), QLatin1String("invalid_request_error"),
                        QLatin1String("instructions"), QLatin1String("max_output_tokens"), QLatin1String("\"input\"")});
}

bool shouldRetryWithMaxTokens(int status, const QString &message)
{
    if (status != 400 && status != 422)
        return false;
    const QString lowered = message.toLower();
    // This test must come before the one for "max_tokens": a refusal such as
    // "max_completion_tokens is unsupported, use max_tokens" names both, and in the other order it
    // would not be retried.
    if (containsAny(lowered, {QLatin1String("max_completion_tokens"), QLatin1String("max completion tokens")}))
        return true;
    // Here the complaint is about "max_tokens" alone, the very parameter a retry would send.
    if (lowered.contains(QLatin1String("max_tokens")))
        return false;
    // Catches refusals that paraphrase the parameter: "Unsupported request argument: maximum
    // tokens" has "token", "max" and a word of refusal. A message without such a word, say about a
    // token maximum exceeded, is not retried.
    return lowered.contains(QLatin1String("token")) && lowered.contains(QLatin1String("max")) &&
           containsAny(lowered, {QLatin1String("unknown parameter"), QLatin1String("unsupported"),
                                 QLatin1String("unrecognized"), QLatin1String("invalid parameter"),
                                 QLatin1String("invalid_request"), QLatin1String("request argument")});
}

QString endpointSummary(const QString &endpointPath, const std::optional<QString> &fallbackReason)
{
    QString line = QStringLiteral("实际接口：") + endpointPath;
    // The presence of a reason decides, so an empty reason still reports a fallback.
    if (fallbackReason)
        return line + QStringLiteral("。已从 /responses 回退，原因：") + *fallbackReason;
    return line + QStringLiteral("。未发生 endpoint 回退");
}

QByteArray responsesRequestBody(const OpenAIResponsesClient &client, const QString &instructions, const QString &input,
                                const ImageInputs &images, bool webSearch)
{
    QJsonObject body{{QStringLiteral("model"), TextUnits::trimmed(client.model)},
                     {QStringLiteral("instructions"), instructions},
                     {QStringLiteral("max_output_tokens"), client.maxOutputTokens}};
    // Tests whether a list is given, not whether it has elements: an empty list yields the array
    // form with the text part alone.
    if (!images) {
        body.insert(QStringLiteral("input"), input);
    } else {
        QJsonArray content{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("input_text")}, {QStringLiteral("text"), input}}};
        for (const auto &image : *images) {
            content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_image")},
                                       {QStringLiteral("image_url"), image.dataURL},
                                       {QStringLiteral("detail"), image.detail}});
        }
        // The parts go inside one user message, the text first and then the images in list order.
        body.insert(QStringLiteral("input"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                                    {QStringLiteral("content"), content}}});
    }
    if (webSearch) {
        body.insert(QStringLiteral("tools"),
                    QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("web_search")},
                                           {QStringLiteral("search_context_size"), QStringLiteral("medium")}}});
    }
    return compact(body);
}

// Carries the same content as the /responses body, but the instructions become a system message
// and an image's URL and detail sit in a nested object.
QByteArray chatCompletionsRequestBody(const OpenAIResponsesClient &client, const QString &instructions,
                                      const QString &input, const ImageInputs &images, const QString &tokenParameter)
{
    QJsonValue userContent = input;
    if (images) {
        QJsonArray parts{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), input}}};
        for (const auto &image : *images) {
            parts.append(
                QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                            {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), image.dataURL},
                                                                      {QStringLiteral("detail"), image.detail}}}});
        }
        userContent = parts;
    }
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), instructions}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userContent}}};
    // The token limit's key is the caller's choice, so the retry can build the same body again
    // with "max_tokens" in place of "max_completion_tokens".
    return compact(QJsonObject{{QStringLiteral("model"), TextUnits::trimmed(client.model)},
                               {QStringLiteral("messages"), messages},
                               {tokenParameter, client.maxOutputTokens}});
}
