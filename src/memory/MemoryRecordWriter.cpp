#include "memory/MemoryRecordWriter.h"

#include <atomic>

#include <QFileInfo>

#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "memory/KeptByStamp.h"
#include "memory/ProjectMemoryRecords.h"
#include "vault/VaultFiles.h"

using namespace Qt::StringLiterals;

namespace {

// A line-end character ends at `end` (exclusive) in UTF-8 bytes.
bool lineEndBefore(const QByteArray &bytes, qsizetype end)
{
    if (end <= 0)
        return false;
    const auto c = uchar(bytes.at(end - 1));
    if (c >= 0x0A && c <= 0x0D)
        return true;
    if (end >= 2 && uchar(bytes.at(end - 2)) == 0xC2 && c == 0x85)
        return true;
    return end >= 3 && uchar(bytes.at(end - 3)) == 0xE2 && uchar(bytes.at(end - 2)) == 0x80 && (c == 0xA8 || c == 0xA9);
}

// A line-end character starts at `at` in UTF-8 bytes.
bool lineEndAt(const QByteArray &bytes, qsizetype at)
{
    if (at >= bytes.size())
        return false;
    const auto c = uchar(bytes.at(at));
    if (c >= 0x0A && c <= 0x0D)
        return true;
    if (c == 0xC2)
        return at + 1 < bytes.size() && uchar(bytes.at(at + 1)) == 0x85;
    return c == 0xE2 && at + 2 < bytes.size() && uchar(bytes.at(at + 1)) == 0x80 &&
           (uchar(bytes.at(at + 2)) == 0xA8 || uchar(bytes.at(at + 2)) == 0xA9);
}

// Whether the UTF-8 text holds `line` as a whole line.
bool holdsLine(const QByteArray &text, const QByteArray &line)
{
    for (qsizetype at = text.indexOf(line); at >= 0; at = text.indexOf(line, at + 1)) {
        const qsizetype end = at + line.size();
        if ((at == 0 || lineEndBefore(text, at)) && (end == text.size() || lineEndAt(text, end)))
            return true;
    }
    return false;
}

// Blank after trimming; decodes only a text without any visible ASCII character.
bool isBlankText(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto u = uchar(c);
        if (u < 0x80 && u != ' ' && !(u >= 0x09 && u <= 0x0D))
            return false;
    }
    return TextUnits::isBlank(QString::fromUtf8(bytes));
}

// The bytes of the memory files last written here, by the stamp the file
// had right after our write, so that the next append neither reads nor
// checks the whole file again. A few files: a vault has two, and a record
// file can be large (about 15 MB for 6,000 engrams).
KeptByStamp<QByteArray> &keptFiles()
{
    static KeptByStamp<QByteArray> kept(4);
    return kept;
}

std::atomic<quint64> &fileReads()
{
    static std::atomic<quint64> count{0};
    return count;
}

void keepBytes(const QString &path, const std::optional<FileStamp> &stamp, QByteArray bytes)
{
    const bool matches = stamp && stamp->size == bytes.size();
    keptFiles().keep(path, matches ? stamp : std::nullopt, matches ? std::move(bytes) : QByteArray());
}

} // namespace

QString yamlQuotedValue(const QString &value)
{
    QString text;
    const QString trimmed = TextUnits::trimmed(value);
    text.reserve(trimmed.size() + 2);
    text += u'"';
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (TextUnits::isLineBreak(c.unicode())) {
            if (c == u'\r' && i + 1 < trimmed.size() && trimmed.at(i + 1) == u'\n')
                ++i;
            text += u' ';
        } else if (c == u'\\') {
            text += u"\\\\"_s;
        } else if (c == u'"') {
            text += u"\\\""_s;
        } else {
            text += c;
        }
    }
    text += u'"';
    return text;
}

QString yamlQuotedField(const QString &key, const QString &value)
{
    return key + u": "_s + yamlQuotedValue(value);
}

QString yamlBareField(const QString &key, const QString &value)
{
    return key + u": "_s + value;
}

QString yamlBlockField(const QString &key, const QString &value)
{
    const QString trimmed = TextUnits::trimmed(value);
    if (trimmed.isEmpty())
        return key + u": \"\""_s;
    QString field = key + u": |"_s;
    for (const QString &line : TextUnits::splitAtLineBreaks(trimmed))
        field += u"\n  "_s + line;
    return field;
}

