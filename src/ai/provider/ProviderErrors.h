#pragma once

#include <QString>

class GatewayError;

// The writer's sentence for a failed model request, chosen by its cause:
// quota, key, token parameter, Cloudflare, TLS, path, access, else the
// description as it is. `description` is the whole error text (read for the
// codes and words), `shown` the same as it may be stored or shown (appended
// after "原始信息："), `baseURL` the base URL as typed.
QString providerErrorMessage(const QString &description, const QString &shown, const QString &baseURL);

// The message of `error`: the network sentence (label "AI") for a transfer
// failure the network texts know, else providerErrorMessage of its
// description. Pure; the runtime bookkeeping is the caller's.
QString providerErrorMessage(const GatewayError &error, const QString &baseURL);

// Whether `error` is a failure of the connection itself (offline, time-out,
// unknown host, refused or lost), as the network texts describe it.
bool isNetworkFailure(const GatewayError &error);
