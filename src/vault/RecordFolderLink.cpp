/*
 * Holds one folder path for the whole process behind a mutex. leavesVault looks at the disk,
 * noteOpenedVault stores or clears the path from that answer, and isWithheld only compares cleaned
 * path strings with it.
 */
#include "vault/RecordFolderLink.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include "vault/VaultFiles.h"

namespace {

const QString kRecordFolder = QStringLiteral(".norvelle");

QMutex &withheldLock()
{
    static QMutex lock;
    return lock;
}

// The record folder of the vault noted as leading out, cleaned; empty when none.
QString &withheldFolder()
{
    static QString folder;
    return folder;
}

} // namespace

namespace RecordFolderLink {

QString outsideVaultLine()
{
    return QStringLiteral("项目记录目录指向 Vault 之外，本次不会保存项目记录");
}

bool leavesVault(const QString &root)
{
    const QString folder = QDir(root).filePath(kRecordFolder);
    const QFileInfo info(folder);
    if (!info.isSymLink())
        return false;
    // Reached only for a link; a resolve that fails for whatever reason counts as leaving.
    return !VaultFiles::resolve(root, folder);
}

void noteOpenedVault(const QString &root, bool leaves)
{
    const QMutexLocker lock(&withheldLock());
    withheldFolder() = leaves && !root.isEmpty() ? QDir::cleanPath(QDir(root).filePath(kRecordFolder)) : QString();
}

bool isWithheld(const QString &path)
{
    const QMutexLocker lock(&withheldLock());
    const QString &folder = withheldFolder();
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    // The added slash keeps a sibling such as .norvelle-old from matching.
    return clean == folder || clean.startsWith(folder + u'/');
}

} // namespace RecordFolderLink
