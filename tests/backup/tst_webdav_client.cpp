/*
 * Drives WebDAVClient's connection test and upload over real sockets and checks both the outcome
 * and the requests that arrived. Answers a proper server would not give come from
 * ScriptedHttpServer; the rest run against a local Apache and are skipped where it is not
 * installed. Nearly all operations go through await(), which turns the callback into a return
 * value and insists on a single, asynchronous delivery. An upload makes its remote folders one by
 * one with MKCOL and then sends the file with PUT, so the recorded requests show how far it got.
 */
#include <optional>

#include <QTemporaryDir>
#include <QTest>

#include "ai/gateway/NetworkErrors.h"
#include "backup/WebDAVClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestApp.h"
#include "support/WebDAVServer.h"

using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"writer"_s;
// Holds characters outside ASCII, so the Authorization header comes out right only if the client
// encodes it as UTF-8 before the Base64 step.
const QString kPassword = u"pw-秘密-7731"_s;

// What an operation ended with: empty when it succeeded, else the status-line text.
std::optional<QString> outcomeText(const std::optional<WebDAVResult> &result)
{
    // No delivery stays apart from success, which is an empty string, so an operation that hung
    // cannot pass for one that worked.
    if (!result)
        return std::nullopt;
    return *result ? QString() : result->error().message();
}

// Builds the text expected for a refused status: for 401 it is "WebDAV 返回 HTTP 401：" followed by
// the phrase for that status.
QString httpText(int status)
{
    return u"WebDAV 返回 HTTP "_s + QString::number(status) + u"："_s + httpStatusPhrase(status);
}

// "METHOD target" of each recorded request.
QStringList seen(const ScriptedHttpServer &server)
{
    QStringList lines;
    for (const RecordedHttpRequest &request : server.requests())
        lines.append(QString::fromLatin1(request.method + ' ' + request.target));
    return lines;
}

} // namespace

class TestWebDAVClient : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run. A name used twice is overwritten, so tests that need a file to
    // be missing use names no test writes.
    QTemporaryDir m_dir;

    // Returns the same path whenever the name is the same. The Apache overwrite test counts on
    // this to change the contents behind a path it already holds.
    QString zipFile(const QByteArray &bytes, const QString &name = u"备份 1.zip"_s)
    {
        const QString path = m_dir.filePath(name);
        writeTestFile(path, bytes);
        return path;
    }

    // Waits for the delivery of an operation started now. The WebDAV thread
    // runs operations and hands their results over in order, so a delivery
    // an earlier operation still had coming has come by then.
    static bool nextOperationDelivered()
    {
        // A server of its own, so the extra request does not appear among those the calling test
        // compares.
        ScriptedHttpServer next;
        if (!next.listen())
            return false;
        QObject context;
        bool delivered = false;
        // The client is a temporary, gone at the end of this statement, while the operation goes
        // on. Its result is ignored, since the delivery alone is what the caller waits for.
        WebDAVClient(next.url().toString(), kUser, kPassword).testConnection(&context, [&](WebDAVResult) {
            delivered = true;
        });
        return QTest::qWaitFor([&] { return delivered; }, 15000);
    }

    // Runs one operation and waits for its one completion.
    static std::optional<WebDAVResult> await(const std::function<void(QObject *, std::function<void(WebDAVResult)>)> &run,
                                             int timeoutMs = 15000)
    {
        // Goes away when this function returns, so a delivery after a timeout cannot write to the
        // locals captured by reference below.
        QObject context;
        std::optional<WebDAVResult> result;
        // Counts deliveries, because the optional alone would hide a second one that overwrote the
        // first.
        int calls = 0;
        run(&context, [&](WebDAVResult r) {
            ++calls;
            result = std::move(r);
        });
        // Never inside the caller's own call.
        if (calls != 0)
            return std::nullopt;
        if (!QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs))
            return std::nullopt;
        // A second, wrong delivery would come after the first, so one more operation is run to its
        // end before the count is read. Any count but one is reported as no result, which fails
        // the caller's checks.
        if (!nextOperationDelivered() || calls != 1)
            return std::nullopt;
        return result;
    }

