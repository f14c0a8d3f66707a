#pragma once

#include <deque>
#include <functional>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// One scripted answer of the server.
struct ScriptedHttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Further header lines, sent as they are.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Waits this long before answering.
    int delayMs = 0;
    // Answers only when `releaseStalled()` is called (never otherwise).
    bool stall = false;
    // Announces the whole body, sends only this many bytes of it, then closes.
    qsizetype cutAfterBytes = -1;
    // Sends the body in pieces of this size, one every `chunkIntervalMs`.
    qsizetype chunkBytes = 0;
    int chunkIntervalMs = 0;

    static ScriptedHttpResponse json(int status, QByteArray body)
    {
        ScriptedHttpResponse response;
        response.status = status;
        response.body = std::move(body);
        return response;
    }
};

// A request as the server received it.
struct RecordedHttpRequest {
    QByteArray method;
    QByteArray target; // path and query, as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header of that name (any case), or a null array.
    QByteArray header(const QByteArray &name) const;
    QByteArray path() const;
};

// An HTTP/1.1 server on 127.0.0.1 (port chosen by the system) that answers
// each request with the next scripted response and records every request.
// When the script has run out, the responder (if set) answers, else a 599.
// It runs on the thread's event loop and needs QtNetwork only, so tests,
// benchmarks and small stand-alone programs can all use it. Each answer
// closes its connection.
class ScriptedHttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptedHttpServer)
public:
    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    // Listens on 127.0.0.1; false when that failed.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString &path = {}) const;

    void enqueue(ScriptedHttpResponse response);
    void setResponder(std::function<ScriptedHttpResponse(const RecordedHttpRequest &)> responder);
    // Answers every stalled request now, in the order they came.
    void releaseStalled();

    const QList<RecordedHttpRequest> &requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }

Q_SIGNALS:
    void requestReceived(qsizetype index);

private:
    struct Connection;

    void accept();
    void readFrom(Connection *connection);
    void respond(QTcpSocket *socket, const ScriptedHttpResponse &response);
    void writeChunks(QPointer<QTcpSocket> socket, QByteArray rest, qsizetype chunkBytes, int intervalMs);

    QTcpServer *m_server = nullptr;
    std::deque<ScriptedHttpResponse> m_script;
    std::function<ScriptedHttpResponse(const RecordedHttpRequest &)> m_responder;
    QList<RecordedHttpRequest> m_requests;
    QList<std::pair<QPointer<QTcpSocket>, ScriptedHttpResponse>> m_stalled;
};
