#pragma once

#include <QString>
#include <QStringList>

// The names every package, backup and restore shares.

// The current local time as "yyyyMMdd_HHmmss" (zh_CN), read through Clock::now().
QString packageTimestamp();

// Whether anything stands at `path` itself (a dangling link counts).
bool somethingStandsAt(const QString &path);

// A path in `parent` where nothing stands yet (a dangling link counts as
// something): the proposed name made safe for a file name
// ("Norvelle-Imported-Project" when nothing is left), else that name with
// "-导入" and 2, 3, ….
QString uniqueImportDestination(const QString &parent, const QString &proposedName);

// One "- " line per entry of a slice of a log (a caller passes mid()), for
// the diagnostics summary: the vault folder's path reads "当前 vault", line
// breaks " / ", trimmed, "无" when empty, over 220 characters cut to 220 and
// "...".
QStringList diagnosticBulletLines(const QStringList &entries, const QString &vaultPath);
