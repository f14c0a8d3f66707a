// The model runtime scheduler: admission by purpose and lane, preparation of
// the model client, heartbeats, task links and the end of each request.
// Refused and failed requests are only recorded; nothing is retried.

#include <algorithm>
#include <cmath>

#include "ai/gateway/ModelClient.h"
#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ListLimits.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "tasks/TaskCenterTopic.h"

namespace {

// This is the pause when the provider names none, and also the floor for the one it asks for: a
// Retry-After of 5 seconds still gives 35, 120 gives 120, and 7200 is cut to the longest pause,
// 3600.
constexpr double kCooldownSeconds = 35;
// A provider's Retry-After lengthens the pause up to this; a longer ask (or a
// hostile one) would keep AI off for good.
constexpr double kLongestCooldownSeconds = 3600;

using Record = AIModelRuntimeRequestRecord;
using RequestStatus = AIModelRuntimeRequestStatus;

// The pointer leads into the list itself, so it holds only until that list gains or loses an
// entry. This overload also detaches a shared QList, which is why callers that only read inside a
// modify block pass the list through std::as_const.
Record *findRecord(QList<Record> &list, const QString &id)
{
    const auto it = std::find_if(list.begin(), list.end(), [&id](const Record &r) { return r.id == id; });
    return it == list.end() ? nullptr : &*it;
}

const Record *findRecord(const QList<Record> &list, const QString &id)
{
    const auto it = std::find_if(list.cbegin(), list.cend(), [&id](const Record &r) { return r.id == id; });
    return it == list.cend() ? nullptr : &*it;
}

// A failure worth a pause: the provider limits us, or the request ran out of time.
bool asksForCooldown(const QString &errorText)
{
    // The words are matched as substrings of the lowered text, so "HTTP 429" and "Rate Limit
    // exceeded" both hit. Only the text is lowered; a word added here must be in lower case itself
    // or it can't match.
    static const QStringList words{QStringLiteral("429"),      QStringLiteral("rate limit"),
                                   QStringLiteral("quota"),    QStringLiteral("too many requests"),
                                   QStringLiteral("限流"),     QStringLiteral("额度"),
                                   QStringLiteral("超时"),     QStringLiteral("timeout"),
                                   QStringLiteral("timed out")};
    const QString lowered = errorText.toLower();
    return std::any_of(words.cbegin(), words.cend(), [&lowered](const QString &w) { return lowered.contains(w); });
}

// This test is narrower than asksForCooldown: a quota error earns a pause there but isn't a
// time-out here. The result only picks the health value a failed request ends with.
bool speaksOfTimeout(const QString &message)
{
    const QString lowered = message.toLower();
    return lowered.contains(QStringLiteral("timeout")) || lowered.contains(QStringLiteral("timed out")) ||
           lowered.contains(QStringLiteral("超时"));
}

// A completed request drops the watchdog's stall and time-out sentences.
QString completedReason(const QString &text)
{
    QStringList kept;
    // The reason is a chain of sentences joined by full-width semicolons, so it is split, filtered
    // and joined again with the same mark. "A；Scheduler：超过 90 秒；B" becomes "A；B", and a text made
    // only of watchdog sentences becomes empty.
    for (const QString &part : text.split(QStringLiteral("；"))) {
        if (part.contains(QStringLiteral("Scheduler：超过")) ||
            part.contains(QStringLiteral("Scheduler：模型请求超过硬超时")) ||
            part.contains(QStringLiteral("请重新发送")))
            continue;
        kept.append(part);
    }
    return kept.join(QStringLiteral("；"));
}

struct CheckpointForm {
    QString label;
    NORVELLETaskCheckpointStatus status;
};

// Turns the state of a request into the wording and state of a task checkpoint. A refused, expired
// or cancelled request counts as skipped, so only a real failure marks the task's checkpoint as
// failed.
CheckpointForm checkpointFor(RequestStatus status)
{
    using C = NORVELLETaskCheckpointStatus;
    // The switch has no default, so a compiler that checks enum switches can point out a new
    // status. Cancelled breaks out to the final return, which also gives the function a value on
    // every path.
    switch (status) {
    case RequestStatus::admitted:
        return {QStringLiteral("模型请求运行中"), C::running};
    case RequestStatus::queued:
    case RequestStatus::coolingDown:
        return {QStringLiteral("模型请求未执行"), C::pending};
    case RequestStatus::rejected:
        return {QStringLiteral("模型请求已拒绝"), C::skipped};
    case RequestStatus::expired:
        return {QStringLiteral("模型请求已过期"), C::skipped};
    case RequestStatus::completed:
        return {QStringLiteral("模型请求完成"), C::completed};
    case RequestStatus::failed:
        return {QStringLiteral("模型请求失败"), C::failed};
    case RequestStatus::cancelled:
        break;
    }
    return {QStringLiteral("模型请求已取消"), C::skipped};
}

QString modelRuntimeStage()
{
    return QStringLiteral("模型调度");
}

} // namespace

