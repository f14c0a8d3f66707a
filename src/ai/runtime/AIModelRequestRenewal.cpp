/*
 * Pushes back the hard time limit of an admitted request and records a heartbeat, both under the
 * trimmed id.
 */
#include "ai/runtime/AIModelRequestRenewal.h"

#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/TextUnits.h"

void renewAIModelRequestForNextCall(AIRunsTopic &runs, const QString &requestID, const QString &note)
{
    const QString id = TextUnits::trimmed(requestID);
    if (id.isEmpty() || !runs.isAIModelRequestAdmitted(id))
        return;
    const double now = runtimeEpoch(Clock::now());
    runs.aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
        for (AIModelRuntimeRequestRecord &record : state.activeRequests) {
            if (record.id != id || record.status != AIModelRuntimeRequestStatus::admitted)
                continue;
            const double start = record.startedAtEpoch > 0 ? record.startedAtEpoch : now;
            const double hard = watchdogLimits(record.purpose, record.timeoutSeconds).hardSeconds;
            // The limit counts from the start: begun at 1000, now 1400 and a full limit of 600
            // give 1000, so it ends at 2000. The max keeps a longer limit already set.
            if (hard > 0)
                record.hardTimeoutSeconds = std::max(record.hardTimeoutSeconds, now - start + hard);
        }
    });
    // The heartbeat saves the state with the beat.
    runs.recordAIModelRequestHeartbeat(id, note);
}
