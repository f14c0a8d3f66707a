#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Everything below `root`, hidden entries included, links not followed:
// relative path → bytes, "/" for a folder (a link reads as what it points
// to). A plain file at `root` gives one entry under "", nothing there none.
QMap<QString, QByteArray> fileTreeOf(const QString &root);
