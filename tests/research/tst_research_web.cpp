/*
 * Runs web page imports and web searches end to end through the app model, with local scripted
 * servers in the place of web sites, Brave Search and the model provider. A test queues answers,
 * fills an input field, starts the action and waits for the event loop to finish it; then it
 * compares the status line, the task records, the recorded requests and the card folders on disk.
 * Answers must be queued before the action starts. Each test function or data row builds its own
 * harness, so limits, keys and queued answers don't carry over to the next.
 */
#include <functional>

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "ai/gateway/NetworkErrors.h"
#include "ai/gateway/WebSearch.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "research/LocalTextExtraction.h"
#include "research/WebPageFetch.h"
#include "support/AppDataHome.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-web-0123456789abcdef"_s;
// Long and distinctive, so a plain byte search through files and logs gives no chance match.
const QString kBraveKey = u"BSA-brave-secret-7f3c9a1e5d"_s;
const QString kItems = u".norvelle/research/items"_s;

// The defaults describe a good HTML page, so a test names only what it wants to be different. An
// empty type stands for a response that doesn't say what it is.
ScriptedHttpResponse page(QByteArray body, QByteArray type = "text/html; charset=utf-8", int status = 200)
{
    ScriptedHttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(type);
    return response;
}

// The location is sent just as given, so a row can use a relative path, a full address or a scheme
// the import has to refuse.
ScriptedHttpResponse redirect(const QByteArray &location)
{
    ScriptedHttpResponse response = page({}, "text/html", 302);
    response.headers = {{"Location", location}};
    return response;
}

QByteArray braveAnswer(int results)
{
    QJsonArray list;
    for (int i = 1; i <= results; ++i)
        list.append(QJsonObject{{u"title"_s, u"来源%1"_s.arg(i)},
                                {u"url"_s, u"https://example.org/%1"_s.arg(i)},
                                {u"description"_s, u"第%1条摘要"_s.arg(i)}});
    return QJsonDocument(QJsonObject{{u"web"_s, QJsonObject{{u"results"_s, list}}}}).toJson(QJsonDocument::Compact);
}

// The order of the fields matters: app and research are references reached through h, and members
// are initialised in the order of declaration, so h has to stay first.
struct Harness {
    ScriptedProvider h{kKey};
    AppModel &app = h.app;
    ResearchTopic &research = app.research();
    ScriptedHttpServer web;
    ScriptedHttpServer brave;

