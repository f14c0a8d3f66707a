#pragma once

// The pre-scan of an outside novel project: every entry of the chosen
// folder classified into one of nine categories with the reason the writer
// sees. Pure functions; any thread. The scan only reads the folder's
// listing and sizes: no file content, nothing written, no link followed.

#include <optional>
#include <utility>

#include <QString>
#include <QStringList>

#include "bootstrap/BootstrapRecords.h"

// Every category in declaration order (the order of the report's counts).
const QList<ExternalVaultImportCategory> &externalImportCategories();
QString externalImportCategoryLabel(ExternalVaultImportCategory category);

// Extensions read as writing text, and those taken for research material.
const QStringList &textFileExtensions();
const QStringList &researchFileExtensions();

// The path of `path` below `root` (both standardized, links not resolved);
// the last path component when it is not below it.
QString relativePathUnder(const QString &path, const QString &root);

// Caches, build products, temporary and system files, and hidden entries
// (except below a skills or .skills folder).
bool isIgnoredExternalPath(const QString &relativePath, const QString &fileName);

// Text kinds split into chapters on import, over 2 MiB.
bool isOversizedTextFile(const QString &path);
bool isOversizedTextFile(const QString &fileName, std::optional<qint64> byteCount);

// The category and reason of a file by its relative path and size (the
// first of the eleven rules that matches).
std::pair<ExternalVaultImportCategory, QString> classifyExternalFile(const QString &relativePath,
                                                                     std::optional<qint64> byteCount);
// The same for the file at `path`, its size read from the file system.
std::pair<ExternalVaultImportCategory, QString> classifyExternalFile(const QString &path,
                                                                     const QString &relativePath);

ExternalVaultImportCandidate makeExternalImportCandidate(const QString &path, const QString &relativePath,
                                                         ExternalVaultImportCategory category, const QString &reason);

// The reason of an entry that is neither a regular file nor a real folder.
QString externalLinkOrSpecialFileReason();

// At most this many entries are recorded; the rest is named in `limitNotes`.
inline constexpr qsizetype kExternalScanEntryLimit = 100'000;

// Walks `sourceFolder` (hidden entries too, ignored folders not entered,
// .rtfd packages as one file, links and special files recorded as ignored)
// and sorts the candidates by label, then path, in natural order.
ExternalVaultImportScanReport scanExternalProject(const QString &sourceFolder,
                                                  qsizetype entryLimit = kExternalScanEntryLimit);
