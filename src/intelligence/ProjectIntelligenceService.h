#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include "app/AppError.h"
#include "app/TaskHandle.h"
#include "intelligence/IntelligenceRecords.h"
#include "intelligence/WordAndCharacterCount.h"

class ProjectSnapshotCache;
namespace NaturalOrder {
struct SortKey;
}
namespace VaultSearchSources {
struct StampedSearchableFile;
struct SuffixedEntries;
class SharedWalk;
}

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
// A file's title: the first heading of its text, else its file name without
// the extension.
QString documentTitle(QStringView text, const QString &relativePath);

// ---- paths and book text

// The path of `file` below `root`, both standardized ("." and ".." removed,
// links not resolved): "/"-separated without a leading or trailing "/",
// empty for the root itself. A file outside the root gives its standardized
// absolute path (vaultRelativePath gives the bare name there instead), so
// two files of the same name outside the vault stay apart.
QString relativePathUnderRoot(const QString &file, const QString &root);
// Whether a path or name marks its file as set aside: its lower-cased text
// holds 草稿, 候选版, 候选稿, 废弃, 弃用, 归档, archive, candidate, draft or
// backup anywhere (Backups and drafted count).
bool isSetAsideName(const QString &text);
// What a file gives the book: a Typst file (.typ, .typst) as Markdown-like
// text; any other text trimmed. With `stripMetadataLines` the lines whose
// first non-blank character is "@" are dropped first.
QString documentBodyText(const QString &text, const QString &relativePath, bool stripMetadataLines);

// ---- the vault's text files

// The vault's text files in the natural order of their paths: the search
// walk (VaultSearchSources::vaultSearchableFilesWithStamps: no link
// followed, hidden and excluded names skipped with all below them, only
// regular files of the four text extensions and at most 2 MiB), each with
// the stamp of its status call. A root that cannot be listed gives none.
// The snapshot and the manuscript assembly both start from it; `suffixed`
// as the walk gives it.
QList<VaultSearchSources::StampedSearchableFile>
scanVaultTextFiles(const QString &root, const TaskHandle &cancellation = {},
                   VaultSearchSources::SuffixedEntries *suffixed = nullptr);
// The same, ordered by the sort key `keptKey` gives for a path seen before
// (the one NaturalOrder::sortKey made for it then; none: made afresh).
// With `walk` (for `root`, noting the suffix of `suffixed`) the files are its
// list and no walk of its own is taken.
QList<VaultSearchSources::StampedSearchableFile>
scanVaultTextFiles(const QString &root, VaultSearchSources::SuffixedEntries *suffixed,
                   const std::function<const NaturalOrder::SortKey *(const QString &)> &keptKey,
                   VaultSearchSources::SharedWalk *walk = nullptr);

// ---- roles

// "候选稿", "资料总汇", "交接记录", "细纲", "正文", "设定/笔记", "Skill" or "文档"
// for a vault-relative path, by the first rule that holds.
QString roleLabel(const QString &relativePath);
// A numbered chapter whose first path component is a manuscript folder
// (holds 正文, manuscript or chapter, or reads like 01_…卷; never 00_…).
bool isManuscriptFolderChapter(const QString &relativePath);
// roleLabel of a path whose chapterNumber is known already.
QString roleLabel(const QString &relativePath, const std::optional<qint64> &chapterNumberOfPath);
// Whether the chapter file has its companion (base + "_" + word, .md, .typ or
// .typst, in the same folder; a "_正文" ending of the base is ignored).
bool hasCompanionFile(const QString &relativePath, const QString &word, const QSet<QString> &knownPaths);
// How well a file serves as its chapter's body, higher better: 0 a candidate
// draft, 4 a Typst file named 正文, 2 another file named 正文, 3 a numbered
// file, 1 anything else.
int candidatePreference(const QString &relativePath);

// ---- counts and names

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
// The digest of a list of lines: 64-bit FNV-1a over the UTF-8 bytes of the
// lines joined with "\n", as 16 lower-case hex digits ("cbf29ce484222325"
// for no lines or one empty line). The Binder Order provenance and the
// export receipt compare these.
QString fingerprint(const QStringList &lines);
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
// as they were. With `walk` (for `root`) the files are its list; the
// cancellation then stops the build only once the list is there.
ProjectIntelligenceSnapshot buildSnapshot(const QString &root, qint64 researchCount, qint64 settingCount,
                                          const TaskHandle &cancellation = {},
                                          VaultSearchSources::SharedWalk *walk = nullptr);
// The same with the results kept in `kept`; none reads every file and keeps
// nothing.
ProjectIntelligenceSnapshot buildSnapshotWith(const QString &root, qint64 researchCount, qint64 settingCount,
                                              ProjectSnapshotCache *kept, const TaskHandle &cancellation = {},
                                              VaultSearchSources::SharedWalk *walk = nullptr);

// <root>/.norvelle/project_intelligence.json.
QString snapshotFilePath(const QString &root);
// Writes the snapshot through the store writer (folder created, keys sorted,
// atomic replace); the file's path, or why it could not be written.
Result<QString> writeSnapshot(const ProjectIntelligenceSnapshot &snapshot, const QString &root);

} // namespace ProjectIntelligenceService