QString yamlListText(const QStringList &items)
{
    QStringList lines;
    lines.reserve(items.size());
    for (const QString &item : items)
        lines.append(u"- "_s + item);
    return lines.join(u'\n');
}

QString joinRecordLines(const QStringList &lines)
{
    QStringList kept;
    kept.reserve(lines.size());
    for (const QString &line : lines) {
        if (!TextUnits::isBlank(line))
            kept.append(line);
    }
    return kept.join(u'\n');
}

Status appendMemoryRecord(const QString &recordText, const QString &vaultRoot, const QString &file,
                          const QString &recordID)
{
    // Inside the vault or not at all: a linked memory folder or file that
    // leads out is refused before anything is read, made or written.
    Result<QString> resolved = VaultFiles::resolve(vaultRoot, file);
    if (!resolved)
        return failure(resolved.error());
    const QString path = *resolved;
    const QFileInfo info(path);
    // The file is worked on as bytes: a 15 MB file is not decoded and
    // encoded again for one record.
    QByteArray current;
    const std::optional<FileStamp> stamp = fileStampOf(path);
    // Kept bytes, or bytes read after a stamp that any later change must
    // alter (a file changed just now could change again within its stamp).
    bool trusted = false;
    // Whether `current` is the file as it was at `stamp` (so records read of
    // the file at that stamp are the records of `current`).
    bool atStamp = false;
    if (std::optional<QByteArray> kept = keptFiles().take(path, stamp)) {
        current = std::move(*kept);
        trusted = true;
        atStamp = true;
    } else if (info.exists()) {
        fileReads().fetch_add(1, std::memory_order_relaxed);
        Result<QByteArray> read = TextFile::readBytes(path, kProjectMemoryFileReadLimit);
        if (!read)
            return failure(read.error());
        current = std::move(read).value();
        if (!TextFile::isValidUtf8(current))
            return failure(AppError::Code::NotUtf8, info.fileName() + u" 不是 UTF-8 文本，未改动"_s);
        trusted = stamp && stamp->isSettled();
        atStamp = stamp && fileStampOf(path) == stamp;
    }
    if (holdsLine(current, yamlQuotedField(u"id"_s, recordID).toUtf8())) {
        if (trusted)
            keepBytes(path, stamp, std::move(current));
        return {};
    }
    QByteArray separator;
    if (isBlankText(current))
        current.clear();
    else
        separator = current.endsWith('\n') ? QByteArray("\n") : QByteArray("\n\n");
    const QByteArray record = TextUnits::trimmed(recordText).toUtf8();
    // The reader reads no file past its limit: such an append would lose
    // every record of the file from recall, so it is refused first.
    const qsizetype needed = current.size() + separator.size() + record.size() + 5;
    if (needed > kProjectMemoryFileReadLimit) {
        if (trusted)
            keepBytes(path, stamp, std::move(current));
        return failure(AppError::Code::TooLarge, info.fileName() + u" 过大：追加后将超过读取上限 %1 MB，未写入"_s.arg(
                                                                       kProjectMemoryFileReadLimit / (1024 * 1024)));
    }
    // Appended in place: room for a few more records, so the next appends
    // copy nothing.
    const qsizetype kept = current.size();
    if (current.capacity() < needed)
        current.reserve(needed + needed / 32);
    current += separator;
    current += "---\n";
    current += record;
    current += '\n';
    const Result<bool> written = VaultFiles::writeAtomically(vaultRoot, path, current);
    if (!written) {
        forgetCachedProjectMemoryFile(path);
        return failure(written.error());
    }
    // The stamp of our own write: a change by anyone else after it gives
    // the file another one. The reader's records of the file go on with the
    // appended ones (decoded from the bytes written).
    const std::optional<FileStamp> after = fileStampOf(path);
    if (atStamp)
        keepAppendedProjectMemoryRecords(path, *stamp, after, QString::fromUtf8(QByteArrayView(current).sliced(kept)));
    else
        forgetCachedProjectMemoryFile(path);
    keepBytes(path, after, std::move(current));
    return {};
}

quint64 memoryRecordFileReads()
{
    return fileReads().load(std::memory_order_relaxed);
}
