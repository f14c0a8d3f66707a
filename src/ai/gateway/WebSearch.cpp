/*
 * Runs one web search against the Brave API and turns the JSON answer into Markdown with
 * citations. start() checks cancellation, key and address before any transfer, and answered()
 * checks cancellation, transport and status before readBraveSearchAnswer parses the body. Each of
 * these paths ends in finishWith(), which stores the one result and then signals the end. Building
 * the URL, parsing and rendering are free functions that need no call object. renderSearchMarkdown
 * wraps an answer text and its sources in the final document.
 */
#include "ai/gateway/WebSearch.h"

#include <algorithm>

#include <QNetworkRequest>
#include <QRegularExpression>

#include "ai/gateway/HttpTransfer.h"
#include "ai/gateway/ModelClient.h"
#include "app/JsonWriter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "research/WebSearchSources.h"

namespace {

// Applied to the request and again when the answer is cut, so both agree on the limit: 0 asks for
// 1 result, 25 for 10.
int clampedCount(int count)
{
    return std::clamp(count, 1, 10);
}

} // namespace

// Stores its arguments unchecked; the checks wait for start(), so a blank key or an unusable
// address is reported through result() like any other failure.
BraveSearchCall::BraveSearchCall(QString query, int count, QString apiKey, const CancellationToken &token,
                                 BraveSearchService service, QObject *parent)
    : GatewayCall(token, parent)
    , m_query(std::move(query))
    , m_count(count)
    , m_apiKey(std::move(apiKey))
    , m_service(std::move(service))
{}

void BraveSearchCall::start()
{
    if (token().isCancelled()) {
        finishWith(unexpected(GatewayError(CancellationError{})));
        return;
    }
    // A pasted key often brings blanks or a line break along, which do not belong in a header; the
    // trimmed copy is the one tested and sent.
    const QString key = TextUnits::trimmed(m_apiKey);
    if (key.isEmpty()) {
        finishWith(unexpected(GatewayError(BraveSearchError{BraveSearchError::Case::missingAPIKey, 0, {}})));
        return;
    }
    const std::optional<QUrl> url = braveSearchURL(m_service, m_query, m_count);
    if (!url) {
        finishWith(unexpected(GatewayError(BraveSearchError{BraveSearchError::Case::invalidResponse, 0, {}})));
        return;
    }
    HttpTransferLimits limits;
    limits.idleSeconds = m_service.idleSeconds;
    limits.totalSeconds = m_service.totalSeconds;
    limits.maxBodyBytes = m_service.maxResponseBytes;
    QNetworkRequest request = makeGatewayRequest(*url, limits);
    request.setRawHeader("X-Subscription-Token", key.toUtf8());
    request.setRawHeader("Accept", "application/json");
    startTransfer(request, "GET", {}, limits, [this] { answered(); });
}

void BraveSearchCall::answered()
{
    const HttpTransferOutcome &outcome = currentTransfer()->outcome();
    // The token may have been cancelled while the transfer ran. It is asked first, so that a
    // cancelled search reports the cancellation and not whatever the transfer ended with.
    if (token().isCancelled()) {
        finishWith(unexpected(GatewayError(CancellationError{})));
        return;
    }
    // Holds either the HTTP status or the error to finish with, so the range check below runs on a
    // real status.
    const auto status = answeredStatus(outcome, BraveSearchError{BraveSearchError::Case::invalidResponse, 0, {}});
    if (!status) {
        finishWith(unexpected(status.error()));
        return;
    }
    // The body of a refusal travels in the error as text. Bytes that are not UTF-8 become an empty
    // string, and the status still gets through.
    if (*status < 200 || *status > 299) {
        const QString body = TextFile::decodeUtf8(outcome.body).value_or(QString());
        finishWith(unexpected(GatewayError(BraveSearchError{BraveSearchError::Case::httpError, *status, body})));
        return;
    }
    finishWith(readBraveSearchAnswer(outcome.body, m_count));
}

// The first result wins and later ones are dropped, so the end is signalled once. The result is
// stored before emitFinished(), because result() dereferences m_result without a check and a
// listener may call it at once.
void BraveSearchCall::finishWith(Expected<WebSearchAnswer, GatewayError> result)
{
    if (m_result)
        return;
    m_result.emplace(std::move(result));
    emitFinished();
}

BraveSearchCall *braveWebSearch(const QString &query, int count, const QString &apiKey, const CancellationToken &token,
                                QObject *parent, const BraveSearchService &service)
{
    return new BraveSearchCall(query, count, apiKey, token, service, parent);
}

