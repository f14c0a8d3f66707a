#include "app/AppPaths.h"

#include <QDir>

QString defaultProjectsFolder()
{
    static const QString folder = QDir(QDir::homePath()).filePath(QStringLiteral("NorvelleProjects"));
    return folder;
}