// ---------------------------------------------------------------- budgets

int AIRunsTopic::effectiveMaxOutputTokens() const
{
    return ::effectiveMaxOutputTokens(model().aiProvider().maxOutputTokens());
}

// The policy is worked out on each call from the current output setting, so a changed setting
// applies from the next request on, while a record already made keeps the numbers copied into it.
AIModelRuntimePolicy AIRunsTopic::aiModelRuntimePolicy(AIModelRuntimePurpose purpose) const
{
    // The leading :: picks the free function; without it the name would resolve to this
    // one-argument member and the call would not compile.
    return ::aiModelRuntimePolicy(purpose, effectiveMaxOutputTokens());
}

// ---------------------------------------------------------------- admission

int AIRunsTopic::admittedAIModelRequestCount(AIModelRuntimeLane lane) const
{
    const QList<Record> &active = aiModelRuntimeState().activeRequests;
    return int(std::count_if(active.cbegin(), active.cend(), [lane](const Record &r) {
        return r.lane == lane && r.status == RequestStatus::admitted;
    }));
}

// Gathers the facts about a lane at one instant and changes nothing. Which of them lead to a
// refusal, and in what order, is decided in admissionRefusal.
AIRunsTopic::LaneCheck AIRunsTopic::laneCheck(AIModelRuntimePurpose purpose, double nowEpoch) const
{
    const AIModelRuntimeState &state = aiModelRuntimeState();
    LaneCheck check;
    check.lane = laneOf(purpose);
    // The later of the shared end and the lane's own end counts, and a lane without an entry
    // counts as 0. With a shared end of 1000 and a chat end of 1035, chat is paused until 1035.
    check.cooldownUntil =
        std::max(state.cooldownUntilEpoch, state.cooldownUntilEpochByLane.value(rawValue(check.lane), 0));
    // The comparison is strict, so a request arriving exactly at the end of the pause is no longer
    // held back.
    check.coolingDown = nowEpoch < check.cooldownUntil;
    // The remainder is rounded up so the user isn't told to come back too early: 12.3 seconds left
    // reads as 13, and 0.2 reads as 1.
    if (check.coolingDown)
        check.cooldownSecondsLeft = std::max<qint64>(1, qint64(std::ceil(check.cooldownUntil - nowEpoch)));
    // A stored limit of zero or less still lets one request through, so a bad setting can't shut a
    // lane for good. A lane other than chat uses the retrieval limit.
    const int limit =
        std::max(1, check.lane == AIModelRuntimeLane::chat ? state.maxChatConcurrency : state.maxRetrievalConcurrency);
    check.laneFull = admittedAIModelRequestCount(check.lane) >= limit;
    // Foreground requests exclude one another across lanes, whatever room their own lane has. A
    // background purpose skips this test and is held back by its lane's limit instead.
    check.foregroundOccupied =
        !isBackgroundByDefault(purpose) &&
        std::any_of(state.activeRequests.cbegin(), state.activeRequests.cend(),
                    [](const Record &r) { return !r.isBackground && r.status == RequestStatus::admitted; });
    // A running generation counts as foreground unless the active record says it is background.
    // With no record to ask, the cautious answer is taken.
    if (isGenerating()) {
        const Record *active = activeAIModelRuntimeRecord();
        check.foregroundGenerating = !active || !active->isBackground;
    }
    return check;
}

