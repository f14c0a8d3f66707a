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
    QSet<QString> textExtensions;
    ResearchLibraryStore research; // as held in memory
    bool includeResearchOriginals = false;
};

// The include set of BackupTopic::backupIncludeSet from those values; any
// thread.
Result<QList<ZipEntrySource>> backupIncludeSetOf(const BackupIncludeSources &sources);
