#pragma once

#include <utility>

#include <QByteArray>
#include <QString>

#include "support/ScriptedHttpServer.h"
#include "support/VaultFixture.h"

// The body of an OpenAI-compatible chat answer whose message is `text`.
QByteArray chatCompletionAnswer(const QString &text);

// That answer as a 200 response; `stall` holds it back until the server lets it go.
ScriptedHttpResponse chatAnswer(const QString &text, bool stall = false);

// For a case that asserts that nothing (more) was sent: lets the pools and
// the main thread's queue run dry, then waits for the server's round trip,
// the next request; a request the step under test had begun has reached
// `server` by then. False when either took too long.
bool settledBeforeNextRequest(ScriptedHttpServer &server);

// A vault whose AI provider (key `key`, model "gpt-test") points at a scripted
// server on 127.0.0.1 and has passed its connection test; what a case sends
// afterwards is counted from `baseline`.
//
//     ScriptedProvider h(u"sk-…"_s);
//     QVERIFY(h.listen());
//     h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"好"_s)));
struct ScriptedProvider {
    explicit ScriptedProvider(QString apiKey)
        : key(std::move(apiKey))
    {}

    QString key;
    VaultFixture vault;
    ScriptedHttpServer server;
    AppModel &app = vault.model();
    qsizetype baseline = 0;

    // Requests after the connection test.
    qsizetype sent() const { return server.requestCount() - baseline; }
    // Starts the server, configures the provider and runs the connection test
    // (answered "OK"); whether the connection was confirmed.
    bool listen();
};