bool AIRunsTopic::isAIModelRequestAdmitted(const QString &id) const
{
    // An id that isn't in the active list gives false, so a finished request and an unknown one
    // look the same here.
    const Record *record = findRecord(aiModelRuntimeState().activeRequests, TextUnits::trimmed(id));
    return record && record->status == RequestStatus::admitted;
}

// An empty result means the request may go ahead. The caller chooses with withGenerating whether a
// running generation counts as an obstacle.
std::optional<AIRunsTopic::Refusal> AIRunsTopic::admissionRefusal(AIModelRuntimePurpose purpose, double nowEpoch,
                                                                  bool withGenerating) const
{
    const LaneCheck check = laneCheck(purpose, nowEpoch);
    // The cooldown is tested before the busy rules, so a paused lane that is also full reports the
    // pause, together with the time it ends.
    if (check.coolingDown) {
        return Refusal{RequestStatus::coolingDown,
                       rawValue(check.lane) + QStringLiteral(" lane 处于短冷却，约 ") +
                           QString::number(check.cooldownSecondsLeft) +
                           QStringLiteral(" 秒后可重试；本轮只记录，不自动续跑。"),
                       check.cooldownUntil};
    }
    if (!(withGenerating && check.foregroundGenerating) && !check.laneFull && !check.foregroundOccupied)
        return std::nullopt;
    // For a busy lane the purpose's own policy decides the outcome: reject gives rejected, and
    // every other policy gives queued. Neither is tied to a cooldown, hence the 0.
    const AIModelRuntimeQueuePolicy policy = defaultQueuePolicy(purpose);
    return Refusal{policy == AIModelRuntimeQueuePolicy::reject ? RequestStatus::rejected : RequestStatus::queued,
                   laneBusyAdmissionReason(check.lane, policy), 0};
}

// Leaves a trace of a request that never started. The record doesn't enter activeRequests, so it
// takes no place in a lane, and its start and heartbeat fields are not filled in.
void AIRunsTopic::refuseAIModelRequest(AIModelRuntimePurpose purpose, const QString &title, const Refusal &refusal,
                                       const QDateTime &now)
{
    const bool background = isBackgroundByDefault(purpose);
    const double epoch = runtimeEpoch(now);
    const QString stamp = displayTimestamp(now);

    Record record;
    record.purpose = purpose;
    record.title = Redactor::redact(title);
    record.status = refusal.status;
    record.healthStatus = defaultHealth(refusal.status);
    record.lane = laneOf(purpose);
    record.priority = defaultPriority(purpose, background);
    record.isBackground = background;
    record.queuePolicy = defaultQueuePolicy(purpose);
    record.reason = refusal.reason;
    record.workflowRunID = model().taskCenter().activeAIWorkflowRunID();
    // The lifetime runs from the moment of refusal and depends on the outcome. At epoch 1000, a
    // queued foreground request expires at 2200, a queued background one at 4600, a rejected one
    // at 1300 and a cooling one at 1180.
    switch (refusal.status) {
    case RequestStatus::queued:
        record.expiresAtEpoch = epoch + (background ? 3600 : 1200);
        break;
    case RequestStatus::rejected:
        record.expiresAtEpoch = epoch + 300;
        break;
    case RequestStatus::coolingDown:
        record.expiresAtEpoch = epoch + 180;
        break;
    default:
        break;
    }
    record.cooldownUntilEpoch = refusal.cooldownUntil;
    record.createdAt = stamp;
    record.updatedAt = stamp;
    recordRefusedAIModelRequest(record);

    AIProviderTopic &provider = model().aiProvider();
    // A cooldown has its own texts, which name the lane, and returns here so that the general
    // outcome texts below don't overwrite them.
    if (refusal.status == RequestStatus::coolingDown) {
        provider.aiStatus = QStringLiteral("AI 模型冷却中");
        model().shell().statusText = rawValue(laneOf(purpose)) + QStringLiteral(" lane 冷却中，请稍后重试");
        return;
    }
    const auto [statusTitle, message] = admissionOutcomeTexts(refusal.status);
    provider.aiStatus = statusTitle;
    model().shell().statusText = message;
}

