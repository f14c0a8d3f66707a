#pragma once

#include <QString>

// The one redactor of secrets.
//
// Every text that is stored, shown or sent back to a model passes through
// `redact` first: the secrets configured in this process (API keys,
// passwords), the values of Authorization, X-Subscription-Token and Bearer
// credentials, passwords written into URLs and key-shaped strings all become
// the placeholder; of a secret longer than `kFragmentLength`, so does every
// run of that many of its characters. Each is found as it stands and also in
// the forms a peer may echo it in: inside JSON string escapes (\uXXXX, \/,
// …) and percent-encoded, in any mix; only the stretch that spells it is
// replaced, the text around it stays as it was. Callable from any thread.
namespace Redactor {

// What a hidden secret is replaced with.
QString placeholder();

// Secrets shorter than this are not searched for in texts: hiding every "ab"
// of a status line would garble it and protect nothing.
inline constexpr qsizetype kMinimumRememberedLength = 4;

// A stretch of this many consecutive characters of a longer secret is hidden
// wherever it stands: a key echoed in two pieces keeps neither.
inline constexpr qsizetype kFragmentLength = 12;

// A configured secret (trimmed) that must never show up in a text.
void rememberSecret(const QString &secret);
void forgetSecret(const QString &secret);

QString redact(const QString &text);

// `text` with every occurrence of `secret` (trimmed; in any of the forms
// above) replaced by `replacement`.
QString replaceSecret(const QString &text, const QString &secret, const QString &replacement);

// A provider's error body as it may be stored: redacted, then cut to about
// `limit` UTF-16 units (never inside a surrogate pair), with "…" appended
// when something was cut.
inline constexpr qsizetype kProviderErrorBodyLimit = 2048;
QString cappedProviderErrorBody(const QString &body, qsizetype limit = kProviderErrorBodyLimit);

} // namespace Redactor
