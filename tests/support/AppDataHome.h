#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/AppPaths.h"

// Points the application's own folder (app-managed packs, update records,
// the general growth queue) at an empty folder under `dataHome`, for one test
// case: call it from init().
inline bool useFreshApplicationFolder(const QTemporaryDir &dataHome)
{
    if (!dataHome.isValid())
        return false;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QDir(appSupportDirectory()).removeRecursively();
    return true;
}
