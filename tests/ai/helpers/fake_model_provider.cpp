// An OpenAI-compatible provider for the connection tests, started by them as
// a child process:
//
//     fake_model_provider <scenario.json> <requests.jsonl>
//
// Listens on 127.0.0.1 (a port of the system's choice), writes "PORT <n>"
// and a line break to its standard output, and answers /v1/responses and
// /v1/chat/completions from the scenario: an object with one list of answers
// per path, taken in order (the last one repeats):
//
//     {"/v1/responses": [{"status": 404, "body": "not here"}],
//      "/v1/chat/completions": [{"status": 200, "delayMs": 300, "echoAuthorization": true}]}
//
// An answer has `status` (200), `body` (a model answer saying OK when
// absent), `delayMs`, `drop` (announce the body, close after five bytes of it)
// and `echoAuthorization` (the answer, or an error body for other statuses,
// repeats the request's Authorization header). Any other path gets a 404.
// Every request is appended to the requests file as one JSON line: method,
// path, the SHA-256 of its Authorization header, and its body.

#include <cstdio>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include "support/ScriptedHttpServer.h"

namespace {

QByteArray modelAnswer(const QString &path, const QString &text)
{
    if (path.endsWith(QStringLiteral("/responses")))
        return QJsonDocument(QJsonObject{{QStringLiteral("output_text"), text}}).toJson(QJsonDocument::Compact);
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), text}};
    return QJsonDocument(
               QJsonObject{{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    QFile scenarioFile(arguments[1]);
    if (!scenarioFile.open(QIODevice::ReadOnly))
        return 3;
    const QJsonObject scenario = QJsonDocument::fromJson(scenarioFile.readAll()).object();
    const QString requestsPath = arguments[2];
    QMap<QString, int> served;

    ScriptedHttpServer server;
    server.setResponder([&](const RecordedHttpRequest &request) {
        const QString path = QString::fromUtf8(request.path());
        const QByteArray authorization = request.header("Authorization");
        QFile log(requestsPath);
        if (log.open(QIODevice::Append)) {
            const QJsonObject line{
                {QStringLiteral("method"), QString::fromUtf8(request.method)},
                {QStringLiteral("path"), path},
                {QStringLiteral("authorizationSHA256"),
                 QString::fromLatin1(QCryptographicHash::hash(authorization, QCryptographicHash::Sha256).toHex())},
                {QStringLiteral("body"), QString::fromUtf8(request.body)}};
            log.write(QByteArray(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n'));
        }

        const QJsonArray answers = scenario.value(path).toArray();
        if (answers.isEmpty())
            return ScriptedHttpResponse::json(404, R"({"error": {"message": "no such path"}})");
        const int index = std::min<int>(served[path]++, int(answers.size()) - 1);
        const QJsonObject answer = answers.at(index).toObject();
        ScriptedHttpResponse response;
        response.status = answer.value(QStringLiteral("status")).toInt(200);
        response.delayMs = answer.value(QStringLiteral("delayMs")).toInt(0);
        const QString echoed = QStringLiteral("Authorization: ") + QString::fromLatin1(authorization);
        if (answer.value(QStringLiteral("echoAuthorization")).toBool()) {
            response.body = response.status == 200
                                ? modelAnswer(path, QStringLiteral("OK ") + echoed)
                                : QByteArray(R"({"error": {"message": ")") + echoed.toUtf8() + "\"}}";
        } else if (answer.contains(QStringLiteral("body"))) {
            response.body = answer.value(QStringLiteral("body")).toString().toUtf8();
        } else {
            response.body = modelAnswer(path, QStringLiteral("OK"));
        }
        if (answer.value(QStringLiteral("drop")).toBool())
            response.cutAfterBytes = 5;
        return response;
    });
    if (!server.listen())
        return 4;
    std::printf("PORT %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return application.exec();
}
