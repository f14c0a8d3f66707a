/*
 * Turns texts, bytes and file metadata into strings that can be compared to detect a change.
 * Content goes through one SHA-256 helper and comes out as hex, while a set of files is made
 * absolute, sorted and described by one stat line per path.
 */
#include "app/Hashing.h"

#include <cmath>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/NaturalOrder.h"

namespace Hashing {

// Works for a digest of any length: the byte 0xAF becomes "af". The unsigned cast matters because
// a negative char would index before the table.
QStringList sha256DigestHexBytes(const QByteArray &digest)
{
    QStringList bytes;
    bytes.reserve(digest.size());
    static const char digits[] = "0123456789abcdef";
    for (char byte : digest) {
        const auto value = static_cast<unsigned char>(byte);
        const char pair[2] = {digits[value >> 4], digits[value & 0x0F]};
        bytes.append(QString::fromLatin1(pair, 2));
    }
    return bytes;
}

namespace {

// libcrypto's SHA-256 (several times faster than Qt's own on long texts).
QByteArray sha256(const QByteArray &bytes)
{
    // Fetched once: a fetch per call would cost more than hashing a short text.
    static EVP_MD *const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    const bool done =
        algorithm && EVP_Digest(bytes.constData(), size_t(bytes.size()),
                                reinterpret_cast<unsigned char *>(digest.data()), &length, algorithm, nullptr) == 1;
    // Only a broken libcrypto installation gets here.
    if (!done || length != 32)
        return {};
    return digest;
}

} // namespace

// When hashing fails, the digest is empty and so is the returned string.
QString sha256HexOfBytes(const QByteArray &bytes)
{
    static const char digits[] = "0123456789abcdef";
    const QByteArray digest = sha256(bytes);
    QString hex(digest.size() * 2, Qt::Uninitialized);
    QChar *out = hex.data();
    for (char byte : digest) {
        const auto value = static_cast<unsigned char>(byte);
        *out++ = QLatin1Char(digits[value >> 4]);
        *out++ = QLatin1Char(digits[value & 0x0F]);
    }
    return hex;
}

QString sha256Hex(const QString &text)
{
    return sha256HexOfBytes(text.toUtf8());
}

namespace {

// Shortest decimal form that reads back to the same double, always with a
// fractional part ("1718000000.0", "1718000000.123456").
QString doubleText(double value)
{
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // Whole seconds gain ".0", so 1718000000 gives "1718000000.0"; the letter checks keep "inf"
    // and "nan" as they are.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString fileSignatureLine(const QString &path)
{
    // One stat for existence (following links), size and modification time.
    struct stat info {
    };
    const QByteArray native = QFile::encodeName(path);
    const bool exists = ::stat(native.constData(), &info) == 0;
    QString size = QStringLiteral("-1");
    QString modified = QStringLiteral("-1.0");
    if (exists) {
        // A folder keeps size -1 but still gets its real modification time.
        if (S_ISREG(info.st_mode))
            size = QString::number(qint64(info.st_size));
        // Near 1718000000 seconds, neighbouring doubles lie about 0.24 microseconds apart, so the
        // nanoseconds are rounded to that step.
        const double seconds = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
        modified = doubleText(seconds);
    }
    return path + u'|' + (exists ? u'1' : u'0') + u'|' + size + u'|' + modified;
}

QString fileSetFingerprint(const QStringList &paths)
{
    // Cleaning comes before sorting, so "/a/../b" and "/b" sort alike and give the same line.
    // Relative paths depend on the current directory, and an empty list gives an empty string.
    QStringList standardized;
    standardized.reserve(paths.size());
    for (const QString &path : paths)
        standardized.append(
            QDir::cleanPath(QFileInfo(path).isRelative() ? QDir::current().absoluteFilePath(path) : path));
    NaturalOrder::sort(standardized);
    QStringList lines;
    lines.reserve(standardized.size());
    for (const QString &path : standardized)
        lines.append(fileSignatureLine(path));
    return lines.join(u'\n');
}

} // namespace Hashing
