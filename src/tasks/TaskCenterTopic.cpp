/*
 * Wires the smoke test into the task center's retry handling, flushes queued background writes at
 * teardown and delegates masking to the shared workflow redactor.
 */
#include "tasks/TaskCenterTopic.h"

#include "ai/runs/AIWorkflowFailureReview.h"
#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/TextUnits.h"
#include "tasks/SmokeTestSuite.h"

TaskCenterTopic::TaskCenterTopic(AppModel &model)
    : Topic(model)
    , m_smokeServices(std::make_unique<SmokeTestServices>(builtInSmokeTestServices()))
{
    // The empty optional means no refusal; the record goes unused because this retry needs no
    // payload.
    registerRetryHandler(QStringLiteral("smokeTest"), [this](const NORVELLETaskRecord &) {
        runLocalSmokeTest();
        return std::optional<QString>();
    });
}

// The saves handed to the background writer use this topic's formatter.
TaskCenterTopic::~TaskCenterTopic()
{
    // Flushed in the destructor body because members, the formatter among them, are destroyed only
    // after it ends.
    BackgroundWriter::flushAll();
}

QString TaskCenterTopic::processIDPayloadKey()
{
    return QStringLiteral("appInstanceID");
}

QString TaskCenterTopic::redactSecrets(const QString &text) const
{
    return redactAIWorkflowSecrets(model(), text, KeyShapedRedaction::taskCenter);
}
