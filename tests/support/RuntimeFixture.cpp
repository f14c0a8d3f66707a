/*
 * Drives the model runtime on a clock that stands still until advance() moves `now`, so a case
 * controls elapsed time exactly.
 */
#include "support/RuntimeFixture.h"

#include "ai/gateway/ModelClient.h"
#include "tasks/TaskCenterTopic.h"

QDateTime RuntimeFixture::start()
{
    return QDateTime::fromString(QStringLiteral("2025-05-01T12:00:30"), Qt::ISODate);
}

double RuntimeFixture::startEpoch()
{
    // The start has no offset and is read as local time, so this number depends on the time zone.
    return double(start().toMSecsSinceEpoch()) / 1000.0;
}

void RuntimeFixture::advance(double seconds)
{
    now = now.addMSecs(qint64(seconds * 1000));
}

QString RuntimeFixture::prepare(AIModelRuntimePurpose purpose, const QString &title)
{
    // A refused admission ends the condition early, so nothing is prepared for it.
    if (!runs().admitAIModelRequest(purpose, title) ||
        !runs().prepareAIModelRequest(QStringLiteral("sk-test-key-0000"), purpose, title, false))
        return {};
    return runs().lastAdmittedAIModelRuntimeRequestID;
}

const AIModelRuntimeRequestRecord *RuntimeFixture::recent(const QString &id)
{
    for (const AIModelRuntimeRequestRecord &record : state().recent) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

QString RuntimeFixture::beginTask(const QString &title)
{
    return vault.model().taskCenter().beginTask(NORVELLETaskKind::aiGeneration, title, QString(),
                                                QStringLiteral("gpt-5.2"), QString(), {});
}

const NORVELLETaskRecord &RuntimeFixture::task(const QString &id)
{
    TaskCenterTopic &center = vault.model().taskCenter();
    // `id` must name an existing task, since the index is dereferenced unchecked.
    return center.taskCenter().tasks.at(*center.findTaskIndex(id));
}
