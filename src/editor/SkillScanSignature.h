#pragma once

#include <QString>
#include <QStringList>

// The text the skills loader compares to decide whether the skill folders
// need a new scan: a header of the vault folder and four texts of the
// loader's state, joined with "|", then a line feed and the fingerprint
// (path, existence, size, modification time) of every SKILL.md under the
// roots, hidden folders skipped. A root that does not exist takes part
// itself, so creating it later changes the signature. Any thread; reads only
// file-system metadata.
QString skillScanSignature(const QStringList &roots, const QString &folder, const QString &first, const QString &second,
                           const QString &third, const QString &fourth);

// The paths in the same order, each standardized.
QStringList standardizedFileURLs(const QStringList &paths);
