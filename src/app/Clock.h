#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>

// The application's clock and its two shared time formats.
//
// Everything that stamps a record, a status line or a file name reads the time
// through Clock::now(), so tests can pin it (no sleeps) with Clock::Override.
namespace Clock {

QDateTime now();

// Replaces the clock for the lifetime of the object (tests only; not thread-safe
// against concurrent readers that start before it is installed).
class Override
{
public:
    explicit Override(std::function<QDateTime()> source);
    explicit Override(const QDateTime &fixed);
    ~Override();
    Override(const Override &) = delete;
    Override &operator=(const Override &) = delete;

private:
    std::function<QDateTime()> m_previous;
};

} // namespace Clock

// "yyyy-MM-dd HH:mm", zh_CN, local time: every human-readable stamp kept as text.
QString displayTimestamp(const QDateTime &time);
inline QString displayTimestampNow()
{
    return displayTimestamp(Clock::now());
}

// A display stamp read back as local time; none when the text is not one.
std::optional<QDateTime> parseDisplayTimestamp(const QString &text);

// "yyyyMMdd-HHmm", zh_CN, local time: compact stamps inside generated names.
QString fileStamp(const QDateTime &time);
inline QString fileStampNow()
{
    return fileStamp(Clock::now());
}

// Any other pattern in the zh_CN locale (snapshot stamps, backup copy stamps).
QString formatTimestamp(const QDateTime &time, const QString &pattern);
