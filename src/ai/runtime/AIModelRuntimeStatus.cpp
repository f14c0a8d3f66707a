// What the interface shows of the model runtime: the status line, the block
// reason asked before a feature starts, the latest request and the send hint.
// Read-only, except for opening the latest request's task.

#include <algorithm>
#include <cmath>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "tasks/TaskCenterTopic.h"

namespace {

using Record = AIModelRuntimeRequestRecord;
using RequestStatus = AIModelRuntimeRequestStatus;

// Only entries still waiting for their turn count; rejected or expired ones may sit in the queue
// too and are passed over. The pointer leads into state.queue, so use it before the state changes.
const Record *firstWaitingRefusal(const AIModelRuntimeState &state)
{
    const auto it = std::find_if(state.queue.cbegin(), state.queue.cend(), [](const Record &r) {
        return r.status == RequestStatus::queued || r.status == RequestStatus::coolingDown;
    });
    return it == state.queue.cend() ? nullptr : &*it;
}

bool holdsTask(const NORVELLETaskCenterStore &store, const QString &id)
{
    return std::any_of(store.tasks.cbegin(), store.tasks.cend(),
                       [&id](const NORVELLETaskRecord &task) { return task.id == id; });
}

} // namespace

// The record named by activeRequestID wins, and the first admitted one stands in when that id is
// empty or matches nothing. Null means no request is active. The pointer leads into the live state
// and must not be kept across a modify.
const AIModelRuntimeRequestRecord *AIRunsTopic::activeAIModelRuntimeRecord() const
{
    const AIModelRuntimeState &state = aiModelRuntimeState();
    const Record *admitted = nullptr;
    for (const Record &record : state.activeRequests) {
        if (record.id == state.activeRequestID)
            return &record;
        if (!admitted && record.status == RequestStatus::admitted)
            admitted = &record;
    }
    return admitted;
}

const AIModelRuntimeRequestRecord *AIRunsTopic::latestAIModelRuntimeRecord() const
{
    if (const Record *active = activeAIModelRuntimeRecord())
        return active;
    const QList<Record> &recent = aiModelRuntimeState().recent;
    // New ids are put at the front of the recent list, so its first entry is the request recorded
    // last, even if an older one was updated since.
    return recent.isEmpty() ? nullptr : &recent.constFirst();
}

// An active background request does not make the foreground busy, but it
// does not hide a foreground generation that is under way either.
bool AIRunsTopic::isAIRequestRunning() const
{
    if (const Record *active = activeAIModelRuntimeRecord(); active && !active->isBackground)
        return true;
    return isGenerating();
}

bool AIRunsTopic::isAIRuntimeBusy() const
{
    // Wider than isAIRequestRunning: a background request or an entry waiting in the queue also
    // makes the runtime busy.
    return activeAIModelRuntimeRecord() || firstWaitingRefusal(aiModelRuntimeState()) || isGenerating();
}

QString AIRunsTopic::aiRuntimeStatusLine() const
{
    static const QString separator = QStringLiteral(" · ");
    if (const Record *active = activeAIModelRuntimeRecord())
        return active->displayTitle() + separator + laneDisplayName(active->lane) + separator +
               rawValue(active->healthStatus);
    // Reached only with no active request, so a waiting entry never hides a running one.
    if (const Record *waiting = firstWaitingRefusal(aiModelRuntimeState()))
        return waiting->displayTitle() + separator + rawValue(waiting->status);
    if (isGenerating()) {
        if (TextUnits::isBlank(activeAIOperationName))
            return QStringLiteral("AI 请求运行中");
        return activeAIOperationName + QStringLiteral(" · 运行中");
    }
    return QStringLiteral("就绪");
}

QString AIRunsTopic::aiRuntimeStatusSymbolName() const
{
    if (activeAIModelRuntimeRecord() || isGenerating())
        return QStringLiteral("sparkles");
    if (firstWaitingRefusal(aiModelRuntimeState()))
        return QStringLiteral("clock");
    return QStringLiteral("checkmark");
}

QString AIRunsTopic::aiRequestBlockReason(AIModelRuntimePurpose purpose, const QDateTime &now) const
{
    const double nowEpoch = runtimeEpoch(now);
    const LaneCheck check = laneCheck(purpose, nowEpoch);
    const QString laneName = rawValue(check.lane);
    // The order of these tests picks the message when several apply: a cooling lane that is also
    // full reports the seconds left. An empty result means that nothing blocks the request.
    if (check.coolingDown) {
        return laneName + QStringLiteral(" lane 冷却中，约 ") + QString::number(check.cooldownSecondsLeft) +
               QStringLiteral(" 秒后可重试。");
    }
    if (check.laneFull)
        return laneName + QStringLiteral(" lane 已有请求运行。");
    if (check.foregroundOccupied)
        return QStringLiteral("已有前台 AI 请求运行。");
    if (check.foregroundGenerating)
        return foregroundBusyMessage(true, activeAIOperationName);
    return {};
}

