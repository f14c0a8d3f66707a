/*
 * Builds chat answers for the scripted server and brings a provider to a confirmed connection
 * against it.
 */
#include "support/ScriptedProvider.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "app/TaskStarter.h"

using namespace Qt::StringLiterals;

QByteArray chatCompletionAnswer(const QString &text)
{
    return QJsonDocument(
               QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, QJsonObject{{u"content"_s, text}}}}}}})
        .toJson(QJsonDocument::Compact);
}

ScriptedHttpResponse chatAnswer(const QString &text, bool stall)
{
    ScriptedHttpResponse response = ScriptedHttpResponse::json(200, chatCompletionAnswer(text));
    response.stall = stall;
    return response;
}

// Head and tail are the two halves of one JSON text, closed around the filler: 3 bytes give the
// content "xxx". `textBytes` must be above 0, since respond() streams only then.
ScriptedHttpResponse streamedChatAnswer(qint64 textBytes)
{
    ScriptedHttpResponse response;
    response.streamedHead = R"({"choices":[{"message":{"content":")";
    response.streamedBytes = textBytes;
    response.streamedTail = R"("}}]})";
    return response;
}

bool ScriptedProvider::listen()
{
    if (!server.listen())
        return false;
    AIProviderTopic &provider = app.aiProvider();
    provider.apiKey = key;
    provider.baseURL = server.url(u"/v1"_s).toString();
    provider.selectedAIProviderPreset = AIProviderPreset::localCompatible;
    provider.modelName = u"gpt-test"_s;
    // Queued before the test starts, or its request would get the 599.
    server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"OK"_s)));
    provider.testAIConnection();
    if (!QTest::qWaitFor([&] { return !provider.isTestingAIConnection(); }, 20000))
        return false;
    // Counts the test's own request, so sent() starts at 0.
    baseline = server.requestCount();
    return provider.isAIConnectionConfirmed();
}

bool settledBeforeNextRequest(ScriptedHttpServer &server)
{
    // The order matters: a pool task may post work to this thread, and that work may begin a
    // request.
    if (!waitForPoolTasks(20000))
        return false;
    QCoreApplication::sendPostedEvents();
    return server.roundTrip();
}
