#include "bootstrap/ProjectFiles.h"

#include <QFileInfo>

#include "vault/VaultFiles.h"

Status writeFileIfMissing(const QString &root, const QString &path, const QString &text)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return {};
    auto written = VaultFiles::writeUtf8Atomically(root, path, text);
    if (!written)
        return failure(written.error());
    return {};
}
