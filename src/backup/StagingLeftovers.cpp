#include "backup/StagingLeftovers.h"

#include <sys/stat.h>

#include <QFile>
#include <QMap>
#include <QSet>
#include <QFileInfo>

#include "app/DirectoryListing.h"
#include "app/FileItems.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/OverwriteJournal.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// Taken while the program starts, before anything of it stages a file.
const QDateTime kProcessStart = QDateTime::currentDateTimeUtc();

// Whether what stands at `path` itself is of the kind wanted (a folder or a
// regular file, never a link) and was last changed before `olderThan`.
bool isOldEnough(const QString &path, bool folder, const QDateTime &olderThan)
{
    struct stat status {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return false;
    const qint64 changed = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return changed < olderThan.toMSecsSinceEpoch();
}

int removeIfOld(const QString &path, bool folder, const QDateTime &olderThan)
{
    if (!isOldEnough(path, folder, olderThan))
        return 0;
    return FileItems::removeItem(path) ? 1 : 0;
}

QList<DirectoryListing::Entry> entriesOf(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    return DirectoryListing::list(folder, -1, DirectoryListing::Hidden::include)
        .value_or(QList<DirectoryListing::Entry>());
}

// The entries of `folder` (folders or regular files) whose names `named`
// takes, removed when old enough.
template <typename Named>
int removeOldEntriesOf(const QString &folder, bool folders, Named named, const QDateTime &olderThan)
{
    int removed = 0;
    for (const DirectoryListing::Entry &entry : entriesOf(folder)) {
        if ((folders ? entry.isDirectory : entry.isRegularFile) && named(entry.name))
            removed += removeIfOld(entry.path, folders, olderThan);
    }
    return removed;
}

} // namespace

int sweepUnpackLeftovers(const QString &folder, const QDateTime &olderThan)
{
    return removeOldEntriesOf(folder, true, isUnpackStagingName, olderThan);
}

int sweepExportLeftovers(const QString &folder, const QDateTime &olderThan)
{
    return removeOldEntriesOf(folder, false, isExportStagingName, olderThan);
}

bool isRestoreIncomingName(const QString &name)
{
    static const QString prefix = u"restore-incoming-"_s;
    return name.size() > prefix.size() && name.startsWith(prefix);
}

bool isUnpackStagingName(const QString &name)
{
    const QString real = TextFile::realFileOfTemporarySibling(name);
    return real == u"restore" || real == u"import";
}

bool isArchiveTemporaryName(const QString &name)
{
    return TextFile::realFileOfTemporarySibling(name).endsWith(u".zip"_s, Qt::CaseInsensitive);
}

bool isExportStagingName(const QString &name)
{
    // TypstCompileQueue::temporaryOutputURL names the PDF being compiled.
    static const QString compiling = u".compiling-"_s;
    if (name.size() > compiling.size() + 4 && name.startsWith(compiling) &&
        name.endsWith(u".pdf"_s, Qt::CaseInsensitive))
        return true;
    return !TextFile::realFileOfTemporarySibling(name).isEmpty();
}

QDateTime processStartTime()
{
    return kProcessStart;
}

int sweepStagingLeftovers(const LeftoverPlaces &places, const QDateTime &olderThan)
{
    int removed = 0;
    const QString root = places.vaultRoot.isEmpty() ? QString() : standardizedPath(places.vaultRoot);
    if (!root.isEmpty() && DirectoryListing::isDirectory(root)) {
        const ProjectVaultPaths paths(root);
        // An incoming folder an unfinished overwrite still needs stays; while
        // its journal cannot be read, every one does.
        const std::optional<QString> needed = overwriteJournalFolder(root);
        if (!needed || !needed->isEmpty()) {
            for (const DirectoryListing::Entry &entry : entriesOf(paths.norvelleFolder())) {
                if (entry.isDirectory && isRestoreIncomingName(entry.name) && (!needed || entry.path != *needed))
                    removed += removeIfOld(entry.path, true, olderThan);
            }
        }
        if (DirectoryListing::isDirectory(paths.exportFolder()))
            DirectoryListing::walk(
                paths.exportFolder(),
                [&](const DirectoryListing::Entry &entry, const QString &) {
                    if (entry.isDirectory)
                        return true;
                    if (entry.isRegularFile && isExportStagingName(entry.name))
                        removed += removeIfOld(entry.path, false, olderThan);
                    return false;
                },
                DirectoryListing::Hidden::include);
        removed += sweepUnpackLeftovers(root, olderThan);
        removed += sweepUnpackLeftovers(deletingLastPathComponent(root), olderThan);
    }
    if (!places.backupFolder.isEmpty()) {
        const QString backups = standardizedPath(places.backupFolder);
        removed += removeOldEntriesOf(backups, false, isArchiveTemporaryName, olderThan);
        removed += sweepUnpackLeftovers(backups, olderThan);
    }
    return removed;
}

int removeStagedTemporariesOf(const QStringList &files, const QDateTime &olderThan)
{
    QMap<QString, QSet<QString>> namesByFolder;
    for (const QString &file : files)
        namesByFolder[deletingLastPathComponent(file)].insert(lastPathComponent(file));
    int removed = 0;
    for (auto folder = namesByFolder.cbegin(); folder != namesByFolder.cend(); ++folder) {
        for (const DirectoryListing::Entry &entry : entriesOf(folder.key())) {
            if (entry.isRegularFile && folder->contains(TextFile::realFileOfTemporarySibling(entry.name)))
                removed += removeIfOld(entry.path, false, olderThan);
        }
    }
    return removed;
}
