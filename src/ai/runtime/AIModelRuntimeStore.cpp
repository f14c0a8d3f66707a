// The model runtime over time and across restarts: the watchdog audit,
// .norvelle/ai_runtime.json, and the restart recovery that cancels what an
// earlier process left unfinished (nothing is ever resumed).

#include <algorithm>

#include <QSet>
#include <QTimer>

#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/ListLimits.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

using Record = AIModelRuntimeRequestRecord;
using RequestStatus = AIModelRuntimeRequestStatus;
using Health = AIModelRuntimeHealthStatus;

// A known id is replaced where it stands, so the list is ordered by first appearance and not by
// latest update. Only a new id goes to the front, and only then can the list grow and need its
// tail cut.
void upsertRecent(QList<Record> &recent, const Record &record)
{
    const auto it =
        std::find_if(recent.begin(), recent.end(), [&record](const Record &r) { return r.id == record.id; });
    if (it != recent.end()) {
        *it = record;
        return;
    }
    recent.prepend(record);
    keepFirst(recent, kMaxRecentRuntimeRequests);
}

// The id, title and purpose describe one request and change together; null clears all three. They
// are copies, so they must be set again when the active record leaves the list.
void makeActive(AIModelRuntimeState &state, const Record *record)
{
    if (!record) {
        state.activeRequestID.clear();
        state.activeTitle.clear();
        state.activePurpose.reset();
        return;
    }
    state.activeRequestID = record->id;
    state.activePurpose = record->purpose;
    state.activeTitle = record->title;
}

// Rejected entries are included, so they expire in the audit like the waiting ones.
bool isRefusal(RequestStatus status)
{
    return status == RequestStatus::queued || status == RequestStatus::coolingDown || status == RequestStatus::rejected;
}

// The finish time is the moment of recovery, as the real end of the request is not known. The
// earlier reason is passed on with the restart sentence, and the task id stays so that the linked
// task can still be found.
void cancelAtRestart(Record &record, const QString &stamp)
{
    record.status = RequestStatus::cancelled;
    record.healthStatus = Health::finished;
    record.reason = appendingSchedulerReason(record.reason, schedulerRestartSentence());
    record.finishedAt = stamp;
    record.updatedAt = stamp;
}

} // namespace

// ---------------------------------------------------------------- the watchdog

