#pragma once

#include <algorithm>

#include <QtGlobal>

// The ranges of the backup policy's numbers, wherever a value comes from.
namespace BackupPolicy {

inline int clampedInterval(qint64 minutes)
{
    return int(std::clamp<qint64>(minutes, 15, 1440));
}

inline int clampedThreshold(qint64 characters)
{
    return int(std::clamp<qint64>(characters, 1000, 500000));
}

inline int clampedRetention(qint64 count)
{
    return int(std::clamp<qint64>(count, 1, 100));
}

} // namespace BackupPolicy

#include <optional>

#include <QDateTime>

namespace BackupPolicy {

// What the automatic check makes of a save, once the count is known.
enum class AutomaticBackupStep { nothing, waitForInterval, backUp };

struct AutomaticBackupFacts {
    int intervalMinutes = 60;
    int changedCharacterThreshold = 10000;
    qint64 recordedCount = 0; // 0: none recorded
    qint64 currentCount = 0;
    std::optional<QDateTime> latestBackupAt;
    std::optional<QDateTime> lastFailureAt; // the last failed automatic backup, in memory only
    QDateTime now;
};

struct AutomaticBackupDecision {
    AutomaticBackupStep step = AutomaticBackupStep::nothing;
    qint64 change = 0;
};

// The minimum interval (never below 15 minutes) in seconds.
inline qint64 minimumBackupIntervalSeconds(int intervalMinutes)
{
    return qint64(qMax(intervalMinutes, 15)) * 60;
}

// Whether the minimum interval has passed since `since`; a time later than
// now (the clock set back, a preference from another machine) has passed.
inline bool intervalHasPassed(const std::optional<QDateTime> &since, const QDateTime &now, int intervalMinutes)
{
    if (!since)
        return true;
    const qint64 elapsed = since->secsTo(now);
    return elapsed < 0 || elapsed >= minimumBackupIntervalSeconds(intervalMinutes);
}

// The trigger's table. With no recorded count the threshold is not asked;
// a removal counts like an addition. After a failure nothing is tried again
// until the interval has passed since it (its line stays).
inline AutomaticBackupDecision decideAutomaticBackup(const AutomaticBackupFacts &facts)
{
    AutomaticBackupDecision decision;
    decision.change = qAbs(facts.currentCount - facts.recordedCount);
    if (facts.lastFailureAt && !intervalHasPassed(facts.lastFailureAt, facts.now, facts.intervalMinutes))
        return decision;
    if (facts.recordedCount != 0 && decision.change < facts.changedCharacterThreshold)
        return decision;
    decision.step = intervalHasPassed(facts.latestBackupAt, facts.now, facts.intervalMinutes)
                        ? AutomaticBackupStep::backUp
                        : AutomaticBackupStep::waitForInterval;
    return decision;
}

} // namespace BackupPolicy
