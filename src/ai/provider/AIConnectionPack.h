#pragma once

#include <optional>

#include <QString>

class QRegularExpression;

// What was pasted into the API-key field: a bare key, or a connection pack
// (a provider console's or a relay's JSON with key, base URL and model, or
// free text that mentions them). Pure text processing, any thread.
struct AIConnectionPack {
    // The extracted key, trimmed; the whole trimmed input when no key could
    // be picked out; empty for blank input.
    QString apiKey;
    // Trimmed; none when absent or blank.
    std::optional<QString> baseURL;
    // Normalised by normalizeAIModelName; none when absent or blank.
    std::optional<QString> modelName;
    // The input was more than a bare key.
    bool hasConnectionDetails = false;
    friend bool operator==(const AIConnectionPack &, const AIConnectionPack &) = default;
};

AIConnectionPack parseAIConnectionPack(const QString &text);

// The first match's first capture group, trimmed of white space, line breaks
// and closing punctuation; none when the pattern is invalid, nothing matches
// or the match has no such group.
std::optional<QString> firstPatternCapture(const QRegularExpression &pattern, const QString &text);

// A model name as providers expect it: closing punctuation and trailing
// symbols dropped, "gpt-…" in lower case, "glm-…" with the prefix "GLM-".
QString normalizeAIModelName(const QString &text);

// Why a key taken from the key field cannot be stored or sent (it is far too
// long, or holds white space or control characters no key has); empty when
// it can.
QString apiKeyShapeProblem(const QString &key);
