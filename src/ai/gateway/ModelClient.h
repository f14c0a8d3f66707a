#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include "ai/gateway/CancellationToken.h"
#include "ai/gateway/GatewayError.h"
#include "app/Expected.h"

class ModelCall;
class QNetworkRequest;
class QObject;
struct HttpTransferLimits;

// The client of an OpenAI-compatible model API: a plain value the caller
// fills for each call (from the active provider profile and the request's
// budget) and copies freely. It keeps nothing between calls.
struct OpenAIResponsesClient {
    // One image of a request: a data URL ("data:image/jpeg;base64,…") and the
    // detail level, passed through unchanged.
    struct ImageInput {
        QString dataURL;
        QString detail;
        friend bool operator==(const ImageInput &, const ImageInput &) = default;
    };

    // Sent unchanged as the bearer token.
    QString apiKey;
    // As the writer typed it; trimmed before use.
    QString baseURL;
    // Trimmed before it goes into a body.
    QString model;
    // The output-token budget of every body; also drives the default time-out.
    qint64 maxOutputTokens = 0;
    // When set, the idle time-out in seconds, used as it is.
    std::optional<double> requestTimeoutOverride;
    // "/chat/completions" exactly sends straight to chat completions; anything
    // else (or nothing) tries /responses first.
    std::optional<QString> preferredEndpointPath;
    // However the idle time-out is set, one request never takes longer.
    double totalTimeLimitSeconds = 300;
    // A larger answer body is not received.
    qint64 maxResponseBytes = 32'000'000;

    // Entry operations. Each returns a call object that starts on the next turn
    // of the event loop and emits `finished` once; the caller (or `parent`)
    // owns it. Destroying a running call stops it without a signal.

    // Responses first, falling back to chat completions.
    ModelCall *send(const QString &instructions, const QString &input, const CancellationToken &token = {},
                    QObject *parent = nullptr) const;
    // As `send`, with the images in order after the input.
    ModelCall *sendWithImages(const QString &instructions, const QString &input, const QList<ImageInput> &images,
                              const CancellationToken &token = {}, QObject *parent = nullptr) const;
    // As `send`; the answer names the endpoint that answered and why it fell back.
    ModelCall *testConnection(const QString &instructions, const QString &input, const CancellationToken &token = {},
                              QObject *parent = nullptr) const;
    // /responses only, with the web-search tool; the answer carries its citations.
    ModelCall *searchWeb(const QString &instructions, const QString &input, const CancellationToken &token = {},
                         QObject *parent = nullptr) const;

    // The validated base URL: `invalidBaseURL` when blank or unparsable,
    // `insecureBaseURL` for plain http to anything but this machine, or no scheme.
    Expected<QUrl, AIError> endpointURL() const;
    // Seconds without data after which a request gives up.
    double requestTimeout() const;
    bool prefersChatCompletions() const;
};

// A POST of JSON to `url` with the client's bearer token, the JSON content
// headers and the User-Agent; `timeoutSeconds` is the idle time-out, the
// client's total time limit and body cap apply too.
QNetworkRequest makeJSONRequest(const QUrl &url, double timeoutSeconds, const OpenAIResponsesClient &client);
// The limits of one request of `client` with that idle time-out.
HttpTransferLimits transferLimits(double timeoutSeconds, const OpenAIResponsesClient &client);

// The host of a local debugging server: "localhost", "127.0.0.1" or "::1".
bool isLoopbackHost(const std::optional<QString> &host);

// The endpoint under a validated base URL: "/responses" or "/chat/completions".
// A base whose path already ends in the endpoint path is used as it is.
QUrl endpointURLFor(const QUrl &base, const QString &endpointPath);

// After /responses failed with `status` and the provider's body: whether
// chat completions are worth a try. Only when the answer says the endpoint
// or the request's parameters are not supported: 404, 405, and a 400 or 422
// whose body names the endpoint, a parameter or an unsupported request.
bool shouldFallBackToChatCompletions(int status, const QString &providerBody);
// After a chat request with "max_completion_tokens" failed: whether to repeat it with "max_tokens".
bool shouldRetryWithMaxTokens(int status, const QString &message);

// The connection-status line after a connection test.
QString endpointSummary(const QString &endpointPath, const std::optional<QString> &fallbackReason);

// Request bodies (compact JSON). With `images` (even an empty list) the input
// goes in the image form of the endpoint.
using ImageInputs = std::optional<QList<OpenAIResponsesClient::ImageInput>>;
QByteArray responsesRequestBody(const OpenAIResponsesClient &client, const QString &instructions, const QString &input,
                                const ImageInputs &images, bool webSearch);
QByteArray chatCompletionsRequestBody(const OpenAIResponsesClient &client, const QString &instructions,
                                      const QString &input, const ImageInputs &images, const QString &tokenParameter);