bool AIRunsTopic::auditAIModelRuntime(const QDateTime &now)
{
    const double epoch = runtimeEpoch(now);
    const QString stamp = displayTimestamp(now);
    // Tells the caller whether a save is worthwhile. The audit stamps and updatedAt move on every
    // round and are not counted, otherwise each watchdog round with an active request would write
    // the file.
    bool changed = false;
    QList<Record> timedOut;

    aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
        // Zero means no cooldown. One that ends exactly now is over, which agrees with the strict
        // comparison in saveAIModelRuntime.
        if (state.cooldownUntilEpoch != 0 && state.cooldownUntilEpoch <= epoch) {
            state.cooldownUntilEpoch = 0;
            changed = true;
        }
        for (auto it = state.cooldownUntilEpochByLane.begin(); it != state.cooldownUntilEpochByLane.end();) {
            if (it.value() <= epoch) {
                // erase returns the following entry, so the iterator is advanced by hand only when
                // nothing was removed.
                it = state.cooldownUntilEpochByLane.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        state.lastSchedulerAuditAt = stamp;
        state.lastSchedulerAuditEpoch = epoch;

        QSet<QString> timedOutIDs;
        const qsizetype count = state.activeRequests.size();
        for (qsizetype i = 0; i < count; ++i) {
            Record &record = state.activeRequests[i];
            if (record.status != RequestStatus::admitted)
                continue;
            // A missing start counts as now, which makes the elapsed time zero and keeps the hard
            // limit from firing. A missing heartbeat falls back to the start: started at 1000,
            // stall limit 30, audited at 1040, the request has been silent for 40 seconds and is
            // stalled.
            const double start = record.startedAtEpoch > 0 ? record.startedAtEpoch : epoch;
            const double beat = record.lastHeartbeatEpoch > 0 ? record.lastHeartbeatEpoch : start;
            // The hard limit is tested first, so a request past both limits fails instead of being
            // marked stalled. A limit of zero or less is off, and the limit itself is still
            // allowed: with 120, exactly 120 seconds passes and 121 fails.
            if (record.hardTimeoutSeconds > 0 && epoch - start > record.hardTimeoutSeconds) {
                record.status = RequestStatus::failed;
                record.healthStatus = Health::timedOut;
                record.finishedAt = stamp;
                record.reason =
                    appendingSchedulerReason(record.reason, schedulerHardTimeoutSentence(record.hardTimeoutSeconds));
                // Only the id is noted here. Removing the record inside the loop would shift the
                // later entries under the index and leave count too high.
                timedOutIDs.insert(record.id);
                changed = true;
            } else if (record.stallAfterSeconds > 0 && epoch - beat > record.stallAfterSeconds) {
                const QString reason =
                    appendingSchedulerReason(record.reason, schedulerStallSentence(record.stallAfterSeconds));
                // A stalled request stays admitted and active, so each round comes here again.
                // Comparing health and reason keeps an unchanged stall from asking for another
                // save.
                changed |= record.healthStatus != Health::stalled || reason != record.reason;
                record.healthStatus = Health::stalled;
                record.reason = reason;
            }
            record.updatedAt = stamp;
            upsertRecent(state.recent, record);
            // The copy is taken after all fields are set, because the original is removed from the
            // active list below while its task still has to be failed.
            if (timedOutIDs.contains(record.id))
                timedOut.append(record);
        }

        if (!timedOutIDs.isEmpty()) {
            state.activeRequests.removeIf([&timedOutIDs](const Record &r) { return timedOutIDs.contains(r.id); });
            // The pointer is chosen after the removal, so it can only name a request that is still
            // active. If the active one did not time out, the choice stays as it was.
            if (timedOutIDs.contains(state.activeRequestID))
                makeActive(state, state.activeRequests.isEmpty() ? nullptr : &state.activeRequests.constFirst());
        }

        for (Record &record : state.queue) {
            // An expiry of zero or less means the entry never expires; otherwise it expires at the
            // exact moment given. The entry stays in the queue with its new status, and the
            // refusal test keeps the next audit from expiring it again.
            if (!isRefusal(record.status) || record.expiresAtEpoch <= 0 || epoch < record.expiresAtEpoch)
                continue;
            record.status = RequestStatus::expired;
            record.healthStatus = Health::expired;
            record.reason = appendingSchedulerReason(record.reason, schedulerQueueExpirySentence());
            record.updatedAt = stamp;
            upsertRecent(state.recent, record);
            changed = true;
        }
    });

    // Runs after modify has returned, so the task center, the shell and the review see a state
    // that no longer holds the timed-out requests as active.
    if (!timedOut.isEmpty())
        releaseForegroundAfterTimeout(timedOut);
    return changed;
}

