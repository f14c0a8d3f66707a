/*
 * Makes UUID text: single ids through QUuid, batches from one random block whose bytes are turned
 * into text by hand.
 */
#include "app/Uuid.h"

#include <cstring>
#include <vector>

#include <QRandomGenerator>
#include <QUuid>

QString newUuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString newUpperUuidString()
{
    return newUuidString().toUpper();
}

QStringList newUpperUuidStrings(qsizetype count)
{
    std::vector<quint32> words(size_t(count) * 4);
    QRandomGenerator::securelySeeded().fillRange(words.data(), qsizetype(words.size()));
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QStringList ids;
    ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        uchar bytes[16];
        std::memcpy(bytes, &words[size_t(i) * 4], sizeof bytes);
        // Version and variant bits: a byte 6 of 0xFF becomes 0x4F and a byte 8 of 0xFF becomes
        // 0xBF, so the third group starts with 4 and the fourth with 8, 9, A or B.
        bytes[6] = uchar((bytes[6] & 0x0F) | 0x40);
        bytes[8] = uchar((bytes[8] & 0x3F) | 0x80);
        // 32 digits and 4 dashes fill the 36 units exactly; none may be left unwritten.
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
