/*
 * Turns the ways a model or search call can fail into typed values and Chinese sentences. Errors
 * that Qt reports enter through fromNetworkError, while limits enforced by the transfer itself
 * enter through timeout and tooLarge. Either result can be wrapped in a GatewayError, which asks
 * the alternative it holds for its text. The functions share no state, so each result depends only
 * on the value and the arguments given.
 */
#include "ai/gateway/GatewayError.h"

#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/ByteCount.h"
#include "app/Redactor.h"

// There is no default label, so a compiler can warn when a new Case has no text. invalidResponse
// leaves the switch for the shared last line.
QString AIError::description() const
{
    switch (errorCase) {
    case Case::invalidResponseBody:
        return QStringLiteral("API 响应不是 OpenAI-compatible JSON：") + message;
    // Status 401 with message "bad key" reads "API 返回 HTTP 401：bad key". The message goes in
    // unredacted.
    case Case::httpError:
        return QStringLiteral("API 返回 HTTP ") + QString::number(status) + QStringLiteral("：") + message;
    case Case::invalidBaseURL:
        return QStringLiteral("Base URL 无效。");
    case Case::insecureBaseURL:
        return QStringLiteral("API Base URL 必须使用 HTTPS。本机 localhost / 127.0.0.1 调试地址可以使用 HTTP。");
    case Case::invalidResponse:
        break;
    }
    return QStringLiteral("API 响应无效。");
}

QString BraveSearchError::description() const
{
    switch (errorCase) {
    case Case::httpError:
        return QStringLiteral("Brave Search 返回 HTTP ") + QString::number(status) + QStringLiteral("：") + body;
    case Case::missingAPIKey:
        return QStringLiteral("Brave Search API Key 为空。");
    case Case::invalidResponse:
        break;
    }
    return QStringLiteral("Brave Search 响应无效。");
}

TransferError TransferError::fromNetworkError(QNetworkReply::NetworkError error, const QString &detail)
{
    TransferError result;
    result.networkError = error;
    result.detail = detail;
    // Most proxy errors share a code with their direct twin: ProxyConnectionRefusedError also
    // gives cannotConnectToHost. Only networkError still tells which of the two it was.
    switch (error) {
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        result.code = Code::notConnectedToInternet;
        break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        result.code = Code::timedOut;
        // This time-out comes from the network layer, not from a limit of ours, so limitSeconds
        // stays 0 and description() prints no number.
        result.limit = Limit::connect;
        break;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        result.code = Code::cannotFindHost;
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        result.code = Code::cannotConnectToHost;
        break;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        result.code = Code::networkConnectionLost;
        break;
    case QNetworkReply::BackgroundRequestNotAllowedError:
        result.code = Code::networkUnavailable;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        result.code = Code::secureConnectionFailed;
        break;
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        result.code = Code::redirectRefused;
        break;
    // OperationCanceledError would end here as "other"; HttpTransfer::complete turns it into a
    // cancel, limit or idle error before calling this.
    default:
        result.code = Code::other;
        break;
    }
    return result;
}

TransferError TransferError::timeout(Limit limit, double seconds)
{
    TransferError result;
    result.code = Code::timedOut;
    // An aborted reply itself ends with OperationCanceledError, so the field is set by hand to
    // agree with the code.
    result.networkError = QNetworkReply::TimeoutError;
    result.limit = limit;
    result.limitSeconds = seconds;
    return result;
}

TransferError TransferError::tooLarge(qint64 maxBytes)
{
    TransferError result;
    result.code = Code::bodyTooLarge;
    result.networkError = QNetworkReply::UnknownContentError;
    result.maxBodyBytes = maxBytes;
    return result;
}

QString TransferError::description() const
{
    switch (code) {
    case Code::notConnectedToInternet:
        return QStringLiteral("网络连接已断开。");
    case Code::timedOut:
        // timeout(Limit::idle, 45) takes the idle sentence with its 45 seconds. For connect and
        // none, break leaves only this inner switch, so the connection text below it is returned,
        // not the general failure at the end.
        switch (limit) {
        case Limit::idle:
            return QStringLiteral("请求超时：") + formatRuntimeSeconds(limitSeconds) +
                   QStringLiteral(" 秒内没有收到服务器的数据。");
        case Limit::total:
            return QStringLiteral("请求超时：请求总时长超过 ") + formatRuntimeSeconds(limitSeconds) +
                   QStringLiteral(" 秒。");
        case Limit::connect:
        case Limit::none:
            break;
        }
        return QStringLiteral("请求超时：连接服务器超时。");
    case Code::cannotFindHost:
        return QStringLiteral("无法解析服务器地址。");
    case Code::cannotConnectToHost:
        return QStringLiteral("服务器拒绝了连接。");
    case Code::networkConnectionLost:
        return QStringLiteral("与服务器的连接已中断。");
    case Code::networkUnavailable:
        return QStringLiteral("当前网络不可用。");
    case Code::secureConnectionFailed:
        return QStringLiteral("无法建立安全连接（TLS）：") + detail;
    case Code::redirectRefused:
        return QStringLiteral("服务器要求重定向；为保护凭据，重定向不会被跟随，请求已停止。");
    case Code::bodyTooLarge:
        return QStringLiteral("服务器返回的数据超过 ") + formattedByteCount(maxBodyBytes) +
               QStringLiteral("，已停止接收。");
    case Code::other:
        break;
    }
    return QStringLiteral("网络请求失败：") + detail;
}

QString CancellationError::description() const
{
    return QStringLiteral("请求已取消。");
}

bool GatewayError::isTimeout() const
{
    // The pointer is null for the other alternatives. An HTTP 504 is held as an AIError and
    // therefore does not count as a time-out.
    const TransferError *transfer = transferError();
    return transfer && transfer->code == TransferError::Code::timedOut;
}

bool isCancellationError(const GatewayError &error, const CancellationToken &run)
{
    // The token is asked as well as the error: an HTTP 500 that arrives just before a Stop still
    // counts as cancelled.
    return run.isCancelled() || error.isCancellation();
}

std::optional<double> GatewayError::retryAfterSeconds() const
{
    // Errors other than AIError give no wait, and neither does an AIError whose wait was not set.
    const AIError *error = aiError();
    return error ? error->retryAfterSeconds : std::nullopt;
}

QString GatewayError::description() const
{
    // The generic lambda needs a description() on every alternative, so adding a type to Value
    // without one does not compile.
    return std::visit([](const auto &error) { return error.description(); }, m_value);
}

QString GatewayError::displayText() const
{
    return Redactor::cappedProviderErrorBody(description());
}