// The foreground channel is released only when the run holding it is the one
// that timed out (or, with no run registered, when a foreground request did):
// a background request past its limit leaves the writer's own run alone.
void AIRunsTopic::releaseForegroundAfterTimeout(const QList<AIModelRuntimeRequestRecord> &timedOut)
{
    QList<Record> foreground;
    std::copy_if(timedOut.cbegin(), timedOut.cend(), std::back_inserter(foreground),
                 [](const Record &r) { return !r.isBackground; });
    const bool channelHeld = activeAIGenerationTask.has_value();
    const Record *own = nullptr;
    if (channelHeld && !activeAIModelRequestID.isEmpty()) {
        const auto it = std::find_if(timedOut.cbegin(), timedOut.cend(),
                                     [this](const Record &r) { return r.id == activeAIModelRequestID; });
        own = it == timedOut.cend() ? nullptr : &*it;
    }
    // Three cases follow. If the registered run timed out, it owns the channel. If a run is held
    // under another id, a timed-out foreground request ends only its own task. If a run is held
    // with no id, any timed-out foreground request counts as its owner.
    const bool ownsChannel = own || (channelHeld && activeAIModelRequestID.isEmpty() && !foreground.isEmpty());
    if (!ownsChannel && foreground.isEmpty())
        return;

    const Record &chosen = own ? *own : (foreground.isEmpty() ? timedOut.constFirst() : foreground.constFirst());
    QString taskID = TextUnits::trimmed(chosen.taskCenterID);
    QString name = TextUnits::trimmed(chosen.title);
    // The held run fills in a missing task id or name. This has to happen before the release
    // below, which clears both fields.
    if (ownsChannel) {
        if (taskID.isEmpty())
            taskID = TextUnits::trimmed(activeAITaskCenterID.value_or(QString()));
        if (name.isEmpty())
            name = activeAIOperationName;
    }
    // With another run in the foreground only the timed-out request's task ends.
    const bool release = ownsChannel || !channelHeld;
    if (release) {
        // Cancel comes before reset, since the handle is gone afterwards. With no run held there
        // is nothing to cancel, but the generating flag and the names are still cleared.
        if (activeAIGenerationTask)
            activeAIGenerationTask->cancel();
        isGenerating = false;
        activeAIGenerationTask.reset();
        activeAIOperationName.clear();
        activeAITaskCenterID.reset();
        activeAIModelRequestID.clear();
    }
    if (!taskID.isEmpty())
        model().taskCenter().failTask(taskID, QStringLiteral("AI 请求超时，已释放前台通道。"),
                                      (name.isEmpty() ? QStringLiteral("AI 请求") : name) + QStringLiteral("超时"));
    if (release)
        reportForegroundTimeout();
}

void AIRunsTopic::reportForegroundTimeout()
{
    model().aiProvider().aiStatus = QStringLiteral("AI 请求超时");
    ShellTopic &shell = model().shell();
    shell.statusText = QStringLiteral("AI 请求超时，已释放前台通道");
    AIReviewTopic &review = model().aiReview();
    // The review is touched only when its panel is open or it already shows a status; otherwise
    // the timeout stays in the status lines and no panel is opened.
    if (shell.rightPanelMode() == RightPanelMode::aiReview || !TextUnits::isBlank(review.aiReviewStatus())) {
        review.aiReviewStatus =
            QStringLiteral("本轮提案生成失败：AI 请求超时，已释放前台通道。可重试，或从运行记录恢复最近成功候选。");
        review.showingAIReviewQuickSheet = false;
        shell.showRightPanel(RightPanelMode::aiReview, QString());
    }
}

bool AIRunsTopic::isRuntimeWatchdogRunning() const
{
    return m_runtimeWatchdog->isActive();
}

// Between the writer's own actions, hung requests still meet their limits and
// a failed save is tried again.
void AIRunsTopic::updateRuntimeWatchdog()
{
    // Waiting queue entries alone do not keep the timer going. Their expiry is settled at the next
    // audit, which every save also runs.
    const bool needed = !aiModelRuntimeState().activeRequests.isEmpty() || !pendingAIModelRuntimeSaveError.isEmpty();
    if (!needed) {
        m_runtimeWatchdog->stop();
        return;
    }
    m_runtimeWatchdog->setInterval(runtimeWatchdogInterval);
    if (!m_runtimeWatchdog->isActive())
        m_runtimeWatchdog->start();
}

void AIRunsTopic::runRuntimeWatchdogRound()
{
    // The audit stands first so that it runs even when a failed save is pending. Saving ends by
    // updating the watchdog itself, so only the other branch has to do it.
    if (auditAIModelRuntime(Clock::now()) || !pendingAIModelRuntimeSaveError.isEmpty())
        saveAIModelRuntime();
    else
        updateRuntimeWatchdog();
}