void AIRunsTopic::recordRefusedAIModelRequest(AIModelRuntimeRequestRecord record)
{
    aiModelRuntimeState.modify([&record](AIModelRuntimeState &state) {
        // New entries go to the front of both lists, so the cut to the maximum length drops the
        // oldest ones.
        state.queue.prepend(record);
        keepFirst(state.queue, kMaxQueuedRuntimeRequests);
        state.recent.prepend(record);
        keepFirst(state.recent, kMaxRecentRuntimeRequests);
    });
    recordAIModelRequestOnWorkflowRun(record);
    saveAIModelRuntime();
}

// The check a feature makes before it starts work. False means the refusal is already recorded and
// shown in the status texts, so the caller only has to stop; true leaves no record, which is first
// made in prepareAIModelRequest.
bool AIRunsTopic::admitAIModelRequest(AIModelRuntimePurpose purpose, const QString &title)
{
    // One instant serves the audit, the check and the refusal record, so expiry and cooldown times
    // are measured from the same point.
    const QDateTime now = Clock::now();
    // What the audit ended (a hard time-out, an expiry) is written at once:
    // an admission that goes no further saves nothing else.
    if (auditAIModelRuntime(now))
        saveAIModelRuntime();
    const std::optional<Refusal> refusal = admissionRefusal(purpose, runtimeEpoch(now), true);
    if (!refusal)
        return true;
    refuseAIModelRequest(purpose, title, *refusal, now);
    return false;
}

// ---------------------------------------------------------------- preparation

