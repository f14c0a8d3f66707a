/*
 * Turns a failed file operation into an AppError by mapping errno, or failing that Qt's own file
 * error, to a code and then building the Chinese message from that code, so code and wording
 * agree.
 */
#include "app/AppError.h"

#include <cerrno>

#include <QFileDevice>
#include <QFileInfo>

namespace {

AppError::Code codeForErrno(int error)
{
    switch (error) {
    case ENOENT:
        return AppError::Code::NotFound;
    case EACCES:
    case EPERM:
        return AppError::Code::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
        return AppError::Code::DiskFull;
    case EROFS:
        return AppError::Code::ReadOnly;
    case EEXIST:
        return AppError::Code::AlreadyExists;
    case EISDIR:
    case ENOTDIR:
        return AppError::Code::NotAFile;
    // Any other errno, 0 included, becomes the general Io code.
    default:
        return AppError::Code::Io;
    }
}

QString reasonForCode(AppError::Code code)
{
    switch (code) {
    case AppError::Code::NotFound:
        return QStringLiteral("文件或文件夹不存在");
    case AppError::Code::PermissionDenied:
        return QStringLiteral("没有访问权限");
    case AppError::Code::DiskFull:
        return QStringLiteral("磁盘空间不足");
    case AppError::Code::ReadOnly:
        return QStringLiteral("磁盘为只读");
    case AppError::Code::AlreadyExists:
        return QStringLiteral("目标已存在");
    case AppError::Code::NotAFile:
        return QStringLiteral("路径不是普通文件");
    // Codes that neither mapping here yields, such as Decode or Cancelled, would also read as an
    // input/output error.
    default:
        return QStringLiteral("输入输出错误");
    }
}

} // namespace

// Only the last path component is shown: ENOENT with action "读取" and path "/v/a.md" gives NotFound
// and "读取“a.md”失败：文件或文件夹不存在".
AppError AppError::fromErrno(int error, const QString &action, const QString &path)
{
    const Code code = codeForErrno(error);
    const QString name = QFileInfo(path).fileName();
    return AppError{code, action + QStringLiteral("“") + name + QStringLiteral("”失败：") + reasonForCode(code)};
}

AppError AppError::fromFile(const QFileDevice &device, const QString &action, int savedErrno)
{
    // Zero means no errno was captured. The caller saves it right after the failure, since later
    // calls may overwrite errno.
    if (savedErrno != 0)
        return fromErrno(savedErrno, action, device.fileName());
    Code code = Code::Io;
    switch (device.error()) {
    case QFileDevice::PermissionsError:
        code = Code::PermissionDenied;
        break;
    case QFileDevice::ResourceError:
        code = Code::DiskFull;
        break;
    default:
        break;
    }
    const QString name = QFileInfo(device.fileName()).fileName();
    // The coarse code says little here, so Qt's error text follows in brackets.
    return AppError{code, action + QStringLiteral("“") + name + QStringLiteral("”失败：") + reasonForCode(code) +
                              QStringLiteral("（") + device.errorString() + QStringLiteral("）")};
}
