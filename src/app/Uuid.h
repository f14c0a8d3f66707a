#pragma once

#include <cstring>
#include <vector>

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QUuid>

// A fresh UUID in its standard 36-character text form (lower-case hex groups).
inline QString newUuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The same in upper case, as project ids, snapshot ids and instance ids are written.
inline QString newUpperUuidString()
{
    return newUuidString().toUpper();
}

// `count` fresh upper-case UUIDs (version 4, the same form) for a caller that
// makes thousands at once (a Storygraph Delta of a whole book). The bytes come
// from a generator seeded once from the system's source: the system source
// itself draws a hardware random word per 64 bits on many machines, about
// 3 µs per id, more than the rest of such a caller's work.
inline QStringList newUpperUuidStrings(qsizetype count)
{
    std::vector<quint32> words(size_t(count) * 4);
    QRandomGenerator::securelySeeded().fillRange(words.data(), qsizetype(words.size()));
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QStringList ids;
    ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        uchar bytes[16];
        std::memcpy(bytes, &words[size_t(i) * 4], sizeof bytes);
        bytes[6] = uchar((bytes[6] & 0x0F) | 0x40);
        bytes[8] = uchar((bytes[8] & 0x3F) | 0x80);
        QString text(36, Qt::Uninitialized);
        QChar *out = text.data();
        for (int b = 0; b < 16; ++b) {
            if (b == 4 || b == 6 || b == 8 || b == 10)
                *out++ = u'-';
            *out++ = QChar(digits[bytes[b] >> 4]);
            *out++ = QChar(digits[bytes[b] & 0x0F]);
        }
        ids.append(std::move(text));
    }
    return ids;
}
