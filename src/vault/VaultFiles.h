#pragma once

#include <QByteArray>
#include <QString>

#include "app/AppError.h"
#include "app/TextFile.h"

// Every file the program reads from or writes into a vault on its own
// (stores, memory records, handoff records, copies) goes through these,
// so that no link takes a read or a write out of the vault.
//
// Each call takes the vault root and the file's vault-relative path (an
// absolute path is taken when it lies below the root as written, which is
// how ProjectVaultPaths spells them). The path is resolved the way the
// readers resolve stored paths (resolveStoredVaultPath): cleaned, no ".."
// escape, and its deepest existing part must lie inside the vault's real
// folder, so a linked file, a linked folder or a linked .norvelle that
// points outside is refused with "<vault-relative path> 不在当前 Vault 内"
// (Code::PermissionDenied) before anything is read, created or written.
// Writes check again after the parent folders are made. A vault folder that
// does not exist (yet) holds no link: a path below it is taken as written
// (a write makes the folder).
//
// Below the check the work is TextFile's: strict UTF-8, regular files only,
// atomic replace with data and folder synced, identical bytes skipped.
namespace VaultFiles {

// "<vault-relative path> 不在当前 Vault 内".
AppError outsideVault(const QString &root, const QString &path);

// The absolute path of `path` inside the vault, or the refusal.
Result<QString> resolve(const QString &root, const QString &path);

// Makes a folder of the vault with its missing parents, checked before and
// after (a folder made just now must lie inside).
Status ensureFolder(const QString &root, const QString &path);

// For a writer of its own (a line appender): the path resolved, its parent
// folders made, and resolved again (a folder made just now must lie inside).
Result<QString> resolveForWriting(const QString &root, const QString &path);

// For a store named by its absolute path alone (the JSON store writer and
// reader): a path with a ".norvelle" component is resolved inside the vault
// that folder belongs to (the root is the part before its last ".norvelle"
// component); any other path is given back as it is.
Result<QString> resolveStore(const QString &path);

// TextFile::writeAtomically / writeUtf8Atomically inside the vault; whether
// the file was (re)written.
Result<bool> writeAtomically(const QString &root, const QString &path, const QByteArray &bytes,
                             TextFile::WriteOptions options = {});
Result<bool> writeUtf8Atomically(const QString &root, const QString &path, const QString &text,
                                 TextFile::WriteOptions options = {});

// Appends `text` to a UTF-8 text file, made with its folders when missing;
// the file is replaced whole, atomically. A file that is not UTF-8 keeps its
// bytes: the append is refused.
Status appendText(const QString &root, const QString &path, const QString &text);

// Copies the regular file `source` (anywhere) to `path` inside the vault;
// the target is replaced atomically, its folders made.
Status copyInto(const QString &root, const QString &path, const QString &source, TextFile::WriteOptions options = {});

// Writes a file that must not exist yet (TextFile::writeNewFile); its
// folders are made.
Status createNewFile(const QString &root, const QString &path, const QByteArray &bytes);

// Removes a file; a missing one is no failure.
Status remove(const QString &root, const QString &path);

// TextFile::readBytes / readUtf8 of a file inside the vault.
Result<QByteArray> readBytes(const QString &root, const QString &path, qint64 maxBytes = TextFile::kDefaultReadLimit);
Result<QString> readUtf8(const QString &root, const QString &path, qint64 maxBytes = TextFile::kDefaultReadLimit);

} // namespace VaultFiles
