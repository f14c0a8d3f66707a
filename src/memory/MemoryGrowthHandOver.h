#pragma once

// What the memory pipeline hands to the memory growth ledger after it wrote
// an engram: a confirmed chapter delta, or a published book-memory item. One
// interface; the program's own holds one process-wide, tests put in theirs.
// Main thread.
//
// The program's ledger records into `.norvelle/memory/growth.json`
// (`MemoryGrowthIntake.h`). A recording answers the agent-log line it has to
// say even on success (a damaged ledger it set aside), empty when none; it
// fails with the save's error.

#include <array>
#include <memory>

#include <QString>

#include "app/AppError.h"
#include "memory/MemoryGrowthStore.h"

// The engram of a confirmed chapter delta (or a volume or book finalization).
struct ConfirmedMemoryGrowth {
    QString title; // the chapter's display title
    QString operation;
    QString memoryKey;
    QString memoryClass;
    QString statement;
    QString sourceRelativePath;
    QString sourceOfTruth;
    QString sourceID; // the engram's short hash
    QString excerpt;  // the confirmed delta text
};

// The engram of a published book-memory growth item.
struct PublishedMemoryGrowth {
    QString title;
    QString operation;
    QString memoryKey;
    QString memoryClass;
    QString statement;
    MemoryGrowthEvidenceKind evidenceKind = MemoryGrowthEvidenceKind::systemObservation;
    QString sourceID;
    QString sourceRelativePath;
    QString excerpt;
};

class MemoryGrowthLedger
{
public:
    virtual ~MemoryGrowthLedger() = default;
    virtual Result<QString> recordConfirmedMemoryGrowth(const QString &vaultRoot,
                                                        const ConfirmedMemoryGrowth &growth) = 0;
    virtual Result<QString> recordPublishedMemoryGrowth(const QString &vaultRoot,
                                                        const PublishedMemoryGrowth &growth) = 0;
};

// The ledger in use: the program's own unless one was set.
MemoryGrowthLedger &memoryGrowthLedger();
// Puts in another ledger (tests); none brings the program's own back.
void setMemoryGrowthLedger(std::shared_ptr<MemoryGrowthLedger> ledger);
