#pragma once

// The reader of the book's memory record files, `episodes.yaml` and
// `engrams.yaml` in `.norvelle/memory/` (the memory pipeline appends to
// them): every record block becomes a ProjectMemoryRecord; records are put in
// record order (newest first) and the history of each engram key is reduced
// to the current memory. Never writes.
//
// Callable from any thread. The parsed records of a file are kept in a
// process-wide cache by the file's stamp (size, times, inode), so repeated
// reads of an unchanged file parse it once; the writer of these files adds
// the record it appends to the entry, under the file's new stamp.

#include <memory>
#include <optional>

#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/FileContentCache.h"

struct ProjectMemoryRecord {
    QString id;
    QString sourceID;       // "memory/" + file name + "#" + id
    QString sourceFileName; // "episodes.yaml" or "engrams.yaml"
    QString kind;           // norvelle_kind
    QString status;
    QString memoryClass;    // memory_class
    QString operation;
    QString memoryKey;      // memory_key
    QString supersedes;
    QString supersededBy;   // superseded_by
    QString event;
    QString title;
    QString label;
    QString chapterLabel;       // chapter_label
    QString sourceRelativePath; // source_relative_path
    QString evidenceID;         // evidence_id
    QString createdAt;          // created_at, compared as text
    QString summary;
    QString body; // the whole block, trimmed
    friend bool operator==(const ProjectMemoryRecord &, const ProjectMemoryRecord &) = default;
};
size_t qHash(const ProjectMemoryRecord &record, size_t seed = 0);

// "episodes.yaml", "engrams.yaml".
const QStringList &projectMemoryFileNames();
// The most bytes the reader reads of one memory file; the writer refuses an
// append that would take a file past it.
inline constexpr qint64 kProjectMemoryFileReadLimit = 64LL * 1024 * 1024;

// Every record of both files (engrams first, then episodes) in record order.
// A missing folder or file, a file that is not UTF-8, and a memory folder or
// file that leads out of the vault through a link give no records.
QList<ProjectMemoryRecord> loadProjectMemoryRecords(const QString &vaultRoot);

// The book's memory as last read: every record in record order and the
// current memory (shared; equal to what the functions below give).
struct ProjectMemorySnapshot {
    QList<ProjectMemoryRecord> records;
    QList<ProjectMemoryRecord> current;
};
std::shared_ptr<const ProjectMemorySnapshot> projectMemorySnapshot(const QString &vaultRoot);
// The stamps (FileStamp::text, "-" for none) of the two files the snapshot
// reads, joined by "|": equal texts, equal snapshots. `settled` tells whether
// both were changed long enough ago (FileStamp::isSettled).
QString projectMemoryFileStamps(const QString &vaultRoot, bool &settled);

// The texts of episodes.yaml, engrams.yaml and hierarchy.json in
// .norvelle/memory, in that order, that exist inside the vault and read as
// UTF-8, joined by line feeds: where a chapter's memory status looks for
// mentions of the chapter. A chapter's own finalization episode is left out:
// it records the finalized handoff, not a confirmed memory, and would settle
// the chapter before its Memory Delta. Empty when none reads.
QString memoryEvidenceText(const QString &vaultRoot);

// The records of one file in block order; none when its name is not one of
// projectMemoryFileNames() or it is not readable as UTF-8.
QList<ProjectMemoryRecord> readProjectMemoryFile(const QString &path);
// Forgets the cached records of a file.
void forgetCachedProjectMemoryFile(const QString &path);
// The writer's own append: the records kept for the file as it was
// (`before`) become those of the file as it is now (`after`, the stamp right
// after the write), with the records of `appended` (the text added at the
// end, from its "---" line on) behind them, so the next read parses nothing.
// Without records kept for `before` (or without `after`) the file's entry is
// dropped and the next read parses it.
void keepAppendedProjectMemoryRecords(const QString &path, const FileStamp &before,
                                      const std::optional<FileStamp> &after, const QString &appended);
// How many times this process read and parsed a memory file (tests and the
// benchmark watch the cache with it).
quint64 projectMemoryFileParses();

// The blocks of a file's text. A block ends at a line that starts with "---"
// and holds nothing else but trailing white space; an indented "---" (inside
// a "|" value) is part of its block.
QStringList splitMemoryYAMLBlocks(const QString &text);
// The key lines of a block (the small YAML subset the writer produces: one
// key per line, quoted or bare values, "|" blocks indented by two blanks).
// CR LF is one line end.
QMap<QString, QString> parseMemoryYAMLFields(const QString &block);
QString unquoteMemoryYAMLValue(const QString &value);
// The first 8 bytes of the SHA-256 of the block, as 16 hex digits.
QString memoryBlockFingerprint(const QString &block);
// One block of the file named `fileName`.
ProjectMemoryRecord parseProjectMemoryRecord(const QString &block, const QString &fileName);

// Newest `createdAt` first (natural order; undated last), then by display
// title; stable.
void sortProjectMemoryRecords(QList<ProjectMemoryRecord> &records);
// Every record but the keyed engrams that a newer engram of the same key
// (trimmed, case ignored) replaces; a key whose newest engram is not
// recallable drops out.
QList<ProjectMemoryRecord> currentProjectMemoryRecords(const QList<ProjectMemoryRecord> &records);
// False for a superseded, skipped, deleted or conflict status, a
// superseded-by mark, and the operations SKIP, DELETE and CONFLICT.
bool isRecallableMemoryRecord(const ProjectMemoryRecord &record);

// The memory file a hit's source id names ("memory/engrams.yaml#…"), when it
// exists inside the vault.
std::optional<QString> projectMemoryFileURL(const QString &vaultRoot, const QString &sourceID);
// The Markdown preview of the current record with that source id.
std::optional<QString> projectMemoryPreview(const QString &vaultRoot, const QString &sourceID);
QString projectMemoryPreviewText(const ProjectMemoryRecord &record);

QString memoryDisplayTitle(const ProjectMemoryRecord &record);
QString memoryKindLabel(const ProjectMemoryRecord &record);
QString memoryOperationLabel(const ProjectMemoryRecord &record);
QString memorySubtitle(const ProjectMemoryRecord &record);
// A memory hit's meta line (`memorySubtitle`, which the prompts carry as it
// is) as the search results show it: its machine words in Chinese, each
// " · " part compared whole: the kinds ("Episode" → "事件记忆"), the
// finalization events ("chapter_finalized" → "章节定稿") and the operations
// ("UPDATE" → "更新"). Other parts stay as they are.
QString memorySubtitleForDisplay(const QString &subtitle);
QString memorySearchText(const ProjectMemoryRecord &record);
