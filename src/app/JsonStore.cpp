#include "app/JsonStore.h"

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "vault/RecordFolderLink.h"
#include "vault/VaultFiles.h"

namespace {

QString registryKey(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QMutex &registryMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QString> &registry()
{
    static QSet<QString> paths;
    return paths;
}

} // namespace

void noteUnreadableStore(const QString &path)
{
    QMutexLocker lock(&registryMutex());
    registry().insert(registryKey(path));
}

void forgetUnreadableStore(const QString &path)
{
    QMutexLocker lock(&registryMutex());
    registry().remove(registryKey(path));
}

bool isUnreadableStore(const QString &path)
{
    QMutexLocker lock(&registryMutex());
    return registry().contains(registryKey(path));
}

Result<QString> setAsideUnreadableFile(const QString &path)
{
    // A store reached through a link out of the vault is no store of ours to move.
    if (auto inside = VaultFiles::resolveStore(path); !inside)
        return failure(inside.error());
    const QFileInfo info(path);
    const QString base = info.absoluteFilePath() + QStringLiteral(".unreadable-") + fileStampNow();
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    errno = 0;
    if (!QFile::rename(path, target)) {
        AppError error = AppError::fromErrno(errno ? errno : EACCES, QStringLiteral("保留无法读取的文件"), path);
        return failure(error);
    }
    forgetUnreadableStore(path);
    return target;
}

QString keptCopyNote(const JsonWriteOutcome &outcome)
{
    if (outcome.keptUnreadableCopy.isEmpty())
        return {};
    return QStringLiteral("；已保留无法读取的原文件：") + QFileInfo(outcome.keptUnreadableCopy).fileName();
}

AppError undecodableStoreError(const QString &path, const AppError &cause)
{
    return AppError{AppError::Code::Decode,
                    QStringLiteral("“%1”内容无法解析：").arg(QFileInfo(path).fileName()) + cause.message};
}

AppError nonFiniteStoreError(const QString &path)
{
    return AppError{AppError::Code::Encode,
                    QStringLiteral("无法编码“%1”：数值不是有限数").arg(QFileInfo(path).fileName())};
}

Result<JsonWriteOutcome> writeJsonValue(const QJsonValue &value, const QString &path)
{
    QByteArray bytes;
    if (!json::appendValue(bytes, value, 0))
        return failure(nonFiniteStoreError(path));
    bytes += '\n';
    return writeFormattedJson(bytes, path);
}

Result<JsonWriteOutcome> writeFormattedJson(const QByteArray &bytes, const QString &path, qint64 readLimit)
{
    // No store grows past what its reader reads: the next open would find
    // it unreadable and start over from an empty store.
    if (bytes.size() > readLimit)
        return failure(TextFile::pastReadLimit(path, readLimit));
    // A vault whose record folder leads out keeps no records; the open has
    // said so once, and every store write says the same.
    if (RecordFolderLink::isWithheld(path))
        return failure(AppError::Code::PermissionDenied, RecordFolderLink::outsideVaultLine());
    // A store of a vault's .norvelle folder stays inside that vault: checked
    // before anything is set aside, made or written.
    if (auto inside = VaultFiles::resolveStore(path); !inside)
        return failure(inside.error());
    JsonWriteOutcome outcome;
    if (isUnreadableStore(path)) {
        // Keep the damaged file under another name before anything replaces it.
        if (QFileInfo::exists(path)) {
            auto kept = setAsideUnreadableFile(path);
            if (!kept)
                return failure(kept.error());
            outcome.keptUnreadableCopy = *kept;
        } else {
            forgetUnreadableStore(path);
        }
    }
    auto written = TextFile::writeAtomically(path, bytes);
    if (!written) {
        // Nothing replaced the damaged file: put it back where it was, still
        // marked, so a later write keeps it again.
        if (!outcome.keptUnreadableCopy.isEmpty() && !QFileInfo::exists(path) &&
            QFile::rename(outcome.keptUnreadableCopy, path))
            noteUnreadableStore(path);
        return failure(written.error());
    }
    outcome.written = *written;
    return outcome;
}

StoreRead<QByteArray> readStoreBytes(const QString &path, qint64 maxBytes)
{
    // A write of this store still on its way is the newest state; it lands
    // first, and on the main thread the outcomes that are due are delivered.
    BackgroundWriter::flush(path);
    StoreRead<QByteArray> result;
    // The records of a vault whose record folder leads out are not there
    // for this session: nothing is read, the store is missing, and a reader
    // that asks why is given the open's one sentence.
    if (RecordFolderLink::isWithheld(path)) {
        result.error = AppError::make(AppError::Code::PermissionDenied, RecordFolderLink::outsideVaultLine());
        return result;
    }
    // A store reached through a link out of the vault is never read; it is
    // not remembered as damaged either (nothing sets it aside).
    if (auto inside = VaultFiles::resolveStore(path); !inside) {
        result.state = StoreState::Unreadable;
        result.error = inside.error();
        return result;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        forgetUnreadableStore(path);
        result.state = StoreState::Missing;
        return result;
    }
    auto bytes = TextFile::readBytes(path, maxBytes);
    if (!bytes) {
        result.state = StoreState::Unreadable;
        result.error = bytes.error();
        noteUnreadableStore(path);
        return result;
    }
    if (!TextFile::isValidUtf8(*bytes)) {
        result.state = StoreState::Unreadable;
        result.error = AppError{AppError::Code::NotUtf8, QStringLiteral("“%1”不是 UTF-8 文本").arg(info.fileName())};
        noteUnreadableStore(path);
        return result;
    }
    forgetUnreadableStore(path);
    result.state = StoreState::Loaded;
    result.value = std::move(bytes).value();
    return result;
}
