#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

// The fake OpenAI-compatible provider (tests/ai/helpers/fake_model_provider)
// as a child process on 127.0.0.1, answering from `scenario` (see the
// helper for its form). Stopped when the object goes.
//
//     FakeModelProvider provider({{u"/v1/chat/completions"_s, QJsonArray{QJsonObject{{u"status"_s, 401}}}}});
//     ai.baseURL = provider.baseURL();
class FakeModelProvider
{
public:
    struct Request {
        QString method;
        QString path;
        QString authorizationSHA256;
        QString body;
    };

    explicit FakeModelProvider(const QJsonObject &scenario);
    ~FakeModelProvider();
    FakeModelProvider(const FakeModelProvider &) = delete;
    FakeModelProvider &operator=(const FakeModelProvider &) = delete;

    bool isRunning() const { return m_port != 0; }
    // "http://127.0.0.1:<port>/v1".
    QString baseURL() const;
    // Every request so far, in order.
    QList<Request> requests() const;
    // The hash the requests file holds for the header "Bearer <key>".
    static QString authorizationHash(const QString &key);

    // For a case that asserts that nothing (more) was sent: lets the pools
    // and the main thread's queue run dry, then makes a round trip to the
    // provider (neither answered from the scenario nor recorded); a request
    // the step under test had begun has reached it by then. False when
    // either took too long.
    bool settledBeforeNextRequest();

    // A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
    static quint16 closedPort();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
