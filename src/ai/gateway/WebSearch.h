#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "ai/gateway/GatewayCall.h"
#include "ai/gateway/GatewayError.h"
#include "ai/gateway/ModelResponses.h"
#include "app/Expected.h"
#include "app/Json.h"

// The Brave Search web API: results rendered as Markdown with their sources,
// and the search-result document both ways of searching end in.

// The parts of a Brave web-search answer that are read; every key optional.
struct BraveWebResult {
    QString title;
    QString url;
    QString description;
    QStringList extraSnippets;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Tolerant;
    template <typename R = BraveWebResult>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("title", &R::title), json::field("url", &R::url),
                          json::field("description", &R::description),
                          json::field("extra_snippets", &R::extraSnippets)};
    }
};

struct BraveWebResults {
    QList<BraveWebResult> results;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Tolerant;
    template <typename R = BraveWebResults>
    static constexpr auto jsonFields() { return std::tuple{json::field("results", &R::results)}; }
};

struct BraveWebSearchResponse {
    std::optional<BraveWebResults> web;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Tolerant;
    template <typename R = BraveWebSearchResponse>
    static constexpr auto jsonFields() { return std::tuple{json::field("web", &R::web)}; }
};

// Where the Brave API is and how long a search may take.
struct BraveSearchService {
    QUrl serviceURL = QUrl(QStringLiteral("https://api.search.brave.com"));
    double idleSeconds = 15;
    double totalSeconds = 45;
    // A page of results is tens of kilobytes; what it becomes is a research card.
    qint64 maxResponseBytes = 2'000'000;
};

// One Brave web search.
class BraveSearchCall final : public GatewayCall
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BraveSearchCall)
public:
    BraveSearchCall(QString query, int count, QString apiKey, const CancellationToken &token,
                    BraveSearchService service, QObject *parent = nullptr);

    // Valid once finished: the Markdown of the results and their citations.
    const Expected<WebSearchAnswer, GatewayError> &result() const { return *m_result; }

private:
    void start() override;
    void answered();
    void finishWith(Expected<WebSearchAnswer, GatewayError> result);

    QString m_query;
    int m_count;
    QString m_apiKey;
    BraveSearchService m_service;
    std::optional<Expected<WebSearchAnswer, GatewayError>> m_result;
};

// Searches for `query`, asking for `count` results (1…10). Starts on the next
// turn of the event loop; the caller (or `parent`) owns the call.
BraveSearchCall *braveWebSearch(const QString &query, int count, const QString &apiKey,
                                const CancellationToken &token = {}, QObject *parent = nullptr,
                                const BraveSearchService &service = {});

// The search URL, or none when the service URL is unusable.
std::optional<QUrl> braveSearchURL(const BraveSearchService &service, const QString &query, int count);

// The results of an answer body as Markdown and citations.
Expected<WebSearchAnswer, GatewayError> readBraveSearchAnswer(const QByteArray &body, int count);

// The Markdown block of the result at 0-based `position`.
QString renderBraveResult(qsizetype position, const BraveWebResult &result);
// The text without markup tags and with the basic entities decoded, trimmed.
QString cleanSearchSnippet(const QString &text);
// The search-result document: "## 检索结果" with the answer, "## 来源" with the sources.
QString renderSearchMarkdown(const QString &answerText, const QList<WebSearchCitation> &citations);

// Codecs compiled once, in WebSearch.cpp.
NV_JSON_CODEC(BraveWebSearchResponse);
