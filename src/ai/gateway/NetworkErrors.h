#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "ai/gateway/GatewayError.h"
#include "app/Expected.h"

class QNetworkReply;

// Plain Chinese sentences for failed transfers and HTTP statuses, shared by
// every feature that talks to a server. `label` names the operation: "AI",
// "WebDAV", "网页导入".

// The label followed by one sentence for the transfer failures a writer can
// act on (offline, time-out, unknown host, refused or lost connection); none
// for every other error, so the caller shows the error's own description.
// A time-out of the transfer's own limits (idle, total) names the limit.
std::optional<QString> networkErrorMessage(const TransferError &error, const QString &label);
std::optional<QString> networkErrorMessage(const GatewayError &error, const QString &label);

// Passes for no status (not an HTTP answer) and for 200…299; otherwise an
// error whose description is the label, " HTTP ", the status, "：" and the
// first 512 bytes of the body (the status phrase when they are not UTF-8).
Expected<void, HTTPStatusError> checkHTTPStatus(std::optional<int> status, const QByteArray &body,
                                                const QString &label);
// The same for a finished reply: its status attribute decides.
Expected<void, HTTPStatusError> checkHTTPStatus(const QNetworkReply &reply, const QByteArray &body,
                                                const QString &label);

// The standard phrase of an HTTP status, in Chinese.
QString httpStatusPhrase(int status);
