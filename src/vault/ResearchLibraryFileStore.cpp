#include "vault/ResearchLibraryFileStore.h"

#include <cerrno>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/Hashing.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "research/ResearchTextReadCache.h"
#include "vault/VaultFiles.h"

bool ResearchLibraryFileStore::researchLibraryIndexExists() const
{
    return QFileInfo::exists(m_paths.researchIndexFile());
}

bool ResearchLibraryFileStore::isPlainItemID(const QString &itemID)
{
    return !itemID.isEmpty() && itemID != u"." && itemID != u".." && !itemID.contains(u'/') &&
           !itemID.contains(QChar());
}

Result<QString> ResearchLibraryFileStore::itemFolder(const QString &itemID) const
{
    // Item ids come from the stored index: one that is not a single plain
    // name could point the folder, and its removal, outside the library.
    if (!isPlainItemID(itemID))
        return failure(AppError::Code::NotFound, QStringLiteral("资料编号“%1”无效").arg(itemID));
    // A linked .norvelle/research or items folder would take every write and
    // removal of the library elsewhere: its real folder must lie in the vault.
    if (auto items = VaultFiles::resolve(m_paths.root(), m_paths.researchItemsFolder()); !items)
        return failure(items.error());
    return m_paths.researchItemFolder(itemID);
}

Result<QString> ResearchLibraryFileStore::writeResearchExtractedText(const QString &text, const QString &itemID) const
{
    const QString root = m_paths.root();
    return writeResearchExtractedText(text, itemID,
                                      [root](const QString &file) { return vaultRelativePath(root, file); });
}

Result<QString> ResearchLibraryFileStore::writeResearchExtractedText(
    const QString &text, const QString &itemID, const std::function<QString(const QString &)> &relativePathOf) const
{
    auto folder = itemFolder(itemID);
    if (!folder)
        return failure(folder.error());
    if (auto made = VaultFiles::ensureFolder(m_paths.root(), *folder); !made)
        return failure(made.error());
    const QString file = m_paths.researchExtractedTextFile(itemID);
    if (auto written = VaultFiles::writeUtf8Atomically(m_paths.root(), file, text); !written)
        return failure(written.error());
    const QString relative = relativePathOf(file);
    invalidateResearchTextCache(m_paths.root(), relative);
    return relative;
}

Result<QString> ResearchLibraryFileStore::writeResearchItemFile(const QString &text, const QString &itemID,
                                                                const QString &fileName) const
{
    auto folder = itemFolder(itemID);
    if (!folder)
        return failure(folder.error());
    if (auto made = VaultFiles::ensureFolder(m_paths.root(), *folder); !made)
        return failure(made.error());
    const QString file = *folder + u'/' + fileName;
    if (auto written = VaultFiles::writeUtf8Atomically(m_paths.root(), file, text); !written)
        return failure(written.error());
    return vaultRelativePath(m_paths.root(), file);
}

Status ResearchLibraryFileStore::writeResearchAISummary(const QString &text, const QString &itemID) const
{
    auto folder = itemFolder(itemID);
    if (!folder)
        return failure(folder.error());
    if (auto made = VaultFiles::ensureFolder(m_paths.root(), *folder); !made)
        return made;
    if (auto written = VaultFiles::writeUtf8Atomically(m_paths.root(), m_paths.researchAISummaryFile(itemID), text);
        !written)
        return failure(written.error());
    return {};
}

Status ResearchLibraryFileStore::removeResearchItemFolder(const QString &itemID) const
{
    auto folder = itemFolder(itemID);
    if (!folder)
        return failure(folder.error());
    // The items folder must lie inside the vault: nothing is removed through a link out.
    if (auto inside = VaultFiles::resolve(m_paths.root(), m_paths.researchItemsFolder()); !inside)
        return failure(inside.error());
    const QFileInfo info(*folder);
    if (info.isSymLink()) {
        // Remove the link itself, never what it points at.
        if (!QFile::remove(*folder))
            return failure(AppError::fromErrno(errno ? errno : EACCES, QStringLiteral("删除"), *folder));
        return {};
    }
    if (!info.exists())
        return failure(AppError::fromErrno(ENOENT, QStringLiteral("删除"), *folder));
    errno = 0;
    const bool removed = info.isDir() ? QDir(*folder).removeRecursively() : QFile::remove(*folder);
    if (!removed)
        return failure(AppError::fromErrno(errno ? errno : EACCES, QStringLiteral("删除"), *folder));
    return {};
}

namespace {

// Writes `bytes` as `file`, whose SHA-256 as last written is kept in `record`.
// A file whose bytes differ from that record (edited by hand, or no record)
// is first copied to the first free `copyOf(name)`, so a rewrite never loses
// the writer's text. A failed copy stops the write.
Status writeKeepingHandEdits(const QString &root, const QString &file, const QString &record,
                             const std::function<QString(const QString &)> &copyOf, const QString &name,
                             const QByteArray &bytes)
{
    if (QFileInfo(file).isFile()) {
        const Result<QByteArray> current = VaultFiles::readBytes(root, file);
        if (!current)
            return failure(current.error());
        const Result<QByteArray> recorded = VaultFiles::readBytes(root, record);
        if (!recorded || recorded->trimmed() != Hashing::sha256HexOfBytes(*current).toLatin1()) {
            QString copy = copyOf(name);
            for (int n = 2; QFileInfo::exists(copy); ++n)
                copy = copyOf(name + u'-' + QString::number(n));
            if (auto kept = VaultFiles::createNewFile(root, copy, *current); !kept)
                return failure(kept.error());
        }
    }
    if (auto written = VaultFiles::writeAtomically(root, file, bytes); !written)
        return failure(written.error());
    // Without the record the next write keeps a copy it did not need: never a loss.
    (void)VaultFiles::writeAtomically(root, record, Hashing::sha256HexOfBytes(bytes).toLatin1() + '\n');
    return {};
}

} // namespace

Result<QString> ResearchLibraryFileStore::writeResearchDigest(const QString &text, const QDateTime &stamp) const
{
    const QString root = m_paths.root();
    const QString file = m_paths.researchDigestFile();
    const QString name = stamp.toString(QStringLiteral("yyyyMMdd-HHmm"));
    const auto copyOf = [this](const QString &copyName) { return m_paths.researchDigestCopyFile(copyName); };
    const QByteArray bytes = (TextUnits::trimmed(text) + u'\n').toUtf8();
    if (Status written = writeKeepingHandEdits(root, file, m_paths.researchDigestRecordFile(), copyOf, name, bytes);
        !written)
        return failure(written.error());
    // The visible copy in 00_大纲与设定 says the same; a hand-edited one is kept
    // first as 写作资料总汇.设定目录-<stamp>.md beside the digest.
    if (const QString visible = m_paths.visibleResearchDigestFile(); QFileInfo(visible).isFile()) {
        if (Status refreshed = writeKeepingHandEdits(root, visible, m_paths.visibleResearchDigestRecordFile(), copyOf,
                                                     QStringLiteral("设定目录-") + name, bytes);
            !refreshed)
            return failure(refreshed.error());
    }
    return file;
}
