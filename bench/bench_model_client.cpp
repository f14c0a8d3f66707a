// What the model client adds to a model call, against a local server in a
// thread of its own:
//  - overhead: a `send` that gets a 200 KB answer, against a bare
//    QNetworkAccessManager POST of the same answer from the same server
//    (the client's extra cost: its own manager per call, the request body,
//    reading the answer); the POST with a new manager and the answer reader
//    alone show where it goes;
//  - parallelism: 8 calls at once, each answered after 300 ms, must end
//    together (no call waits for another's connection).
//
//   ninja -C build bench_model_client && build/bench/bench_model_client [runs]

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include "ai/gateway/ModelCall.h"
#include "support/ScriptedHttpServer.h"

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A server in its own thread answering every request the same way.
class ServerThread
{
public:
    explicit ServerThread(ScriptedHttpResponse response)
    {
        m_thread.start();
        m_server = new ScriptedHttpServer;
        m_server->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_server,
            [this, response] {
                m_server->setResponder([response](const RecordedHttpRequest &) { return response; });
                m_listening = m_server->listen();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool listening() const { return m_listening; }
    QUrl url(const QString &path) const { return m_server->url(path); }

private:
    QThread m_thread;
    ScriptedHttpServer *m_server = nullptr;
    bool m_listening = false;
};

template <typename Sender, typename Signal>
void waitFor(Sender *sender, Signal signal)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;

    // A 200 KB answer of Chinese prose.
    QString prose;
    while (prose.toUtf8().size() < 200 * 1024)
        prose += QStringLiteral("夜色沉沉，长街尽头的灯笼一盏盏亮起，她提着书箱走过石桥。");
    const QByteArray answer =
        QJsonDocument(QJsonObject{{QStringLiteral("output_text"), prose}}).toJson(QJsonDocument::Compact);

    ServerThread server(ScriptedHttpResponse::json(200, answer));
    if (!server.listening())
        return 1;
    OpenAIResponsesClient client;
    client.apiKey = QStringLiteral("bench-key");
    client.baseURL = server.url(QStringLiteral("/v1")).toString();
    client.model = QStringLiteral("bench-model");
    client.maxOutputTokens = 4000;

    // A bare POST of "{}" whose answer is read whole; gives the body's size.
    QNetworkRequest bareRequest(endpointURLFor(*client.endpointURL(), QStringLiteral("/responses")));
    bareRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const auto post = [&bareRequest](QNetworkAccessManager &manager) {
        QNetworkReply *reply = manager.post(bareRequest, QByteArray("{}"));
        waitFor(reply, &QNetworkReply::finished);
        const qsizetype size = reply->readAll().size();
        delete reply;
        return size;
    };
    QNetworkAccessManager shared;

    std::vector<double> bare, calls, reader, fresh;
    for (int run = 0; run < runs; ++run) {
        {
            // One manager for all runs.
            QElapsedTimer timer;
            timer.start();
            const qsizetype size = post(shared);
            bare.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (size != answer.size())
                return 2;
        }
        {
            // A manager made and destroyed for the one request: what a call
            // would cost without the managers it hands on.
            QElapsedTimer timer;
            timer.start();
            {
                QNetworkAccessManager manager;
                post(manager);
            }
            fresh.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        {
            QElapsedTimer timer;
            timer.start();
            std::unique_ptr<ModelCall> call(client.send(QStringLiteral("系统指令"), QStringLiteral("续写下一段")));
            waitFor(call.get(), &ModelCall::finished);
            const bool answered = call->result().hasValue() && call->result()->text == prose;
            call.reset(); // its end is part of the call
            calls.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!answered)
                return 3;
        }
        {
            QElapsedTimer timer;
            timer.start();
            const auto text = readModelAnswer(answer);
            reader.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!text.hasValue())
                return 4;
        }
    }
    std::printf("200 KB answer, median of %d runs:\n", runs);
    std::printf("  bare QNetworkAccessManager POST  %.2f ms\n", median(bare));
    std::printf("  POST with a manager of its own   %.2f ms\n", median(fresh));
    std::printf("  OpenAIResponsesClient.send       %.2f ms\n", median(calls));
    std::printf("  client overhead                  %.2f ms\n", median(calls) - median(bare));
    std::printf("  readModelAnswer alone            %.2f ms\n", median(reader));

    ScriptedHttpResponse delayed = ScriptedHttpResponse::json(200, R"({"output_text":"好"})");
    delayed.delayMs = 300;
    ServerThread slowServer(delayed);
    if (!slowServer.listening())
        return 1;
    client.baseURL = slowServer.url(QStringLiteral("/v1")).toString();
    std::vector<double> parallel;
    for (int run = 0; run < std::max(3, runs / 8); ++run) {
        QElapsedTimer timer;
        timer.start();
        std::vector<std::unique_ptr<ModelCall>> group;
        int pending = 8;
        QEventLoop loop;
        for (int i = 0; i < 8; ++i) {
            group.emplace_back(client.send(QStringLiteral("系统指令"), QString::number(i)));
            QObject::connect(group.back().get(), &ModelCall::finished, &loop, [&] {
                if (--pending == 0)
                    loop.quit();
            });
        }
        loop.exec();
        parallel.push_back(double(timer.nsecsElapsed()) / 1e6);
        for (const auto &call : group) {
            if (!call->result().hasValue())
                return 5;
        }
    }
    std::printf("8 parallel calls, each answered after 300 ms: median %.1f ms, worst %.1f ms (%zu runs)\n",
                median(parallel), *std::max_element(parallel.begin(), parallel.end()), parallel.size());
    return 0;
}