std::optional<QDateTime> AIRunsTopic::aiRequestCooldownEnd(AIModelRuntimePurpose purpose, const QDateTime &now) const
{
    const LaneCheck check = laneCheck(purpose, runtimeEpoch(now));
    if (!check.coolingDown)
        return std::nullopt;
    // Rounding up to a whole millisecond keeps the returned time from falling before the real end.
    // A cooldown until 100.0004 seconds becomes 100001 ms; cutting it off would give 100000 ms,
    // when the lane is still cooling.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::ceil(check.cooldownUntil * 1000.0)));
}

QString AIRunsTopic::latestAIModelRequestSummary() const
{
    const Record *record = latestAIModelRuntimeRecord();
    if (!record)
        return QStringLiteral("暂无模型请求记录");
    QStringList parts{record->displayTitle(), rawValue(record->purpose), rawValue(record->status),
                      rawValue(record->healthStatus), rawValue(record->lane)};
    const QString recordModel = TextUnits::trimmed(record->model);
    // A record without a model name borrows the one configured now, which need not be the one in
    // use when the request was made.
    const QString modelName = recordModel.isEmpty() ? model().aiProvider().modelName() : recordModel;
    if (!modelName.isEmpty())
        parts.append(modelName);
    if (record->maxOutputTokens > 0)
        parts.append(QString::number(record->maxOutputTokens) + QStringLiteral(" token"));
    if (record->timeoutSeconds)
        parts.append(QStringLiteral("超时 ") + formatRuntimeSeconds(*record->timeoutSeconds) + QStringLiteral(" 秒"));
    const QString reason = TextUnits::trimmed(record->reason);
    if (!reason.isEmpty())
        parts.append(reason);
    return parts.join(QStringLiteral(" · "));
}

// Looks only at the tasks already in memory and loads nothing, so asking has no side effects.
bool AIRunsTopic::hasLinkedTaskForLatestAIModelRequest() const
{
    const Record *record = latestAIModelRuntimeRecord();
    if (!record)
        return false;
    const QString id = TextUnits::trimmed(record->taskCenterID);
    return !id.isEmpty() && holdsTask(model().taskCenter().taskCenter(), id);
}

void AIRunsTopic::openLatestAIModelRequestTask()
{
    const Record *record = latestAIModelRuntimeRecord();
    if (!record) {
        aiModelRuntimeStatus = QStringLiteral("暂无模型请求记录");
        return;
    }
    // The id is a copy, so nothing after the task center load depends on the record pointer.
    const QString id = TextUnits::trimmed(record->taskCenterID);
    if (id.isEmpty()) {
        aiModelRuntimeStatus = QStringLiteral("最近模型请求没有关联任务中心记录");
        return;
    }
    TaskCenterTopic &center = model().taskCenter();
    // Loading comes before the lookup, so a task that the load brings in counts as present.
    center.loadTaskCenter(false);
    if (!holdsTask(center.taskCenter(), id)) {
        aiModelRuntimeStatus = QStringLiteral("关联任务不存在或尚未加载：") + id;
        return;
    }
    center.selectedTaskID = id;
    model().shell().showRightPanel(RightPanelMode::tasks, QStringLiteral("已打开任务中心"));
    // Failures above are reported in aiModelRuntimeStatus, but success goes to the task center's
    // own line, set last so that neither the load nor the panel change can overwrite it.
    center.taskCenterStatus = QStringLiteral("已打开最近 AI 运行记录");
}

bool AIRunsTopic::canSendAIChat() const
{
    // An active background request does not prevent sending, since isAIRequestRunning looks past
    // it unless a foreground generation is under way.
    return !TextUnits::isBlank(model().chat().aiChatInput()) && !isAIRequestRunning();
}

QString AIRunsTopic::aiChatSendHint() const
{
    if (const Record *active = activeAIModelRuntimeRecord())
        return QStringLiteral("已有 AI 任务：") + active->displayTitle() +
               QStringLiteral("；请等待、停止或处理待审提案后继续。");
    if (!isGenerating())
        return QStringLiteral("输入内容后发送");
    // A name of nothing but spaces is treated as no name and gets the general sentence below.
    const QString name = TextUnits::trimmed(activeAIOperationName);
    if (!name.isEmpty())
        return QStringLiteral("已有 AI 任务：") + name + QStringLiteral("；请等待或停止后继续。");
    return QStringLiteral("已有 AI 请求正在运行；请等待或停止后继续。");
}
