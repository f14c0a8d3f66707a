// libFuzzer target for the memory record files (`engrams.yaml`): the input
// is a file's bytes, then, after NUL bytes, the id, memory key, chapter label
// and statement of a record to append. The file is read, the record appended
// with appendMemoryRecord, a second record behind it (from the bytes the
// writer kept), and the same first record once more. The append refuses a
// file that is not UTF-8 and repeats nothing; what it writes is the file, a
// separator and the record, so the reader finds the file's old records
// unchanged followed by exactly the appended ones (the writer hands the
// reader's cache that sum instead of a new parse), each with its fields as
// written. Run with tests/fuzz/run_fuzz.sh memory_records.

#include <cstdint>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>

#include "FuzzChecks.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "memory/MemoryRecordWriter.h"
#include "memory/ProjectMemoryRecords.h"

using namespace Qt::StringLiterals;

namespace {

struct Record {
    QString id;
    QString key;
    QString label;
    QString statement;

    QString text() const
    {
        return joinRecordLines(
            {yamlQuotedField(u"norvelle_kind"_s, u"memory_engram"_s), yamlBareField(u"schema_version"_s, u"1"_s),
             yamlQuotedField(u"id"_s, id), yamlQuotedField(u"status"_s, u"confirmed"_s),
             yamlBareField(u"operation"_s, u"INSERT"_s), yamlQuotedField(u"memory_key"_s, key),
             yamlQuotedField(u"chapter_label"_s, label), yamlQuotedField(u"created_at"_s, u"2025-06-01 08:05"_s),
             yamlBlockField(u"statement"_s, statement)});
    }
};

QString flattened(const QString &value)
{
    QString text = TextUnits::trimmed(value);
    text.replace(u"\r\n"_s, u" "_s);
    for (QChar &c : text) {
        if (TextUnits::isLineBreak(c.unicode()))
            c = u' ';
    }
    return text;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly), "cannot read the memory file");
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the memory file");
    FUZZ_CHECK(file.write(bytes) == bytes.size(), "cannot write the memory file");
}

// The records of `bytes` as the reader reads such a file, uncached.
QList<ProjectMemoryRecord> recordsOf(const QString &path, const QByteArray &bytes)
{
    writeAll(path, bytes);
    forgetCachedProjectMemoryFile(path);
    QList<ProjectMemoryRecord> records = readProjectMemoryFile(path);
    forgetCachedProjectMemoryFile(path);
    return records;
}

// Whether some line of the UTF-8 text is exactly `line`.
bool holdsLine(const QString &text, const QString &line)
{
    return TextUnits::splitAtLineBreaks(text).contains(line);
}

