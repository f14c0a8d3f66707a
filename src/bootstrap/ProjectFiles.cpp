#include "bootstrap/ProjectFiles.h"

#include <QFileInfo>

#include "vault/VaultFiles.h"

Status writeFileIfMissing(const QString &root, const QString &path, const QString &text)
{
    // Looked up inside the vault: a vault-relative path names the vault's
    // file, not one below the working folder.
    const Result<QString> resolved = VaultFiles::resolve(root, path);
    if (!resolved)
        return failure(resolved.error());
    if (QFileInfo::exists(*resolved) || QFileInfo(*resolved).isSymLink())
        return {};
    auto written = VaultFiles::writeUtf8Atomically(root, path, text);
    if (!written)
        return failure(written.error());
    return {};
}
