#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "platform/ZipArchive.h"
#include "research/ResearchRecords.h"

// The values a backup's include set is walked from, taken on the main thread
// (BackupTopic::backupIncludeSources).
struct BackupIncludeSources {
    QString root;
    QStringList manuscriptFolders; // the manuscript root folders, absolute
    QString mainOutline;           // vault-relative
    QString coverImage;            // vault-relative: the cover the project metadata names
    QSet<QString> textExtensions;
    ResearchLibraryStore research; // as held in memory
    bool includeResearchOriginals = false;
};

// The file of the book's cover that the project metadata names
// (`relative`, vault-relative) when it is a picture file of its own inside
// the vault (a link or a path out of it is none); empty otherwise. Any thread.
QString bookCoverSource(const QString &root, const QString &relative);

// The include set of BackupTopic::backupIncludeSet from those values; any
// thread.
Result<QList<ZipEntrySource>> backupIncludeSetOf(const BackupIncludeSources &sources);
