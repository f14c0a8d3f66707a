/*
 * Pins the exact user-facing wording for failed requests: transport errors and the app's own time
 * limits go through networkErrorMessage, HTTP statuses through checkHTTPStatus. A slot ending in
 * _data fills a table, and Qt Test runs the slot of the same name once for each row. The errors
 * are built by hand, so nothing is sent and no event loop has to turn. In both string tables an
 * empty expected text stands for "no message" or "passes", never for an empty message.
 */
#include <QTest>

#include "ai/gateway/NetworkErrors.h"

using namespace Qt::StringLiterals;

class TestNetworkErrors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messages_data()
    {
        // The enum travels as an int, which a test table can hold without registering a type;
        // messages() casts it back.
        QTest::addColumn<int>("networkError");
        QTest::addColumn<QString>("expected"); // empty: none
        const QString unreachable = u"AI 暂时连不上服务器；本地功能不受影响。"_s;
        QTest::newRow("offline") << int(QNetworkReply::TemporaryNetworkFailureError)
                                 << u"AI 当前离线不可用；本地写作、vault、资料库、Skill 和迁移包仍可正常使用。"_s;
        QTest::newRow("time-out") << int(QNetworkReply::TimeoutError)
                                  << u"AI 请求超时。Norvelle 已停止等待，避免界面长时间卡住；请联网后重试。"_s;
        QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError)
                                        << u"AI 无法解析服务器地址；请检查 Base URL、代理或网络连接。"_s;
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << unreachable;
        QTest::newRow("closed") << int(QNetworkReply::RemoteHostClosedError) << unreachable;
        QTest::newRow("not allowed") << int(QNetworkReply::BackgroundRequestNotAllowedError)
                                     << u"AI 当前网络不可用；请切换网络后重试。"_s;
        // A failed TLS handshake and an unknown error have no wording of their own here, so the
        // function must return nullopt and leave the choice of text to its caller.
        QTest::newRow("TLS failure gives none") << int(QNetworkReply::SslHandshakeFailedError) << QString();
        QTest::newRow("unknown gives none") << int(QNetworkReply::UnknownNetworkError) << QString();
    }
    void messages()
    {
        QFETCH(int, networkError);
        QFETCH(QString, expected);
        // The text x occurs in no expected message, so the wording has to come from the error code
        // alone.
        const TransferError error = TransferError::fromNetworkError(QNetworkReply::NetworkError(networkError), u"x"_s);
        const auto message = networkErrorMessage(error, u"AI"_s);
        // An optional holding an empty string would fail here: "none" has to be nullopt.
        QCOMPARE(message, expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    }

    void ownTimeOutsReadAsTimeOuts_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("idle") << int(TransferError::Limit::idle)
                              << u"WebDAV 请求超时：12.5 秒内没有收到服务器的数据。Norvelle 已停止等待，避免界面长时间卡住。"_s;
        QTest::newRow("total") << int(TransferError::Limit::total)
                               << u"WebDAV 请求超时：请求总时长超过 12.5 秒。Norvelle 已停止等待，避免界面长时间卡住。"_s;
    }
    void ownTimeOutsReadAsTimeOuts()
    {
        QFETCH(int, limit);
        QFETCH(QString, expected);
        // Both rows use 12.5 seconds, so the fraction must survive into the text instead of being
        // rounded to 12 or 13.
        const GatewayError error(TransferError::timeout(TransferError::Limit(limit), 12.5));
        QCOMPARE(networkErrorMessage(error, u"WebDAV"_s), std::optional<QString>(expected));
        // Qt's own TimeoutError advises going online and retrying. A limit set by the app says
        // nothing about being offline, so that advice must stay out. The comparison above has
        // already tied the expected text to the real message.
        QVERIFY(!expected.contains(u"联网"_s));
        QVERIFY(!error.isCancellation());
        QVERIFY(error.isTimeout());
    }

    void cancellationAndOtherErrorsGiveNone()
    {
        // A cancelled request gives no message at all, unlike a time-out.
        QCOMPARE(networkErrorMessage(GatewayError(CancellationError{}), u"AI"_s), std::nullopt);
        QCOMPARE(networkErrorMessage(GatewayError(AIError::make(AIError::Case::invalidResponse)), u"AI"_s),
                 std::nullopt);
    }

    void statusCheck_data()
    {
        QTest::addColumn<int>("status"); // -1: not an HTTP answer
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // empty: passes

        QByteArray longPage = "<html>";
        // Each pass adds four characters of three bytes. After the six bytes of markup, 506 bytes
        // remain up to the cut: 168 whole characters and two bytes of the next.
        while (longPage.size() < 600)
            longPage += "页面内容";
        // Six bytes of markup, then three-byte characters: byte 512 falls inside one.

        QTest::newRow("success passes") << 204 << QByteArray("x") << QString();
        // The -1 becomes nullopt in statusCheck(), so a missing status counts as a pass, not as a
        // failure.
        QTest::newRow("no HTTP answer passes") << -1 << QByteArray() << QString();
        QTest::newRow("503 with an empty body") << 503 << QByteArray() << u"网页导入 HTTP 503："_s;
        QTest::newRow("short body") << 410 << QByteArray("已下线") << u"网页导入 HTTP 410：已下线"_s;
        QTest::newRow("a character cut at byte 512 gives the phrase")
            << 404 << longPage << u"网页导入 HTTP 404：未找到"_s;
        QTest::newRow("a page cut cleanly keeps the excerpt")
            << 500 << QByteArray(700, 'a') << (u"网页导入 HTTP 500："_s + QString(512, u'a'));
        // Redacted before the cut: a key across byte 512 leaves none of itself.
        QTest::newRow("a key across the cut")
            << 403 << (QByteArray(490, ' ') + "token=sk-proj-abcdefghijklmnop1234 more")
            << (u"网页导入 HTTP 403："_s + QString(490, u' ') + u"token=[已隐藏] more"_s);
    }
    void statusCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        const auto checked =
            checkHTTPStatus(status < 0 ? std::nullopt : std::optional<int>(status), body, u"网页导入"_s);
        // Passing rows stop here, because error() below may be read only when the check has
        // failed.
        if (expected.isEmpty()) {
            QVERIFY(checked.hasValue());
            return;
        }
        QVERIFY(!checked.hasValue());
        // In the key row the secret starts at byte 496, so cutting before redacting would show its
        // first 16 bytes. The 490 leading spaces stay, which means the excerpt is not trimmed.
        QCOMPARE(checked.error().description(), expected);
        QCOMPARE(checked.error().code(), status);
        QCOMPARE(HTTPStatusError::domain(), u"NorvelleHTTP"_s);
    }
};

QTEST_GUILESS_MAIN(TestNetworkErrors)
#include "tst_network_errors.moc"
