// libFuzzer target for the ZIP reader: arbitrary bytes as an archive file go
// through the listing, the one-entry read and the unpacking, as every
// package reader uses them. An archive is refused or read, never a crash;
// what unpacks is exactly what the listing declares and the one-entry reads
// give, within the unpack budget of the archive's size; a refused unpacking
// leaves nothing in its destination. Run with tests/fuzz/run_fuzz.sh
// zip_reader.

#include <cstdint>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include "FuzzChecks.h"
#include "platform/ZipArchive.h"

namespace {

// Everything below `folder`: relative path → bytes (folders left out).
void filesBelow(const QString &folder, const QString &prefix, QHash<QString, QByteArray> &files)
{
    const QDir dir(folder);
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString relative = prefix.isEmpty() ? info.fileName() : prefix + u'/' + info.fileName();
        FUZZ_CHECK(!info.isSymLink(), "the unpacking made a link");
        if (info.isDir()) {
            filesBelow(info.filePath(), relative, files);
            continue;
        }
        FUZZ_CHECK(info.isFile(), "the unpacking made a special file");
        QFile file(info.filePath());
        FUZZ_CHECK(file.open(QIODevice::ReadOnly), "an unpacked file cannot be read");
        files.insert(relative, file.readAll());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    static const QString archive = folder.filePath(QStringLiteral("包.zip"));
    static const QString destination = folder.filePath(QStringLiteral("out"));
    {
        QFile file(archive);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input file");
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    QDir(destination).removeRecursively();

    const auto listed = listZipArchive(archive);
    const ZipStatus unpacked = extractZipArchive(archive, destination, {});
    if (!unpacked) {
        FUZZ_CHECK(!unpacked.error().description.isEmpty(), "a refusal without a reason");
        FUZZ_CHECK(!QFileInfo::exists(destination), "a refused unpacking left its destination");
        return 0;
    }
    FUZZ_CHECK(listed.hasValue(), "an archive unpacks that does not list");
    // The last entry of a name wins, as in the unpacking.
    QHash<QString, qint64> declared;
    qint64 total = 0;
    for (const ZipEntryInfo &entry : *listed) {
        if (entry.isFolder)
            continue;
        declared.insert(entry.path, entry.size);
        total += entry.size;
    }
    FUZZ_CHECK(total <= qint64(size) * kZipUnpackRatio, "an unpacking past its budget");
    QHash<QString, QByteArray> files;
    filesBelow(destination, QString(), files);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        FUZZ_CHECK(declared.contains(it.key()), "an unpacked file the listing does not name");
        FUZZ_CHECK(qint64(it->size()) == declared.value(it.key()), "an unpacked file of another size than declared");
    }
    for (auto it = declared.cbegin(); it != declared.cend(); ++it)
        FUZZ_CHECK(files.contains(it.key()), "a listed file was not unpacked");
    // A name given once reads as it unpacked.
    QHash<QString, int> times;
    for (const ZipEntryInfo &entry : *listed)
        times[entry.path] += 1;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (times.value(it.key()) != 1)
            continue;
        const auto read = readZipEntry(archive, it.key());
        FUZZ_CHECK(read && *read == *it, "a single read differs from the unpacked file");
    }
    return 0;
}
