// The trace a model request leaves on its workflow run: the budget when it
// is prepared, one line when it is refused or ends, and the action outcome of
// an ended request.

#include <QStringList>

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "ai/runs/AIWorkflowFailureReview.h"

namespace {

using RequestStatus = AIModelRuntimeRequestStatus;

// Both recorders below ask this before changing a run. A blank instruction or an idle status means
// no event, no new stamp and no save, so a request made while no instruction is running leaves the
// run as it was.
bool takesRuntimeLines(const AIWorkflowRun &run)
{
    return !TextUnits::isBlank(run.instruction) && run.status != AIWorkflowRunStatus::idle;
}

QString secondsText(double seconds)
{
    return formatRuntimeSeconds(seconds) + QStringLiteral(" 秒");
}

QString backgroundLabel(bool isBackground)
{
    return isBackground ? QStringLiteral("后台") : QStringLiteral("前台");
}

// Any policy other than reject reads as record-only, including one added to the enum later.
QString policyLabel(AIModelRuntimeQueuePolicy policy)
{
    return policy == AIModelRuntimeQueuePolicy::reject ? QStringLiteral("reject") : QStringLiteral("record-only");
}

// Blank parts are dropped before joining, so an empty model name or reason leaves no doubled
// separator: "a", "", "b" becomes "a · b".
QString joinedNonBlank(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!TextUnits::isBlank(part))
            kept.append(part);
    }
    return kept.join(QStringLiteral(" · "));
}

// The title serves beyond the event: an ended request reuses it for its action outcome, and a
// failed one for its failure review too.
struct RequestLine {
    QString title;
    AIWorkflowEventLevel level;
};

// Has no default case: cancelled breaks out to the return after the switch, which also catches a
// value outside the enum, so every path yields a line.
RequestLine requestLineFor(RequestStatus status)
{
    using L = AIWorkflowEventLevel;
    switch (status) {
    case RequestStatus::admitted:
        return {QStringLiteral("模型请求已接纳"), L::info};
    case RequestStatus::queued:
    case RequestStatus::coolingDown:
        return {QStringLiteral("模型请求未执行"), L::warning};
    case RequestStatus::rejected:
        return {QStringLiteral("模型请求已拒绝"), L::warning};
    case RequestStatus::expired:
        return {QStringLiteral("模型请求已过期"), L::warning};
    case RequestStatus::completed:
        return {QStringLiteral("模型请求完成"), L::info};
    case RequestStatus::failed:
        return {QStringLiteral("模型请求失败"), L::error};
    case RequestStatus::cancelled:
        break;
    }
    return {QStringLiteral("模型请求已取消"), L::warning};
}

// The long form, for the event. The fixed parts come first, then the limits and counters that are
// set, and the reason last.
QString requestDetail(const AIModelRuntimeRequestRecord &record)
{
    QStringList parts{record.title,
                      rawValue(record.purpose),
                      QStringLiteral("lane ") + rawValue(record.lane),
                      backgroundLabel(record.isBackground),
                      QStringLiteral("优先级 ") + QString::number(record.priority),
                      QStringLiteral("策略 ") + policyLabel(record.queuePolicy),
                      QStringLiteral("健康 ") + rawValue(record.healthStatus),
                      record.model,
                      QString::number(record.maxOutputTokens) + QStringLiteral(" token")};
    // Tested for presence, not size: a timeout of 0 that was set is still printed, while the
    // numeric fields below treat 0 as not set and are left out.
    if (record.timeoutSeconds)
        parts.append(QStringLiteral("超时 ") + secondsText(*record.timeoutSeconds));
    if (record.heartbeatCount > 0)
        parts.append(QStringLiteral("heartbeat ") + QString::number(record.heartbeatCount));
    if (record.stallAfterSeconds > 0)
        parts.append(QStringLiteral("停滞阈值 ") + secondsText(record.stallAfterSeconds));
    if (record.hardTimeoutSeconds > 0)
        parts.append(QStringLiteral("硬超时 ") + secondsText(record.hardTimeoutSeconds));
    // Plain 'f' notation with the shortest exact digits keeps the epoch readable: 1700000000.5
    // stays so, where the default format would round it to 1.7e+09.
    if (record.cooldownUntilEpoch > 0)
        parts.append(QStringLiteral("冷却至 ") +
                     QString::number(record.cooldownUntilEpoch, 'f', QLocale::FloatingPointShortest));
    if (!TextUnits::isBlank(record.taskCenterID))
        parts.append(QStringLiteral("任务 ") + record.taskCenterID);
    parts.append(record.reason);
    return joinedNonBlank(parts);
}

