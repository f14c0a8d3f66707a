#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>

// The N of a bench's `name N` argument (e.g. "--chapters"), else `fallback`.
inline int intArgument(const QCoreApplication &application, QStringView name, int fallback)
{
    const QStringList arguments = application.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name)
            return arguments[i + 1].toInt();
    }
    return fallback;
}

// The N of a bench's "--runs N" argument, else `fallback`.
inline int runsArgument(const QCoreApplication &application, int fallback)
{
    return intArgument(application, u"--runs", fallback);
}

// The machine's load averages over 1, 5 and 15 minutes ("?" when unknown),
// printed beside every figure a shared machine gives.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// CPU time (user and system) in ms of this process, and with `withChildren`
// of its ended children too: steady under load, unlike the wall time of a
// step that waits for the disk.
inline double cpuMilliseconds(bool withChildren = false)
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        if (who == RUSAGE_CHILDREN && !withChildren)
            break;
        struct rusage usage {
        };
        ::getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    return total;
}

// Median, 95th percentile and maximum of a bench's samples (all 0 for none).
struct Stats {
    double median = 0;
    double p95 = 0;
    double max = 0;
};

inline Stats statsOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t p95 = std::min(values.size() - 1, size_t(std::ceil(double(values.size()) * 0.95)) - 1);
    return {values[values.size() / 2], values[p95], values.back()};
}

// One row of a bench's figures: the label padded to `width`, then median,
// p95 and maximum with `decimals` digits.
inline void printStats(const char *what, const Stats &s, int width = 58, int decimals = 2)
{
    std::printf("%-*s median %*.*f ms   p95 %*.*f ms   max %*.*f ms\n", width, what, decimals + 5, decimals, s.median,
                decimals + 5, decimals, s.p95, decimals + 5, decimals, s.max);
}

// The same row with the target it is held to.
inline void printStatsAgainst(const char *what, const Stats &s, double targetMs, int width = 52)
{
    std::printf("%-*s median %7.2f ms  p95 %7.2f ms  max %7.2f ms  (target <= %.0f ms)\n", width, what, s.median, s.p95,
                s.max, targetMs);
}

// `work` timed alone `runs` times, each after the untimed `reset`; one
// first run warms the caches and is not counted.
template <typename R, typename F>
Stats timedAfterReset(int runs, R &&reset, F &&work)
{
    std::vector<double> samples;
    for (int i = 0; i <= runs; ++i) {
        reset();
        QElapsedTimer timer;
        timer.start();
        work();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i > 0)
            samples.push_back(ms);
    }
    return statsOf(samples);
}

// The value after the option `name` in `arguments`, both taken out of the
// list; none when the option or its value is missing.
inline std::optional<QString> takeOption(QStringList &arguments, const QString &name)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    QString value = arguments.at(at + 1);
    arguments.remove(at, 2);
    return value;
}

// Runs the event loop until `done` holds, and `settleMs` longer so that what
// its last step posted (a paint) is counted too; the longest pause between
// two turns of a main-thread timer of `intervalMs` meanwhile, in milliseconds.
template <typename Done>
double runUntil(Done done, int intervalMs = 1, int settleMs = 0)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 doneAt = -1;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(intervalMs);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (doneAt < 0 && done())
            doneAt = now;
        if (doneAt >= 0 && now - doneAt >= qint64(settleMs) * 1000000)
            loop.quit();
    });
    clock.start();
    heartbeat.start();
    loop.exec();
    return double(longest) / 1e6;
}

// The peak resident set of this process so far, in KiB.
inline long peakResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
