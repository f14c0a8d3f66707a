/*
 * Provides the private folder for smoke test runs and removes a run's vault afterwards.
 * preparePrivateFolder has to succeed before a run makes its vault inside; it passes the two
 * lowest levels, parent first, through ensurePrivateDirectory. removeSmokeVault is the counterpart
 * and deletes only after the path's place, name and file type have been checked. No state is kept
 * between calls, and failures come back as a Status or Result with a message.
 */
#include "tasks/SmokeTestFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// One folder level: made with 0700 when missing, then checked with lstat so a
// link never counts as the folder.
Status ensurePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no error at this point: mkdir reports EEXIST for a folder, a file or a
    // link alike, and the checks below tell them apart.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return failure(
            AppError::Code::Io,
            QStringLiteral("无法创建烟测文件夹“%1”：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info {
    };
    if (::lstat(native.constData(), &info) != 0)
        return failure(
            AppError::Code::Io,
            QStringLiteral("无法检查烟测文件夹“%1”：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(info.st_mode))
        return failure(AppError::Code::Io,
                       QStringLiteral("烟测文件夹“%1”不是普通文件夹（可能是链接），已拒绝使用").arg(path));
    if (info.st_uid != ::geteuid())
        return failure(AppError::Code::Io, QStringLiteral("烟测文件夹“%1”不属于当前用户，已拒绝使用").arg(path));
    // The mask 077 picks the group and other bits: 0755 leaves 055, so the mode is tightened,
    // while 0700 leaves 0 and chmod is not called.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return failure(
            AppError::Code::Io,
            QStringLiteral("无法收紧烟测文件夹“%1”的权限：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

} // namespace

QString smokeTestsFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir(QDir::homePath()).filePath(QStringLiteral(".cache"));
    return QDir(base).filePath(QStringLiteral("Norvelle/NorvelleSmokeTests"));
}

Result<QString> preparePrivateFolder(const QString &folder)
{
    const QString cleaned = QDir::cleanPath(folder);
    // Resolved as text, so the folder need not exist yet: for /a/Norvelle/NorvelleSmokeTests the
    // parent is /a/Norvelle, and mkpath creates /a.
    const QString parent = QDir::cleanPath(cleaned + QStringLiteral("/.."));
    // The cache folder itself is the user's; only our own levels are made private.
    if (!QDir().mkpath(QDir::cleanPath(parent + QStringLiteral("/.."))))
        return failure(AppError::Code::Io, QStringLiteral("无法创建缓存文件夹“%1”").arg(parent));
    // The parent goes first because mkdir creates a single level.
    if (auto made = ensurePrivateDirectory(parent); !made)
        return failure(made.error());
    if (auto made = ensurePrivateDirectory(cleaned); !made)
        return failure(made.error());
    return cleaned;
}

Status removeSmokeVault(const QString &folder, const QString &vaultPath)
{
    if (vaultPath.isEmpty())
        return {};
    const QString cleaned = QDir::cleanPath(vaultPath);
    const QFileInfo info(cleaned);
    // Compares cleaned paths: with folder /c, /c/SmokeVault-x passes, but /c/SmokeVault-x/sub does
    // not, as its parent is another folder.
    if (QDir::cleanPath(info.path()) != QDir::cleanPath(folder) ||
        !info.fileName().startsWith(QStringLiteral("SmokeVault-")))
        return failure(AppError::Code::Io, QStringLiteral("“%1”不是烟测临时 vault，未删除").arg(cleaned));
    const QByteArray native = QFile::encodeName(cleaned);
    struct stat status {
    };
    // Covers a run that stopped before its vault was made.
    if (::lstat(native.constData(), &status) != 0)
        return {};
    if (!S_ISDIR(status.st_mode))
        return failure(AppError::Code::Io, QStringLiteral("烟测临时 vault“%1”不是普通文件夹，未删除").arg(cleaned));
    std::error_code error;
    // With the error_code overload a file system error is returned as a Status instead of thrown.
    std::filesystem::remove_all(std::filesystem::path(native.constData()), error);
    if (error)
        return failure(AppError::Code::Io, QStringLiteral("无法删除烟测临时 vault“%1”：%2")
                                               .arg(cleaned, QString::fromLocal8Bit(error.message())));
    return {};
}
