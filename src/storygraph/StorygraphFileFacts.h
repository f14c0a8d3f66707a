#pragma once

// What the source rules of a projection test of one indexed file — its
// trimmed and hard-canon forms, the subject words of its title, role and
// path, whether it is a chapter file, its priority as a document — worked
// out once and kept from one build to the next. The facts depend on the
// file's path, title and role and on the vault's context (its folder, the
// manuscript folders and the text extensions) alone, never on the file's
// size, the hard-canon set or the source mode, which each build applies to
// them; so kept facts are the facts made now. Any thread; a few tens of
// thousands of files are kept, those of the last build when it had more.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "intelligence/IntelligenceRecords.h"

// What the facts of a file depend on besides the file.
struct StorygraphFileContext {
    QString projectRoot;
    QStringList manuscriptRootRelativePaths; // vault-relative
    QSet<QString> textExtensions;

    friend bool operator==(const StorygraphFileContext &, const StorygraphFileContext &) = default;
};

struct StorygraphFileFacts {
    QString trimmedPath; // the stored path, trimmed
    // The trimmed path as the hard-canon set holds paths; empty when it
    // normalises to none.
    QString canonPath;
    bool seedPathExcluded = false;     // under .norvelle/, skills/ or an export folder
    bool documentPathExcluded = false; // the same, or a backup copy or a candidate version
    bool seedWords = false;            // title, role or path name a seed subject
    // A chapter body file in a manuscript folder; only worked out for a
    // file with seed words (false otherwise).
    bool manuscriptChapter = false;
    bool documentExtension = false; // md, txt, typ, typst
    bool excludedSheet = false;     // a rule, style or prompt sheet
    bool documentWords = false;     // title, role or path name a planning subject
    bool namesChapter = false;      // the trimmed file name carries a chapter number
    int priority = 9;               // as a document: 0 (main outline) … 5 (a chapter's file), 9 otherwise
};

// The facts of one file, made now.
StorygraphFileFacts storygraphFileFacts(const ProjectIndexedFile &file, const StorygraphFileContext &context);
// The facts of each file in order: kept ones where the file's path, title
// and role and the context are those they were made for, the others made
// now and kept.
QList<StorygraphFileFacts> keptStorygraphFileFacts(const QList<ProjectIndexedFile> &files,
                                                   const StorygraphFileContext &context);
// Forgets every kept fact (tests compare with a build from nothing).
void clearStorygraphFileFacts();
