#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "ai/gateway/GatewayError.h"
#include "app/Expected.h"

class QJsonObject;

// One source cited by a web-search answer: both fields trimmed, `url` never empty.
struct WebSearchCitation {
    QString title;
    QString url;
    friend bool operator==(const WebSearchCitation &, const WebSearchCitation &) = default;
};

inline size_t qHash(const WebSearchCitation &citation, size_t seed = 0)
{
    return qHashMulti(seed, citation.title, citation.url);
}

// The text of one element of "choices", or none.
struct ChatChoiceText {
    std::optional<QString> text;
    // The choice carried nothing but "reasoning_content" (which is never returned).
    bool reasoningOnly = false;
};

struct WebSearchAnswer {
    QString text;
    QList<WebSearchCitation> citations;
};

// Readers of a 2xx answer of an OpenAI-compatible API, for the /responses and
// the chat-completions forms at once. Pure; callable from any thread.

// The answer text of a 2xx body; `invalidResponseBody` or `invalidResponse`
// when none can be read.
Expected<QString, AIError> readModelAnswer(const QByteArray &body);

ChatChoiceText readChatChoice(const QJsonObject &choice);

// The answer text and the cited sources of a web-search answer; the JSON
// parser's error when the body is no JSON, else the errors of readModelAnswer.
Expected<WebSearchAnswer, GatewayError> readWebSearchAnswer(const QByteArray &body);
