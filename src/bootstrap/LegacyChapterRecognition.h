#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "bootstrap/BootstrapRecords.h"

// Cutting an old manuscript's text into chapter candidates by its heading
// lines. Pure functions without state; any thread. Patterns are compiled once
// per recognition run, case-insensitively, with Unicode classes (so "\s"
// takes the full-width space too).

// The built-in heading patterns in the order they are tried: 第…章, the word
// chapter and a number, and a short line led by one to four digits and a
// separator.
const QStringList &defaultLegacyChapterPatterns();

// The patterns of one run: the trimmed manual pattern alone, or the built-in ones.
QStringList legacyChapterSplitPatterns(const QString &manualPattern);

// A heading without its Markdown ("## ") or Typst ("= ") marks, trimmed.
QString legacyCleanHeading(const QString &line);

// A candidate's body: the heading as a Markdown heading line ("## " put in
// front unless it starts with "#"), an empty line, then the trimmed body; the
// body alone when the heading is empty, the heading line alone when the body is.
QString legacyChapterBody(const QString &heading, const QString &body);

// The chapter title of a heading (`index`: the candidate's 1-based position):
// the words after 第…章 (a heading of 第…章 alone keeps that form: it has no
// title of its own), after a colon, the heading without 第 and 章, else
// "导入章节<index>". Made file-safe; may come out empty.
QString legacyChapterTitle(const QString &heading, qsizetype index);

// The number a heading names (for display only): a bare number, else every
// digit of the heading read as one number, else the Chinese numeral of 第…章.
std::optional<qint64> legacyDetectedChapterNumber(const QString &heading);

// "大稿模式：…" when the file at `path` is over 2 MiB, or (its size unknown
// or smaller) the text has over 300000 characters; otherwise empty.
QString legacyLargeManuscriptNote(const QString &path, const QString &text);

struct LegacyChapterRecognition {
    QList<LegacyImportChapterCandidate> chapters; // in file order, never empty
    QStringList warnings;                         // in the order they arose
};

// Recognises the chapters of `text`. With the built-in patterns, the first
// pattern (in order) that finds any heading is the only one used for the
// whole text, so numbered list lines inside 第…章 chapters stay body lines.
// A "## 12" line is always a heading. Without any heading the whole text is
// one ticked candidate titled after `sourceDisplayName` (its extension
// removed; "导入章节" when empty). Linear in lines times patterns.
LegacyChapterRecognition legacyChapterCandidates(const QString &text, const QString &manualPattern,
                                                 const QString &sourceDisplayName);
