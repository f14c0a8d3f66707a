/*
 * Checks how a model call chooses its endpoint, builds its requests, falls back, retries, stops
 * and words its errors. The rule tests call plain functions on tables of values and need no
 * network. The others queue answers on a scripted local server, start a ModelCall, wait for its
 * end and then compare the recorded requests and the result. Answers must be queued in the order
 * the call will ask for them, because each request takes the next one. Server and call share the
 * test's thread, so nothing moves unless the event loop runs, which waitForEnd sees to.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include "ai/gateway/HttpTransfer.h"
#include "ai/gateway/ModelCall.h"
#include "ai/gateway/NetworkErrors.h"
#include "support/ScriptedHttpServer.h"

using namespace Qt::StringLiterals;

namespace {

// The least that reads as an answer. The fallback tests also send it from /chat/completions, so
// the reader has to accept this shape from either endpoint.
const QByteArray kAnswer = R"({"output_text":"好的"})";

// The base URL and the model have blanks around them, while the tests expect clean values in the
// request, so each call made through this client also depends on the trimming. The 900 tokens come
// back in the exact body comparisons.
OpenAIResponsesClient clientFor(const ScriptedHttpServer &server, const QString &path = u"/v1"_s)
{
    OpenAIResponsesClient client;
    client.apiKey = u"test-key-123"_s;
    client.baseURL = u"  "_s + server.url(path).toString() + u"\n"_s;
    client.model = u" gpt-test \n"_s;
    client.maxOutputTokens = 900;
    return client;
}

bool waitForEnd(ModelCall *call)
{
    // A call that has already ended will not emit finished again, so waiting on the spy alone
    // would run into the time-out.
    if (call->isFinished())
        return true;
    QSignalSpy spy(call, &ModelCall::finished);
    // Runs the event loop for up to ten seconds, which lets the server on this same thread answer.
    // False means the call did not end in that time.
    return spy.wait(10000);
}

// A body that is not a JSON object gives an empty object, so a comparison fails with a readable
// difference.
QJsonObject bodyOf(const RecordedHttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Names the token limit field a request used, which shows the step of the chain it belongs to. An
// empty string means that none of the three is there.
QString tokenParameterOf(const RecordedHttpRequest &request)
{
    const QJsonObject body = bodyOf(request);
    for (const QString &key : {u"max_output_tokens"_s, u"max_completion_tokens"_s, u"max_tokens"_s}) {
        if (body.contains(key))
            return key;
    }
    return {};
}

} // namespace

// The class has no fields: each test builds its own client, and its own server where it needs one,
// so the tests can run alone or in a different order.
class TestModelClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void baseURLRule_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<int>("expected"); // -1 accepted, else the AIError case

        const int invalid = int(AIError::Case::invalidBaseURL);
        const int insecure = int(AIError::Case::insecureBaseURL);
        // Plain HTTP is accepted for the local machine only, by name or by either loopback
        // address, with or without a port. Capitals make no difference to the scheme or the host.
        QTest::newRow("https") << u"https://api.example.invalid/v1"_s << -1;
        QTest::newRow("http localhost with port") << u"http://localhost:11434/v1"_s << -1;
        QTest::newRow("http 127.0.0.1") << u"http://127.0.0.1:8080"_s << -1;
        QTest::newRow("http ::1") << u"http://[::1]:1234/v1"_s << -1;
        QTest::newRow("scheme and host in capitals") << u"HTTP://LOCALHOST/v1"_s << -1;
        QTest::newRow("empty") << u""_s << invalid;
        // The ideographic space counts as blank too, so this text is empty after trimming and gets
        // the same error as an empty one.
        QTest::newRow("blank with ideographic space") << u" \u3000\n"_s << invalid;
        QTest::newRow("unparsable") << u"https://[::1/v1"_s << invalid;
        // HTTPS alone is not enough: without a host the address is invalid, not insecure.
        QTest::newRow("scheme without host") << u"https://"_s << invalid;
        // These three can be parsed but are neither HTTPS nor HTTP to the local machine. An
        // address without a scheme falls here as well, so the writer is told about HTTPS and not
        // that the address is invalid.
        QTest::newRow("http to another host") << u"http://models.invalid/v1"_s << insecure;
        QTest::newRow("no scheme") << u"models.invalid/v1"_s << insecure;
        QTest::newRow("other scheme") << u"ftp://models.invalid/v1"_s << insecure;
    }
    void baseURLRule()
    {
        QFETCH(QString, baseURL);
        QFETCH(int, expected);
        OpenAIResponsesClient client;
        client.baseURL = baseURL;
        const auto url = client.endpointURL();
        if (expected < 0) {
            // error() is read only when there is no value, so building the failure text never
            // touches an error that does not exist.
            QVERIFY2(url.hasValue(), qPrintable(url.hasValue() ? QString() : url.error().description()));
        } else {
            QVERIFY(!url.hasValue());
            QCOMPARE(int(url.error().errorCase), expected);
        }
    }

    // A refused base URL never opens a socket: the call ends at once with
    // the error, without a name lookup for the host.
    void refusedBaseURLSendsNothing()
    {
        OpenAIResponsesClient client;
        client.baseURL = u"http://models.invalid/v1"_s;
        // send() hands back a bare pointer that the test owns, hence the unique_ptr around each
        // call here.
        std::unique_ptr<ModelCall> call(client.send(u"i"_s, u"x"_s));
        QVERIFY(waitForEnd(call.get()));
        // No server exists in this test, so the call's own count is what shows that no request was
        // started.
        QCOMPARE(call->requestCount(), 0);
        QVERIFY(call->result().error().aiError());
        QCOMPARE(call->result().error().description(),
                 u"API Base URL 必须使用 HTTPS。本机 localhost / 127.0.0.1 调试地址可以使用 HTTP。"_s);
    }

    void endpointPaths_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("responses");
        QTest::addColumn<QString>("chat");
        // The path is appended to whatever path the base has, with exactly one slash between them.
        QTest::newRow("version segment") << u"https://h.invalid/v1"_s << u"https://h.invalid/v1/responses"_s
                                         << u"https://h.invalid/v1/chat/completions"_s;
        QTest::newRow("trailing slash does not double")
            << u"https://h.invalid/v1/"_s << u"https://h.invalid/v1/responses"_s
            << u"https://h.invalid/v1/chat/completions"_s;
        // A base that already ends in the wanted path is left alone. That holds for the same path
        // only: asked for chat completions, the base keeps /responses and gets the chat path after
        // it.
        QTest::newRow("already the responses endpoint")
            << u"https://h.invalid/v1/responses"_s << u"https://h.invalid/v1/responses"_s
            << u"https://h.invalid/v1/responses/chat/completions"_s;
        // A base without a path and one with just a slash lead to the same two addresses; no
        // version segment is put in.
        QTest::newRow("host only") << u"https://h.invalid"_s << u"https://h.invalid/responses"_s
                                   << u"https://h.invalid/chat/completions"_s;
        QTest::newRow("root path") << u"https://h.invalid/"_s << u"https://h.invalid/responses"_s
                                   << u"https://h.invalid/chat/completions"_s;
    }
    void endpointPaths()
    {
        QFETCH(QString, base);
        QFETCH(QString, responses);
        QFETCH(QString, chat);
        const QUrl url(base);
        QCOMPARE(endpointURLFor(url, u"/responses"_s).toString(), responses);
        QCOMPARE(endpointURLFor(url, u"/chat/completions"_s).toString(), chat);
    }

    void requestTimeout_data()
    {
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<double>("override");
        QTest::addColumn<double>("expected");
        // The rule is tokens / 55 + 55 seconds, with at least 256 tokens counted. Zero and
        // negative budgets therefore both give about 59.65 seconds.
        QTest::newRow("zero budget") << qint64(0) << -1.0 << 256.0 / 55 + 55;
        QTest::newRow("negative budget") << qint64(-40) << -1.0 << 256.0 / 55 + 55;
        // 4000 / 55 is about 72.73, and with the fixed 55 the limit comes to about 127.73 seconds,
        // between the floor and the ceiling.
        QTest::newRow("4000 tokens") << qint64(4000) << -1.0 << 4000.0 / 55 + 55;
        // 10175 / 55 is exactly 185, and 185 + 55 is 240, the ceiling. The 16000 of the next row
        // would give about 345.9 and is held at 240.
        QTest::newRow("10175 tokens reach the ceiling") << qint64(10175) << -1.0 << 240.0;
        QTest::newRow("16000 tokens") << qint64(16000) << -1.0 << 240.0;
        // The override goes past the ceiling of 240, so it replaces the computed value and is not
        // clamped.
        QTest::newRow("override used unchanged") << qint64(16000) << 600.0 << 600.0;
    }
    void requestTimeout()
    {
        QFETCH(qint64, tokens);
        QFETCH(double, override);
        QFETCH(double, expected);
        OpenAIResponsesClient client;
        client.maxOutputTokens = tokens;
        // A negative value in the table means no override. Setting it on the client would make it
        // the time-out itself.
        if (override >= 0)
            client.requestTimeoutOverride = override;
        // The computed limits are fractions, so they are compared within a tiny margin.
        QVERIFY(qAbs(client.requestTimeout() - expected) < 1e-9);
    }

    void endpointSummaryLine()
    {
        // Without a reason the line says that no fallback took place; with one it names the
        // endpoint left and gives the reason word for word.
        QCOMPARE(endpointSummary(u"/responses"_s, std::nullopt), u"实际接口：/responses。未发生 endpoint 回退"_s);
        QCOMPARE(endpointSummary(u"/chat/completions"_s, u"HTTP 404，服务商不支持或拒绝 /responses"_s),
                 u"实际接口：/chat/completions。已从 /responses 回退，原因：HTTP 404，服务商不支持或拒绝 /responses"_s);
    }

    void retryWithMaxTokensRule_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retry");
        // The parameter's name is found in capitals too, so the match ignores case.
        QTest::newRow("names max_completion_tokens") << 400 << u"Unsupported: MAX_COMPLETION_TOKENS"_s << true;
        QTest::newRow("spelled out") << 422 << u"max completion tokens not allowed"_s << true;
        // Naming max_tokens itself rules the retry out, though the message has a rejection word:
        // sending that parameter again would meet the same refusal.
        QTest::newRow("already max_tokens") << 400 << u"unknown parameter max_tokens"_s << false;
        // The looser rule needs three things together: "token", "max" and a word of rejection. The
        // next row has the first two only and gives no retry.
        QTest::newRow("token and max with a rejection word")
            << 400 << u"Unrecognized argument maxOutputToken"_s << true;
        QTest::newRow("token and max without a rejection word") << 400 << u"max token budget too high"_s << false;
        // The status is decisive: a 401 is not retried even when the message names the parameter
        // exactly.
        QTest::newRow("other status") << 401 << u"max_completion_tokens"_s << false;
    }
    void retryWithMaxTokensRule()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, retry);
        QCOMPARE(shouldRetryWithMaxTokens(status, message), retry);
    }

    void fallBackRule_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("fallBack");
        // These two statuses say by themselves that the route or the method is not there, so
        // neither an empty body nor an empty object matters.
        QTest::newRow("404 whatever the body") << 404 << u""_s << true;
        QTest::newRow("405 whatever the body") << 405 << u"{}"_s << true;
        // 400 and 422 can mean many things, so the message must point at a field of the request.
        // The row about an overloaded model shows a 400 that does not.
        QTest::newRow("400 naming the input") << 400 << u"missing \"input\""_s << true;
        QTest::newRow("422 naming an unknown parameter") << 422 << u"Unknown parameter: 'instructions'"_s << true;
        QTest::newRow("400 about something else") << 400 << u"model overloaded"_s << false;
        QTest::newRow("500 about something else") << 500 << u"upstream error"_s << false;
        // A key, rate or server failure is not a refusal of the endpoint,
        // whatever words its body holds.
        QTest::newRow("401 saying not found") << 401 << u"API key not found"_s << false;
        // The body holds the endpoint's path, yet the status keeps the call from spending a second
        // request on a provider that asks it to slow down.
        QTest::newRow("429") << 429 << u"Rate limit reached for /v1/responses"_s << false;
        QTest::newRow("500 saying unsupported") << 500 << u"unsupported upstream state"_s << false;
        QTest::newRow("502 from a proxy page") << 502 << u"<html>Bad Gateway: responses</html>"_s << false;
    }
    void fallBackRule()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, fallBack);
        QCOMPARE(shouldFallBackToChatCompletions(status, message), fallBack);
    }

    void retryAfterValue_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("seconds"); // -1: none
        QTest::newRow("seconds") << QByteArray("120") << 120.0;
        QTest::newRow("seconds with spaces") << QByteArray(" 7 ") << 7.0;
        // The fixed clock below stands at 04:00:30, so 04:02:00 is 90 seconds ahead. The next two
        // rows give the same moment in the two older HTTP date forms, one with a two-digit year
        // and one with a padded day.
        QTest::newRow("IMF date 90 s ahead") << QByteArray("Thu, 01 May 2025 04:02:00 GMT") << 90.0;
        QTest::newRow("RFC 850 date") << QByteArray("Thursday, 01-May-25 04:02:00 GMT") << 90.0;
        QTest::newRow("asctime date") << QByteArray("Thu May  1 04:02:00 2025") << 90.0;
        // A moment already past means no wait left, which is 0 and not the same as having no
        // value.
        QTest::newRow("date in the past") << QByteArray("Thu, 01 May 2025 03:00:00 GMT") << 0.0;
        QTest::newRow("empty") << QByteArray() << -1.0;
        // Only whole numbers from zero up count as seconds. A sign, a fraction or a word gives no
        // value, rather than a rounded or clamped one.
        QTest::newRow("negative") << QByteArray("-5") << -1.0;
        QTest::newRow("fraction") << QByteArray("1.5") << -1.0;
        QTest::newRow("words") << QByteArray("soon") << -1.0;
    }
    void retryAfterValue()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, seconds);
        // The current time is passed in, so the date rows do not depend on when the test runs.
        const QDateTime now(QDate(2025, 5, 1), QTime(4, 0, 30), QTimeZone::utc());
        const std::optional<double> wait = retryAfterSeconds(value, now);
        if (seconds < 0) {
            QVERIFY(!wait);
        } else {
            QVERIFY(wait);
            QCOMPARE(*wait, seconds);
        }
    }

    // A rate limit carries the wait it asked for; other failures carry none.
    void rateLimitCarriesItsRetryAfter_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("seconds"); // -1: none
        // Both rows get the same header with 120 seconds from the server, so it is the status
        // alone that decides whether the wait is kept.
        QTest::newRow("429") << 429 << 120.0;
        QTest::newRow("503") << 503 << -1.0;
    }
    void rateLimitCarriesItsRetryAfter()
    {
        QFETCH(int, status);
        QFETCH(double, seconds);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedHttpResponse limited = ScriptedHttpResponse::json(status, R"({"error":"slow down"})");
        limited.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "120"));
        server.enqueue(limited);
        std::unique_ptr<ModelCall> call(clientFor(server).send(u"i"_s, u"x"_s));
        QVERIFY(waitForEnd(call.get()));
        // Neither status falls back or is retried inside the call; the error is handed over after
        // one request, with the wait in it for the caller to use.
        QCOMPARE(server.requestCount(), 1);
        const std::optional<double> wait = call->result().error().retryAfterSeconds();
        QCOMPARE(wait.has_value(), seconds >= 0);
        if (wait)
            QCOMPARE(*wait, seconds);
    }

    void responsesRequestIsExact()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedHttpResponse::json(200, kAnswer));
        // The empty input is intended to arrive: the body below must hold "input" as an empty
        // string, not leave the field out.
        std::unique_ptr<ModelCall> call(clientFor(server).send(u"系统指令"_s, u""_s));
        QVERIFY(waitForEnd(call.get()));
        QVERIFY(call->result().hasValue());
        QCOMPARE(call->result()->text, u"好的"_s);
        QCOMPARE(call->result()->endpointPath, u"/responses"_s);

        QCOMPARE(server.requestCount(), 1);
        const RecordedHttpRequest &request = server.requests().at(0);
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.target, "/v1/responses");
        QCOMPARE(request.header("Authorization"), "Bearer test-key-123");
        QCOMPARE(request.header("Content-Type"), "application/json");
        QCOMPARE(request.header("Accept"), "application/json");
        QCOMPARE(request.header("User-Agent"), "Norvelle/" NORVELLE_VERSION);
        // Null, not just empty, means that the header was not sent at all.
        QVERIFY(request.header("Cookie").isNull());
        // The body is compact JSON on a single line.
        QVERIFY(!request.body.contains('\n'));
        // Whole objects are compared, so an additional field fails the test as surely as a missing
        // one.
        QCOMPARE(bodyOf(request), (QJsonObject{{u"model"_s, u"gpt-test"_s},
                                               {u"instructions"_s, u"系统指令"_s},
                                               {u"input"_s, u""_s},
                                               {u"max_output_tokens"_s, 900}}));
    }

    void imageAndSearchBodiesAreExact()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // The 404 makes the image call send its content twice, first to /responses and then to
        // /chat/completions, so one call shows both shapes. The third answer belongs to the web
        // search.
        server.enqueue(ScriptedHttpResponse::json(404, "{}"));
        server.enqueue(ScriptedHttpResponse::json(200, kAnswer));
        server.enqueue(ScriptedHttpResponse::json(200, kAnswer));
        const OpenAIResponsesClient client = clientFor(server);
        const QList<OpenAIResponsesClient::ImageInput> images{{u"data:image/jpeg;base64,AAAA"_s, u"high"_s},
                                                              {u"data:image/jpeg;base64,BBBB"_s, u"low"_s}};
        std::unique_ptr<ModelCall> withImages(client.sendWithImages(u"识别"_s, u"第一页"_s, images));
        QVERIFY(waitForEnd(withImages.get()));
        QVERIFY(withImages->result().hasValue());
        std::unique_ptr<ModelCall> search(client.searchWeb(u"检索"_s, u"宋代茶事"_s));
        QVERIFY(waitForEnd(search.get()));
        QVERIFY(search->result().hasValue());

        QCOMPARE(server.requestCount(), 3);
        // The text comes first and the images follow in the order given, each with its own detail
        // level beside the address.
        const QJsonArray responsesContent{QJsonObject{{u"type"_s, u"input_text"_s}, {u"text"_s, u"第一页"_s}},
                                          QJsonObject{{u"type"_s, u"input_image"_s},
                                                      {u"image_url"_s, u"data:image/jpeg;base64,AAAA"_s},
                                                      {u"detail"_s, u"high"_s}},
                                          QJsonObject{{u"type"_s, u"input_image"_s},
                                                      {u"image_url"_s, u"data:image/jpeg;base64,BBBB"_s},
                                                      {u"detail"_s, u"low"_s}}};
        QCOMPARE(bodyOf(server.requests().at(0)),
                 (QJsonObject{
                     {u"model"_s, u"gpt-test"_s},
                     {u"instructions"_s, u"识别"_s},
                     {u"input"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, responsesContent}}}},
                     {u"max_output_tokens"_s, 900}}));
        // The same content in the chat shape: other type names, and the address and the detail
        // level move into a nested image_url object.
        const QJsonArray chatContent{
            QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, u"第一页"_s}},
            QJsonObject{
                {u"type"_s, u"image_url"_s},
                {u"image_url"_s, QJsonObject{{u"url"_s, u"data:image/jpeg;base64,AAAA"_s}, {u"detail"_s, u"high"_s}}}},
            QJsonObject{
                {u"type"_s, u"image_url"_s},
                {u"image_url"_s, QJsonObject{{u"url"_s, u"data:image/jpeg;base64,BBBB"_s}, {u"detail"_s, u"low"_s}}}}};
        // Byte for byte what the body writers give (an image body is written on the pool).
        QCOMPARE(server.requests().at(0).body, responsesRequestBody(client, u"识别"_s, u"第一页"_s, images, false));
        // Comparing the bytes ties what was sent to the body writer, including the order of
        // fields, which the object comparisons do not see.
        QCOMPARE(server.requests().at(1).body,
                 chatCompletionsRequestBody(client, u"识别"_s, u"第一页"_s, images, u"max_completion_tokens"_s));
        QCOMPARE(server.requests().at(1).target, "/v1/chat/completions");
        QCOMPARE(
            bodyOf(server.requests().at(1)),
            (QJsonObject{{u"model"_s, u"gpt-test"_s},
                         {u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, u"识别"_s}},
                                                    QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, chatContent}}}},
                         {u"max_completion_tokens"_s, 900}}));
        // A search sends its input as a plain string, like an ordinary call, and differs from it
        // by the tools entry.
        QCOMPARE(bodyOf(server.requests().at(2)),
                 (QJsonObject{{u"model"_s, u"gpt-test"_s},
                              {u"instructions"_s, u"检索"_s},
                              {u"input"_s, u"宋代茶事"_s},
                              {u"max_output_tokens"_s, 900},
                              {u"tools"_s, QJsonArray{QJsonObject{{u"type"_s, u"web_search"_s},
                                                                  {u"search_context_size"_s, u"medium"_s}}}}}));
    }

    // Each scenario: the statuses the server answers with, the requests
    // the call must make (by token parameter), and how it ends.
    void fallbackChain_data()
    {
        // statuses and bodies are read side by side, one pair per queued answer. tokenParameters
        // has one entry for each expected request, so its length is also the expected count. It
        // may be shorter than statuses: the answer left over is a good one, and a wrong additional
        // request would end in success and be noticed.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("preferred"); // "-" for none
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QStringList>("tokenParameters");
        QTest::addColumn<int>("endStatus"); // 0 = answered
        QTest::addColumn<QString>("endpoint");

        const int send = int(ModelCall::Operation::send);
        const int images = int(ModelCall::Operation::sendWithImages);
        const int search = int(ModelCall::Operation::searchWeb);
        const QString out = u"max_output_tokens"_s, completion = u"max_completion_tokens"_s, max = u"max_tokens"_s;
        const QString ok = QString::fromUtf8(kAnswer);

        QTest::newRow("responses answer")
            << send << u"-"_s << QList<int>{200} << QStringList{ok} << QStringList{out} << 0 << u"/responses"_s;
        // The first request goes to /responses with max_output_tokens; after the 404 the second
        // goes to the chat endpoint, whose first try uses max_completion_tokens.
        QTest::newRow("404 falls back") << send << u"-"_s << QList<int>{404, 200} << QStringList{u"oops"_s, ok}
                                        << QStringList{out, completion} << 0 << u"/chat/completions"_s;
        QTest::newRow("400 naming a parameter falls back")
            << send << u"-"_s << QList<int>{400, 200}
            << QStringList{u"{\"error\":{\"message\":\"Unsupported parameter: max_output_tokens\"}}"_s, ok}
            << QStringList{out, completion} << 0 << u"/chat/completions"_s;
        // After the fallback a plain 400 is enough for another try with max_tokens, although the
        // body "bad" names no parameter. For image calls the rule is stricter, as the rows further
        // down show.
        QTest::newRow("404 then 400 retried with max_tokens")
            << send << u"-"_s << QList<int>{404, 400, 200} << QStringList{u"{}"_s, u"bad"_s, ok}
            << QStringList{out, completion, max} << 0 << u"/chat/completions"_s;
        // The 422 leads to max_tokens, and the 400 after that finds no step left: the third error
        // is the one reported, with no fourth request.
        QTest::newRow("three requests at most")
            << send << u"-"_s << QList<int>{404, 422, 400} << QStringList{u""_s, u""_s, u"still bad"_s}
            << QStringList{out, completion, max} << 400 << QString();
        // A refused key would be refused with the other parameter too, so the chain ends at the
        // second request.
        QTest::newRow("401 after fallback is not retried")
            << send << u"-"_s << QList<int>{404, 401} << QStringList{u""_s, u"bad key"_s}
            << QStringList{out, completion} << 401 << QString();
        // Failures that say nothing about the endpoint: one request, the first error.
        QTest::newRow("401 sends one request")
            << send << u"-"_s << QList<int>{401, 200} << QStringList{u"{\"error\":\"invalid api key\"}"_s, ok}
            << QStringList{out} << 401 << QString();
        // The 200 waiting behind the 429 must stay unused. The wait belongs to the caller, not to
        // this chain.
        QTest::newRow("429 sends one request")
            << send << u"-"_s << QList<int>{429, 200} << QStringList{u"slow down"_s, ok} << QStringList{out} << 429
            << QString();
        QTest::newRow("500 sends one request") << send << u"-"_s << QList<int>{500, 200} << QStringList{u"oops"_s, ok}
                                               << QStringList{out} << 500 << QString();
        QTest::newRow("502 sends one request")
            << send << u"-"_s << QList<int>{502, 200} << QStringList{u"<html>Bad Gateway</html>"_s, ok}
            << QStringList{out} << 502 << QString();
        // Before the fallback a 400 has to name something about the request. "context too long"
        // does not, so the other endpoint is not tried.
        QTest::newRow("400 about something else sends one request")
            << send << u"-"_s << QList<int>{400, 200} << QStringList{u"context too long"_s, ok} << QStringList{out}
            << 400 << QString();
        // With this preference the call starts at the chat endpoint and with max_tokens, the last
        // step of the chain, so a 400 ends it at once even though the body names a parameter.
        QTest::newRow("400 with the chat preference set")
            << send << u"/chat/completions"_s << QList<int>{400} << QStringList{u"unsupported max_tokens"_s}
            << QStringList{max} << 400 << QString();
        QTest::newRow("chat preference answers") << send << u"/chat/completions"_s << QList<int>{200} << QStringList{ok}
                                                 << QStringList{max} << 0 << u"/chat/completions"_s;
        // The preference is compared as an exact string. This spelling and the next one, without
        // the leading slash, are both ignored, and the call begins at /responses as if none were
        // set.
        QTest::newRow("preference with a trailing slash is not the chat preference")
            << send << u"/chat/completions/"_s << QList<int>{200} << QStringList{ok} << QStringList{out} << 0
            << u"/responses"_s;
        QTest::newRow("preference without its leading slash")
            << send << u"chat/completions"_s << QList<int>{200} << QStringList{ok} << QStringList{out} << 0
            << u"/responses"_s;
        // An image call falls back on a 404 like a text call, but sends its images a third time
        // only if the message names the token parameter. "bad request" does not, so two requests
        // are all.
        QTest::newRow("images: a plain 400 body is not retried")
            << images << u"-"_s << QList<int>{404, 400} << QStringList{u""_s, u"bad request"_s}
            << QStringList{out, completion} << 400 << QString();
        QTest::newRow("images: a 400 naming the parameter is retried")
            << images << u"-"_s << QList<int>{404, 400, 200}
            << QStringList{u""_s, u"Unsupported parameter: 'max_completion_tokens'"_s, ok}
            << QStringList{out, completion, max} << 0 << u"/chat/completions"_s;
        // Even a 404 ends a search: one request to /responses, and its status is what the caller
        // gets.
        QTest::newRow("web search never falls back")
            << search << u"-"_s << QList<int>{404} << QStringList{u""_s} << QStringList{out} << 404 << QString();
    }
    void fallbackChain()
    {
        QFETCH(int, operation);
        QFETCH(QString, preferred);
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, bodies);
        QFETCH(QStringList, tokenParameters);
        QFETCH(int, endStatus);
        QFETCH(QString, endpoint);

        ScriptedHttpServer server;
        QVERIFY(server.listen());
        for (qsizetype i = 0; i < statuses.size(); ++i)
            server.enqueue(ScriptedHttpResponse::json(statuses.at(i), bodies.at(i).toUtf8()));
        OpenAIResponsesClient client = clientFor(server);
        // The dash stands for leaving the preference untouched, which differs from setting it to
        // some text.
        if (preferred != u"-"_s)
            client.preferredEndpointPath = preferred;
        QList<OpenAIResponsesClient::ImageInput> images;
        if (ModelCall::Operation(operation) == ModelCall::Operation::sendWithImages)
            images.append({u"data:image/jpeg;base64,AA"_s, u"auto"_s});
        // The call is built directly from the operation in the row, so a single test body can
        // drive sending, images and search.
        std::unique_ptr<ModelCall> call(
            new ModelCall(client, ModelCall::Operation(operation), u"i"_s, u"x"_s, images, {}));
        QVERIFY(waitForEnd(call.get()));

        // The call's count covers what it started and the server's what arrived. Both must match,
        // so a request that was started and then dropped would show.
        QCOMPARE(call->requestCount(), tokenParameters.size());
        QCOMPARE(server.requestCount(), tokenParameters.size());
        for (qsizetype i = 0; i < tokenParameters.size(); ++i)
            QCOMPARE(tokenParameterOf(server.requests().at(i)), tokenParameters.at(i));
        if (endStatus == 0) {
            QVERIFY2(call->result().hasValue(),
                     qPrintable(call->result().hasValue() ? QString() : call->result().error().description()));
            QCOMPARE(call->result()->endpointPath, endpoint);
        } else {
            QVERIFY(!call->result().hasValue());
            // aiError() gives null when the failure is of another kind, such as a transfer error,
            // so the pointer is checked before its fields are read.
            const AIError *error = call->result().error().aiError();
            QVERIFY(error);
            QCOMPARE(error->errorCase, AIError::Case::httpError);
            QCOMPARE(error->status, endStatus);
        }
    }

    void connectionTestReportsTheFallback()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // The page in the 404 is not repeated in the reason; the expected text names only the
        // status and the endpoint that was left.
        server.enqueue(ScriptedHttpResponse::json(404, "<html>no such route</html>"));
        server.enqueue(ScriptedHttpResponse::json(200, R"({"choices":[{"message":{"content":"pong"}}]})"));
        std::unique_ptr<ModelCall> call(clientFor(server).testConnection(u"i"_s, u"ping"_s));
        QVERIFY(waitForEnd(call.get()));
        QVERIFY(call->result().hasValue());
        const ConnectionTestResult result = call->result()->connectionTestResult();
        QCOMPARE(result.text, u"pong"_s);
        QCOMPARE(result.endpointPath, u"/chat/completions"_s);
        QCOMPARE(result.fallbackReason, std::optional<QString>(u"HTTP 404，服务商不支持或拒绝 /responses"_s));
    }

    void httpErrorTexts()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // Two answers for one call: the 404 causes the fallback, and the 401 ends it. The text
        // must describe the last request, so it names the chat endpoint and that request's token
        // parameter.
        server.enqueue(ScriptedHttpResponse::json(404, "no such route"));
        server.enqueue(ScriptedHttpResponse::json(401, R"({"error":"bad key"})"));
        std::unique_ptr<ModelCall> call(clientFor(server).send(u"i"_s, u"x"_s));
        QVERIFY(waitForEnd(call.get()));
        QCOMPARE(call->result().error().description(),
                 u"API 返回 HTTP 401：endpoint=/v1/chat/completions tokenParameter=max_completion_tokens "
                 u"body={\"error\":\"bad key\"}"_s);

        // These bytes are not valid UTF-8, so nothing follows "body=" in the text, instead of
        // replacement characters. A search is used here, which keeps the failure at /responses.
        server.enqueue(ScriptedHttpResponse::json(503, QByteArray("\xff\xfe not utf-8")));
        OpenAIResponsesClient search = clientFor(server);
        std::unique_ptr<ModelCall> searchCall(search.searchWeb(u"i"_s, u"x"_s));
        QVERIFY(waitForEnd(searchCall.get()));
        QCOMPARE(searchCall->result().error().description(),
                 u"API 返回 HTTP 503：endpoint=/v1/responses tokenParameter=max_output_tokens body="_s);
    }

    // A 2xx answer that cannot be read ends in its own error: no fallback.
    void unreadableAnswerDoesNotFallBack_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("descriptionStart");
        // A 200 with a web page usually means that the address is not an API's, so it has a text
        // of its own, apart from the general one for an invalid answer.
        QTest::newRow("HTML page") << QByteArray("<!DOCTYPE html><html><body>Welcome</body></html>")
                                   << u"API 响应不是 OpenAI-compatible JSON：接口返回了 HTML 页面。"_s;
        QTest::newRow("empty") << QByteArray() << u"API 响应无效。"_s;
        // The content is empty and only reasoning is there. It must not be passed off as the
        // answer, so the call fails like one with an empty body.
        QTest::newRow("reasoning only")
            << QByteArray(R"({"id":"r1","choices":[{"message":{"content":"","reasoning_content":"想一想"}}]})")
            << u"API 响应无效。"_s;
    }
    void unreadableAnswerDoesNotFallBack()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, descriptionStart);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedHttpResponse::json(200, body));
        std::unique_ptr<ModelCall> call(clientFor(server).send(u"i"_s, u"x"_s));
        QVERIFY(waitForEnd(call.get()));
        // The fallback depends on the error status. After a 200 the endpoint did answer, so
        // another request would not be justified.
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(!call->result().hasValue());
        QVERIFY(call->result().error().description().startsWith(descriptionStart));
    }

    // Stalls, cuts and refusals end in a transfer error: never a hang, never
    // a fallback, and our own time-outs are time-outs, not cancellations.
    void transferFailures_data()
    {
        // The numbers choose the branch in the test: 0 stalls, 1 trickles, 2 cuts the body short
        // and 3 meets a closed port. The seconds in the messages are the limits set there.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString unreachable = u"AI 暂时连不上服务器；本地功能不受影响。"_s;
        // The peer took the connection: a time-out, never "go online".
        QTest::newRow("stall: idle time-out")
            << 0 << int(TransferError::Code::timedOut)
            << u"AI 请求超时：0.3 秒内没有收到服务器的数据。Norvelle 已停止等待，避免界面长时间卡住。"_s;
        QTest::newRow("trickle: total limit")
            << 1 << int(TransferError::Code::timedOut)
            << u"AI 请求超时：请求总时长超过 0.4 秒。Norvelle 已停止等待，避免界面长时间卡住。"_s;
        QTest::newRow("cut in mid-body") << 2 << int(TransferError::Code::networkConnectionLost) << unreachable;
        QTest::newRow("refused connection") << 3 << int(TransferError::Code::cannotConnectToHost) << unreachable;
    }
    void transferFailures()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QString, message);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        OpenAIResponsesClient client = clientFor(server);
        // This is the idle limit, the longest silence allowed. The stalled answer runs into it
        // after 0.3 seconds.
        client.requestTimeoutOverride = 0.3;
        ScriptedHttpResponse response = ScriptedHttpResponse::json(200, QByteArray(4000, 'a'));
        switch (kind) {
        case 0:
            response.stall = true;
            break;
        case 1:
            // Data keeps coming, so only the total limit can end it.
            client.requestTimeoutOverride = 30;
            // One byte every 20 ms would need 80 seconds for the 4000 bytes. The silence never
            // gets near 30 seconds, so after 0.4 seconds, at about the twentieth byte, the total
            // limit ends the call.
            client.totalTimeLimitSeconds = 0.4;
            response.chunkBytes = 1;
            response.chunkIntervalMs = 20;
            break;
        case 2:
            // The connection drops after 100 of 4000 bytes, so a partial body must count as a lost
            // connection and not as an answer.
            response.cutAfterBytes = 100;
            break;
        default: {
            // Listening for a moment gets a free port from the system; closing it again leaves an
            // address where connecting is refused at once.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            client.baseURL = u"http://127.0.0.1:"_s + QString::number(closed.serverPort()) + u"/v1"_s;
            closed.close();
            break;
        }
        }
        server.enqueue(response);
        std::unique_ptr<ModelCall> call(client.send(u"i"_s, u"x"_s));
        QVERIFY(waitForEnd(call.get()));
        // The call's own count is used because a refused connection never reaches the scripted
        // server, yet still counts as one request started. One also shows that a transfer failure
        // does not lead to the other endpoint.
        QCOMPARE(call->requestCount(), 1);
        const GatewayError &error = call->result().error();
        QVERIFY(!error.isCancellation());
        QVERIFY2(error.transferError(), qPrintable(error.description()));
        QCOMPARE(int(error.transferError()->code), code);
        QCOMPARE(networkErrorMessage(error, u"AI"_s), std::optional<QString>(message));
        if (code == int(TransferError::Code::timedOut)) {
            QVERIFY(error.isTimeout());
            // Both time-outs share a code, and the limit field tells which ran out: silence for
            // the stall, total time for the trickle.
            QCOMPARE(error.transferError()->limit,
                     kind == 0 ? TransferError::Limit::idle : TransferError::Limit::total);
            QVERIFY(error.description().contains(u"超时"_s));
            // A caller that takes a cancellation quietly would hide a time-out worded like one, so
            // the text must not hold that word.
            QVERIFY(!error.description().toLower().contains(u"cancel"_s));
        }
    }

    void cancelBeforeStartSendsNothing()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        CancellationToken token;
        // The token is cancelled before the call exists, so no signal can announce it later: the
        // call has to look at its state when it starts. No answer is queued, as none should be
        // asked for.
        token.cancel();
        std::unique_ptr<ModelCall> call(clientFor(server).send(u"i"_s, u"x"_s, token));
        QVERIFY(waitForEnd(call.get()));
        QVERIFY(call->result().error().isCancellation());
        QCOMPARE(server.requestCount(), 0);
    }

    // A Stop while an image body is being written sends nothing.
    void cancelWhileAnImageBodyIsWrittenSendsNothing()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedHttpResponse::json(200, kAnswer));
        CancellationToken token;
        // Six images of 200,000 characters each make a body of over 1.2 million, so writing it
        // takes a moment in which the cancel can come.
        const QList<OpenAIResponsesClient::ImageInput> images(
            6, {u"data:image/jpeg;base64,"_s + QString(u'A').repeated(200000), u"high"_s});
        std::unique_ptr<ModelCall> call(clientFor(server).sendWithImages(u"识别"_s, u"第一页"_s, images, token));
        // Runs right after the call's start, before the body can come back from the pool.
        QMetaObject::invokeMethod(this, [&token] { token.cancel(); }, Qt::QueuedConnection);
        QVERIFY(waitForEnd(call.get()));
        QVERIFY(call->result().error().isCancellation());
        // Zero on both sides: the finished body must be dropped when it comes back, before a
        // request is started with it. The queued 200 would otherwise have ended the call with
        // success.
        QCOMPARE(server.requestCount(), 0);
        QCOMPARE(call->requestCount(), 0);
    }

    // The cancel comes while a request is in flight or right as its answer
    // arrives: the call ends cancelled and sends nothing after it.
    void cancelStopsTheChain_data()
    {
        // cancelAtRequest counts from 0. With stallThere the server holds that answer back, so the
        // request is still open at the cancel; without it the cancel and the answer come close
        // together.
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("cancelAtRequest");
        QTest::addColumn<bool>("stallThere");
        QTest::newRow("responses in flight") << QList<int>{200} << 0 << true;
        QTest::newRow("as the 404 arrives, before the fallback") << QList<int>{404} << 0 << false;
        QTest::newRow("first chat request in flight") << QList<int>{404, 400} << 1 << true;
        QTest::newRow("as the 400 arrives, before the token retry") << QList<int>{404, 400} << 1 << false;
    }
    void cancelStopsTheChain()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, cancelAtRequest);
        QFETCH(bool, stallThere);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            // With this body a 404 leads to the fallback and a 400 to the token retry, so without
            // the cancel the chain would go on and the counts below would be higher.
            ScriptedHttpResponse response = ScriptedHttpResponse::json(statuses.at(i), "max_completion_tokens");
            response.stall = stallThere && i == cancelAtRequest;
            server.enqueue(response);
        }
        CancellationToken token;
        std::unique_ptr<ModelCall> call(clientFor(server).send(u"i"_s, u"x"_s, token));
        // The cancel is tied to the arrival of the request, not to a timer, so it hits the same
        // point of the chain on a slow machine.
        connect(&server, &ScriptedHttpServer::requestReceived, this, [&](qsizetype index) {
            if (index == cancelAtRequest)
                token.cancel();
        });
        QVERIFY(waitForEnd(call.get()));
        QVERIFY(call->result().error().isCancellation());
        // The index counts from 0, so a cancel at request 1 leaves exactly two requests:
        // /responses and the first chat try.
        QCOMPARE(server.requestCount(), cancelAtRequest + 1);
        // Nothing else was started either.
        QCOMPARE(call->requestCount(), cancelAtRequest + 1);
    }

    // Stop may come from any thread; the call still ends on its own.
    void cancelFromAnotherThread()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedHttpResponse stalled = ScriptedHttpResponse::json(200, kAnswer);
        // The held answer would never end the call within the wait, so only the cancel from the
        // other thread can.
        stalled.stall = true;
        server.enqueue(stalled);
        CancellationToken token;
        std::unique_ptr<ModelCall> call(clientFor(server).send(u"i"_s, u"x"_s, token));
        // The thread works on a copy of the token. Copies share one state, which is how cancelling
        // this one reaches the call.
        std::unique_ptr<QThread> stopper(QThread::create([token] { token.cancel(); }));
        connect(&server, &ScriptedHttpServer::requestReceived, this, [&] { stopper->start(); });
        QVERIFY(waitForEnd(call.get()));
        // The thread must be over before the unique_ptr deletes it, since destroying a running
        // QThread aborts the program.
        QVERIFY(stopper->wait(10000));
        QVERIFY(call->result().error().isCancellation());
    }

    // A provider that writes "canceled" into its error is still an error.
    void providerTalkOfCancellingIsAnError()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedHttpResponse::json(500, R"({"error":"request canceled upstream"})"));
        OpenAIResponsesClient client = clientFor(server);
        // Starting at the chat endpoint keeps this to one request, so the error looked at is the
        // one with the word in it.
        client.preferredEndpointPath = u"/chat/completions"_s;
        std::unique_ptr<ModelCall> call(client.send(u"i"_s, u"x"_s));
        QVERIFY(waitForEnd(call.get()));
        // Only the token makes a cancellation. Judging by the provider's words would hide a real
        // server failure from the writer.
        QVERIFY(!call->result().error().isCancellation());
        QCOMPARE(call->result().error().aiError()->status, 500);
    }

    // A redirect that leaves the origin (to another port, or to HTTPS on the
    // same host and port) ends the call without sending the key on, and the
    // text says that redirects are not followed, naming no other address.
    void aRedirectIsNotFollowed_data()
    {
        QTest::addColumn<bool>("sameHostAndPort");
        QTest::newRow("another port") << false;
        QTest::newRow("the same host and port over HTTPS") << true;
    }
    void aRedirectIsNotFollowed()
    {
        QFETCH(bool, sameHostAndPort);
        ScriptedHttpServer server, elsewhere;
        QVERIFY(server.listen());
        QVERIFY(elsewhere.listen());
        QUrl target = (sameHostAndPort ? server : elsewhere).url(u"/v1/responses"_s);
        // Only the scheme changes here, so host and port are the same, and a check that compared
        // just those two would take the target for the same origin.
        if (sameHostAndPort)
            target.setScheme(u"https"_s);
        // A 307 asks for the same method and body at the new address, so following it would repeat
        // the whole request there.
        ScriptedHttpResponse redirect = ScriptedHttpResponse::json(307, {});
        redirect.headers.append({"Location", target.toEncoded()});
        server.enqueue(redirect);
        std::unique_ptr<ModelCall> call(clientFor(server).send(u"i"_s, u"x"_s));
        QVERIFY(waitForEnd(call.get()));
        // The other server must not see even a connection's worth of the request, and the first
        // must not be asked twice, as a fallback would do.
        QCOMPARE(elsewhere.requestCount(), 0);
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(call->result().error().transferError());
        QCOMPARE(call->result().error().transferError()->code, TransferError::Code::redirectRefused);
        QCOMPARE(call->result().error().description(), u"服务器要求重定向；为保护凭据，重定向不会被跟随，请求已停止。"_s);
    }

    void oversizedBodyIsAborted()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedHttpResponse::json(200, QByteArray(64 * 1024, 'x')));
        OpenAIResponsesClient client = clientFor(server);
        // The answer is four times the limit, 64 KB against 16. The limit is set on the client,
        // and the error text is built from it, hence the "16 KB" below.
        client.maxResponseBytes = 16 * 1024;
        std::unique_ptr<ModelCall> call(client.send(u"i"_s, u"x"_s));
        QVERIFY(waitForEnd(call.get()));
        QVERIFY(call->result().error().transferError());
        QCOMPARE(call->result().error().transferError()->code, TransferError::Code::bodyTooLarge);
        QCOMPARE(call->result().error().description(), u"服务器返回的数据超过 16 KB，已停止接收。"_s);
    }

    // All eight reach the server before any is answered: no call waits for
    // another's connection.
    void parallelCallsDoNotQueue()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedHttpResponse held = ScriptedHttpResponse::json(200, kAnswer);
        held.stall = true;
        for (int i = 0; i < 8; ++i)
            server.enqueue(held);
        const OpenAIResponsesClient client = clientFor(server);
        std::vector<std::unique_ptr<ModelCall>> calls;
        for (int i = 0; i < 8; ++i)
            calls.emplace_back(client.send(u"i"_s, QString::number(i)));
        // Qt's network access manager by default runs six requests at a time to one HTTP/1.1 host.
        // If the calls shared that limit, the count would stay at 6, as no answer comes to free a
        // place.
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 8, 10000);
        // Only now are the held answers sent, after all eight requests have been counted; sooner,
        // early calls could make room for later ones and hide a queue.
        server.releaseStalled();
        for (const auto &call : calls) {
            QVERIFY(waitForEnd(call.get()));
            QVERIFY(call->result().hasValue());
        }
    }

    // The provider's body is whole in memory (the retry and the
    // classification read it) and redacted and capped wherever it is shown.
    void providerBodyIsRedactedWhenShown()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // The text in the form of a key stands at the start, well inside the display limit, so it
        // has to be hidden and cannot just fall to the cut. The 8000 letters after it make the
        // body longer than that limit.
        const QByteArray leaked = "Incorrect API key provided: sk-proj-abcdefghijklmnop1234. " + QByteArray(8000, 'z');
        server.enqueue(ScriptedHttpResponse::json(401, leaked));
        OpenAIResponsesClient client = clientFor(server);
        client.preferredEndpointPath = u"/chat/completions"_s;
        std::unique_ptr<ModelCall> call(client.send(u"i"_s, u"x"_s));
        QVERIFY(waitForEnd(call.get()));
        const GatewayError &error = call->result().error();
        // description() gives the body as it came, so it is for decisions inside the program. What
        // goes to the screen or a store has to come from displayText().
        QVERIFY(error.description().contains(u"sk-proj-abcdefghijklmnop1234"_s));
        const QString shown = error.displayText();
        QVERIFY(!shown.contains(u"sk-proj-abcdefghijklmnop1234"_s));
        QVERIFY(shown.startsWith(u"API 返回 HTTP 401：endpoint=/v1/chat/completions"_s));
        // The cap is 2048 characters, with room for one more beyond it.
        QVERIFY(shown.size() <= 2048 + 1);
    }
};

QTEST_GUILESS_MAIN(TestModelClient)
#include "tst_model_client.moc"