std::optional<OpenAIResponsesClient> AIRunsTopic::prepareAIModelRequest(const QString &apiKey,
                                                                        AIModelRuntimePurpose purpose,
                                                                        const QString &title, bool linkToWorkflowRun,
                                                                        bool offWorkflowRuns)
{
    const QDateTime now = Clock::now();
    // The audit runs before the check because a request it ends no longer fills the lane. Its
    // result can be ignored here, unlike in admitAIModelRequest: both the refusal and the
    // admission below save the state.
    auditAIModelRuntime(now);
    // Admission reserves nothing: another request admitted meanwhile may have
    // taken the lane. The running-generation rule is left out here, because
    // the feature preparing may already have set `isGenerating` itself.
    if (const std::optional<Refusal> refusal = admissionRefusal(purpose, runtimeEpoch(now), false)) {
        refuseAIModelRequest(purpose, title, *refusal, now);
        return std::nullopt;
    }

    const AIModelRuntimePolicy policy = aiModelRuntimePolicy(purpose);
    const QString trimmedTitle = TextUnits::trimmed(Redactor::redact(title));
    const bool background = isBackgroundByDefault(purpose);
    const double epoch = runtimeEpoch(now);
    const QString stamp = displayTimestamp(now);
    const AIProviderTopic &provider = model().aiProvider();

    Record record;
    record.purpose = purpose;
    // A title that is empty after redaction and trimming is replaced by the purpose's raw value,
    // so the record can still be told apart in lists.
    record.title = trimmedTitle.isEmpty() ? rawValue(purpose) : trimmedTitle;
    record.status = RequestStatus::admitted;
    record.healthStatus = AIModelRuntimeHealthStatus::running;
    record.lane = laneOf(purpose);
    record.priority = defaultPriority(purpose, background);
    record.isBackground = background;
    record.queuePolicy = defaultQueuePolicy(purpose);
    record.reason = policy.note;
    // offWorkflowRuns takes precedence and leaves the run id empty. Otherwise a linked request
    // takes the id of the AI workflow run, and an unlinked one takes whatever run the task center
    // has active.
    record.workflowRunID = offWorkflowRuns     ? QString()
                           : linkToWorkflowRun ? aiWorkflowRun().id
                                               : model().taskCenter().activeAIWorkflowRunID();
    record.model = provider.modelName();
    record.maxOutputTokens = policy.maxOutputTokens;
    record.timeoutSeconds = policy.timeoutSeconds;
    record.startedAt = stamp;
    record.startedAtEpoch = epoch;
    record.lastHeartbeatAt = stamp;
    record.lastHeartbeatEpoch = epoch;
    // The start counts as the first heartbeat, so the last-heartbeat time is set even if no answer
    // ever arrives.
    record.heartbeatCount = 1;
    // The limits are copied into the record, so each request carries the stall and hard time-outs
    // that belong to its own purpose and time-out.
    const AIModelRuntimeWatchdogLimits limits = watchdogLimits(purpose, policy.timeoutSeconds);
    record.stallAfterSeconds = limits.stallSeconds;
    record.hardTimeoutSeconds = limits.hardSeconds;
    record.createdAt = stamp;
    record.updatedAt = stamp;
    // The request is on record, and its lane place taken, before the caller gets a client to send
    // with.
    recordAdmittedAIModelRequest(record);
    if (linkToWorkflowRun)
        recordAIModelRuntimeBudget(policy);

    OpenAIResponsesClient client;
    client.apiKey = apiKey;
    client.baseURL = normalizedAIBaseURL(provider.baseURL());
    client.model = provider.modelName();
    client.maxOutputTokens = policy.maxOutputTokens;
    client.requestTimeoutOverride = policy.timeoutSeconds;
    // The cap for the purpose can only tighten the client's own default, never widen it.
    client.maxResponseBytes = std::min(client.maxResponseBytes, maxAnswerBodyBytes(purpose));
    client.preferredEndpointPath = provider.preferredAIEndpointPath();
    return client;
}

void AIRunsTopic::recordAdmittedAIModelRequest(AIModelRuntimeRequestRecord record)
{
    // The caller of prepareAIModelRequest gets back a client and no id, so this field is where the
    // id of the new record can be read.
    lastAdmittedAIModelRuntimeRequestID = record.id;
    aiModelRuntimeState.modify([&record](AIModelRuntimeState &state) {
        // The newest admitted request becomes the current one even while others still run; those
        // stay in activeRequests and can become current again when this one ends.
        state.activeRequestID = record.id;
        state.activePurpose = record.purpose;
        state.activeTitle = record.title;
        // Clearing the same id first keeps one entry per request, and anything no longer admitted
        // is swept out on the way. The new record then goes to the front, an order
        // finishAIModelRequest relies on.
        state.activeRequests.removeIf(
            [&record](const Record &r) { return r.id == record.id || r.status != RequestStatus::admitted; });
        state.activeRequests.prepend(record);
        state.recent.prepend(record);
        keepFirst(state.recent, kMaxRecentRuntimeRequests);
    });
    saveAIModelRuntime();
}

// ---------------------------------------------------------------- the end of a request

