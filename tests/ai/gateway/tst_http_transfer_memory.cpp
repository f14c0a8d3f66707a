// The peak memory of a model call that receives a huge answer. A program of
// its own: the peak of the process is what is measured.

#include <memory>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "ai/gateway/ModelCall.h"
#include "support/ScriptedHttpServer.h"

using namespace Qt::StringLiterals;

namespace {

// The process's peak resident size so far, in bytes (VmHWM).
qint64 peakResidentBytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// A scripted server living on a thread of its own, so it keeps sending
// while the test's thread is busy.
class ServerThread
{
public:
    ServerThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_server = std::make_unique<ScriptedHttpServer>();
                m_listening = m_server->listen();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool isListening() const { return m_listening; }
    QUrl url(const QString &path) const { return m_server->url(path); }
    void enqueue(const ScriptedHttpResponse &response)
    {
        QMetaObject::invokeMethod(
            &m_context, [this, response] { m_server->enqueue(response); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<ScriptedHttpServer> m_server;
    bool m_listening = false;
};

} // namespace

class TestHttpTransferMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 200 MB streamed without a length while the receiving thread is busy
    // for a moment (as a UI thread can be): what is held stays bounded, and
    // the call ends at the body limit with its own text.
    void aHugeChunkedAnswerStaysBounded()
    {
        ServerThread server;
        QVERIFY(server.isListening());
        ScriptedHttpResponse response;
        response.streamedBytes = 200'000'000;
        server.enqueue(response);

        OpenAIResponsesClient client;
        client.apiKey = u"test-key-123"_s;
        client.baseURL = server.url(u"/v1"_s).toString();
        client.model = u"gpt-test"_s;
        client.maxOutputTokens = 256;
        const qint64 before = peakResidentBytes();
        QVERIFY(before > 0);
        std::unique_ptr<ModelCall> call(client.send(u"i"_s, u"x"_s));
        // Let the request go out, then keep this thread busy while the body streams.
        QTest::qWait(200);
        QThread::msleep(1500);
        QSignalSpy ended(call.get(), &ModelCall::finished);
        QVERIFY(call->isFinished() || ended.wait(60000));

        QCOMPARE(call->requestCount(), 1);
        const GatewayError &error = call->result().error();
        QVERIFY2(error.transferError(), qPrintable(error.description()));
        QCOMPARE(error.transferError()->code, TransferError::Code::bodyTooLarge);
        QCOMPARE(error.description(), TransferError::tooLarge(client.maxResponseBytes).description());
        const qint64 peak = peakResidentBytes();
        qInfo("peak resident %lld MB (%lld MB before the call)", peak / 1'000'000, before / 1'000'000);
        QVERIFY2(peak < 100'000'000, qPrintable(QString::number(peak / 1'000'000) + u" MB"_s));
    }
};

QTEST_GUILESS_MAIN(TestHttpTransferMemory)
#include "tst_http_transfer_memory.moc"
