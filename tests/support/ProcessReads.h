#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes this process has read through read() and its kin so far, page
// cache hits included (/proc's rchar); -1 where it cannot be read.
inline qint64 bytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}