// Works on a copy of the service URL: scheme, host and port stay, while path and query are
// replaced, so a path written in serviceURL has no effect.
std::optional<QUrl> braveSearchURL(const BraveSearchService &service, const QString &query, int count)
{
    QUrl url = service.serviceURL;
    // The key travels in a header: only over HTTPS, or to a server on this machine.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        !(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()))))
        return std::nullopt;
    url.setPath(QStringLiteral("/res/v1/web/search"));
    // Every reserved character of the query is encoded, "+" included (left
    // as it is, servers read it as a blank).
    const QByteArray encodedQuery = "q=" + QUrl::toPercentEncoding(query) +
                                    "&count=" + QByteArray::number(clampedCount(count)) +
                                    "&safesearch=moderate&extra_snippets=true";
    // The text is percent-encoded already: "C++ & Qt" travels as C%2B%2B%20%26%20Qt, and its
    // ampersand cannot start a new parameter. StrictMode lets a malformed query show up in
    // isValid() instead of being repaired.
    url.setQuery(QString::fromLatin1(encodedQuery), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// An answer without "web", or with an empty list, is a success with a fixed notice as its text and
// no citations; JSON that cannot be decoded is the one error.
Expected<WebSearchAnswer, GatewayError> readBraveSearchAnswer(const QByteArray &body, int count)
{
    auto decoded = json::fromJsonBytes<BraveWebSearchResponse>(body);
    if (!decoded)
        return unexpected(GatewayError(JsonError{decoded.error().message}));
    QList<BraveWebResult> results = decoded->web ? decoded->web->results : QList<BraveWebResult>();
    // The cut holds even if the server sends more than was asked for; with fewer results mid()
    // takes what is there.
    results = results.mid(0, clampedCount(count));

    WebSearchAnswer answer;
    QStringList blocks;
    for (qsizetype i = 0; i < results.size(); ++i) {
        const BraveWebResult &result = results.at(i);
        const QString url = TextUnits::trimmed(result.url);
        // A result without an address cannot be cited, yet it keeps its block and number, so there
        // may be fewer citations than numbered headings.
        if (!url.isEmpty())
            answer.citations.append({cleanSearchSnippet(result.title), url});
        blocks.append(renderBraveResult(i, result));
    }
    answer.text =
        blocks.isEmpty() ? QStringLiteral("Brave Search 未返回可用结果。") : blocks.join(QStringLiteral("\n\n"));
    return answer;
}

QString renderBraveResult(qsizetype position, const BraveWebResult &result)
{
    const QString number = QString::number(position + 1);
    QString title = cleanSearchSnippet(result.title);
    if (title.isEmpty())
        title = QStringLiteral("结果 ") + number;
    QStringList snippets;
    for (const QString &snippet : result.extraSnippets) {
        const QString cleaned = cleanSearchSnippet(snippet);
        if (cleaned.isEmpty())
            continue;
        snippets.append(QStringLiteral("- ") + cleaned);
        // Counts the snippets kept, not those looked at: blank ones were skipped above without
        // using up one of the three places.
        if (snippets.size() == 3)
            break;
    }
    return QStringLiteral("### ") + number + QStringLiteral(". ") + title + u'\n' + TextUnits::trimmed(result.url) +
           QStringLiteral("\n\n") + cleanSearchSnippet(result.description) + u'\n' + snippets.join(u'\n');
}

QString cleanSearchSnippet(const QString &text)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    QString cleaned = text;
    // Tags go before the entities are decoded, so that angle brackets a page wrote as entities
    // survive as visible text.
    cleaned.remove(tags);
    cleaned.replace(QLatin1String("&amp;"), QLatin1String("&"));
    cleaned.replace(QLatin1String("&lt;"), QLatin1String("<"));
    cleaned.replace(QLatin1String("&gt;"), QLatin1String(">"));
    cleaned.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return TextUnits::trimmed(cleaned);
}

QString renderSearchMarkdown(const QString &answerText, const QList<WebSearchCitation> &citations)
{
    const QString trimmed = TextUnits::trimmed(answerText);
    QString document = QStringLiteral("## 检索结果\n\n") +
                       (trimmed.isEmpty() ? QStringLiteral("[未返回正文摘要]") : trimmed) +
                       QStringLiteral("\n\n## 来源\n\n");
    // A missing text or missing sources each get a placeholder, so both headings stay in the
    // document whatever the search returned.
    if (citations.isEmpty())
        return document + QStringLiteral("暂无可提取来源。");
    return document + formatWebSearchSources(citations).join(u'\n');
}

NV_JSON_CODEC_INSTANCE(BraveWebSearchResponse);