void AIRunsTopic::finishAIModelRequest(const QString &id, AIModelRuntimeRequestStatus status, const QString &message)
{
    const QString requestID = TextUnits::trimmed(id);
    if (requestID.isEmpty())
        return;
    const QString stamp = displayTimestampNow();
    // Only a failure whose message speaks of a time-out is marked timedOut. Other failures end as
    // finished, like completed and cancelled requests; the status field tells them apart.
    const AIModelRuntimeHealthStatus health = status == RequestStatus::failed && speaksOfTimeout(message)
                                                  ? AIModelRuntimeHealthStatus::timedOut
                                                  : AIModelRuntimeHealthStatus::finished;
    const QString storedMessage = Redactor::redact(message);
    // A blank message keeps the reason already stored. For a completed request the watchdog's
    // sentences are removed from whichever text is used.
    const auto reasonFrom = [&](const QString &existing) {
        const QString text = TextUnits::isBlank(storedMessage) ? existing : storedMessage;
        return status == RequestStatus::completed ? completedReason(text) : text;
    };

    std::optional<Record> finished;
    aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
        // The active copy has to be read before the removal below, because it may be the source of
        // missing links or of the whole record. The pointer is dead once removeIf has run.
        const Record *activeCopy = findRecord(std::as_const(state.activeRequests), requestID);
        if (Record *recent = findRecord(state.recent, requestID)) {
            recent->status = status;
            recent->healthStatus = health;
            recent->reason = reasonFrom(recent->reason);
            // The links are filled only where they are empty, so a task or run already noted on
            // the recent copy isn't overwritten.
            if (recent->taskCenterID.isEmpty() && activeCopy)
                recent->taskCenterID = activeCopy->taskCenterID;
            if (recent->workflowRunID.isEmpty() && activeCopy)
                recent->workflowRunID = activeCopy->workflowRunID;
            recent->finishedAt = stamp;
            recent->updatedAt = stamp;
            finished = *recent;
        } else if (activeCopy) {
            // The recent list is limited in length, so a long request can be pushed out of it by
            // newer ones while still running. Its end is then written from the active copy.
            Record record = *activeCopy;
            record.status = status;
            record.healthStatus = health;
            record.reason = reasonFrom(record.reason);
            record.finishedAt = stamp;
            record.updatedAt = stamp;
            state.recent.prepend(record);
            finished = record;
        }
        state.activeRequests.removeIf([&requestID](const Record &r) { return r.id == requestID; });

        // When the current request ends, the front of the list takes over, which is the newest one
        // left. With C, B, A active and C ending, B becomes current; with nothing left, all three
        // fields are cleared together.
        if (state.activeRequestID == requestID) {
            if (state.activeRequests.isEmpty()) {
                state.activeRequestID.clear();
                state.activeTitle.clear();
                state.activePurpose.reset();
            } else {
                const Record &next = state.activeRequests.constFirst();
                state.activeRequestID = next.id;
                state.activePurpose = next.purpose;
                state.activeTitle = next.title;
            }
        } else if (const Record *current = findRecord(std::as_const(state.activeRequests), state.activeRequestID)) {
            // Another request ended, so the current id stays and only its purpose and title are
            // brought in line with its record.
            state.activePurpose = current->purpose;
            state.activeTitle = current->title;
        }
    });
    // An id found in neither list has nothing to report, so no checkpoint or run entry is written
    // for it.
    if (finished) {
        logAIModelRequestCheckpoint(*finished);
        recordAIModelRequestOnWorkflowRun(*finished);
    }
    saveAIModelRuntime();
}

void AIRunsTopic::finishActiveAIModelRequest(AIModelRuntimeRequestStatus status, const QString &message)
{
    // The id is copied, not referenced, because finishing the request changes activeRequestID
    // while the id is still in use.
    const QString id = aiModelRuntimeState().activeRequestID;
    if (id.isEmpty())
        return;
    finishAIModelRequest(id, status, message);
}