    // The servers must be listening before brave.url() is asked for, since the port belongs to the
    // address. Redirecting the Brave service here keeps the test queries on this machine. Callers
    // must stop on false, because the research library has not been loaded then.
    bool start()
    {
        if (!h.listen() || !web.listen() || !brave.listen())
            return false;
        research.loadResearchLibrary(true);
        research.braveSearchService().serviceURL = brave.url();
        return true;
    }
    // Counts folders on disk and not cards in memory, so a failed import that leaves a half-made
    // folder behind is noticed. A missing items folder counts as 0.
    int cardFolders() const
    {
        return int(QDir(h.vault.path(kItems)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    }
    // True means that the import has ended, not that it worked: a refused address or a failed
    // download also gives true. Callers have to check the status line or the folders afterwards.
    bool importPage(const QString &address)
    {
        research.researchURLInput = address;
        research.importResearchWebPage();
        return QTest::qWaitFor([&] { return !research.isResearchWebImportRunning(); }, 20000);
    }
    // The newest task is taken to be the first in the list. The pointer leads into that list, so
    // ask for it again after anything that may add a task instead of keeping it; null means there
    // are no tasks.
    const NORVELLETaskRecord *lastTask() const
    {
        const auto &tasks = app.taskCenter().taskCenter().tasks;
        return tasks.isEmpty() ? nullptr : &tasks.constFirst();
    }
    // Finds a task by its retry action, for tests where some other task may stand at the head of
    // the list. The first match wins, and null means no such task was recorded.
    const NORVELLETaskRecord *task(const QString &retry) const
    {
        for (const NORVELLETaskRecord &task : app.taskCenter().taskCenter().tasks)
            if (task.retryAction == retry)
                return &task;
        return nullptr;
    }
    // Relies on the generating flag being raised before searchResearchWeb() returns; otherwise the
    // wait would end at once. It is also true when no search was started. The task record may
    // settle a little later, which is why some tests go on polling after this.
    bool searchDone()
    {
        return QTest::qWaitFor([&] { return !app.aiRuns().isGenerating(); }, 20000);
    }
};

// GB18030 extends GBK, which extends GB2312, so the same bytes serve pages labelled with either of
// the older names.
QByteArray gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

} // namespace

// The macro has to stand outside any namespace, which is why these lines follow the unnamed one.
// They let the data tables carry a script or a task status as a column.
Q_DECLARE_METATYPE(std::function<void(Harness &)>)
Q_DECLARE_METATYPE(NORVELLETaskStatus)

// Web pages and web searches into the research library, against servers on 127.0.0.1.
class TestResearchWeb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only the schemes http and https pass, in capitals or not and with spaces around the address.
    // A missing scheme is not filled in: example.com is refused.
    void addresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("spaces and capitals") << u" HTTPS://Example.com/a "_s << true;
        QTest::newRow("http") << u"http://example.com"_s << true;
        QTest::newRow("Chinese path") << u"https://zh.wikipedia.org/wiki/漕运"_s << true;
        QTest::newRow("no scheme") << u"example.com"_s << false;
        QTest::newRow("ftp") << u"ftp://x"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void addresses()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QCOMPARE(webPageAddress(typed).has_value(), accepted);
        // Accepted rows stop here, since going on would start a real download from the host they
        // name.
        if (accepted)
            return;
        Harness t;
        QVERIFY(t.start());
        t.research.researchURLInput = typed;
        t.research.importResearchWebPage();
        // Read straight after the call, with no turn of the event loop: a refusal has to set its
        // message at once and must not leave the import marked as running.
        QCOMPARE(t.research.researchStatus(), u"请输入 http 或 https 网页地址"_s);
        QVERIFY(!t.research.isResearchWebImportRunning());
    }

    // Each script queues the answers for an import that starts at /a on the web server; they are
    // used in the order they were queued. The folder count says whether a card may be left on
    // disk: 1 after a success, 0 after any of the failures.
    void fetch_data()
    {
        QTest::addColumn<std::function<void(Harness &)>>("script");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("folders");
        const QString failed = u"网页读取失败："_s;
        QTest::newRow("200") << std::function<void(Harness &)>([](Harness &t) {
            t.web.enqueue(page("<html><head><title>漕运</title></head><body><p>押纲官随船。</p></body></html>"));
        }) << u"网页资料已加入"_s << 1;
        // The body is 600 letters and then "tail", but the message keeps only its first 512
        // characters, so a long error page can't flood the status line.
        QTest::newRow("404") << std::function<void(Harness &)>([](Harness &t) {
            t.web.enqueue(page(QByteArray(600, 'n') + "tail", "text/html", 404));
        }) << failed + u"网页导入 HTTP 404："_s + QString(512, u'n') << 0;
        // A relative location has to be resolved against the address that sent it; the second
        // queued page is then fetched from the same server.
        QTest::newRow("302 to another path") << std::function<void(Harness &)>([](Harness &t) {
            t.web.enqueue(redirect("/b"));
            t.web.enqueue(page("<title>到了</title>"));
        }) << u"网页资料已加入"_s << 1;
        // The Brave server serves here only as a second origin, to show that a redirect may lead
        // to another port.
        QTest::newRow("302 to a second port") << std::function<void(Harness &)>([](Harness &t) {
            t.web.enqueue(redirect(t.brave.url(u"/elsewhere"_s).toEncoded()));
            t.brave.enqueue(page("<title>另一端口</title>"));
        }) << u"网页资料已加入"_s << 1;
        // The typed address was acceptable, so this fails only if the target of a redirect is
        // checked as well. Otherwise a page could point the import at a local file.
        QTest::newRow("302 to a file") << std::function<void(Harness &)>([](Harness &t) {
            t.web.enqueue(redirect("file:///etc/passwd"));
        }) << failed + u"网页导入 重定向到了不支持的地址"_s << 0;
        // Six redirects come before the page. The import has to give up on the way and report
        // that, so the title 太远 is never stored.
        QTest::newRow("6 hops") << std::function<void(Harness &)>([](Harness &t) {
            for (int i = 0; i < 6; ++i)
                t.web.enqueue(redirect("/hop" + QByteArray::number(i)));
            t.web.enqueue(page("<title>太远</title>"));
        }) << failed + u"网页导入 重定向次数过多"_s << 0;
        QTest::newRow("9 MiB") << std::function<void(Harness &)>([](Harness &t) {
            ScriptedHttpResponse huge = page({}, "text/html");
            // 9 * 1024 * 1024 is 9,437,184 bytes, above the 8 MB named in the message. The server
            // produces them while sending, so the test needn't build the body itself.
            huge.streamedBytes = 9LL * 1024 * 1024;
            t.web.enqueue(huge);
        }) << failed + u"网页超过 8 MB，未保存"_s << 0;
        QTest::newRow("image/png") << std::function<void(Harness &)>([](Harness &t) {
            t.web.enqueue(page("\x89PNG\r\n\x1a\n", "image/png"));
        }) << failed + u"不是网页（image/png）"_s << 0;
        QTest::newRow("unlabelled bytes") << std::function<void(Harness &)>([](Harness &t) {
            // The length is given because the data holds zero bytes: built from a plain C string,
            // the array would end after four of the six. With no type to quote, the message says
            // 未知类型.
            t.web.enqueue(page(QByteArray("PK\x03\x04\x00\x00", 6), QByteArray()));
        }) << failed + u"不是网页（未知类型）"_s << 0;
        // One byte each second keeps the transfer alive, and the 60 bytes would take about a
        // minute. A limit on silence alone need not stop that; the limit on the whole transfer,
        // set to 2 seconds, does. The expected text is built by the app's own message function, so
        // a change of wording there doesn't break this row.
        QTest::newRow("past the total limit") << std::function<void(Harness &)>([](Harness &t) {
            t.research.webPageFetchLimits().totalSeconds = 2;
            ScriptedHttpResponse drip = page(QByteArray(60, 'x'));
            drip.chunkBytes = 1;
            drip.chunkIntervalMs = 1000;
            t.web.enqueue(drip);
        }) << failed + *networkErrorMessage(TransferError::timeout(TransferError::Limit::total, 2), u"网页导入"_s)
           << 0;
    }
    void fetch()
    {
        QFETCH(std::function<void(Harness &)>, script);
        QFETCH(QString, status);
        QFETCH(int, folders);
        Harness t;
        QVERIFY(t.start());
        // The harness must have started by now, because a script may ask a server for its address,
        // as the row with the second port does.
        script(t);
        QVERIFY(t.importPage(t.web.url(u"/a"_s).toString()));
        QCOMPARE(t.research.researchStatus(), status);
        QCOMPARE(t.cardFolders(), folders);
        if (folders == 0)
            return;
        // After a redirect this is still the first request, the one for /a.
        const RecordedHttpRequest &sent = t.web.requests().constFirst();
        QCOMPARE(sent.header("User-Agent"), WebPageFetchCall::userAgentHeader().toUtf8());
        QCOMPARE(sent.header("Accept"), WebPageFetchCall::acceptHeader().toUtf8());
        // Null means that the header was not sent at all; an empty value would fail here.
        QVERIFY(sent.header("Cookie").isNull());
        const std::optional<ResearchItem> card = t.research.selectedResearchItem();
        QVERIFY(card);
        QCOMPARE(card->sourceType, ResearchSourceType::webpage);
        // The card keeps the address the writer gave, not the one a redirect ended at: /a, even
        // where the page came from /b.
        QCOMPARE(card->sourceURL, t.web.url(u"/a"_s).toString());
        QVERIFY(t.h.vault.read(card->originalRelativePath).startsWith("<"));
        QVERIFY(card->originalRelativePath.endsWith(u"/original.html"_s));
        // A successful import empties the field, provided that it still holds the imported
        // address; titleAndAddressField() covers the other case.
        QVERIFY(t.research.researchURLInput().isEmpty());
    }

    void cutBody()
    {
        Harness t;
        QVERIFY(t.start());
        ScriptedHttpResponse cut = page(QByteArray(4000, 'x'));
        // The connection ends after 100 of the 4000 bytes. The part that arrived must not be
        // stored as if it were the page. Only the start of the message is compared, since the rest
        // depends on the kind of transport error.
        cut.cutAfterBytes = 100;
        t.web.enqueue(cut);
        QVERIFY(t.importPage(t.web.url().toString()));
        QVERIFY2(t.research.researchStatus().startsWith(u"网页读取失败：网页导入 "_s),
                 qPrintable(t.research.researchStatus()));
        QCOMPARE(t.cardFolders(), 0);
    }

    void charsets_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected"); // a text the page holds, or the error
        QTest::addColumn<bool>("decodes");
        QTest::newRow("UTF-8") << u"<p>押纲官</p>"_s.toUtf8() << QByteArray("text/html") << u"押纲官"_s << true;
        QTest::newRow("GBK meta") << gb18030(u"<meta charset=\"gbk\"><p>押纲官</p>"_s) << QByteArray("text/html")
                                  << u"押纲官"_s << true;
        // The type passed in is empty, so the encoding can be learned only from the meta element
        // inside the page.
        QTest::newRow("GBK meta http-equiv")
            << gb18030(u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">漕船"_s)
            << QByteArray() << u"漕船"_s << true;
        // Quotes around the charset value are legal in the header and have to come off before the
        // name is looked up.
        QTest::newRow("gb2312 header") << gb18030(u"<p>押纲官</p>"_s) << QByteArray("text/html; charset=\"gb2312\"")
                                       << u"押纲官"_s << true;
        // WriteBom puts the byte order mark in front. The header names no charset, so the mark
        // alone tells that this is UTF-16.
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        QTest::newRow("UTF-16LE BOM") << QByteArray(utf16.encode(u"<p>押纲官</p>"_s)) << QByteArray("text/html")
                                      << u"押纲官"_s << true;
        // Nothing names an encoding and the bytes are not valid UTF-8, so the decoder has to fall
        // back to the Chinese encoding rather than fail or return damaged text.
        QTest::newRow("no label, not UTF-8") << gb18030(u"<p>押纲官</p>"_s) << QByteArray("text/html")
                                             << u"押纲官"_s << true;
        // Bad bytes under a UTF-8 label are no error. The check covers the text before them and
        // leaves open what takes their place.
        QTest::newRow("invalid bytes in UTF-8") << QByteArray("<p>ab\xff\xfe\xfd") << QByteArray("text/html; charset=utf-8")
                                                << u"<p>ab"_s << true;
        // A label that can't be resolved is an error naming that label, even though these bytes
        // would read well as ASCII. Guessing is kept for pages that carry no label.
        QTest::newRow("unknown charset") << QByteArray("<p>x</p>") << QByteArray("text/html; charset=x-foo")
                                         << u"无法识别网页编码（x-foo）"_s << false;
    }
    void charsets()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        QFETCH(bool, decodes);
        const Expected<QString, QString> text = decodeWebPageBody(body, contentType);
        QCOMPARE(bool(text), decodes);
        if (decodes)
            QVERIFY2(text->contains(expected), qPrintable(*text));
        else
            QCOMPARE(text.error(), expected);
    }

    void titleAndAddressField()
    {
        Harness t;
        QVERIFY(t.start());
        // A title holding markup is kept as text and cut to 120 characters.
        const QString longTitle = u"<b>粗</b>"_s + QString(200, u'题');
        const QString html = u"<title>"_s + longTitle + u"</title><p>正文</p>"_s;
        t.web.enqueue(page(html.toUtf8()));
        QVERIFY(t.importPage(t.web.url().toString()));
        // The markup takes the first 8 characters, so 112 of the 200 题 fit into the 120.
        QCOMPARE(t.research.selectedResearchItem()->title, TextUnits::graphemePrefix(longTitle, 120));
        QCOMPARE(t.research.selectedResearchItem()->oneLineSummary,
                 TextUnits::graphemePrefix(plainTextFromHTML(html), 120));

        // No title: the host. The writer typed another address meanwhile: it stays.
        ScriptedHttpResponse slow = page("<p></p>");
        // The server holds this answer until releaseStalled(), which keeps the import running
        // while the test changes the field.
        slow.stall = true;
        t.web.enqueue(slow);
        t.research.researchURLInput = t.web.url(u"/b"_s).toString();
        t.research.importResearchWebPage();
        // Two, because the first import already made one request. Waiting for it makes sure the
        // download has really begun.
        QTRY_COMPARE(t.web.requestCount(), 2);
        t.research.researchURLInput = u"https://example.org/next"_s;
        // A second import during the first is turned away, not queued: the request count at the
        // end is still 2.
        t.research.importResearchWebPage();
        QCOMPARE(t.research.researchStatus(), u"网页资料正在读取中，请稍候"_s);
        t.web.releaseStalled();
        QTRY_VERIFY(!t.research.isResearchWebImportRunning());
        QCOMPARE(t.research.researchStatus(), u"网页资料已加入"_s);
        // The page has no title and no text, so the host becomes the title and the full address
        // the summary.
        QCOMPARE(t.research.selectedResearchItem()->title, u"127.0.0.1"_s);
        QCOMPARE(t.research.selectedResearchItem()->oneLineSummary, t.web.url(u"/b"_s).toString());
        QCOMPARE(t.research.researchURLInput(), u"https://example.org/next"_s);
        QCOMPARE(t.web.requestCount(), 2);
    }

    void vaultSwitchDuringFetch()
    {
        Harness t;
        QVERIFY(t.start());
        ScriptedHttpResponse slow = page("<title>甲</title>");
        slow.stall = true;
        t.web.enqueue(slow);
        t.research.researchURLInput = t.web.url().toString();
        t.research.importResearchWebPage();
        QTRY_COMPARE(t.web.requestCount(), 1);
        // Raising this counter is what marks a change of vault. The request has already arrived,
        // so the import began under the old number and has to notice the new one before it writes;
        // otherwise the page would land in the wrong vault.
        ++t.app.editor().workspaceTransitionGeneration;
        t.web.releaseStalled();
        QTRY_VERIFY(!t.research.isResearchWebImportRunning());
        QCOMPARE(t.research.researchStatus(), u"网页资料未保存：Vault 已切换"_s);
        QCOMPARE(t.cardFolders(), 0);
    }

    // --- Web search

    void providerAndBraveRequest()
    {
        Harness t;
        QVERIFY(t.start());
        // automatic with no Brave key: the model's web_search.
        t.h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"要点"_s)));
        t.research.researchSearchQueryInput = u"宋代漕运"_s;
        t.research.searchResearchWeb();
        QVERIFY(t.searchDone());
        QCOMPARE(t.brave.requestCount(), 0);
        QCOMPARE(t.h.sent(), 1);
        QVERIFY(t.h.server.requests().constLast().body.contains("web_search"));
        QCOMPARE(t.research.researchStatus(), u"网页检索已加入资料库（未提取到可用来源）"_s);

        // automatic with a typed key: Brave Search.
        t.app.aiProvider().braveSearchAPIKey = kBraveKey;
        t.brave.enqueue(ScriptedHttpResponse::json(200, braveAnswer(2)));
        // Picked for its encoding: in a query string a bare + can be read as a space and a bare &
        // would end the q parameter. They have to go out as %2B and %26.
        const QString query = u"漕运 a+b&c"_s;
        t.research.researchSearchQueryInput = query;
        t.research.searchResearchWeb();
        QVERIFY(t.searchDone());
        // Still 1 from the first search: with a Brave key present, the model is not asked as well.
        QCOMPARE(t.h.sent(), 1);
        QCOMPARE(t.brave.requestCount(), 1);
        const RecordedHttpRequest &sent = t.brave.requests().constFirst();
        QCOMPARE(sent.path(), QByteArray("/res/v1/web/search"));
        QVERIFY(sent.target.contains(QByteArray("q=" + QUrl::toPercentEncoding(query))));
        QVERIFY(sent.target.contains("%2B"));
        // The recorded target holds only path and query, so a scheme and host are put in front to
        // make it a full URL.
        const QUrlQuery params(QUrl::fromEncoded("http://x" + sent.target));
        QCOMPARE(params.queryItemValue(u"count"_s), u"8"_s);
        QCOMPARE(params.queryItemValue(u"safesearch"_s), u"moderate"_s);
        QCOMPARE(params.queryItemValue(u"extra_snippets"_s), u"true"_s);
        QCOMPARE(sent.header("X-Subscription-Token"), kBraveKey.toUtf8());
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(t.research.researchStatus(), u"Brave 检索已加入资料库 · 2 个来源"_s);
        QVERIFY(t.research.researchSearchQueryInput().isEmpty());
        QCOMPARE(t.lastTask()->status, NORVELLETaskStatus::succeeded);
        QCOMPARE(t.lastTask()->model, u"Brave Search"_s);
    }

    void searchCard_data()
    {
        QTest::addColumn<int>("sources");
        QTest::newRow("two sources") << 2;
        QTest::newRow("no sources") << 0;
    }
    void searchCard()
    {
        QFETCH(int, sources);
        Harness t;
        QVERIFY(t.start());
        t.app.aiProvider().braveSearchAPIKey = kBraveKey;
        t.brave.enqueue(ScriptedHttpResponse::json(200, braveAnswer(sources)));
        // The title takes only the first line of the query and cuts it to 48 characters, so 60
        // become 48 and 第二行 is left out.
        const QString firstLine = QString(60, u'漕');
        const QString query = firstLine + u"\n第二行"_s;
        t.research.researchSearchQueryInput = query;
        t.research.searchResearchWeb();
        QVERIFY(t.searchDone());
        const std::optional<ResearchItem> card = t.research.selectedResearchItem();
        QVERIFY(card);
        QCOMPARE(card->title, QString(48, u'漕'));
        QCOMPARE(card->sourceType, ResearchSourceType::webSearch);
        QVERIFY(card->tags.startsWith(u"网页检索,Brave Search"_s));
        // The notes keep the query whole. It spans two lines, so the first three lines of the
        // notes are both query lines and the name of the service.
        QCOMPARE(card->userNotes.section(u'\n', 0, 2), u"检索词："_s + query + u"\n检索服务：Brave Search"_s);
        QVERIFY(card->originalRelativePath.endsWith(u"/web_search.md"_s));
        const QString markdown = QString::fromUtf8(t.h.vault.read(card->originalRelativePath));
        // A search has no separate source file, so the same Markdown serves as the original and as
        // the extracted text.
        QCOMPARE(QString::fromUtf8(t.h.vault.read(card->extractedTextRelativePath)), markdown);
        QVERIFY(markdown.startsWith(u"## 检索结果\n\n"_s));
        // An answer without sources is still a success: the card is made and says that there is
        // nothing to list.
        if (sources == 0) {
            QVERIFY(markdown.endsWith(u"## 来源\n\n暂无可提取来源。"_s));
            QCOMPARE(card->aiSummary, u"暂无可提取来源。"_s);
            QCOMPARE(t.research.researchStatus(), u"Brave 检索已加入资料库（未提取到可用来源）"_s);
        } else {
            QVERIFY(markdown.endsWith(
                u"## 来源\n\n1. 来源1\n   https://example.org/1\n2. 来源2\n   https://example.org/2"_s));
            QCOMPARE(card->aiSummary, u"1. 来源1\n   https://example.org/1\n2. 来源2\n   https://example.org/2"_s);
        }
    }

    // Positive numbers are HTTP statuses to answer with. -1 means that no answer comes until the
    // time limit, and 0 that the search is stopped while it waits. The time-out row has no message
    // because only the word 超时 is looked for.
    void braveErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << u"Brave Search 认证失败：请检查 Brave Search API Key、订阅状态和额度。"_s;
        QTest::newRow("403") << 403 << u"Brave Search 认证失败：请检查 Brave Search API Key、订阅状态和额度。"_s;
        QTest::newRow("429") << 429 << u"Brave Search 已触发限流或额度不足，请稍后重试或检查套餐额度。"_s;
        QTest::newRow("500") << 500 << u"Brave Search 返回 HTTP 500：坏了"_s;
        QTest::newRow("time-out") << -1 << QString();
        QTest::newRow("Stop") << 0 << u"已停止 Brave 网页检索"_s;
    }
    void braveErrors()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        Harness t;
        QVERIFY(t.start());
        AIRunsTopic &runs = t.app.aiRuns();
        const auto runtimeBefore = runs.aiModelRuntimeState().recent.size();
        t.app.aiProvider().braveSearchAPIKey = kBraveKey;
        t.research.braveSearchService().totalSeconds = 1;
        ScriptedHttpResponse answer = ScriptedHttpResponse::json(status, "坏了"_ba);
        // The held answer is never released, so the search has to end by its own time limit or by
        // the stop.
        if (status <= 0)
            answer.stall = true;
        t.brave.enqueue(answer);
        t.research.researchSearchQueryInput = u"漕运"_s;
        t.research.searchResearchWeb();
        // No event loop turn lies between the call and this check: the search must claim the
        // generating flag before it returns, or a second one could start beside it.
        QVERIFY(runs.isGenerating());
        QVERIFY(!t.research.canSearchResearchWeb());
        if (status == 0) {
            // Stops only once the request has reached the server, so that a search in flight is
            // cancelled and not one still being set up.
            QTRY_COMPARE(t.brave.requestCount(), 1);
            runs.cancelActiveAIRequest(true);
        }
        QVERIFY(t.searchDone());
        QTRY_VERIFY(t.lastTask()->status != NORVELLETaskStatus::running);
        if (status < 0)
            QTRY_VERIFY2(t.research.researchStatus().contains(u"超时"_s), qPrintable(t.research.researchStatus()));
        else
            QTRY_COMPARE(t.research.researchStatus(), message);
        // Only the stop by hand counts as cancelled; a time-out is a failure like the HTTP errors.
        QCOMPARE(t.app.aiProvider().aiStatus(),
                 status == 0 ? u"Brave 网页检索已取消"_s : u"Brave 网页检索失败"_s);
        QCOMPARE(t.lastTask()->status, status == 0 ? NORVELLETaskStatus::cancelled : NORVELLETaskStatus::failed);
        QCOMPARE(t.cardFolders(), 0);
        // A Brave search holds no model request and touches none.
        QCOMPARE(runs.aiModelRuntimeState().recent.size(), runtimeBefore);
        QVERIFY(runs.aiModelRuntimeState().cooldownUntilEpochByLane.isEmpty());
        QVERIFY(!runs.activeAIGenerationTask);
        QVERIFY(t.research.canSearchResearchWeb());

        // The retry searches the stored query again, the field cleared or not.
        t.research.researchSearchQueryInput = QString();
        // Queued before the retry, which may send its request at once.
        t.brave.enqueue(ScriptedHttpResponse::json(200, braveAnswer(1)));
        t.app.taskCenter().retryTask(*t.lastTask());
        QVERIFY(t.searchDone());
        QTRY_COMPARE(t.brave.requestCount(), 2);
        QVERIFY(t.brave.requests().constLast().target.contains(QByteArray("q=" + QUrl::toPercentEncoding(u"漕运"_s))));
        QCOMPARE(t.research.researchStatus(), u"Brave 检索已加入资料库 · 1 个来源"_s);
    }

    // Three refusals, each shown in the status line and made before anything is sent; the request
    // count at the end covers them all.
    void braveRefusals()
    {
        Harness t;
        QVERIFY(t.start());
        t.research.researchSearchQueryInput = u"  \n "_s;
        t.research.searchResearchWeb();
        QCOMPARE(t.research.researchStatus(), u"先输入要检索的主题或问题"_s);

        // Choosing Brave explicitly doesn't fall back to the model when the key is missing, unlike
        // the automatic setting in providerAndBraveRequest().
        t.app.aiProvider().webSearchProvider = WebSearchProvider::brave;
        t.research.researchSearchQueryInput = u"漕运"_s;
        t.research.searchResearchWeb();
        QCOMPARE(t.research.researchStatus(),
                 u"请先在“设置 > AI Key”填写 Brave Search API Key，或把联网检索服务切回 OpenAI web_search"_s);
        // A refused search must leave no task of its own, as there would be nothing to retry.
        // Other tasks may exist, hence the look at the retry action.
        QVERIFY(t.lastTask() == nullptr || t.lastTask()->retryAction != u"searchResearchWeb"_s);

        t.app.aiProvider().braveSearchAPIKey = kBraveKey;
        // Raising the flag by hand imitates another remote task. The key is set by now, so this is
        // the only reason left to refuse.
        t.app.aiRuns().isGenerating = true;
        t.research.searchResearchWeb();
        QCOMPARE(t.research.researchStatus(),
                 u"已有远端任务运行中，Brave 检索稍后再试；本地资料读取和 MarkItDown 不受影响"_s);
        QCOMPARE(t.brave.requestCount(), 0);
    }

    void openAIErrors_data()
    {
        QTest::addColumn<int>("status"); // 0: stopped while it waits
        QTest::addColumn<QString>("message"); // empty: the provider's sentence, not checked here
        QTest::addColumn<QString>("aiStatus");
        QTest::addColumn<NORVELLETaskStatus>("taskStatus");
        QTest::addColumn<AIModelRuntimeRequestStatus>("request");
        // A 400 whose body complains about the web_search tool becomes advice to import addresses
        // by hand, since trying again with the same model wouldn't help.
        QTest::newRow("tool error") << 400 << u"当前模型或服务不支持网页检索工具；可以继续用手动 URL 导入网页资料。"_s
                                    << u"网页资料检索失败"_s << NORVELLETaskStatus::failed
                                    << AIModelRuntimeRequestStatus::failed;
        QTest::newRow("500") << 500 << QString() << u"网页资料检索失败"_s << NORVELLETaskStatus::failed
                             << AIModelRuntimeRequestStatus::failed;
        QTest::newRow("Stop") << 0 << u"已停止 AI 网页检索"_s << u"网页检索已取消"_s << NORVELLETaskStatus::cancelled
                              << AIModelRuntimeRequestStatus::cancelled;
    }
    void openAIErrors()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, aiStatus);
        QFETCH(NORVELLETaskStatus, taskStatus);
        QFETCH(AIModelRuntimeRequestStatus, request);
        Harness t;
        QVERIFY(t.start());
        t.app.aiProvider().webSearchProvider = WebSearchProvider::openAI;
        if (status == 0) {
            t.h.server.enqueue(chatAnswer(u"迟到"_s, true));
        } else {
            // A responder answers every request in the same way, so further attempts by the app
            // meet the same error instead of an empty queue.
            t.h.server.setResponder([status](const RecordedHttpRequest &) {
                return ScriptedHttpResponse::json(status, status == 400
                                                              ? R"({"error":{"message":"Tool web_search is not supported"}})"_ba
                                                              : R"({"error":{"message":"upstream down"}})"_ba);
            });
        }
        t.research.researchSearchQueryInput = u"漕运"_s;
        t.research.searchResearchWeb();
        QVERIFY(t.task(u"searchResearchWeb"_s));
        if (status == 0) {
            QTRY_COMPARE(t.h.sent(), 1);
            t.app.aiRuns().cancelActiveAIRequest(true);
            // The answer is let go only after the stop. Arriving late, it must neither make a card
            // nor change the cancelled task.
            t.h.server.releaseStalled();
        }
        QTRY_VERIFY(t.task(u"searchResearchWeb"_s)->status != NORVELLETaskStatus::running);
        QTRY_COMPARE(t.app.aiProvider().aiStatus(), aiStatus);
        if (!message.isEmpty())
            QCOMPARE(t.research.researchStatus(), message);
        QCOMPARE(t.task(u"searchResearchWeb"_s)->status, taskStatus);
        QVERIFY(!t.app.aiRuns().isGenerating());
        QCOMPARE(t.cardFolders(), 0);
        const auto &recent = t.app.aiRuns().aiModelRuntimeState().recent;
        // Looked up by purpose, because the list may hold requests made for other reasons.
        const auto own = std::find_if(recent.cbegin(), recent.cend(), [](const AIModelRuntimeRequestRecord &record) {
            return record.purpose == AIModelRuntimePurpose::researchWeb;
        });
        QVERIFY(own != recent.cend());
        QCOMPARE(own->status, request);
    }

    // The server echoes every header it received: the Brave key reaches no
    // file of the vault or the app data, no status line and no task log.
    void braveKeyStaysSecret()
    {
        QTemporaryDir dataHome;
        // Must come before the harness, so that the app model created there already writes its
        // data into this folder, which is searched below.
        QVERIFY(useFreshApplicationFolder(dataHome));
        Harness t;
        QVERIFY(t.start());
        t.app.aiProvider().braveSearchAPIKey = kBraveKey;
        // Error messages quote the response body, as the 500 row of braveErrors() shows, so an
        // echoed header would carry the key into the status line and the task records unless it is
        // taken out.
        t.brave.setResponder([](const RecordedHttpRequest &request) {
            QByteArray echoed;
            for (const auto &[name, value] : request.headers)
                echoed += name + ": " + value + "\n";
            return ScriptedHttpResponse::json(500, echoed);
        });
        t.research.researchSearchQueryInput = u"漕运"_s;
        t.research.searchResearchWeb();
        QVERIFY(t.searchDone());
        QTRY_VERIFY(t.lastTask()->status == NORVELLETaskStatus::failed);
        // Confirms that the echoing answer was the one reported; without this, the checks for a
        // missing key could pass for some other error.
        QVERIFY(t.research.researchStatus().startsWith(u"Brave Search 返回 HTTP 500："_s));
        QVERIFY(!t.research.researchStatus().contains(kBraveKey));
        QVERIFY(!t.app.aiProvider().aiStatus().contains(kBraveKey));
        for (const NORVELLETaskRecord &task : t.app.taskCenter().taskCenter().tasks) {
            QVERIFY(!task.error.contains(kBraveKey));
            QVERIFY(!task.summary.contains(kBraveKey));
            for (const auto &log : task.logs)
                QVERIFY(!log.message.contains(kBraveKey));
        }
        for (const QString &root : {t.h.vault.root(), dataHome.path()}) {
            // Hidden entries have to be included, because the research data lies under .norvelle
            // and would be skipped on systems where a leading dot hides a folder.
            QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = files.next();
                QVERIFY2(!readTestFile(file).contains(kBraveKey.toUtf8()), qPrintable(file));
            }
        }
    }
};

// No window is needed, but the waits do need the event loop of the core application, which drives
// the sockets and timers.
QTEST_GUILESS_MAIN(TestResearchWeb)
#include "tst_research_web.moc"
