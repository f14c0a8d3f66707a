#pragma once

#include <QString>

#include "app/Expected.h"

class QFileDevice;

// An error as a value: a code callers branch on and a Chinese description
// that status lines show after their own label ("保存失败：" + message).
struct AppError {
    enum class Code {
        None,
        NotFound,
        PermissionDenied,
        DiskFull,
        ReadOnly,
        NotUtf8,
        TooLarge,
        NotAFile,
        AlreadyExists,
        Decode,
        Encode,
        Io,
        Cancelled,
        TimedOut,
        Other,
    };

    Code code = Code::None;
    QString message;

    static AppError make(Code code, QString message) { return AppError{code, std::move(message)}; }
    // Describes a failed operation on `device` ("写入", "读取", ...), taking the
    // system's reason from errno where it is known.
    static AppError fromFile(const QFileDevice &device, const QString &action, int savedErrno);
    // Describes errno `error` for an operation on `path`.
    static AppError fromErrno(int error, const QString &action, const QString &path);
};

template <typename T>
using Result = Expected<T, AppError>;
using Status = Expected<void, AppError>;

inline Unexpected<AppError> failure(AppError::Code code, QString message)
{
    return Unexpected<AppError>{AppError{code, std::move(message)}};
}
inline Unexpected<AppError> failure(AppError error)
{
    return Unexpected<AppError>{std::move(error)};
}