void AIRunsTopic::failAIModelRequest(const QString &id, const QString &errorText, bool cancelled,
                                     std::optional<double> retryAfterSeconds)
{
    const QString requestID = TextUnits::trimmed(id);
    // A cancellation is handled first and returns, so it never starts a pause, even if the error
    // text mentions a limit.
    if (cancelled) {
        finishAIModelRequest(requestID, RequestStatus::cancelled, QStringLiteral("请求已取消"));
        return;
    }
    if (asksForCooldown(errorText)) {
        double pause = kCooldownSeconds;
        // A finite wait is kept within the two bounds. An infinite or not-a-number value can't be
        // clamped sensibly and gets the longest pause instead.
        if (retryAfterSeconds && std::isfinite(*retryAfterSeconds))
            pause = std::clamp(*retryAfterSeconds, kCooldownSeconds, kLongestCooldownSeconds);
        else if (retryAfterSeconds)
            pause = kLongestCooldownSeconds;
        const double until = runtimeEpoch(Clock::now()) + pause;
        // The pause is set before the request is finished, because finishing removes the active
        // record from which the lane is read.
        aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
            // The lane comes from the active record, then from the recent one, then from the
            // current purpose if the id is blank or the current one. Chat stands in when none of
            // them answers.
            AIModelRuntimeLane lane = AIModelRuntimeLane::chat;
            if (const Record *active = findRecord(std::as_const(state.activeRequests), requestID))
                lane = active->lane;
            else if (const Record *recent = findRecord(std::as_const(state.recent), requestID))
                lane = recent->lane;
            else if (state.activePurpose && (requestID.isEmpty() || requestID == state.activeRequestID))
                lane = laneOf(*state.activePurpose);
            state.cooldownUntilEpochByLane.insert(rawValue(lane), until);
            // The shared end only moves forward. The lane's entry is overwritten, but laneCheck
            // takes the later of the two, so a short new pause doesn't cut off a longer one still
            // running.
            state.cooldownUntilEpoch = std::max(state.cooldownUntilEpoch, until);
            if (Record *recent = findRecord(state.recent, requestID))
                recent->cooldownUntilEpoch = until;
            if (Record *active = findRecord(state.activeRequests, requestID))
                active->cooldownUntilEpoch = until;
        });
    }
    // finishAIModelRequest returns on a blank id before it saves, so a pause set above has to be
    // written here.
    if (requestID.isEmpty()) {
        saveAIModelRuntime();
        return;
    }
    finishAIModelRequest(requestID, RequestStatus::failed, errorText);
}

void AIRunsTopic::failActiveAIModelRequest(const QString &errorText, bool cancelled,
                                           std::optional<double> retryAfterSeconds)
{
    const QString id = aiModelRuntimeState().activeRequestID;
    // Without a current request a cancellation has nothing to end. A failure still goes on with
    // the blank id, because a rate limit must start its pause even when no request can be named.
    if (id.isEmpty() && cancelled)
        return;
    failAIModelRequest(id, errorText, cancelled, retryAfterSeconds);
}

// ---------------------------------------------------------------- heartbeats and task links

void AIRunsTopic::recordAIModelRequestHeartbeat(const QString &id, const QString &note)
{
    const QString requestID = TextUnits::trimmed(id);
    if (requestID.isEmpty())
        return;
    const QDateTime now = Clock::now();
    const QString stamp = displayTimestamp(now);
    const double epoch = runtimeEpoch(now);
    // Both copies of the record get the same times from this helper. The count is left out because
    // the two lists treat it differently below.
    const auto beat = [&](Record &record) {
        record.healthStatus = AIModelRuntimeHealthStatus::running;
        record.lastHeartbeatAt = stamp;
        record.lastHeartbeatEpoch = epoch;
        record.updatedAt = stamp;
    };

    std::optional<Record> found;
    aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
        Record *active = findRecord(state.activeRequests, requestID);
        if (active) {
            beat(*active);
            active->heartbeatCount += 1;
            found = *active;
        }
        if (Record *recent = findRecord(state.recent, requestID)) {
            beat(*recent);
            // The recent copy takes over the active count instead of adding to its own, so the two
            // can't drift apart: with 4 and 2 stored, both become 5. Without an active copy it
            // counts on by itself.
            recent->heartbeatCount = active ? active->heartbeatCount : recent->heartbeatCount + 1;
            found = *recent;
        } else if (active) {
            // A running request that newer entries pushed out of the recent list is put back,
            // already carrying this heartbeat.
            state.recent.prepend(*active);
        }
    });
    const QString trimmedNote = TextUnits::trimmed(note);
    // The heartbeat itself is already stored; a checkpoint is added only when there is a note to
    // show and a linked task to show it on. Frequent beats without a note thus don't fill the
    // task's log.
    if (found && !trimmedNote.isEmpty() && !TextUnits::isBlank(found->taskCenterID)) {
        model().taskCenter().appendTaskCheckpoint(
            TextUnits::trimmed(found->taskCenterID), QStringLiteral("模型请求 heartbeat"), modelRuntimeStage(),
            QString(), QString(), NORVELLETaskCheckpointStatus::running,
            note + QStringLiteral(" · ") + found->summaryLine(model().aiProvider().modelName()));
    }
    saveAIModelRuntime();
}

