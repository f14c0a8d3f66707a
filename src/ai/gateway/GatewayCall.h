#pragma once

#include <functional>

#include <QObject>

#include "ai/gateway/CancellationToken.h"

class HttpTransfer;
class QNetworkAccessManager;
class QNetworkRequest;
struct HttpTransferLimits;

// What the model and search calls share: a cancellation token, a network
// access manager that no other running call uses (so parallel calls never
// queue behind Qt's per-host connection limit; a finished call hands it on
// to the next one of its thread) and the one transfer in flight. A call
// lives on the thread that created it; Qt runs the network traffic in a
// thread of its own.
class GatewayCall : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GatewayCall)
public:
    ~GatewayCall() override;

    bool isFinished() const { return m_finished; }
    // HTTP requests sent so far.
    int requestCount() const { return m_requestCount; }

Q_SIGNALS:
    // Emitted once, never from inside the call that created the object.
    void finished();

protected:
    GatewayCall(const CancellationToken &token, QObject *parent);

    // Sends one request; `done` runs when it ended. The transfer before it is
    // released.
    void startTransfer(const QNetworkRequest &request, const QByteArray &verb, const QByteArray &body,
                       const HttpTransferLimits &limits, std::function<void()> done);
    HttpTransfer *currentTransfer() const { return m_transfer; }
    // Marks the call finished (the subclass stored its result first) and tells the caller.
    void emitFinished();

    const CancellationToken &token() const { return m_token; }

private:
    // Runs the subclass's first step on the next turn of the event loop.
    virtual void start() = 0;
    void releaseManager();

    CancellationToken m_token;
    QNetworkAccessManager *m_manager = nullptr;
    HttpTransfer *m_transfer = nullptr;
    int m_requestCount = 0;
    bool m_finished = false;
};