// ---------------------------------------------------------------- the store

void AIRunsTopic::upsertRecentAIModelRequest(const AIModelRuntimeRequestRecord &record)
{
    aiModelRuntimeState.modify([&record](AIModelRuntimeState &state) { upsertRecent(state.recent, record); });
}

QString AIRunsTopic::aiModelRuntimeFileSignature() const
{
    return Hashing::fileSetFingerprint({ProjectVaultPaths(model().vault().projectRoot()).aiRuntimeFile()});
}

void AIRunsTopic::saveAIModelRuntime()
{
    const QDateTime now = Clock::now();
    // Raises an older version number to 3 and leaves a higher one alone: 2 becomes 3, 5 stays 5.
    aiModelRuntimeState.modify(
        [](AIModelRuntimeState &state) { state.schemaVersion = std::max(state.schemaVersion, 3); });
    // Auditing before the cut lets timed-out requests leave the active list first, so they take no
    // place from a running one, and the file gets the audited state.
    auditAIModelRuntime(now);
    aiModelRuntimeState.modify([](AIModelRuntimeState &state) {
        keepFirst(state.activeRequests, kMaxActiveRuntimeRequests);
        keepFirst(state.queue, kMaxQueuedRuntimeRequests);
        keepFirst(state.recent, kMaxRecentRuntimeRequests);
    });

    const VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured()) {
        aiModelRuntimeStatus = QStringLiteral("AI Runtime 已保留在当前会话，尚未绑定 Vault");
        // Even without a file to write, active requests still need the timer for their limits.
        updateRuntimeWatchdog();
        return;
    }
    const AIModelRuntimeState &state = aiModelRuntimeState();
    const double epoch = runtimeEpoch(now);
    QString status;
    if (epoch < state.cooldownUntilEpoch || state.hasFutureLaneCooldown(epoch)) {
        status = QStringLiteral("AI Runtime 已保存：分通道冷却中");
    } else if (!state.activeRequests.isEmpty()) {
        QStringList running;
        for (const Record &record : state.activeRequests)
            running.append(rawValue(record.lane) + u':' + record.title);
        status = QStringLiteral("AI Runtime 已保存：") + running.join(QStringLiteral(" / "));
    } else {
        status = QStringLiteral("AI Runtime 已保存");
    }
    // The record is encoded and written on the background writer's thread;
    // a failure comes back as the same line a write in place gave. Only the
    // newest save's outcome says whether the state stands on disk.
    aiModelRuntimeStatus = status;
    const QString path = ProjectVaultPaths(vault.projectRoot()).aiRuntimeFile();
    // The number tells the callback whether another save was handed over meanwhile, in which case
    // this outcome no longer describes the current state.
    const quint64 save = m_runtimeSaves.handOver();
    // The lambda captures state by value, although it is a reference here, so the writer works on
    // its own snapshot while this thread goes on changing the live state.
    BackgroundWriter::replaceStoreSigned(
        path, [path, state]() -> BackgroundWriter::Outcome { return writeJSONFile(state, path); }, this,
        [this, path, status, save](const BackgroundWriter::Outcome &written, const QString &signature) {
            // If the project changed during the write, the outcome belongs to the former vault and
            // must not alter the status, error or signature of the present one.
            if (path != ProjectVaultPaths(model().vault().projectRoot()).aiRuntimeFile())
                return;
            const bool newest = m_runtimeSaves.isNewest(save);
            if (!written) {
                if (!newest)
                    return;
                // The kept error is what makes the watchdog try again: it keeps the timer running
                // and makes each round save until a newest save succeeds.
                pendingAIModelRuntimeSaveError = written.error().message;
                aiModelRuntimeStatus = QStringLiteral("AI Runtime 保存失败：") + pendingAIModelRuntimeSaveError;
                updateRuntimeWatchdog();
                return;
            }
            const QString note = keptCopyNote(*written);
            if (!newest) {
                // An older save may still have something to say about a kept copy. The note is
                // added to the line shown now, because this save's own line is out of date.
                if (!note.isEmpty())
                    aiModelRuntimeStatus = aiModelRuntimeStatus() + note;
                return;
            }
            // Read before the error is cleared. That error may have been the only reason for the
            // timer to run, so the watchdog is then checked again.
            const bool retried = !pendingAIModelRuntimeSaveError.isEmpty();
            pendingAIModelRuntimeSaveError.clear();
            if (retried)
                updateRuntimeWatchdog();
            // With the signature of its own write remembered, the next load finds the file
            // unchanged and keeps the state in memory.
            aiModelRuntimeLoadSignature = signature;
            if (!note.isEmpty())
                aiModelRuntimeStatus = status + note;
        });
    updateRuntimeWatchdog();
}

