#include "bootstrap/ProjectFiles.h"

#include <QFileInfo>

#include "app/TextFile.h"

Status writeTextIfMissing(const QString &path, const QString &text)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return {};
    auto written = TextFile::writeUtf8Atomically(path, text);
    if (!written)
        return failure(written.error());
    return {};
}
