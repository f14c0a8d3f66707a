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
