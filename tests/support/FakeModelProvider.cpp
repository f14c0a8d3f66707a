#include "support/FakeModelProvider.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>

#include "BuildPaths.h"
#include "app/TaskStarter.h"
#include "support/ScriptedHttpServer.h"

FakeModelProvider::FakeModelProvider(const QJsonObject &scenario)
{
    const QString scenarioPath = m_dir.filePath(QStringLiteral("scenario.json"));
    QFile file(scenarioPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(scenario).toJson()) < 0)
        return;
    file.close();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/fake_model_provider"),
                    {scenarioPath, m_dir.filePath(QStringLiteral("requests.jsonl"))});
    if (!m_process.waitForStarted(10000))
        return;
    QByteArray line;
    while (!line.endsWith('\n') && m_process.waitForReadyRead(10000))
        line += m_process.readLine();
    if (line.startsWith("PORT "))
        m_port = quint16(line.mid(5).trimmed().toUInt());
}

FakeModelProvider::~FakeModelProvider()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool FakeModelProvider::settledBeforeNextRequest()
{
    if (!waitForPoolTasks(20000))
        return false;
    QCoreApplication::sendPostedEvents();
    return scriptedHttpRoundTrip(m_port);
}

QString FakeModelProvider::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port);
}

QList<FakeModelProvider::Request> FakeModelProvider::requests() const
{
    QList<Request> requests;
    QFile file(m_dir.filePath(QStringLiteral("requests.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        requests.append({object.value(QStringLiteral("method")).toString(),
                         object.value(QStringLiteral("path")).toString(),
                         object.value(QStringLiteral("authorizationSHA256")).toString(),
                         object.value(QStringLiteral("body")).toString()});
    }
    return requests;
}

QString FakeModelProvider::authorizationHash(const QString &key)
{
    const QByteArray header = QByteArray("Bearer ") + key.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(header, QCryptographicHash::Sha256).toHex());
}

quint16 FakeModelProvider::closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 9;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}
