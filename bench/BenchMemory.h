#pragma once

#include <malloc.h>

#include <QByteArray>
#include <QFile>

// The process's memory as /proc/self/status reports it, for benches that
// measure the extra peak of one call: reset the peak, note VmRSS, run the
// call, read VmHWM.

// A "Vm…:" line of /proc/self/status in megabytes; -1 when it cannot be read.
inline double statusMegabytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The heap in use (allocated and not freed, of every arena), in megabytes:
// what a value holds is the growth while it is kept.
inline double heapInUseMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Resets the peak resident size (VmHWM) to the current one.
inline void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The peak resident size `work` adds above the resident size before it, in megabytes.
template <typename F>
double extraPeakMegabytes(F &&work)
{
    resetPeak();
    const double before = statusMegabytes("VmRSS:");
    work();
    return statusMegabytes("VmHWM:") - before;
}