void AIRunsTopic::loadAIModelRuntime()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).aiRuntimeFile();
    // A save still on its way lands first, and the outcomes that are due
    // (the load signature among them) are delivered: the load never reads
    // back this process's own write as if another had changed the file.
    BackgroundWriter::flush(path);
    // Taken before the read: if the file changes between the two, the stored signature is the
    // older one and the next load reads again.
    const QString signature = Hashing::fileSetFingerprint({path});
    TaskCenterTopic &center = model().taskCenter();
    // The file is as last seen, so the state in memory stands, active requests included; only the
    // running tasks are reconciled.
    if (signature == aiModelRuntimeLoadSignature) {
        center.reconcileRunningTasks(false);
        return;
    }
    // The failed save concerned the state that is now being replaced, so there is nothing left to
    // retry.
    pendingAIModelRuntimeSaveError.clear();
    StoreRead<AIModelRuntimeState> read = readJsonStore<AIModelRuntimeState>(path);
    if (read.missing()) {
        aiModelRuntimeState = AIModelRuntimeState{};
        aiModelRuntimeStatus = QStringLiteral("暂无 AI Runtime 记录");
        // Remembering the signature of the absent file lets the next load stop at the comparison
        // above for as long as it stays absent.
        aiModelRuntimeLoadSignature = signature;
        updateRuntimeWatchdog();
        center.reconcileRunningTasks(false);
        return;
    }
    if (read.unreadable()) {
        // The damaged file stays until the first save sets it aside.
        aiModelRuntimeState = AIModelRuntimeState{};
        aiModelRuntimeStatus = QStringLiteral("AI Runtime 读取失败：") + read.error.message;
        aiModelRuntimeLoadSignature = signature;
        updateRuntimeWatchdog();
        // Nothing of the damaged file runs in this process: tasks still shown
        // as running are released as after any other load.
        center.reconcileRunningTasks(false);
        return;
    }

    const QDateTime now = Clock::now();
    AIModelRuntimeState state = std::move(read.value);
    state.schemaVersion = std::max(state.schemaVersion, 3);
    aiModelRuntimeState = std::move(state);
    // Recovery must come before the clearing below, because it finds the unfinished requests
    // through the active list and the active id.
    recoverAIModelRuntimeAfterRestart(now);
    aiModelRuntimeState.modify([](AIModelRuntimeState &runtime) {
        makeActive(runtime, nullptr);
        runtime.activeRequests.clear();
    });
    // The active list is empty by now, so this audit only settles cooldowns and queue expiry; no
    // request of the earlier process can time out here and release the foreground.
    auditAIModelRuntime(now);
    aiModelRuntimeState.modify([](AIModelRuntimeState &runtime) {
        keepFirst(runtime.queue, kMaxQueuedRuntimeRequests);
        keepFirst(runtime.recent, kMaxRecentRuntimeRequests);
    });
    const qsizetype count = aiModelRuntimeState().recent.size();
    const QString loaded =
        count > 0 ? QStringLiteral("已加载 %1 条 AI Runtime").arg(count) : QStringLiteral("暂无 AI Runtime 记录");
    aiModelRuntimeStatus = loaded;
    saveAIModelRuntime();
    // The load's own line stays in view after the save that records its
    // recovery; a failed save says so instead.
    if (pendingAIModelRuntimeSaveError.isEmpty())
        aiModelRuntimeStatus = loaded;
    center.reconcileRunningTasks(false);
}

