// The peak memory of a model call that receives a huge answer. A program of
// its own: the peak of the process is what is measured.

#include <memory>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "ai/gateway/ModelCall.h"
#include "support/ScriptedHttpServer.h"
#include "support/TimeBound.h"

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

// Starts the peak over from what is resident now ("5" resets VmHWM), so a
// case measures its own peak.
void resetPeakResident()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A gzip body of about `compressedBytes` that inflates about 159 times: one
// deflate block of fixed codes, a zero byte, then copies of 258 bytes at
// distance 1 (13 bits each), never ended. Made here, so no such file exists.
QByteArray gzipBomb(qint64 compressedBytes)
{
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out.reserve(compressedBytes + 16);
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](quint32 value, int width) { // value's bits, lowest first
        bits |= value << count;
        count += width;
        while (count >= 8) {
            out.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    // A Huffman code goes in from its highest bit.
    const auto code = [&](quint32 value, int width) {
        quint32 reversed = 0;
        for (int i = 0; i < width; ++i)
            reversed |= ((value >> i) & 1U) << (width - 1 - i);
        put(reversed, width);
    };
    put(1, 1);        // the last block
    put(1, 2);        // fixed codes
    code(0x30, 8);    // the literal 0
    while (out.size() < compressedBytes) {
        code(0xC5, 8); // length 258 (code 285)
        code(0, 5);    // distance 1
    }
    return out;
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

OpenAIResponsesClient clientFor(const ServerThread &server)
{
    OpenAIResponsesClient client;
    client.apiKey = u"test-key-123"_s;
    client.baseURL = server.url(u"/v1"_s).toString();
    client.model = u"gpt-test"_s;
    client.maxOutputTokens = 256;
    return client;
}

// What a call may add to the peak: the 32 MB body limit, Qt's buffers and
// the allocator's slack, well below the 200 MB an unbounded body would take.
// AddressSanitizer keeps freed blocks resident for a while (its quarantine),
// the buffers a bounded body went through among them.
#if defined(NORVELLE_ADDRESS_SANITIZER)
constexpr qint64 kLimitOverBaseline = 150'000'000;
#else
constexpr qint64 kLimitOverBaseline = 100'000'000;
#endif

} // namespace

class TestHttpTransferMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 4 MB of gzip that would inflate to more than 600 MB: the inflated
    // bytes count against the body limit, so the call ends at once with the
    // body-too-large text, holding little.
    void aGzipBombIsRefusedAtOnce()
    {
        ServerThread server;
        QVERIFY(server.isListening());
        ScriptedHttpResponse response = ScriptedHttpResponse::json(200, gzipBomb(4'000'000));
        response.headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", "gzip"));
        server.enqueue(response);

        OpenAIResponsesClient client = clientFor(server);
        client.preferredEndpointPath = u"/chat/completions"_s;
        resetPeakResident();
        const qint64 before = peakResidentBytes();
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<ModelCall> call(client.send(u"i"_s, u"x"_s));
        QSignalSpy ended(call.get(), &ModelCall::finished);
        QVERIFY(call->isFinished() || ended.wait(60000));
        const qint64 elapsed = clock.elapsed();

        const GatewayError &error = call->result().error();
        QVERIFY2(error.transferError(), qPrintable(error.description()));
        QCOMPARE(error.transferError()->code, TransferError::Code::bodyTooLarge);
        QCOMPARE(error.description(), TransferError::tooLarge(client.maxResponseBytes).description());
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed) + u" ms"_s));
        const qint64 growth = peakResidentBytes() - before;
        qInfo("refused after %lld ms; peak grew by %lld MB", elapsed, growth / 1'000'000);
        QVERIFY2(growth < kLimitOverBaseline, qPrintable(QString::number(growth / 1'000'000) + u" MB"_s));
    }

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

        const OpenAIResponsesClient client = clientFor(server);
        resetPeakResident();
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
        // The growth over what the process held before the call: the body
        // limit and the buffers around it, whatever a sanitizer adds to the
        // process itself. An unbounded body grows by all 200 MB.
        const qint64 peak = peakResidentBytes();
        qInfo("peak resident %lld MB (%lld MB before the call)", peak / 1'000'000, before / 1'000'000);
        QVERIFY2(peak - before < kLimitOverBaseline, qPrintable(QString::number((peak - before) / 1'000'000) + u" MB"_s));
    }
};

QTEST_GUILESS_MAIN(TestHttpTransferMemory)
#include "tst_http_transfer_memory.moc"