// The short form, for the action outcome: priority, model, token limit, times and task id stay in
// the event only.
QString outcomeDetail(const AIModelRuntimeRequestRecord &record)
{
    return joinedNonBlank({record.title, rawValue(record.purpose), QStringLiteral("lane ") + rawValue(record.lane),
                           backgroundLabel(record.isBackground),
                           QStringLiteral("策略 ") + policyLabel(record.queuePolicy),
                           QStringLiteral("健康 ") + rawValue(record.healthStatus), record.reason});
}

// The caller passes the timestamp so that the event and the run's updatedAt carry the same one.
AIWorkflowEvent runtimeEvent(const QString &title, AIWorkflowEventLevel level, const QString &detail,
                             const QString &timestamp)
{
    AIWorkflowEvent event;
    event.kind = AIWorkflowEventKind::runtime;
    event.level = level;
    event.title = title;
    event.detail = detail;
    event.createdAt = timestamp;
    return event;
}

} // namespace

void AIRunsTopic::recordAIModelRuntimeBudget(const AIModelRuntimePolicy &policy)
{
    // A working copy: the stored run changes only through saveAIWorkflowRuns.
    AIWorkflowRun run = aiWorkflowRun();
    if (!takesRuntimeLines(run))
        return;
    QString detail = rawValue(policy.purpose) + QStringLiteral(" · lane ") + rawValue(laneOf(policy.purpose)) +
                     QStringLiteral(" · ") + QString::number(policy.maxOutputTokens) + QStringLiteral(" token");
    if (policy.timeoutSeconds)
        detail += QStringLiteral(" · 超时 ") + secondsText(*policy.timeoutSeconds);
    detail += QStringLiteral(" · ") + policy.note;
    const QString timestamp = displayTimestampNow();
    run.events.append(runtimeEvent(QStringLiteral("模型运行预算"), AIWorkflowEventLevel::info, detail, timestamp));
    // The save sorts runs by this stamp, newest first, and cuts the list at its maximum, so a
    // fresh stamp moves the run forward and away from the cut.
    run.updatedAt = timestamp;
    saveAIWorkflowRuns(run);
}

void AIRunsTopic::recordAIModelRequestOnWorkflowRun(const AIModelRuntimeRequestRecord &record)
{
    const QString runID = TextUnits::trimmed(record.workflowRunID);
    if (runID.isEmpty())
        return;
    // Looked up by id because the request may end after another run became current. Saving an
    // older stored run files it in place and does not make it current.
    std::optional<AIWorkflowRun> found = findAIWorkflowRun(runID);
    if (!found || !takesRuntimeLines(*found))
        return;
    AIWorkflowRun run = std::move(*found);
    const QString timestamp = displayTimestampNow();
    const RequestLine line = requestLineFor(record.status);
    const QString detail = requestDetail(record);
    run.events.append(runtimeEvent(line.title, line.level, detail, timestamp));
    // Only a request that ended adds an action outcome; one that is admitted, queued, cooling
    // down, rejected or expired leaves just its event.
    if (record.status == RequestStatus::completed || record.status == RequestStatus::failed ||
        record.status == RequestStatus::cancelled) {
        // A cancelled request counts as failed here, yet it queues no failure review below.
        const AIWorkflowActionOutcomeStatus outcome = record.status == RequestStatus::completed
                                                          ? AIWorkflowActionOutcomeStatus::producedArtifact
                                                          : AIWorkflowActionOutcomeStatus::failed;
        appendAIWorkflowActionOutcome(run, outcome, line.title, outcomeDetail(record), QString(), record.taskCenterID,
                                      QString(), timestamp);
    }
    run.updatedAt = timestamp;
    saveAIWorkflowRuns(run);
    // Runs after the save, with the local run that already holds the new event.
    if (record.status == RequestStatus::failed)
        queueAIWorkflowFailureReview(run, QStringLiteral("modelRuntime"), line.title, detail);
}

// A failed run becomes a hard case of the story memory, with the run's
// failure review as its excerpt.
void AIRunsTopic::queueAIWorkflowFailureReview(const AIWorkflowRun &run, const QString &sourceKey, const QString &title,
                                               const QString &detail)
{
    fileAIWorkflowFailureReview(model(), run, TextUnits::trimmed(sourceKey), TextUnits::trimmed(title),
                                TextUnits::trimmed(detail));
}
