#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include "app/AppError.h"
#include "app/TaskHandle.h"
#include "intelligence/IntelligenceRecords.h"

class ProjectSnapshotCache;

// The project snapshot of a vault: its text files with their roles, counts,
// headings, tags and references, the book-level totals and the health
// warnings, and the file .norvelle/project_intelligence.json that caches it.
// Stateless; every function may run on any thread (the builder reads only the
// file system).
namespace ProjectIntelligenceService {

// ---- chapter numbers and headings

// The chapter number a path, file name or title names: 第N章 anywhere, then
// 第(Chinese numeral)章, then a leading integer before "_", then a leading
// run of digits, then 0 for a prologue (第0章, 楔子, 序章); the first rule
// that applies decides, even when it gives none (第１２章 with full-width
// digits has none).
std::optional<qint64> chapterNumber(const QString &text);

// The text of a Markdown ("#", "!" and spaces skipped) or Typst ("=" and
// spaces skipped) heading line; none for any other line or a bare mark.
std::optional<QString> headingText(QStringView line);
// The heading text of the first heading line of `text`.
std::optional<QString> firstHeading(QStringView text);

// ---- roles

// "候选稿", "资料总汇", "交接记录", "细纲", "正文", "设定/笔记", "Skill" or "文档"
// for a vault-relative path, by the first rule that holds.
QString roleLabel(const QString &relativePath);
// A numbered chapter whose first path component is a manuscript folder
// (holds 正文, manuscript or chapter, or reads like 01_…卷; never 00_…).
bool isManuscriptFolderChapter(const QString &relativePath);
// Whether the chapter file has its companion (base + "_" + word, .md, .typ or
// .typst, in the same folder; a "_正文" ending of the base is ignored).
bool hasCompanionFile(const QString &relativePath, const QString &word, const QSet<QString> &knownPaths);

// ---- counts and names

struct WordAndCharacterCount {
    qint64 words = 0;      // ideographs, kana and Hangul syllables one each, plus Latin words
    qint64 characters = 0; // Unicode scalars that are not white space
    friend bool operator==(const WordAndCharacterCount &, const WordAndCharacterCount &) = default;
};
WordAndCharacterCount countWordsAndCharacters(QStringView text);

// The book's name: the main outline's file name without its outline word, the
// recorded project name, the vault folder's name without backup and copy
// endings, else "未命名作品".
QString projectName(const QString &root);
std::optional<QString> titleFromOutlineName(const std::optional<QString> &path);
QString titleFromFolderName(const QString &name);

// ---- tags, references and warnings

struct TagAndReferenceScan {
    qint64 headingCount = 0;
    QList<ProjectTagEntry> tags;
    QList<ProjectReferenceEntry> references;
};
// The heading lines and the "@tag: key | name" and "@char: 甲、乙" lines of a
// file's text, in line order; a tag's kind is the file's role.
TagAndReferenceScan scanTagsAndReferences(QStringView text, const QString &relativePath, const QString &kind);
// The trimmed, non-empty names between the separators , ， 、 ; ；.
QStringList splitNameList(QStringView text);
// The builder's warnings, in order: no chapter body, missing companions,
// repeated tags, unresolved references; at most 80, each with a fresh id.
QList<ProjectHealthWarning> projectWarnings(const QList<ProjectIndexedFile> &files,
                                            const QList<ProjectTagEntry> &tags,
                                            const QList<ProjectReferenceEntry> &references);

// ---- the snapshot and its file

inline constexpr int kWarningLimit = 80;

// One pass over the vault's text files (the search walk: no link followed,
// hidden and excluded folders skipped, regular files of at most 2 MiB);
// files that are not valid UTF-8 are left out of every count and list. Only
// files whose stamp changed since the vault's last build are read again (the
// vault's `ProjectSnapshotCache`); the snapshot is that of reading them all.
// Once `cancellation` is cancelled the build stops at its next folder or
// file and gives an empty snapshot no one should use; the kept results stay
// as they were.
ProjectIntelligenceSnapshot buildSnapshot(const QString &root, qint64 researchCount, qint64 settingCount,
                                          const TaskHandle &cancellation = {});
// The same with the results kept in `kept`; none reads every file and keeps
// nothing.
ProjectIntelligenceSnapshot buildSnapshotWith(const QString &root, qint64 researchCount, qint64 settingCount,
                                              ProjectSnapshotCache *kept, const TaskHandle &cancellation = {});

// <root>/.norvelle/project_intelligence.json.
QString snapshotFilePath(const QString &root);
// Writes the snapshot through the store writer (folder created, keys sorted,
// atomic replace); the file's path, or why it could not be written.
Result<QString> writeSnapshot(const ProjectIntelligenceSnapshot &snapshot, const QString &root);

} // namespace ProjectIntelligenceService
