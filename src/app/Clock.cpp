/*
 * Gives the current time from one process-wide function that can be swapped, and turns times into
 * text. now() and Override share that function under a mutex, and an empty one means the system
 * clock. The formatters convert to local time and use one fixed locale, so the user's settings
 * don't alter the text.
 */
#include "app/Clock.h"

#include <mutex>

#include <QLocale>

namespace Clock {

namespace {

std::mutex &sourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<QDateTime()> &source()
{
    static std::function<QDateTime()> current;
    return current;
}

} // namespace

QDateTime now()
{
    std::function<QDateTime()> current;
    {
        // Copied under the lock but called after it is released, so a source that itself calls
        // now() doesn't deadlock.
        std::lock_guard lock(sourceMutex());
        current = source();
    }
    return current ? current() : QDateTime::currentDateTime();
}

Override::Override(std::function<QDateTime()> replacement)
{
    std::lock_guard lock(sourceMutex());
    // Keeping the former source lets overrides nest; they must be destroyed in reverse order, or
    // an older source comes back too early.
    m_previous = std::exchange(source(), std::move(replacement));
}

Override::Override(const QDateTime &fixed)
    : Override(std::function<QDateTime()>([fixed] { return fixed; }))
{}

Override::~Override()
{
    std::lock_guard lock(sourceMutex());
    source() = std::move(m_previous);
}

} // namespace Clock

namespace {

const QLocale &chineseLocale()
{
    static const QLocale locale(QLocale::Chinese, QLocale::China);
    return locale;
}

} // namespace

QString formatTimestamp(const QDateTime &time, const QString &pattern)
{
    return chineseLocale().toString(time.toLocalTime(), pattern);
}

QString displayTimestamp(const QDateTime &time)
{
    if (!time.isValid())
        return formatTimestamp(time, QStringLiteral("yyyy-MM-dd HH:mm"));
    // Records are made by the thousand within one minute (a store read gives
    // each its default stamp): the text of a local minute is made once.
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const qint64 wallMs = local.toMSecsSinceEpoch() + qint64(offset) * 1000;
    // Division rounds down, also before 1970: -1 ms gives (-1 - 59999) / 60000 = -1, where plain
    // division would give 0 and share a minute with +1 ms.
    const qint64 minute = wallMs >= 0 ? wallMs / 60000 : (wallMs - 59999) / 60000;
    struct Cached {
        bool valid = false;
        qint64 minute = 0;
        int offset = 0;
        QString text;
    };
    thread_local Cached cached;
    if (!cached.valid || cached.minute != minute || cached.offset != offset)
        cached = Cached{true, minute, offset, chineseLocale().toString(local, QStringLiteral("yyyy-MM-dd HH:mm"))};
    return cached.text;
}

std::optional<QDateTime> parseDisplayTimestamp(const QString &text)
{
    // The pattern has no seconds, so a stamp made at 10:15:42 reads back as 10:15:00.
    const QDateTime parsed = chineseLocale().toDateTime(text, QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QString fileStamp(const QDateTime &time)
{
    return formatTimestamp(time, QStringLiteral("yyyyMMdd-HHmm"));
}