private Q_SLOTS:
    void validatedBaseURL_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result"); // the URL, or the error's description

        const QString invalid = u"WebDAV 地址无效。"_s;
        const QString insecure = u"WebDAV 地址必须使用 HTTPS。本机 localhost / 127.0.0.1 调试地址可以使用 HTTP。"_s;
        // Blanks around the address and the slash at its end are dropped, and the scheme is put in
        // lower case.
        QTest::newRow("blanks, capitals and a trailing slash") << u" HTTPS://host/dav/ \n"_s << u"https://host/dav"_s;
        QTest::newRow("empty") << QString() << invalid;
        QTest::newRow("slashes only") << u"///"_s << invalid;
        QTest::newRow("no host") << u"https://"_s << invalid;
        // Without a scheme the text is refused for not being HTTPS, not as an invalid address; the
        // rows above, with nothing usable as a host, get the other error.
        QTest::newRow("no scheme") << u"host/dav"_s << insecure;
        // An address in the local network gets no exception for plain HTTP; the exceptions
        // accepted below are all the machine itself.
        QTest::newRow("http to the local network") << u"http://192.168.1.5/dav"_s << insecure;
        QTest::newRow("other scheme") << u"ftp://x"_s << insecure;
        // The host is matched without regard to case and comes back in lower case, with its port
        // kept.
        QTest::newRow("http to localhost with port") << u"http://LocalHost:8080/dav"_s << u"http://localhost:8080/dav"_s;
        QTest::newRow("http to 127.0.0.1") << u"http://127.0.0.1/"_s << u"http://127.0.0.1"_s;
        QTest::newRow("http to ::1") << u"http://[::1]:9/d"_s << u"http://[::1]:9/d"_s;
        // The whole host name has to match. A test for the ending alone would let this one through
        // and send the password in the clear.
        QTest::newRow("http to a name ending in localhost") << u"http://evil-localhost/d"_s << insecure;
    }
    void validatedBaseURL()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        const auto url = WebDAVClient(typed, kUser, kPassword).validatedBaseURL();
        // Rows with a usable address compare the URL, the others the error's description.
        QCOMPARE(url ? url->toString() : url.error().description(), result);
    }

    void unusableAddressFailsBeforeAnyTraffic()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // Same port, but not a loopback name the client accepts for http.
        const WebDAVClient client(u"http://127.0.0.2:"_s + QString::number(server.port()), kUser, kPassword);
        const QString file = zipFile("PK");
        // Even an address refused at once has to be reported through the callback and not inside
        // the call, since await() rejects a delivery that comes that early.
        const auto probe = await([&](QObject *c, auto done) { client.testConnection(c, std::move(done)); });
        const auto upload = await([&](QObject *c, auto done) { client.upload(file, u"a"_s, u"x.zip"_s, c, done); });
        // Checks in order that a result came, that it is a failure, and that it holds a WebDAV
        // error; the next line dereferences all three.
        QVERIFY(probe && !*probe && probe->error().webDAVError());
        QCOMPARE(probe->error().webDAVError()->errorCase, WebDAVError::Case::insecureBaseURL);
        QVERIFY(upload && !*upload);
        QCOMPARE(server.requestCount(), 0);
    }

    // Answers the real server never gives, one script per row: each answer
    // is "<status>", "<status> <Location>" (OTHER stands for a second
    // server), "raw" (bytes that are not HTTP) or "stall".
    void scriptedAnswers_data()
    {
        QTest::addColumn<QString>("operation"); // "probe" or "upload" of x.zip into the folder
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("outcome");

        const QStringList head{u"HEAD /dav"_s};
        // A redirect that names no target leaves nothing to follow, and the connection test takes
        // it as a server that answered.
        QTest::newRow("HEAD 302 without a target passes") << u"probe"_s << QString() << QStringList{u"302"_s} << head
                                                           << QString();
        // The base is typed as /dav/ but kept without its last slash, so the first request goes to
        // /dav and the redirect leads to /dav/.
        QTest::newRow("HEAD 302 followed on the same server")
            << u"probe"_s << QString() << QStringList{u"302 /dav/"_s, u"200"_s}
            << QStringList{u"HEAD /dav"_s, u"HEAD /dav/"_s} << QString();
        // A server that does not allow HEAD has still answered, and that is enough for the
        // connection test.
        QTest::newRow("HEAD 405 passes") << u"probe"_s << QString() << QStringList{u"405"_s} << head << QString();
        QTest::newRow("HEAD 401") << u"probe"_s << QString() << QStringList{u"401"_s} << head << httpText(401);
        // The redirect is not followed to another origin, so the 302 itself becomes the outcome.
        QTest::newRow("HEAD redirected to another port")
            << u"probe"_s << QString() << QStringList{u"302 OTHER/dav"_s} << head << httpText(302);
        // Qt reads bytes that are not HTTP as a connection that closed.
        const QString notHttp = u"WebDAV 暂时连不上服务器；本地功能不受影响。"_s;
        QTest::newRow("HEAD answered by something else")
            << u"probe"_s << QString() << QStringList{u"raw"_s} << head
            << notHttp;

        // The requests for the folder a/b: each MKCOL names one level more than the last, parents
        // first, because a server refuses a folder whose parent is absent.
        const QStringList twoFolders{u"MKCOL /dav/a/"_s, u"MKCOL /dav/a/b/"_s, u"PUT /dav/a/b/x.zip"_s};
        // The blanks, the outer slashes and the doubled slash all vanish: " /a//b/ " leaves the
        // two parts a and b.
        QTest::newRow("two folders, then PUT 201") << u"upload"_s << u" /a//b/ "_s
                                                   << QStringList{u"201"_s, u"201"_s, u"201"_s} << twoFolders
                                                   << QString();
        // 405 and 301 on a MKCOL both count as a folder that is already there. The 301 is not
        // followed, or a further request would stand in the list.
        QTest::newRow("folders exist or moved, PUT 204")
            << u"upload"_s << u"a/b"_s << QStringList{u"405"_s, u"301"_s, u"204"_s} << twoFolders << QString();
        QTest::newRow("blank folder: PUT below the base")
            << u"upload"_s << u" / "_s << QStringList{u"201"_s} << QStringList{u"PUT /dav/x.zip"_s} << QString();
        // The first folder's failure ends the upload: neither a/b/ nor the file is tried.
        QTest::newRow("MKCOL 409 sends no PUT")
            << u"upload"_s << u"a/b"_s << QStringList{u"409"_s} << QStringList{u"MKCOL /dav/a/"_s} << httpText(409);
        QTest::newRow("PUT 507") << u"upload"_s << QString() << QStringList{u"507"_s}
                                 << QStringList{u"PUT /dav/x.zip"_s} << httpText(507);
        // 307 keeps the method and the body, so the file is sent in full a second time; the loop
        // at the end of scriptedAnswers() checks both bodies.
        QTest::newRow("PUT 307 on the same server is sent again")
            << u"upload"_s << QString() << QStringList{u"307 /dav/y.zip"_s, u"201"_s}
            << QStringList{u"PUT /dav/x.zip"_s, u"PUT /dav/y.zip"_s} << QString();
        // Followed, it would become a GET whose 200 reads as stored.
        QTest::newRow("PUT 302 is not turned into a GET")
            << u"upload"_s << QString() << QStringList{u"302 /dav/y.zip"_s, u"200"_s}
            << QStringList{u"PUT /dav/x.zip"_s} << httpText(302);
        // The archive and the Authorization header would both reach a foreign server if this were
        // followed.
        QTest::newRow("PUT 307 to another port sends nothing there")
            << u"upload"_s << QString() << QStringList{u"307 OTHER/dav/x.zip"_s} << QStringList{u"PUT /dav/x.zip"_s}
            << httpText(307);
        QTest::newRow("PUT answered by something else")
            << u"upload"_s << QString() << QStringList{u"raw"_s}
            << QStringList{u"PUT /dav/x.zip"_s} << notHttp;
    }
    void scriptedAnswers()
    {
        QFETCH(QString, operation);
        QFETCH(QString, folder);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, requests);
        QFETCH(QString, outcome);

        ScriptedHttpServer server;
        // Stands for the foreign origin. It gets no answers queued, because no request may reach
        // it.
        ScriptedHttpServer other;
        QVERIFY(server.listen());
        QVERIFY(other.listen());
        const QString otherOrigin = other.url().toString();
        for (const QString &answer : answers) {
            ScriptedHttpResponse response;
            // Body and content type are cleared, so that the client has the status and perhaps a
            // Location to go by and nothing else.
            response.body = {};
            response.contentType = {};
            if (answer == u"raw") {
                // Every time: Qt sends a request once more when the first
                // connection closed without an answer.
                response.raw = "SSH-2.0-OpenSSH_9.2\r\n";
                // A responder answers each request, however many come, while a queued answer
                // serves one.
                server.setResponder([response](const RecordedHttpRequest &) { return response; });
                continue;
            } else {
                // "307 OTHER/dav/x.zip" splits into the status 307 and a Location, in which OTHER
                // becomes the second server's scheme, host and port. "405" has one part and gets
                // no Location.
                const QStringList parts = answer.split(u' ');
                response.status = parts.at(0).toInt();
                if (parts.size() > 1) {
                    QString location = parts.at(1);
                    location.replace(u"OTHER"_s, otherOrigin);
                    response.headers.append({"Location", location.toUtf8()});
                }
            }
            server.enqueue(response);
        }

        const WebDAVClient client(server.url(u"/dav/"_s).toString(), kUser, kPassword);
        // The blank after \x04 ends the escape; an "a" directly behind it would be read as one
        // more hex digit.
        const QByteArray bytes = "PK\x03\x04 a small archive";
        const QString file = zipFile(bytes, u"x.zip"_s);
        const auto result = await([&](QObject *c, auto done) {
            if (operation == u"probe")
                client.testConnection(c, std::move(done));
            else
                client.upload(file, folder, u"x.zip"_s, c, std::move(done));
        });
        // "(none)" equals no expected outcome, so an operation without a delivery fails here with
        // a readable text.
        QCOMPARE(outcomeText(result).value_or(u"(none)"_s), outcome);
        QStringList arrived = seen(server);
        // Qt's own resends of a request whose connection closed unanswered.
        if (answers.contains(u"raw"_s))
            arrived.removeDuplicates();
        // Compares order and number as well, so a request too many fails just as one left out
        // does.
        QCOMPARE(arrived, requests);
        QCOMPARE(other.requestCount(), 0);

        // Basic authentication is the Base64 form of "user:password", taken here over the UTF-8
        // bytes. It is expected on every request, MKCOL and followed redirects included.
        const QByteArray authorization = "Basic " + (kUser + u':' + kPassword).toUtf8().toBase64();
        for (const RecordedHttpRequest &request : server.requests()) {
            QCOMPARE(request.header("Authorization"), authorization);
            if (request.method == "PUT") {
                QCOMPARE(request.header("Content-Type"), QByteArray("application/zip"));
                QCOMPARE(request.body, bytes);
            }
        }
    }

    void limitsEndAStalledOrLateRequest_data()
    {
        // Each row leaves the other limit far away, so it is clear which of the two ended the
        // request.
        QTest::addColumn<bool>("slowBody");
        QTest::newRow("no answer within the idle limit") << false;
        QTest::newRow("an answer later than the total limit") << true;
    }
    void limitsEndAStalledOrLateRequest()
    {
        QFETCH(bool, slowBody);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedHttpResponse response;
        response.status = 200;
        if (slowBody) {
            response.delayMs = 3000;
        } else {
            response.stall = true;
        }
        server.enqueue(response);
        WebDAVClient client(server.url().toString(), kUser, kPassword);
        WebDAVLimits limits;
        // The idle limit comes first, then the total, both in seconds. The stalled request has 1 s
        // idle and 5 s total and ends on idle. The late one has 5 s idle and 1 s total, with its
        // answer after 3 s, and ends on total.
        limits.probe = HttpTransferLimits{slowBody ? 5.0 : 1.0, slowBody ? 1.0 : 5.0, 1'000'000};
        client.setLimits(limits);
        const auto result = await([&](QObject *c, auto done) { client.testConnection(c, std::move(done)); });
        QVERIFY(result && !*result);
        QVERIFY2(result->error().message().startsWith(u"WebDAV"_s), qPrintable(result->error().message()));
        QVERIFY(result->error().transferError());
        // The message could read alike for both, so the limit recorded in the error is compared
        // too.
        QCOMPARE(result->error().transferError()->limit,
                 slowBody ? TransferError::Limit::total : TransferError::Limit::idle);
        server.releaseStalled();
    }

    // A peer that sends a body without end: the answer is cut off at the
    // body limit as it arrives, never read whole, and the operation fails
    // with its own text.
    void anEndlessBodyIsCutOffAsItArrives()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedHttpResponse endless;
        // The status alone would count as a folder created, so the failure can come from the body
        // only.
        endless.status = 201;
        // 2^40 bytes, one tebibyte: far too much to arrive within await()'s 15 s, so a client that
        // read it all would run out of time here.
        endless.streamedBytes = qint64(1) << 40;
        server.enqueue(endless);
        const WebDAVClient client(server.url().toString(), kUser, kPassword);
        const QString file = zipFile("PK\x03\x04 a small archive", u"endless.zip"_s);
        const auto result =
            await([&](QObject *c, auto done) { client.upload(file, u"a"_s, u"endless.zip"_s, c, std::move(done)); });
        QVERIFY(result && !*result);
        // The folder's answer ended it: no upload followed.
        QCOMPARE(seen(server), QStringList{u"MKCOL /a/"_s});
        QVERIFY(result->error().transferError());
        QCOMPARE(result->error().transferError()->code, TransferError::Code::bodyTooLarge);
        // Limits are kept per step. The MKCOL failed, so the text has to name the default body
        // limit for folders.
        QCOMPARE(result->error().message(), TransferError::tooLarge(WebDAVLimits{}.folder.maxBodyBytes).description());
    }

    void fileGoneBeforeTheSendSendsNoPut()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // One answer is enough: it serves the MKCOL, and no PUT should follow.
        server.enqueue(ScriptedHttpResponse::json(201, {}));
        const WebDAVClient client(server.url().toString(), kUser, kPassword);
        const auto result = await([&](QObject *c, auto done) {
            // No test writes this file, so the upload finds it missing when it comes to send it.
            client.upload(m_dir.filePath(u"gone.zip"_s), u"a"_s, u"gone.zip"_s, c, std::move(done));
        });
        QVERIFY(result && !*result && result->error().fileError());
        QVERIFY2(result->error().message().contains(u"gone.zip"_s), qPrintable(result->error().message()));
        // The folder has been requested by then: a missing local file is noticed after the MKCOL
        // step, and the remote folder may stay behind.
        QCOMPARE(seen(server), QStringList{u"MKCOL /a/"_s});
    }

    void contextGoneDeliversNothing()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedHttpResponse stalled;
        stalled.stall = true;
        server.enqueue(stalled);
        int calls = 0;
        {
            // The context lives in this inner block, so it is destroyed while the request still
            // waits for its answer.
            QObject context;
            WebDAVClient(server.url().toString(), kUser, kPassword).testConnection(&context, [&](WebDAVResult) {
                ++calls;
            });
            // Waits until the request has reached the server. Otherwise the context could go
            // before the operation had properly begun, which would be another case.
            QTRY_COMPARE(server.requestCount(), 1);
        }
        // Lets the held answer go once the context is gone, so a result could still arise with
        // nobody left to take it.
        server.releaseStalled();
        // Gives a wrong delivery the time to arrive; without this wait the count below would be
        // zero simply for being read too early.
        QVERIFY(nextOperationDelivered());
        QCOMPARE(calls, 0);
    }

    void fileByteSizeOfMissingFileIsZero()
    {
        QCOMPARE(fileByteSize(zipFile(QByteArray(1234, 'z'), u"s.zip"_s)), qint64(1234));
        // A missing file gives 0 and no error, so callers have to check for its existence by other
        // means.
        QCOMPARE(fileByteSize(m_dir.filePath(u"none.zip"_s)), qint64(0));
    }

    // ------------------------------------------------------------ Apache's mod_dav

    void apacheConnection_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("right password") << kPassword << QString();
        QTest::newRow("wrong password") << u"wrong"_s << httpText(401);
    }
    void apacheConnection()
    {
        QFETCH(QString, password);
        QFETCH(QString, outcome);
        if (!WebDAVServer::isAvailable())
            QSKIP("needs apache2 (apache2-bin)");
        // The third value selects TLS with a self-signed certificate; false gives plain HTTP,
        // which the client accepts for the machine itself.
        WebDAVServer server({kUser, kPassword, false});
        QVERIFY2(server.start(), qPrintable(server.error()));
        // Adds a slash at the end, as a user might type it, which the client has to drop.
        const WebDAVClient client(server.baseURL().toString() + u"/"_s, kUser, password);
        const auto result = await([&](QObject *c, auto done) { client.testConnection(c, std::move(done)); });
        QCOMPARE(outcomeText(result), std::optional<QString>(outcome));
    }

    // Uploads to the same name twice. The first run has to create both folders and the file, the
    // second has to get past the existing folders and replace the contents.
    void apacheUploadCreatesTheChainAndOverwrites()
    {
        if (!WebDAVServer::isAvailable())
            QSKIP("needs apache2 (apache2-bin)");
        WebDAVServer server({kUser, kPassword, false});
        QVERIFY2(server.start(), qPrintable(server.error()));
        const WebDAVClient client(server.baseURL().toString(), kUser, kPassword);

        QByteArray first(300'000, '\0');
        // Fills the file with a pattern that repeats every 251 bytes (0, 131, 11, ...). As 251 is
        // prime, a block of a power of two lost or moved would not line up with it, and zero bytes
        // occur too.
        for (qsizetype i = 0; i < first.size(); ++i)
            first[i] = char((i * 131) % 251);
        const QString file = zipFile(first);
        auto result = await([&](QObject *c, auto done) {
            client.upload(file, u"Norvelle/Backups"_s, u"备份 1.zip"_s, c, std::move(done));
        });
        QCOMPARE(outcomeText(result), std::optional<QString>(QString()));
        // The request path carries the name percent-encoded, with its blank as %20, while the
        // stored file below has the plain name.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(u"备份 1.zip"_s));
        QCOMPARE(server.requestLog(), (QStringList{u"MKCOL /dav/Norvelle/ 201"_s, u"MKCOL /dav/Norvelle/Backups/ 201"_s,
                                                   u"PUT /dav/Norvelle/Backups/"_s + encoded + u" 201"_s}));
        QCOMPARE(readTestFile(server.storedFile(u"Norvelle/Backups/备份 1.zip"_s)), first);

        // The same name again: the folders exist (405), the file is replaced (204).
        const QByteArray second = "PK second";
        // Writes to the default name again, so the path in `file` now leads to the new contents.
        zipFile(second);
        result = await([&](QObject *c, auto done) {
            client.upload(file, u"Norvelle/Backups"_s, u"备份 1.zip"_s, c, std::move(done));
        });
        QCOMPARE(outcomeText(result), std::optional<QString>(QString()));
        // The log keeps growing, so the first three lines, from the first upload, are skipped.
        QCOMPARE(server.requestLog().mid(3), (QStringList{u"MKCOL /dav/Norvelle/ 405"_s,
                                                          u"MKCOL /dav/Norvelle/Backups/ 405"_s,
                                                          u"PUT /dav/Norvelle/Backups/"_s + encoded + u" 204"_s}));
        // The second archive is far shorter than the first, so bytes left over from the old one
        // would show here.
        QCOMPARE(readTestFile(server.storedFile(u"Norvelle/Backups/备份 1.zip"_s)), second);
    }

    // A remote folder is taken part by part below the base URL: "." and
    // empty parts go, a ".." inside is resolved, and one that climbs above
    // the base URL sends nothing at all.
    void apacheRemoteFolderStaysBelowTheBase_data()
    {
        QTest::addColumn<QString>("folder");
        // The last entry of a non-empty list is no request but the place of the stored file; the
        // test takes it off before comparing.
        QTest::addColumn<QStringList>("requests"); // "METHOD path status", then the file's remote path
        QTest::addColumn<QString>("outcome");
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(u"备份.zip"_s));
        QTest::newRow("dot and empty parts") << u"./书稿//./备份/"_s
                                             << QStringList{u"MKCOL /dav/%E4%B9%A6%E7%A8%BF/ 201"_s,
                                                            u"MKCOL /dav/%E4%B9%A6%E7%A8%BF/%E5%A4%87%E4%BB%BD/ 201"_s,
                                                            u"PUT /dav/%E4%B9%A6%E7%A8%BF/%E5%A4%87%E4%BB%BD/"_s +
                                                                encoded + u" 201"_s,
                                                            u"书稿/备份/备份.zip"_s}
                                             << QString();
        // "旧" and the ".." after it cancel out before anything is sent, so no folder 旧 is made on
        // the server.
        QTest::newRow("a parent part inside") << u"旧/../备份"_s
                                              << QStringList{u"MKCOL /dav/%E5%A4%87%E4%BB%BD/ 201"_s,
                                                             u"PUT /dav/%E5%A4%87%E4%BB%BD/"_s + encoded + u" 201"_s,
                                                             u"备份/备份.zip"_s}
                                              << QString();
        QTest::newRow("climbing above the base") << u"../../.."_s << QStringList()
                                                 << u"远程文件夹不能跳出 WebDAV 地址。"_s;
        // Going part by part, the depth runs 1, 0 and then -1 at the second "..", so it is refused
        // although a folder name follows.
        QTest::newRow("climbing after a part") << u"Norvelle/../../etc"_s << QStringList()
                                               << u"远程文件夹不能跳出 WebDAV 地址。"_s;
    }
    void apacheRemoteFolderStaysBelowTheBase()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, requests);
        QFETCH(QString, outcome);
        if (!WebDAVServer::isAvailable())
            QSKIP("needs apache2 (apache2-bin)");
        WebDAVServer server({kUser, kPassword, false});
        QVERIFY2(server.start(), qPrintable(server.error()));
        const WebDAVClient client(server.baseURL().toString(), kUser, kPassword);
        const QString file = zipFile("PK 副本");
        const auto result =
            await([&](QObject *c, auto done) { client.upload(file, folder, u"备份.zip"_s, c, std::move(done)); });
        QCOMPARE(outcomeText(result), std::optional<QString>(outcome));
        // Must come before the log is compared, as it shortens the expected list. A refused row
        // has an empty list, from which takeLast() may not be called.
        const QString stored = requests.isEmpty() ? QString() : requests.takeLast();
        QCOMPARE(server.requestLog(), requests);
        if (!stored.isEmpty())
            QCOMPARE(readTestFile(server.storedFile(stored)), QByteArray("PK 副本"));
    }

    // The certificate is signed by no authority the client knows, so both operations have to fail
    // while the connection is being set up.
    void apacheWithSelfSignedCertificateIsRefused()
    {
        if (!WebDAVServer::isAvailable())
            QSKIP("needs apache2 (apache2-bin)");
        WebDAVServer server({kUser, kPassword, true});
        QVERIFY2(server.start(), qPrintable(server.error()));
        const WebDAVClient client(server.baseURL().toString(), kUser, kPassword);
        const QString file = zipFile("PK");
        const auto probe = await([&](QObject *c, auto done) { client.testConnection(c, std::move(done)); });
        const auto upload = await([&](QObject *c, auto done) { client.upload(file, {}, u"x.zip"_s, c, done); });
        // Both operations must end with the same kind of error, so neither has a way around the
        // certificate check.
        for (const auto &result : {probe, upload}) {
            QVERIFY(result && !*result && result->error().transferError());
            QCOMPARE(result->error().transferError()->code, TransferError::Code::secureConnectionFailed);
            QVERIFY(result->error().message().startsWith(u"无法建立安全连接（TLS）"_s));
        }
        // An empty log means that the connection failed before any HTTP request, so the
        // Authorization header was not sent either.
        QCOMPARE(server.requestLog(), QStringList());
        QVERIFY(!QFile::exists(server.storedFile(u"x.zip"_s)));
    }
};

QTEST_GUILESS_MAIN(TestWebDAVClient)
#include "tst_webdav_client.moc"
