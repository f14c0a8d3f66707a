/*
 * Turns raw TCP bytes into recorded requests and writes back scripted answers. accept() gives each
 * socket a Connection, readFrom() collects bytes there until one request is whole, records it and
 * picks its answer, and respond() writes that at once, after a timer, or when releaseStalled()
 * lets it go. Bodies sent piecemeal go on to writeChunks() or stream(), which continue from later
 * turns of the event loop. Signals and timers drive all this, so the owning thread must keep its
 * event loop running.
 */
#include "support/ScriptedHttpServer.h"

#include <memory>

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The path of the server's own round trip.
constexpr QByteArrayView kRoundTripPath = "/scripted-http-server/round-trip";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // Covers unlisted codes, such as the 599 sent when the script has run out.
    default:
        return "Scripted";
    }
}

} // namespace

QByteArray RecordedHttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray RecordedHttpRequest::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// What one socket has sent so far. `answered` is set once a request is whole, even if its answer
// is still stalled or delayed, and later bytes on that socket are not parsed.
struct ScriptedHttpServer::Connection {
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    bool answered = false;
};

ScriptedHttpServer::ScriptedHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

bool ScriptedHttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 ScriptedHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl ScriptedHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port()) + path);
}

void ScriptedHttpServer::enqueue(ScriptedHttpResponse response)
{
    m_script.push_back(std::move(response));
}

void ScriptedHttpServer::setResponder(std::function<ScriptedHttpResponse(const RecordedHttpRequest &)> responder)
{
    m_responder = std::move(responder);
}

void ScriptedHttpServer::releaseStalled()
{
    // Takes the whole list first, so a request that stalls while this runs waits for the next
    // call. A socket deleted meanwhile reads as null and is skipped.
    const auto stalled = std::exchange(m_stalled, {});
    for (const auto &[socket, response] : stalled) {
        if (socket) {
            ScriptedHttpResponse now = response;
            now.stall = false;
            now.delayMs = 0;
            respond(socket, now);
        }
    }
}

void ScriptedHttpServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Lives as long as the socket's connection to it.
        auto connection = std::make_shared<Connection>(Connection{socket, {}, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection.get()); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Runs on each arrival of data and parses from the start until head and body are complete, so a
// request split over several packets is still recorded once. Without a Content-Length the body
// counts as empty.
void ScriptedHttpServer::readFrom(Connection *connection)
{
    connection->buffer += connection->socket->readAll();
    if (connection->answered)
        return;
    const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Splitting at the line feed leaves a carriage return, which trimmed() removes. value() gives
    // an empty array for an absent part, so a short request line is no error.
    const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
    RecordedHttpRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headEnd + 4;
    // With the blank line found at 120 the body starts at 124, and a Content-Length of 50 needs
    // 174 bytes in the buffer.
    if (connection->buffer.size() - bodyStart < contentLength)
        return;
    request.body = connection->buffer.mid(bodyStart, contentLength);
    connection->answered = true;
    // Answered before anything is recorded, so a round trip neither raises requestCount() nor uses
    // up a scripted answer.
    if (request.target == kRoundTripPath) {
        respond(connection->socket, ScriptedHttpResponse::json(200, "{}"));
        return;
    }

    // Recorded before the answer is chosen, so a responder that looks at requests() already finds
    // this one.
    m_requests.append(request);
    const qsizetype index = m_requests.size() - 1;
    ScriptedHttpResponse response;
    if (!m_script.empty()) {
        response = std::move(m_script.front());
        m_script.pop_front();
    } else if (m_responder) {
        response = m_responder(request);
    } else {
        response = ScriptedHttpResponse::json(599, "{\"error\":\"no scripted response\"}");
    }
    // This request's answer is already taken, so one enqueued by a slot of this signal serves a
    // later request.
    Q_EMIT requestReceived(index);

    QPointer<QTcpSocket> socket = connection->socket;
    if (response.stall) {
        m_stalled.append({socket, response});
        return;
    }
    if (response.delayMs > 0) {
        QTimer::singleShot(response.delayMs, socket, [this, socket, response] {
            if (socket)
                respond(socket, response);
        });
        return;
    }
    respond(socket, response);
}

void ScriptedHttpServer::respond(QTcpSocket *socket, const ScriptedHttpResponse &response)
{
    // Raw bytes replace the whole answer, status line and headers included.
    if (!response.raw.isEmpty()) {
        socket->write(response.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    // A streamed body has no length announced. Otherwise the length is taken before any cut: with
    // a body of 10 bytes and `cutAfterBytes` 4, the client is promised 10, gets 4 and sees the
    // connection close.
    if (response.streamedBytes > 0)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (response.streamedBytes > 0) {
        stream(socket, response);
        return;
    }

    QByteArray body = response.body;
    if (response.cutAfterBytes >= 0)
        body.truncate(response.cutAfterBytes);
    if (response.chunkBytes > 0 && response.chunkIntervalMs > 0) {
        writeChunks(socket, body, response.chunkBytes, response.chunkIntervalMs);
        return;
    }
    socket->write(body);
    // Closes only after the bytes already written have gone out.
    socket->disconnectFromHost();
}

// Sends one piece and sets a timer for the rest: 10 bytes with `chunkBytes` 4 go out as 4, 4 and
// 2. These are plain slices of a body with a known length, not HTTP chunks. The socket is the
// timer's context, so deleting it cancels the remaining pieces.
void ScriptedHttpServer::writeChunks(QPointer<QTcpSocket> socket, QByteArray rest, qsizetype chunkBytes, int intervalMs)
{
    if (!socket)
        return;
    socket->write(rest.left(chunkBytes));
    rest.remove(0, std::min(chunkBytes, rest.size()));
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(intervalMs, socket, [this, socket, rest, chunkBytes, intervalMs] {
        writeChunks(socket, rest, chunkBytes, intervalMs);
    });
}

// Sends filler as HTTP chunks without holding the whole body in memory. The `fill` step tops up
// the socket's write buffer and runs again whenever bytes have left it, so the pace follows the
// client. For 150000 bytes the pieces are 65536, 65536 and 18928.
void ScriptedHttpServer::stream(QTcpSocket *socket, const ScriptedHttpResponse &response)
{
    static constexpr qint64 kChunk = 64 * 1024;
    static constexpr qint64 kHeld = 1024 * 1024;
    const auto chunkOf = [](const QByteArray &bytes) -> QByteArray {
        // The size line is hexadecimal: a full piece of 65536 bytes begins with "10000".
        return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
    };
    const QByteArray chunk = chunkOf(QByteArray(kChunk, 'x'));
    struct State {
        qint64 left = 0;
        qint64 written = 0;
        bool ended = false;
    };
    // Shared, because the handlers below go on using it after this function has returned.
    auto state = std::make_shared<State>();
    state->left = response.streamedBytes;
    const QPointer<QTcpSocket> guard(socket);
    // Records one result for each stream, whichever of error, disconnect and completion comes
    // first. The byte count covers the filler only, not head or tail.
    const auto end = [this, state](bool whole) {
        if (state->ended)
            return;
        state->ended = true;
        m_streamEnds.append({state->written, whole});
    };
    // The peer closing before the last chunk: the stream was cut short.
    connect(socket, &QTcpSocket::disconnected, this, [end] { end(false); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [end] { end(false); });
    if (!response.streamedHead.isEmpty())
        socket->write(chunkOf(response.streamedHead));
    const auto fill = [guard, state, chunk, chunkOf, end, tail = response.streamedTail] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        // Stops refilling once 1 MiB waits unsent; the check precedes the write, so the buffer may
        // pass that mark by part of a chunk.
        while (state->left > 0 && guard->bytesToWrite() < kHeld) {
            const qint64 piece = std::min(state->left, kChunk);
            guard->write(piece == kChunk ? chunk : chunkOf(QByteArray(piece, 'x')));
            state->left -= piece;
            state->written += piece;
            if (state->left == 0) {
                if (!tail.isEmpty())
                    guard->write(chunkOf(tail));
                guard->write("0\r\n\r\n");
                // Must come before the disconnect, whose signal would otherwise record the stream
                // as cut short. Whole means handed to the socket, not yet read by the client.
                end(true);
                guard->disconnectFromHost();
                return;
            }
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, fill);
    // The first call starts the flow, and bytesWritten keeps it going. After the last chunk `left`
    // is 0, so further signals do nothing.
    fill();
}

bool ScriptedHttpServer::roundTrip(int timeoutMs)
{
    return scriptedHttpRoundTrip(port(), timeoutMs);
}

// Runs an event loop of its own while it waits, so a server living on the same thread can answer.
// A timeout and a network error both give false.
bool scriptedHttpRoundTrip(quint16 port, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QString::fromLatin1(kRoundTripPath)));
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    const bool answered = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    reply->abort();
    // The reply goes before the local manager that is its parent.
    delete reply;
    return answered;
}
