/*
 * Follows a Brave search from query to Markdown. Request tests send real HTTP to a scripted
 * server: it listens, gets its answer queued, then serviceOf points a call at it and waitForEnd
 * runs the event loop until the call ends. Reading tests pass bytes straight to
 * readBraveSearchAnswer, and the last ones check snippet cleaning and the final document with its
 * sources. Expected texts are compared whole, so a change in spacing or line breaks fails as well.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include "ai/gateway/WebSearch.h"
#include "research/WebSearchSources.h"
#include "support/ScriptedHttpServer.h"

using namespace Qt::StringLiterals;

namespace {

// Call it after listen(), since the URL is copied here and must already carry the listening port.
BraveSearchService serviceOf(const ScriptedHttpServer &server)
{
    BraveSearchService service;
    service.serviceURL = server.url();
    return service;
}

// A call may have ended before anyone waits, and a spy sees only signals sent after it was made,
// so the finished state is checked first. Returns false after ten seconds without an end.
bool waitForEnd(BraveSearchCall *call)
{
    if (call->isFinished())
        return true;
    QSignalSpy spy(call, &BraveSearchCall::finished);
    return spy.wait(10000);
}

// Wraps the results in the web.results nesting the reader expects; an empty array gives a valid
// answer without results.
QByteArray resultsBody(const QJsonArray &results)
{
    return QJsonDocument(QJsonObject{{u"web"_s, QJsonObject{{u"results"_s, results}}}}).toJson(QJsonDocument::Compact);
}

} // namespace

class TestWebSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestIsExact()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedHttpResponse::json(200, resultsBody({})));
        // The ampersand has to be escaped: sent raw, it would end q early and x=1 would parse as a
        // fifth item.
        const QString query = u"C++ 宋代 茶&x=1"_s;
        // The key is padded with spaces and a line break, which must be trimmed before it goes
        // into a header.
        std::unique_ptr<BraveSearchCall> call(
            braveWebSearch(query, 8, u"  brave-key-1 \n"_s, {}, nullptr, serviceOf(server)));
        QVERIFY(waitForEnd(call.get()));
        QVERIFY(call->result().hasValue());

        QCOMPARE(server.requestCount(), 1);
        const RecordedHttpRequest &request = server.requests().at(0);
        QCOMPARE(request.method, "GET");
        QCOMPARE(request.path(), "/res/v1/web/search");
        QCOMPARE(request.header("X-Subscription-Token"), "brave-key-1");
        QCOMPARE(request.header("Accept"), "application/json");
        QCOMPARE(request.header("User-Agent"), "Norvelle/" NORVELLE_VERSION);
        // isNull() means the header is absent, not merely empty: the key travels in
        // X-Subscription-Token alone.
        QVERIFY(request.header("Authorization").isNull());
        const QUrlQuery items(QUrl(QString::fromLatin1(request.target)));
        // A list, not a map, so the order of the items and the lack of extra ones are checked too.
        const QList<std::pair<QString, QString>> expected{
            {u"q"_s, query}, {u"count"_s, u"8"_s}, {u"safesearch"_s, u"moderate"_s}, {u"extra_snippets"_s, u"true"_s}};
        QCOMPARE(items.queryItems(QUrl::FullyDecoded), expected);
    }

    // A page of results is tens of kilobytes: a runaway body is stopped as
    // it arrives at 2 MB, never read whole.
    void aRunawayAnswerIsStoppedAtItsBound()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedHttpResponse runaway;
        runaway.streamedHead = "{\"web\":{\"results\":[{\"title\":\"";
        // Fourteen times the 2 MB bound, so the limit is passed long before the tail could close
        // the JSON.
        runaway.streamedBytes = 28'000'000;
        runaway.streamedTail = "\"}]}}";
        server.enqueue(runaway);
        std::unique_ptr<BraveSearchCall> call(braveWebSearch(u"宋代漕运"_s, 8, u"brave-key"_s, {}, nullptr, serviceOf(server)));
        QVERIFY(waitForEnd(call.get()));
        QVERIFY(!call->result());
        QCOMPARE(call->result().error().description(), u"服务器返回的数据超过 2.0 MB，已停止接收。"_s);
        // The call can finish before the server notices the closed connection, so this polls
        // instead of checking once.
        QTRY_COMPARE(server.streamEnds().size(), 1);
        // Shows that the transfer itself was broken off, not read to the end and then thrown away.
        QVERIFY(!server.streamEnds().constFirst().whole);
    }

    void countIsClamped_data()
    {
        // The count is held to 1 through 10: 0 and -4 become 1, 25 becomes 10, and 8 goes through
        // unchanged.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("sent");
        QTest::newRow("zero") << 0 << u"1"_s;
        QTest::newRow("negative") << -4 << u"1"_s;
        QTest::newRow("the caller's eight") << 8 << u"8"_s;
        QTest::newRow("too many") << 25 << u"10"_s;
    }
    void countIsClamped()
    {
        QFETCH(int, count);
        QFETCH(QString, sent);
        const auto url = braveSearchURL(BraveSearchService{}, u"q"_s, count);
        QVERIFY(url);
        QCOMPARE(url->scheme(), u"https"_s);
        QCOMPARE(QUrlQuery(*url).queryItemValue(u"count"_s), sent);
    }

    void resultsBecomeMarkdown()
    {
        // One case per result. The first has tags, entities, a padded URL and five snippets, of
        // which the one that cleans to nothing and the last are left out. The second repeats the
        // first URL and is still kept. The third has a blank title, so its heading falls back to
        // its position, 结果 3. The fourth has no URL.
        const QJsonArray results{
            QJsonObject{{u"title"_s, u"<strong>茶经</strong> &amp; 茶事"_s},
                        {u"url"_s, u" https://tea.invalid/a "_s},
                        {u"description"_s, u"陆羽的&lt;茶经&gt;"_s},
                        {u"extra_snippets"_s, QJsonArray{u"一"_s, u"<b></b>"_s, u"三"_s, u"四"_s, u"五"_s}}},
            QJsonObject{{u"url"_s, u"https://tea.invalid/a"_s}, {u"title"_s, u"同一网址"_s}},
            QJsonObject{{u"title"_s, u"  "_s}, {u"url"_s, u"https://tea.invalid/c"_s}, {u"description"_s, u"第三条"_s}},
            QJsonObject{{u"title"_s, u"没有网址"_s}}};
        const auto answer = readBraveSearchAnswer(resultsBody(results), 8);
        QVERIFY(answer.hasValue());
        // Missing parts keep their line breaks. The last section has one break after its title,
        // two after the empty URL and one after the empty description, hence four; a blank line
        // joins each section to the next.
        QCOMPARE(answer->text, u"### 1. 茶经 & 茶事\nhttps://tea.invalid/a\n\n陆羽的<茶经>\n- 一\n- 三\n- 四\n\n"
                               u"### 2. 同一网址\nhttps://tea.invalid/a\n\n\n\n\n"
                               u"### 3. 结果 3\nhttps://tea.invalid/c\n\n第三条\n\n\n"
                               u"### 4. 没有网址\n\n\n\n"_s);
        // Three citations for four sections: a result without a URL cannot be cited. The blank
        // title stays empty here, as the 结果 3 fallback belongs to the text only.
        const QList<WebSearchCitation> citations{{u"茶经 & 茶事"_s, u"https://tea.invalid/a"_s},
                                                 {u"同一网址"_s, u"https://tea.invalid/a"_s},
                                                 {QString(), u"https://tea.invalid/c"_s}};
        QCOMPARE(answer->citations, citations);
    }

    void takesOnlyTheAskedCount()
    {
        QJsonArray results;
        for (int i = 1; i <= 4; ++i)
            results.append(QJsonObject{{u"title"_s, QString::number(i)},
                                       {u"url"_s, QString(u"https://r.invalid/"_s + QString::number(i))}});
        // The limit is applied again on reading, so a server that sends more than was asked for
        // changes neither text nor citations.
        const auto answer = readBraveSearchAnswer(resultsBody(results), 2);
        QVERIFY(answer.hasValue());
        QCOMPARE(answer->citations.size(), 2);
        QVERIFY(!answer->text.contains(u"### 3."_s));
    }

    void noResults_data()
    {
        QTest::addColumn<QByteArray>("body");
        // A missing or null web and an empty list all count as a successful search that found
        // nothing, with a fixed sentence as its text.
        QTest::newRow("web missing") << QByteArray(R"({"type":"search"})");
        QTest::newRow("web null") << QByteArray(R"({"web":null})");
        QTest::newRow("empty results") << resultsBody({});
    }
    void noResults()
    {
        QFETCH(QByteArray, body);
        const auto answer = readBraveSearchAnswer(body, 8);
        QVERIFY(answer.hasValue());
        QCOMPARE(answer->text, u"Brave Search 未返回可用结果。"_s);
        QVERIFY(answer->citations.isEmpty());
    }

    void undecodableAnswerIsTheDecodersError_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html></html>");
        // Null is accepted as absent, but a value of the wrong type is an error, and one bad title
        // fails the whole answer.
        QTest::newRow("web of the wrong type") << QByteArray(R"({"web":"x"})");
        QTest::newRow("a title that is a number") << QByteArray(R"({"web":{"results":[{"title":3}]}})");
    }
    void undecodableAnswerIsTheDecodersError()
    {
        QFETCH(QByteArray, body);
        const auto answer = readBraveSearchAnswer(body, 8);
        QVERIFY(!answer.hasValue());
        QVERIFY(answer.error().jsonError());
    }

    void failuresBeforeAndAfterTheRequest()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // This key is blank once trimmed, so the call must end with an error before sending
        // anything.
        std::unique_ptr<BraveSearchCall> noKey(braveWebSearch(u"q"_s, 8, u" \n"_s, {}, nullptr, serviceOf(server)));
        QVERIFY(waitForEnd(noKey.get()));
        QCOMPARE(noKey->result().error().description(), u"Brave Search API Key 为空。"_s);

        BraveSearchService plainHttp;
        plainHttp.serviceURL = QUrl(u"http://search.invalid"_s);
        // The error is the invalid-response text, not a failed host lookup, so the plain http
        // address is turned down before the network is tried.
        std::unique_ptr<BraveSearchCall> insecure(braveWebSearch(u"q"_s, 8, u"k"_s, {}, nullptr, plainHttp));
        QVERIFY(waitForEnd(insecure.get()));
        QCOMPARE(insecure->result().error().description(), u"Brave Search 响应无效。"_s);
        QCOMPARE(server.requestCount(), 0);

        server.enqueue(ScriptedHttpResponse::json(429, R"({"error":"rate limited"})"));
        std::unique_ptr<BraveSearchCall> limited(braveWebSearch(u"q"_s, 8, u"k"_s, {}, nullptr, serviceOf(server)));
        QVERIFY(waitForEnd(limited.get()));
        QCOMPARE(limited->result().error().description(),
                 u"Brave Search 返回 HTTP 429：{\"error\":\"rate limited\"}"_s);

        ScriptedHttpResponse stalled = ScriptedHttpResponse::json(200, resultsBody({}));
        // Holds the answer back, so the call is still running when the token is cancelled.
        stalled.stall = true;
        server.enqueue(stalled);
        CancellationToken token;
        std::unique_ptr<BraveSearchCall> cancelled(
            braveWebSearch(u"q"_s, 8, u"k"_s, token, nullptr, serviceOf(server)));
        // Connected only now, so the earlier 429 request cannot trigger it. It is still in time
        // after the call was started, because the server handles the request only once waitForEnd
        // runs the event loop.
        connect(&server, &ScriptedHttpServer::requestReceived, this, [&] { token.cancel(); });
        QVERIFY(waitForEnd(cancelled.get()));
        QVERIFY(cancelled->result().error().isCancellation());
    }

    void cleanSnippet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tags removed") << u" <b>Tea</b> &amp; 茶 "_s << u"Tea & 茶"_s;
        // Tags are stripped before entities are decoded; in the reverse order this text would lose
        // its visible <b>.
        QTest::newRow("an encoded tag stays visible") << u"&lt;b&gt;粗&lt;/b&gt;"_s << u"<b>粗</b>"_s;
        // &amp; is decoded first, giving &lt;, which the later step turns into <.
        QTest::newRow("encoded ampersand before lt;") << u"&amp;lt;"_s << u"<"_s;
        QTest::newRow("quotes decoded, other entities kept")
            << u"&quot;书&quot;&nbsp;&#39;"_s << u"\"书\"&nbsp;&#39;"_s;
        QTest::newRow("markup only") << u"  <i></i>\n"_s << u""_s;
    }
    void cleanSnippet()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(cleanSearchSnippet(text), expected);
    }

    void searchDocument()
    {
        // Blank text and an empty source list each get a placeholder, so both headings always have
        // something under them.
        QCOMPARE(renderSearchMarkdown(u" \n"_s, {}),
                 u"## 检索结果\n\n[未返回正文摘要]\n\n## 来源\n\n暂无可提取来源。"_s);
        const QList<WebSearchCitation> citations{{u"茶经"_s, u"https://tea.invalid/a"_s},
                                                 {u" "_s, u"https://tea.invalid/b"_s}};
        // A blank title is replaced by the URL, which then appears twice.
        QCOMPARE(formatWebSearchSources(citations),
                 (QStringList{u"1. 茶经\n   https://tea.invalid/a"_s,
                              u"2. https://tea.invalid/b\n   https://tea.invalid/b"_s}));
        // The text is trimmed, sources are separated by a single line break, and the document ends
        // without one.
        QCOMPARE(renderSearchMarkdown(u"\n宋人点茶。\n"_s, citations),
                 u"## 检索结果\n\n宋人点茶。\n\n## 来源\n\n1. 茶经\n   https://tea.invalid/a\n"
                 u"2. https://tea.invalid/b\n   https://tea.invalid/b"_s);
    }
};

QTEST_GUILESS_MAIN(TestWebSearch)
#include "tst_web_search.moc"
