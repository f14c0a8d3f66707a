#include "app/VaultRelativePath.h"

#include <QDir>
#include <QFileInfo>

QString standardizedPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QFileInfo(path).isRelative() ? QDir::current().absoluteFilePath(path) : path;
    return QDir::cleanPath(absolute);
}

QString vaultRelativePath(const QString &root, const QString &file)
{
    QString rootPath = standardizedPath(root);
    if (!rootPath.endsWith(u'/'))
        rootPath += u'/';
    const QString filePath = standardizedPath(file);
    if (filePath.startsWith(rootPath))
        return filePath.mid(rootPath.size());
    QString name = file;
    while (name.endsWith(u'/') && name.size() > 1)
        name.chop(1);
    return QFileInfo(name).fileName();
}
