#pragma once

#include <QByteArray>
#include <QString>

#include "app/AppError.h"

// Reading and writing whole files the one way the project does it: strict
// UTF-8 (a leading BOM dropped, anything invalid reported as "not UTF-8",
// never read as mojibake), size-capped reads, and atomic writes that leave
// either the old file or the complete new one.
namespace TextFile {

inline constexpr qint64 kDefaultReadLimit = 64LL * 1024 * 1024;

Result<QByteArray> readBytes(const QString &path, qint64 maxBytes = kDefaultReadLimit);
Result<QString> readUtf8(const QString &path, qint64 maxBytes = kDefaultReadLimit);

// Strict decode; gives no value for bytes that are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes);

struct WriteOptions {
    bool createParentFolders = true;
    // A write that would produce identical bytes leaves the file untouched.
    bool skipIdentical = true;
};

// Returns whether the file was (re)written; false when identical bytes were kept.
Result<bool> writeAtomically(const QString &path, const QByteArray &bytes, WriteOptions options = {});
Result<bool> writeUtf8Atomically(const QString &path, const QString &text, WriteOptions options = {});

// Writes `text` unless the file already reads (as UTF-8) as exactly that
// text; parent folders are created. Returns whether it wrote.
Result<bool> writeTextIfChanged(const QString &text, const QString &path);

// Copies `source` to `target` in chunks; the target is replaced atomically
// (an existing one stays as it was when anything fails).
Status copyAtomically(const QString &source, const QString &target);

// Moves a file or folder to `target` in one step, never replacing what is
// already there (AlreadyExists when something is).
Status moveWithoutReplacing(const QString &source, const QString &target);

// Creates `folder` with its missing parents.
Status ensureFolder(const QString &folder);

} // namespace TextFile