// Appends `record` and checks what the file and its reader then hold;
// whether it was written.
bool append(const QString &path, const QString &scratch, const Record &record)
{
    const QByteArray before = readAll(path);
    const QList<ProjectMemoryRecord> recordsBefore = recordsOf(scratch, before);
    const Status status = appendMemoryRecord(record.text(), QFileInfo(path).path(), path, record.id);
    const QByteArray after = readAll(path);
    const std::optional<QString> text = TextFile::decodeUtf8(before);
    if (!text) {
        FUZZ_CHECK(!status && status.error().code == AppError::Code::NotUtf8, "a file that is not UTF-8 was taken");
        FUZZ_CHECK(after == before, "a refused append changed the file");
        FUZZ_CHECK(recordsBefore.isEmpty(), "records read from a file that is not UTF-8");
        return false;
    }
    FUZZ_CHECK(status, "an append to a UTF-8 file failed");
    if (after == before) {
        FUZZ_CHECK(holdsLine(*text, yamlQuotedField(u"id"_s, record.id)), "an append wrote nothing");
        return false;
    }
    // Blank as the writer judges the bytes (a byte-order mark is not blank there).
    const QByteArray kept = TextUnits::isBlank(QString::fromUtf8(before)) ? QByteArray() : before;
    const QByteArray separator = kept.isEmpty() ? QByteArray() : QByteArray(kept.endsWith('\n') ? "\n" : "\n\n");
    const QByteArray appended = separator + "---\n" + TextUnits::trimmed(record.text()).toUtf8() + '\n';
    FUZZ_CHECK(after == kept + appended, "the file is not the old one followed by the record");

    // The reader as the writer left it (the records handed over, where it
    // kept any), and a parse of its own.
    const QList<ProjectMemoryRecord> handedOver = readProjectMemoryFile(path);
    forgetCachedProjectMemoryFile(path);
    const QList<ProjectMemoryRecord> parsed = readProjectMemoryFile(path);
    FUZZ_CHECK(handedOver == parsed, "the reader's records after an append differ from a new parse");
    const QList<ProjectMemoryRecord> added = recordsOf(scratch, appended);
    FUZZ_CHECK(parsed == recordsOf(scratch, kept) + added, "an append changed the records before it");
    FUZZ_CHECK(added.size() == 1, "one record appended is not one record");
    const ProjectMemoryRecord &last = added.constFirst();
    if (!flattened(record.id).isEmpty())
        FUZZ_CHECK(last.id == flattened(record.id), "the appended id reads otherwise");
    FUZZ_CHECK(last.memoryKey == flattened(record.key) && last.chapterLabel == flattened(record.label) &&
                   last.createdAt == u"2025-06-01 08:05"_s && last.status == u"confirmed"_s,
               "an appended field reads otherwise");
    FUZZ_CHECK(parseMemoryYAMLFields(last.body).value(u"statement"_s) ==
                   TextUnits::splitAtLineBreaks(TextUnits::trimmed(record.statement)).join(u'\n'),
               "the appended statement reads otherwise");
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    static quint64 run = 0;
    // A folder of its own each run: the reader and the writer keep what they
    // read by path and stamp, and a file rewritten within one tick of the
    // file clock could keep its stamp.
    const QString runFolder = folder.filePath(QString::number(++run));
    FUZZ_CHECK(QDir().mkpath(runFolder + u"/scratch"_s), "cannot make the run's folder");
    const QString path = runFolder + u"/engrams.yaml"_s;
    const QString scratch = runFolder + u"/scratch/engrams.yaml"_s;

    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> parts = input.split('\0');
    const auto part = [&parts](qsizetype i) { return QString::fromUtf8(parts.value(i)); };
    QByteArray statement;
    for (qsizetype i = 4; i < parts.size(); ++i)
        statement += QByteArray(i > 4 ? "\n" : "") + parts.at(i);
    const Record first{part(1), part(2), part(3), QString::fromUtf8(statement)};
    Record second = first;
    second.id += u"-2"_s;

    writeAll(path, parts.value(0));
    (void)readProjectMemoryFile(path);
    const bool written = append(path, scratch, first);
    if (written || TextFile::isValidUtf8(parts.value(0))) {
        (void)append(path, scratch, second);
        const QByteArray before = readAll(path);
        FUZZ_CHECK(appendMemoryRecord(first.text(), runFolder, path, first.id), "a repeated append failed");
        FUZZ_CHECK(readAll(path) == before, "a repeated append wrote again");
    }
    const QList<ProjectMemoryRecord> records = readProjectMemoryFile(path);
    const QList<ProjectMemoryRecord> current = currentProjectMemoryRecords(records);
    FUZZ_CHECK(current.size() <= records.size(), "the current memory holds more than the file");
    QList<ProjectMemoryRecord> sorted = records;
    sortProjectMemoryRecords(sorted);
    FUZZ_CHECK(sorted.size() == records.size(), "sorting lost records");

    forgetCachedProjectMemoryFile(path);
    forgetCachedProjectMemoryFile(scratch);
    QDir(runFolder).removeRecursively();
    return 0;
}
