#include "ai/AIRunsTopic.h"

#include <QTimer>

AIRunsTopic::AIRunsTopic(AppModel &model)
    : Topic(model)
    , m_runtimeWatchdog(new QTimer(this))
{
    connect(m_runtimeWatchdog, &QTimer::timeout, this, &AIRunsTopic::runRuntimeWatchdogRound);
}

void AIRunsTopic::loadDirectorRuntime() {}

// ---------------------------------------------------------------- not built yet
// Plans and workflow runs do not record the editor context they were made
// for until the supervisor and the workflow runs are built; nothing can be
// told stale yet.
void AIRunsTopic::collapseStaleAIPlan(const QString &url)
{
    Q_UNUSED(url);
}