void AIRunsTopic::heartbeatActiveAIModelRequest(const QString &note)
{
    const QString id = aiModelRuntimeState().activeRequestID;
    if (id.isEmpty())
        return;
    recordAIModelRequestHeartbeat(id, note);
}

// Ties a request that is already recorded to its task, on both copies of the record. It doesn't
// admit anything: status and lane stay as they are.
void AIRunsTopic::markAIModelRequestAdmitted(const QString &requestID, const QString &taskCenterID, const QString &note)
{
    const QString id = TextUnits::trimmed(requestID);
    const QString taskID = TextUnits::trimmed(taskCenterID);
    if (id.isEmpty() || taskID.isEmpty())
        return;
    // The modify block below uses its lookup in the same list without a null check, so this test
    // must stay in front of it.
    if (!findRecord(aiModelRuntimeState().recent, id))
        return;
    Record updated;
    aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
        Record *recent = findRecord(state.recent, id);
        recent->taskCenterID = taskID;
        updated = *recent;
        if (Record *active = findRecord(state.activeRequests, id))
            active->taskCenterID = taskID;
    });
    TaskCenterTopic &center = model().taskCenter();
    // The task joins the workflow run noted when the request was prepared. A request kept off
    // workflow runs has a blank id here, so its task isn't linked.
    if (!TextUnits::isBlank(updated.workflowRunID))
        center.linkTaskToWorkflowRun(taskID, updated.workflowRunID);
    // Without a note the checkpoint opens with the request's title, so it still says what was
    // admitted.
    const QString lead = TextUnits::isBlank(note) ? updated.title : note;
    center.appendTaskCheckpoint(taskID, QStringLiteral("模型请求已接纳"), modelRuntimeStage(), QString(), QString(),
                                NORVELLETaskCheckpointStatus::running,
                                lead + QStringLiteral(" · ") + updated.summaryLine(model().aiProvider().modelName()));
    saveAIModelRuntime();
}

void AIRunsTopic::attachTaskToActiveAIModelRequest(const QString &taskCenterID, const QString &note)
{
    const QString id = aiModelRuntimeState().activeRequestID;
    // The request must still be current when its task is attached; if it has already ended and no
    // other is active, the call does nothing.
    if (TextUnits::isBlank(taskCenterID) || id.isEmpty())
        return;
    markAIModelRequestAdmitted(id, taskCenterID, note);
}

void AIRunsTopic::logAIModelRequestCheckpoint(const AIModelRuntimeRequestRecord &record)
{
    // A request that was never tied to a task has no log to write to. finishAIModelRequest copies
    // a missing task id from the active record beforehand, so a link known there isn't lost at
    // this point.
    const QString taskID = TextUnits::trimmed(record.taskCenterID);
    if (taskID.isEmpty())
        return;
    const CheckpointForm form = checkpointFor(record.status);
    model().taskCenter().appendTaskCheckpoint(taskID, form.label, modelRuntimeStage(), QString(), QString(),
                                              form.status, record.summaryLine(model().aiProvider().modelName()));
}
