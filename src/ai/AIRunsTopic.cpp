#include "ai/AIRunsTopic.h"

#include "app/Clock.h"

AIRunsTopic::AIRunsTopic(AppModel &model)
    : Topic(model)
{}

void AIRunsTopic::loadDirectorRuntime() {}

// ---------------------------------------------------------------- not built yet
// Plans and workflow runs do not record the editor context they were made
// for until the supervisor and the workflow runs are built; nothing can be
// told stale yet.
void AIRunsTopic::collapseStaleAIPlan(const QString &url)
{
    Q_UNUSED(url);
}

// The runtime records carry no requests yet: the status names the active
// title, and the audit only stamps its time until the scheduler is built.
QString AIRunsTopic::aiRuntimeStatusLine() const
{
    if (!aiModelRuntimeState().activeTitle.isEmpty())
        return aiModelRuntimeState().activeTitle;
    if (!activeAIOperationName.isEmpty())
        return activeAIOperationName;
    return QStringLiteral("就绪");
}

void AIRunsTopic::auditModelRuntime(const QDateTime &now)
{
    aiModelRuntimeState.modify([&now](AIModelRuntimeState &state) {
        state.lastSchedulerAuditAt = displayTimestamp(now);
        state.lastSchedulerAuditEpoch = double(now.toMSecsSinceEpoch()) / 1000.0;
    });
}