// ---------------------------------------------------------------- restart recovery

void AIRunsTopic::recoverAIModelRuntimeAfterRestart(const QDateTime &now)
{
    const AIModelRuntimeState &current = aiModelRuntimeState();
    QList<Record> unfinished = current.activeRequests;
    const QString activeID = TextUnits::trimmed(current.activeRequestID);
    // The active id may name a request that is absent from the active list. It is then looked up
    // in the recent records, and ignored if it is not there either.
    if (!activeID.isEmpty() && std::none_of(unfinished.cbegin(), unfinished.cend(),
                                            [&activeID](const Record &r) { return r.id == activeID; })) {
        const auto it = std::find_if(current.recent.cbegin(), current.recent.cend(),
                                     [&activeID](const Record &r) { return r.id == activeID; });
        if (it != current.recent.cend())
            unfinished.append(*it);
    }
    QSet<QString> ids;
    for (const Record &record : unfinished)
        ids.insert(record.id);
    // A recent record still marked admitted was also cut short, even if neither the active list
    // nor the active id mentions it.
    const bool recentRunning = std::any_of(current.recent.cbegin(), current.recent.cend(),
                                           [](const Record &r) { return r.status == RequestStatus::admitted; });
    if (ids.isEmpty() && !recentRunning)
        return;

    const QString stamp = displayTimestamp(now);
    QList<Record> cancelled;
    aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
        QSet<QString> inRecent;
        // Records already in the recent list are cancelled in place, and the rest are added in
        // front. With A and B active and the recent list holding B and an admitted C, the result
        // is A, B, C, all cancelled.
        for (Record &record : state.recent) {
            inRecent.insert(record.id);
            if (!ids.contains(record.id) && record.status != RequestStatus::admitted)
                continue;
            cancelAtRestart(record, stamp);
            cancelled.append(record);
        }
        // Taken by value, so the record can be changed before it is stored. Noting its id also
        // drops a second active entry with the same id.
        for (Record record : unfinished) {
            if (inRecent.contains(record.id))
                continue;
            inRecent.insert(record.id);
            cancelAtRestart(record, stamp);
            state.recent.prepend(record);
            cancelled.append(record);
        }
        // Records cut here are still in the cancelled list, so their tasks are handled too.
        keepFirst(state.recent, kMaxRecentRuntimeRequests);
    });
    cancelAIModelTasksAfterRestart(cancelled);
}

void AIRunsTopic::cancelAIModelTasksAfterRestart(const QList<AIModelRuntimeRequestRecord> &records)
{
    TaskCenterTopic &center = model().taskCenter();
    QSet<QString> done;
    for (const Record &record : records) {
        // The recent list could hold an id twice; its checkpoint is logged once and its task
        // handled once.
        if (done.contains(record.id))
            continue;
        done.insert(record.id);
        logAIModelRequestCheckpoint(record);
        const QString taskID = TextUnits::trimmed(record.taskCenterID);
        if (taskID.isEmpty())
            continue;
        const std::optional<qsizetype> index = center.findTaskIndex(taskID);
        if (!index)
            continue;
        // Only a task still queued or running is released. One that already ended keeps its own
        // outcome.
        const NORVELLETaskStatus status = center.taskCenter().tasks.at(*index).status;
        if (status == NORVELLETaskStatus::queued || status == NORVELLETaskStatus::running)
            center.releaseAsCancelled(taskID, schedulerRestartSentence());
    }
}
