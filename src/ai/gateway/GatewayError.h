#pragma once

#include <optional>
#include <variant>

#include <QNetworkReply>
#include <QString>

#include "ai/gateway/CancellationToken.h"

// The errors of the model and search clients, as values.
//
// Every error has a Chinese description. `description()` is the whole text,
// provider bodies included, and is meant for decisions made in memory (the
// endpoint fallback, the token retry, failure classification). Anything that
// is stored or shown uses `GatewayError::displayText()`, which passes the
// redactor and is capped.

// The model client's own errors; descriptions are the texts the writer sees.
struct AIError {
    enum class Case {
        invalidResponseBody, // a 2xx body that is not a JSON object; `message` tells what it was
        httpError,           // a status outside 200…299; `status` and `message`
        invalidBaseURL,
        insecureBaseURL,
        invalidResponse,
    };

    Case errorCase = Case::invalidResponse;
    int status = 0;
    QString message;
    // httpError 429: the wait its Retry-After asked for, in seconds.
    std::optional<double> retryAfterSeconds;

    static AIError invalidResponseBody(QString message)
    {
        return {Case::invalidResponseBody, 0, std::move(message), std::nullopt};
    }
    static AIError httpError(int status, QString message)
    {
        return {Case::httpError, status, std::move(message), std::nullopt};
    }
    static AIError make(Case errorCase) { return {errorCase, 0, {}, std::nullopt}; }

    QString description() const;
};

// The Brave Search client's errors.
struct BraveSearchError {
    enum class Case { httpError, missingAPIKey, invalidResponse };

    Case errorCase = Case::invalidResponse;
    int status = 0;
    QString body;

    QString description() const;
};

// A transfer that did not end in an HTTP answer: no network, a time-out, an
// unknown host, a refused or lost connection, a TLS failure, a refused
// redirect, an oversized body.
struct TransferError {
    enum class Code {
        notConnectedToInternet,
        timedOut,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        networkUnavailable,
        secureConnectionFailed,
        redirectRefused,
        bodyTooLarge,
        other,
    };
    // Which limit ended a timed-out transfer.
    enum class Limit { none, idle, total, connect };

    Code code = Code::other;
    QNetworkReply::NetworkError networkError = QNetworkReply::UnknownNetworkError;
    // Qt's own text (English), kept for the description of unmapped errors.
    QString detail;
    Limit limit = Limit::none;
    double limitSeconds = 0;
    qint64 maxBodyBytes = 0;

    // Maps the error a reply ended with. `OperationCanceledError` is not
    // handled here: only the caller knows whether it aborted the reply itself.
    static TransferError fromNetworkError(QNetworkReply::NetworkError error, const QString &detail);
    static TransferError timeout(Limit limit, double seconds);
    static TransferError tooLarge(qint64 maxBytes);

    QString description() const;
};

// The error of `checkHTTPStatus`: an HTTP status outside 200…299.
struct HTTPStatusError {
    int status = 0;
    QString text; // label, status and the start of the body

    static QString domain() { return QStringLiteral("NorvelleHTTP"); }
    int code() const { return status; }
    QString description() const { return text; }
};

// A body that could not be parsed or decoded as the expected JSON.
struct JsonError {
    QString message;
    QString description() const { return message; }
};

// The call was cancelled through its token.
struct CancellationError {
    QString description() const;
};

class GatewayError
{
public:
    using Value = std::variant<CancellationError, TransferError, AIError, BraveSearchError, JsonError, HTTPStatusError>;

    GatewayError() = default;
    GatewayError(CancellationError e)
        : m_value(std::move(e))
    {}
    GatewayError(TransferError e)
        : m_value(std::move(e))
    {}
    GatewayError(AIError e)
        : m_value(std::move(e))
    {}
    GatewayError(BraveSearchError e)
        : m_value(std::move(e))
    {}
    GatewayError(JsonError e)
        : m_value(std::move(e))
    {}
    GatewayError(HTTPStatusError e)
        : m_value(std::move(e))
    {}

    // Known by how the call ended, never by the wording of a text.
    bool isCancellation() const { return std::holds_alternative<CancellationError>(m_value); }
    bool isTimeout() const;

    const AIError *aiError() const { return std::get_if<AIError>(&m_value); }
    const TransferError *transferError() const { return std::get_if<TransferError>(&m_value); }
    const BraveSearchError *braveSearchError() const { return std::get_if<BraveSearchError>(&m_value); }
    const JsonError *jsonError() const { return std::get_if<JsonError>(&m_value); }
    const HTTPStatusError *httpStatusError() const { return std::get_if<HTTPStatusError>(&m_value); }
    const Value &value() const { return m_value; }

    // The wait a rate-limited provider asked for (a 429's Retry-After), in seconds.
    std::optional<double> retryAfterSeconds() const;

    // The whole description, unredacted: for decisions in memory only.
    QString description() const;
    // The description as it may be stored or shown: redacted, at most about 2 KB.
    QString displayText() const;

private:
    Value m_value;
};

// The test every caller of a model call applies first to its error: the run
// was cancelled (Stop, a replacing run, the watchdog's release of the
// foreground) when its token says so or the call ended by its token; never
// by the wording of a text, so a provider's "request canceled" or our own
// time-out is an ordinary failure.
bool isCancellationError(const GatewayError &error, const CancellationToken &run);
