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
        std::lock_guard lock(sourceMutex());
        current = source();
    }
    return current ? current() : QDateTime::currentDateTime();
}

Override::Override(std::function<QDateTime()> replacement)
{
    std::lock_guard lock(sourceMutex());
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
    return formatTimestamp(time, QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::optional<QDateTime> parseDisplayTimestamp(const QString &text)
{
    const QDateTime parsed = chineseLocale().toDateTime(text, QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QString fileStamp(const QDateTime &time)
{
    return formatTimestamp(time, QStringLiteral("yyyyMMdd-HHmm"));
}
