#pragma once

// The writers of the book's memory records: the episode of a finalized
// chapter (`episodes.yaml`), the engram of a confirmed Memory Delta and the
// engram of a published book-memory item (`engrams.yaml`). Each record is
// written once per id; after a written engram its growth audit goes to the
// memory growth ledger. A failed write never fails the caller: it adds one
// agent-log line and a `writeFailure` hard case. Main thread.

#include <optional>

#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "memory/MemoryDeltaParser.h"
#include "memory/MemoryGrowthHandOver.h"
#include "skills/SkillRecords.h"

class AppModel;

// "skipped", "deleted", "conflict", else "confirmed".
QString engramStatusWord(MemoryDeltaOperationKind operation);
// The source mark of memory records and Story Bible entries: the chapter's
// vault path, " · ", its title, " · ", the first 16 hex digits of the
// SHA-256 of the text the record was made from.
QString memorySourceMark(const QString &relativePath, const QString &title, const QString &sourceText);
// A failed append of a memory record: the agent-log line (`logPrefix` and
// the reason) and the `writeFailure` hard case, queued for growth.
void reportMemoryRecordWriteFailure(AppModel &model, const QString &logPrefix, const QString &title,
                                    const std::optional<QString> &sourceURL, const std::optional<QString> &sourceLabel,
                                    const AppError &error, const QString &excerpt);
// The most user-perceived characters of one text that a memory record, the
// growth ledger or the Story Bible keeps of a model's answer.
inline constexpr qsizetype kKeptMemoryTextLimit = 4000;
// `text` as kept: within the limit as it is, else cut as the hard-case
// store cuts (clipHardCaseText: the first 4,000 characters + "\n[已截断]").
QString keptMemoryText(const QString &text);
// The delta with each of its texts kept so (the key and operation as they are).
MemoryDelta keptMemoryDelta(MemoryDelta delta);
// The first text that is not blank, trimmed; "memory" when none is.
QString firstNonEmptyText(const QStringList &texts);
// At most 360 characters of the chapter's prose on one line: the editor's
// text when the chapter is open (unsaved edits included), else the file;
// Typst markup dropped; `fallback` when that leaves nothing.
QString chapterSummaryExcerpt(const AppModel &model, const QString &chapterURL, const QString &fallback);

// Each runs once per event; a repeat with the same source text writes nothing.
void recordChapterFinalizedEpisode(AppModel &model, const QString &chapterURL, const QString &handoffBlock);
// False only when the engram's write failed (reported already). The
// operation word is `operation` when given (a confirmation takes it before
// its first write), else resolved now.
bool recordConfirmedMemoryEngram(AppModel &model, const QString &chapterURL, const QString &deltaText,
                                 const MemoryDelta &delta,
                                 std::optional<MemoryDeltaOperationKind> operation = std::nullopt);
// The engram's write error when it failed (reported already as a hard
// case and an agent-log line); nothing to write is no failure.
Status recordPublishedBookMemoryEngram(AppModel &model, const SkillGrowthItem &item, const QString &publishedText,
                                       const QString &evidenceID);

// The growth audits handed to the ledger; a failure is one agent-log line.
void recordProjectMemoryGrowthAudit(AppModel &model, const QString &chapterTitle, const QString &chapterURL,
                                    const QString &deltaText, const QString &evidenceID, const QString &operation,
                                    const QString &memoryKey, const QString &memoryClass, const QString &statement);
void recordPublishedMemoryGrowthAudit(AppModel &model, const QString &title, const QString &operation,
                                      const QString &memoryKey, const QString &memoryClass, const QString &statement,
                                      const QString &evidenceID, const QString &source, const QString &evidenceText,
                                      SkillGrowthEvidenceKind evidenceKind);
