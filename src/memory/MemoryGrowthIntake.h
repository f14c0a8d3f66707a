#pragma once

// Turning confirmed memory operations into records of the growth ledger
// (MemoryGrowthStore.h), and the ledger as the prompt section
// "### 记忆成长审计".
//
// Two roads record: a confirmed chapter Memory Delta (or a volume or book
// finalization) just written as an engram, and a book-memory growth item just
// published into the engrams. Each makes one evidence record and one
// candidate, stores the candidate (the same fact again replaces it in place,
// keeping its first `createdAt`), adds at most one decision of each kind, and
// saves. Recording is the memory pipeline's, on the main thread, right after
// its engram; the audit text is read anywhere (the background context).

#include <QList>
#include <QString>

#include "app/AppError.h"
#include "memory/MemoryGrowthStore.h"

// The operation of a word: trimmed, upper-cased, by raw value; `insert` for
// anything else.
MemoryGrowthOperation memoryGrowthOperation(const QString &word);

// The status a recorded operation takes.
MemoryGrowthStatus memoryGrowthStatus(MemoryGrowthOperation operation);
// The decision of the confirmed road for a status.
MemoryGrowthDecisionKind memoryGrowthDecisionKind(MemoryGrowthStatus status);
// The fixed reason a decision gives for the candidate's status.
QString memoryGrowthDecisionReason(MemoryGrowthStatus status);

// The excerpt trimmed; the id ("evidence-") and checksum digest over source
// path, source id and the whole trimmed excerpt; the first 900 characters kept.
MemoryGrowthEvidence makeMemoryGrowthEvidence(MemoryGrowthEvidenceKind kind, const QString &sourceRelativePath,
                                              const QString &sourceID, const QString &excerpt);

// The best evidence weight (0.5 without any), 0.06 more with a source of
// truth, less the operation's penalty, held in 0…1.
double memoryGrowthConfidence(MemoryGrowthOperation operation, const QList<MemoryGrowthEvidence> &evidence,
                              const QString &sourceOfTruth);

// A new candidate: its id digests the vault root, evidence id, operation,
// memory key and trimmed statement, so the same fact with the same evidence
// in the same vault always has the same id.
MemoryGrowthCandidate makeMemoryGrowthCandidate(const QString &vaultRoot, const QString &title,
                                                MemoryGrowthOperation operation, const QString &memoryKey,
                                                const QString &memoryClass, const QString &statement,
                                                const QString &sourceOfTruth, const QString &evidenceID,
                                                const QList<MemoryGrowthEvidence> &evidence);

// What a recording stored, and the path of a damaged ledger it set aside
// before it wrote (empty when none).
struct RecordedMemoryGrowth {
    MemoryGrowthCandidate candidate;
    QString keptUnreadableCopy;
};

// Stores the candidate and its decision and saves the ledger. Fails with the
// save's error; nothing of the change is kept then. Recordings of one process
// take turns.
Result<RecordedMemoryGrowth> recordMemoryGrowthCandidate(const MemoryGrowthCandidate &candidate,
                                                         MemoryGrowthDecisionKind decision, const QString &vaultRoot);

// The confirmed road: handoff evidence, the decision by the candidate's status.
Result<RecordedMemoryGrowth> recordConfirmedMemoryGrowth(const QString &vaultRoot, const QString &title,
                                                         const QString &operationWord, const QString &memoryKey,
                                                         const QString &memoryClass, const QString &statement,
                                                         const QString &sourceRelativePath,
                                                         const QString &sourceOfTruth, const QString &sourceID,
                                                         const QString &excerpt);

// The published road: the source of truth is source path + " · " + source
// id; the decision is `deleted` for DELETE and `accepted` for every other
// operation, SKIP and CONFLICT included.
Result<RecordedMemoryGrowth> recordPublishedMemoryGrowth(const QString &vaultRoot, const QString &title,
                                                         const QString &operationWord, const QString &memoryKey,
                                                         const QString &memoryClass, const QString &statement,
                                                         MemoryGrowthEvidenceKind evidenceKind, const QString &sourceID,
                                                         const QString &sourceRelativePath, const QString &excerpt);

// The agent-log line of a recording that set a damaged ledger aside, empty
// when it did not: "记忆成长审计文件无法读取，已保留原文件：<path>".
QString memoryGrowthKeptCopyLogLine(const RecordedMemoryGrowth &recorded);

// "### 记忆成长审计" with the newest `limit` candidates (later `updatedAt`
// first, equal stamps by title in the natural order), or its empty-state text.
QString memoryGrowthAuditText(const QString &vaultRoot, int limit);
// One candidate's three lines.
QString memoryGrowthAuditLine(const MemoryGrowthCandidate &candidate);
// The text without candidates.
QString memoryGrowthEmptyAuditText();

// The newest `limit` candidates: later `updatedAt` (as text) first, then
// title in the natural order, then stored order.
QList<MemoryGrowthCandidate> newestMemoryGrowthCandidates(const QList<MemoryGrowthCandidate> &candidates, int limit);
