/*
 * Lists a package's archive, reads the file record inside it, and turns that record into limits
 * for unpacking. listPackage runs first, and its ListedPackage supplies the prefix and entries
 * that packageUnpackBudget matches against the recorded files. The match goes both ways: archive
 * files must be recorded or be the package's own, and recorded files must be in the archive. An
 * exact match bounds the unpacking by the declared sizes; a mismatch falls back to the replacing
 * budget with the caller's note.
 */
#include "backup/PackageManifest.h"

#include <algorithm>
#include <limits>

#include "backup/BackupRestore.h"

using namespace Qt::StringLiterals;

Expected<ListedPackage, QString> listPackage(const QString &archive, const QString &recordName,
                                             const QString &missing)
{
    auto listed = listZipArchive(archive);
    if (!listed)
        return unexpected(listed.error().description);
    QList<BackupPathEntry> paths;
    paths.reserve(listed->size());
    for (const ZipEntryInfo &entry : std::as_const(*listed))
        paths.append(BackupPathEntry{entry.path, entry.isFolder});
    ListedPackage result;
    result.vaultRoot = locateVaultRoot(paths);
    result.recordPath = result.prefix() + recordName;
    // Stands unless the record is found below. A missing or unreadable record does not fail the
    // listing: callers get the entries and must check recordBytes separately.
    result.recordBytes = unexpected(missing);
    const bool present = std::any_of(listed->cbegin(), listed->cend(), [&](const ZipEntryInfo &entry) {
        return !entry.isFolder && entry.path == result.recordPath;
    });
    result.entries = std::move(*listed);
    if (!present)
        return result;
    auto bytes = readZipEntry(archive, result.recordPath);
    if (!bytes)
        result.recordBytes = unexpected(bytes.error().description);
    else
        result.recordBytes = std::move(*bytes);
    return result;
}

qint64 declaredFileBytes(const QList<ZipEntryInfo> &entries)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 total = 0;
    for (const ZipEntryInfo &entry : entries) {
        // Compares against the room left, since adding first could overflow. With total at kMax -
        // 10, a size of 10 gives exactly kMax and 11 is capped there.
        if (!entry.isFolder)
            total = entry.size > kMax - total ? kMax : total + entry.size;
    }
    return total;
}

namespace {

// The record's files by their listed path; none when it names a path twice
// or a size below zero (no writer of ours does).
std::optional<QHash<QString, ZipEntryCheck>> checksOf(const QString &prefix,
                                                      const QList<NORVELLEBackupManifestFile> &files)
{
    QHash<QString, ZipEntryCheck> checks;
    checks.reserve(files.size());
    for (const NORVELLEBackupManifestFile &file : files) {
        const QString path = prefix + file.relativePath;
        if (file.byteCount < 0 || checks.contains(path))
            return std::nullopt;
        checks.insert(path, ZipEntryCheck{file.byteCount, file.sha256});
    }
    return checks;
}

// What the archive unpacks to when it holds exactly the recorded files at
// their sizes besides its own ones; none otherwise.
std::optional<qint64> recordedBytes(const ListedPackage &listed, const QHash<QString, ZipEntryCheck> &checks,
                                    const QHash<QString, qint64> &ownFiles)
{
    const QString prefix = listed.prefix();
    qsizetype matched = 0;
    for (const ZipEntryInfo &entry : listed.entries) {
        if (entry.isFolder)
            continue;
        if (!entry.path.startsWith(prefix))
            return std::nullopt;
        const auto own = ownFiles.constFind(entry.path.mid(prefix.size()));
        // An own file above its bound falls through and must match the record like the others. One
        // within its bound is not counted, so a record that also names it leaves matched short and
        // nothing is vouched.
        if (own != ownFiles.cend() && entry.size <= *own)
            continue;
        const auto check = checks.constFind(entry.path);
        if (check == checks.cend() || check->size != entry.size)
            return std::nullopt;
        ++matched;
    }
    // Finds recorded files the archive lacks: three recorded and two matched gives none.
    if (matched != checks.size())
        return std::nullopt;
    return declaredFileBytes(listed.entries);
}

} // namespace

ZipUnpackBudget packageUnpackBudget(const QString &package, const ListedPackage &listed,
                                    const QList<NORVELLEBackupManifestFile> &files,
                                    const QHash<QString, qint64> &ownFiles, qint64 replacedBytes,
                                    const QString &unmatchedNote)
{
    std::optional<QHash<QString, ZipEntryCheck>> checks = checksOf(listed.prefix(), files);
    const std::optional<qint64> vouched = checks ? recordedBytes(listed, *checks, ownFiles) : std::nullopt;
    ZipUnpackBudget budget = vouched ? ZipUnpackBudget::vouched(package, *vouched, replacedBytes)
                                     : ZipUnpackBudget::replacing(package, replacedBytes);
    if (!vouched)
        budget.refusalNote = unmatchedNote;
    // Attached even when the sizes were not vouched, so recorded files are still checked. The move
    // comes last because recordedBytes reads the same hash.
    if (checks)
        budget.checkedEntries = std::make_shared<const QHash<QString, ZipEntryCheck>>(std::move(*checks));
    return budget;
}
