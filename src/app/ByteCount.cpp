#include "app/ByteCount.h"

#include <QLocale>

QString formattedByteCount(qint64 bytes)
{
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    QString text = chinese.formattedDataSize(bytes, bytes < 1000 * 1000 ? 0 : 1, QLocale::DataSizeSIFormat);
    // File sizes are shown as "12 KB", the way file managers write them.
    text.replace(QStringLiteral("kB"), QStringLiteral("KB"));
    return text;
}
