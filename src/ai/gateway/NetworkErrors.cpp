/*
 * Turns failed transfers and HTTP statuses into Chinese text that starts with a caller's label.
 * The two kinds of failure stay apart: a transfer that broke goes through networkErrorMessage,
 * which may decline with an empty optional, while an answer that arrived goes through
 * checkHTTPStatus, which yields an HTTPStatusError outside 2xx. Both have an overload that unwraps
 * a richer object and hands on to the plain one. httpStatusPhrase supplies the wording when the
 * body cannot be quoted. Nothing here holds state.
 */
#include "ai/gateway/NetworkErrors.h"

#include <algorithm>

#include <QNetworkReply>

#include "app/Redactor.h"
#include "app/TextFile.h"

// Maps the code to a fixed sentence. Only timedOut looks further, at error.limit, because a limit
// set on our side and a time-out met on the network call for different advice: the first quotes
// the error's own description, the second asks the writer to reconnect and retry.
std::optional<QString> networkErrorMessage(const TransferError &error, const QString &label)
{
    switch (error.code) {
    case TransferError::Code::notConnectedToInternet:
        return label + QStringLiteral(" 当前离线不可用；本地写作、vault、资料库、Skill 和迁移包仍可正常使用。");
    case TransferError::Code::timedOut:
        // Our own limits (no data for too long, too long in all) end a
        // request the peer took: a time-out, not a missing network.
        if (error.limit == TransferError::Limit::idle || error.limit == TransferError::Limit::total)
            return label + u' ' + error.description() + QStringLiteral("Norvelle 已停止等待，避免界面长时间卡住。");
        return label + QStringLiteral(" 请求超时。Norvelle 已停止等待，避免界面长时间卡住；请联网后重试。");
    case TransferError::Code::cannotFindHost:
        return label + QStringLiteral(" 无法解析服务器地址；请检查 Base URL、代理或网络连接。");
    case TransferError::Code::cannotConnectToHost:
    case TransferError::Code::networkConnectionLost:
        return label + QStringLiteral(" 暂时连不上服务器；本地功能不受影响。");
    case TransferError::Code::networkUnavailable:
        return label + QStringLiteral(" 当前网络不可用；请切换网络后重试。");
    // Listed by name instead of under a default label, so that a compiler that checks enum
    // switches can point here when a new Code is added.
    case TransferError::Code::secureConnectionFailed:
    case TransferError::Code::redirectRefused:
    case TransferError::Code::bodyTooLarge:
    case TransferError::Code::other:
        break;
    }
    return std::nullopt;
}

// An error that holds no TransferError gives the same empty optional as a transfer code without a
// sentence, so callers need one fallback for both.
std::optional<QString> networkErrorMessage(const GatewayError &error, const QString &label)
{
    if (const TransferError *transfer = error.transferError())
        return networkErrorMessage(*transfer, label);
    return std::nullopt;
}

Expected<void, HTTPStatusError> checkHTTPStatus(std::optional<int> status, const QByteArray &body, const QString &label)
{
    if (!status || (*status >= 200 && *status <= 299))
        return {};
    // A character cut at byte 512 makes the excerpt invalid too: then the
    // phrase stands in rather than a broken text.
    constexpr qsizetype kExcerptBytes = 512;
    // Decides on the raw bytes whether the body can be quoted at all; an empty optional skips the
    // redaction below and leaves the phrase to value_or.
    std::optional<QString> excerpt = TextFile::decodeUtf8(body.left(kExcerptBytes));
    if (excerpt && body.size() > kExcerptBytes) {
        // Hidden before the cut, so that a secret across byte 512 leaves none
        // of itself: the excerpt is the first 512 bytes of the redacted text.
        const QByteArray redacted = Redactor::redact(QString::fromUtf8(body.left(4 * kExcerptBytes))).toUtf8();
        // Redaction can change the length, so the 512 bytes are measured again on the new text.
        qsizetype cut = std::min(kExcerptBytes, redacted.size());
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where
        // that character starts. With a three-byte character at bytes 510 to 512, cut goes from
        // 512 over 511 to 510 and the character is dropped whole. The size test must precede
        // at(cut), which is out of range when the text ends at the cut.
        while (cut > 0 && cut < redacted.size() && (uchar(redacted.at(cut)) & 0xC0) == 0x80)
            --cut;
        excerpt = QString::fromUtf8(redacted.left(cut));
    }
    const QString text = label + QStringLiteral(" HTTP ") + QString::number(*status) + QStringLiteral("：") +
                         excerpt.value_or(httpStatusPhrase(*status));
    return unexpected(HTTPStatusError{*status, text});
}

Expected<void, HTTPStatusError> checkHTTPStatus(const QNetworkReply &reply, const QByteArray &body,
                                                const QString &label)
{
    // The attribute is invalid when no HTTP answer came. toInt() would turn that into 0, which the
    // check would report as an HTTP error, so it becomes an empty optional and passes.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return checkHTTPStatus(status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt, body, label);
}

// Codes without a phrase of their own fall through to the range checks after the switch, so the
// result is never empty: 418 gives the general client-error phrase, 302 the redirect one, and 600
// the one for an unknown status.
QString httpStatusPhrase(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("请求无效");
    case 401:
        return QStringLiteral("未授权");
    case 402:
        return QStringLiteral("需要付款");
    case 403:
        return QStringLiteral("禁止访问");
    case 404:
        return QStringLiteral("未找到");
    case 405:
        return QStringLiteral("不允许的方法");
    case 406:
        return QStringLiteral("无法接受");
    case 407:
        return QStringLiteral("需要代理认证");
    case 408:
        return QStringLiteral("请求超时");
    case 409:
        return QStringLiteral("冲突");
    case 410:
        return QStringLiteral("已不存在");
    case 411:
        return QStringLiteral("需要长度");
    case 412:
        return QStringLiteral("前提条件失败");
    case 413:
        return QStringLiteral("请求内容过大");
    case 414:
        return QStringLiteral("请求地址过长");
    case 415:
        return QStringLiteral("不支持的媒体类型");
    case 416:
        return QStringLiteral("请求范围无法满足");
    case 417:
        return QStringLiteral("预期失败");
    case 422:
        return QStringLiteral("无法处理的内容");
    case 423:
        return QStringLiteral("已锁定");
    case 424:
        return QStringLiteral("依赖失败");
    case 426:
        return QStringLiteral("需要升级");
    case 428:
        return QStringLiteral("需要前提条件");
    case 429:
        return QStringLiteral("请求过多");
    case 431:
        return QStringLiteral("请求头过大");
    case 451:
        return QStringLiteral("因法律原因不可用");
    case 500:
        return QStringLiteral("服务器内部错误");
    case 501:
        return QStringLiteral("尚未实现");
    case 502:
        return QStringLiteral("网关错误");
    case 503:
        return QStringLiteral("服务不可用");
    case 504:
        return QStringLiteral("网关超时");
    case 505:
        return QStringLiteral("不支持的 HTTP 版本");
    case 507:
        return QStringLiteral("存储空间不足");
    case 511:
        return QStringLiteral("需要网络认证");
    default:
        break;
    }
    if (status >= 300 && status <= 399)
        return QStringLiteral("重定向");
    if (status >= 400 && status <= 499)
        return QStringLiteral("客户端错误");
    if (status >= 500 && status <= 599)
        return QStringLiteral("服务器错误");
    return QStringLiteral("未知状态");
}
