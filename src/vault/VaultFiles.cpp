/*
 * Turns a vault root and a path into one checked absolute path and hands that result, not the
 * caller's spelling, to TextFile or unlink. An absolute path first loses its root in
 * relativeInVault, then resolve checks the rest; reads and removals call resolve directly, while
 * writes that make folders go through resolveForWriting. A refusal comes back as an AppError
 * before the target file is touched. No state is kept between calls, so each one checks the disk
 * afresh.
 */
#include "vault/VaultFiles.h"

#include <cerrno>
#include <optional>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/VaultRelativePath.h"

namespace {

const QString kStoreFolder = QStringLiteral("/.norvelle");

// The part of `path` below `folder`, when it lies below it as written.
std::optional<QString> partBelow(const QString &path, const QString &folder)
{
    // An empty folder must not match: canonicalFilePath gives an empty string for a root that does
    // not exist. The folder itself is not below itself either.
    if (folder.isEmpty() || path == folder || !isSameOrBelowPath(path, folder))
        return std::nullopt;
    // The extra 1 skips the separator: "/v/a.md" below "/v" gives "a.md". The root "/" already
    // ends in one, so only its own size is cut.
    return path.mid(folder.endsWith(u'/') ? folder.size() : folder.size() + 1);
}

// The vault-relative form of `path`: as given when relative; the part below
// the root when it is an absolute path below the root as written (or below
// its real folder, for a root named through a link); none for any other
// absolute path.
std::optional<QString> relativeInVault(const QString &root, const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return path;
    // Cleaned before the comparison, so "/v/../x.md" is compared as "/x.md" and does not count as
    // below "/v".
    const QString cleanPath = QDir::cleanPath(path);
    if (std::optional<QString> below = partBelow(cleanPath, standardizedPath(root)))
        return below;
    return partBelow(cleanPath, QFileInfo(root).canonicalFilePath());
}

// The path of `relative` below a root that does not exist (yet): nothing
// inside it can lead elsewhere, so only the text of the path must stay below
// the root. Empty for an escape, and while the root exists.
QString belowAbsentRoot(const QString &root, const QString &relative)
{
    const QFileInfo info(root);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too: a root
    // that is a broken link does not count as absent.
    return info.exists() || info.isSymLink() ? QString() : vaultPathByText(root, relative);
}

QString parentFolder(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

Result<QString> resolveForWrite(const QString &root, const QString &path, bool makeFolders)
{
    return makeFolders ? VaultFiles::resolveForWriting(root, path) : VaultFiles::resolve(root, path);
}

} // namespace

namespace VaultFiles {

AppError outsideVault(const QString &root, const QString &path)
{
    const QString named = relativeInVault(root, path).value_or(path);
    return AppError::make(AppError::Code::PermissionDenied, named + QStringLiteral(" 不在当前 Vault 内"));
}

Result<QString> resolve(const QString &root, const QString &path)
{
    const std::optional<QString> relative = relativeInVault(root, path);
    if (!relative)
        return failure(outsideVault(root, path));
    // An empty result means refused or no root yet. The fallback answers only for an absent root,
    // so it cannot overturn a refusal inside an existing vault.
    QString resolved = resolveStoredVaultPath(root, *relative);
    if (resolved.isEmpty())
        resolved = belowAbsentRoot(root, *relative);
    if (resolved.isEmpty())
        return failure(outsideVault(root, path));
    return resolved;
}

Status ensureFolder(const QString &root, const QString &path)
{
    auto resolved = resolve(root, path);
    if (!resolved)
        return failure(resolved.error());
    if (QFileInfo(*resolved).isDir())
        return {};
    if (Status made = TextFile::ensureFolder(*resolved); !made)
        return made;
    if (auto again = resolve(root, path); !again)
        return failure(again.error());
    return {};
}

Result<QString> resolveForWriting(const QString &root, const QString &path)
{
    auto resolved = resolve(root, path);
    // With the parent already there no folder is made, so the first answer, refusal or path,
    // stands.
    if (!resolved || QFileInfo(parentFolder(*resolved)).isDir())
        return resolved;
    if (Status made = TextFile::ensureFolder(parentFolder(*resolved)); !made)
        return failure(made.error());
    return resolve(root, path);
}

Result<QString> resolveStore(const QString &path)
{
    const QString clean = standardizedPath(path);
    qsizetype at = clean.lastIndexOf(kStoreFolder + u'/');
    // The store folder itself has no slash after it: "/v/.norvelle" has 12 characters, less 10
    // gives 2, and the root is "/v".
    if (at < 0 && clean.endsWith(kStoreFolder))
        at = clean.size() - kStoreFolder.size();
    if (at < 0)
        return path;
    // For "/.norvelle/a.json" the part before the match is empty, so the root has to be spelled
    // "/".
    return resolve(at == 0 ? QStringLiteral("/") : clean.left(at), clean);
}

Result<bool> writeAtomically(const QString &root, const QString &path, const QByteArray &bytes,
                             TextFile::WriteOptions options)
{
    auto target = resolveForWrite(root, path, options.createParentFolders);
    if (!target)
        return failure(target.error());
    return TextFile::writeAtomically(*target, bytes, options);
}

Result<bool> writeUtf8Atomically(const QString &root, const QString &path, const QString &text,
                                 TextFile::WriteOptions options)
{
    return writeAtomically(root, path, text.toUtf8(), options);
}

Status appendText(const QString &root, const QString &path, const QString &text)
{
    auto target = resolveForWrite(root, path, true);
    if (!target)
        return failure(target.error());
    QByteArray bytes;
    const QFileInfo info(*target);
    // A dangling link goes to the read as well, instead of passing for a missing file that starts
    // empty.
    if (info.exists() || info.isSymLink()) {
        // Bytes, not text: a byte-order mark stays where it was.
        auto read = TextFile::readBytes(*target);
        if (!read)
            return failure(read.error());
        if (!TextFile::isValidUtf8(*read))
            return failure(AppError::Code::NotUtf8, QStringLiteral("“%1”不是 UTF-8 文本，未改动").arg(info.fileName()));
        bytes = std::move(read).value();
    }
    // Nothing is put between old and new text; a caller that wants a new line brings its own line
    // break.
    bytes += text.toUtf8();
    if (auto written = TextFile::writeAtomically(*target, bytes); !written)
        return failure(written.error());
    return {};
}

Status copyInto(const QString &root, const QString &path, const QString &source, TextFile::WriteOptions options)
{
    // Parent folders are made whatever `options.createParentFolders` says.
    auto target = resolveForWrite(root, path, true);
    if (!target)
        return failure(target.error());
    return TextFile::copyAtomically(source, *target, options);
}

Status createNewFile(const QString &root, const QString &path, const QByteArray &bytes)
{
    auto target = resolveForWrite(root, path, true);
    if (!target)
        return failure(target.error());
    return TextFile::writeNewFile(*target, bytes);
}

Status remove(const QString &root, const QString &path)
{
    // Plain resolve, so removing a file in a missing folder does not create that folder.
    auto target = resolve(root, path);
    if (!target)
        return failure(target.error());
    if (::unlink(QFile::encodeName(*target).constData()) != 0) {
        if (errno == ENOENT)
            return {};
        return failure(AppError::fromErrno(errno, QStringLiteral("删除"), *target));
    }
    // Syncing the parent makes the removal last through a crash. A failure here is reported
    // although the file is already gone.
    return TextFile::syncFolderEntries(parentFolder(*target));
}

Result<QByteArray> readBytes(const QString &root, const QString &path, qint64 maxBytes)
{
    auto source = resolve(root, path);
    if (!source)
        return failure(source.error());
    return TextFile::readBytes(*source, maxBytes);
}

Result<QString> readUtf8(const QString &root, const QString &path, qint64 maxBytes)
{
    auto source = resolve(root, path);
    if (!source)
        return failure(source.error());
    return TextFile::readUtf8(*source, maxBytes);
}

} // namespace VaultFiles
