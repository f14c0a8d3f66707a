#pragma once

// What the memory pipeline hands to the memory growth ledger after it wrote
// an engram: a confirmed chapter delta, or a published book-memory item. One
// interface; the program's own holds one process-wide, tests put in theirs.
// Main thread.
//
// The ledger (`.norvelle/memory/growth.json`) is not part of the program yet:
// the stand-in records nothing and reports success.

#include <array>
#include <memory>

#include <QString>

#include "app/AppError.h"
#include "app/Json.h"

enum class MemoryGrowthEvidenceKind {
    finalizedChapter,
    chapterHandoff,
    storyBible,
    confirmedMemory,
    researchEvidence,
    aiCandidate,
    systemObservation,
};

template <>
struct json::EnumTraits<MemoryGrowthEvidenceKind> {
    static constexpr std::array cases{
        EnumCase{MemoryGrowthEvidenceKind::finalizedChapter, u"定稿正文"},
        EnumCase{MemoryGrowthEvidenceKind::chapterHandoff, u"交接记录"},
        EnumCase{MemoryGrowthEvidenceKind::storyBible, u"Story Bible"},
        EnumCase{MemoryGrowthEvidenceKind::confirmedMemory, u"已确认记忆"},
        EnumCase{MemoryGrowthEvidenceKind::researchEvidence, u"资料证据"},
        EnumCase{MemoryGrowthEvidenceKind::aiCandidate, u"AI 候选"},
        EnumCase{MemoryGrowthEvidenceKind::systemObservation, u"系统记录"},
    };
};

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
    virtual Status recordConfirmedMemoryGrowth(const QString &vaultRoot, const ConfirmedMemoryGrowth &growth) = 0;
    virtual Status recordPublishedMemoryGrowth(const QString &vaultRoot, const PublishedMemoryGrowth &growth) = 0;
};

// The ledger in use: the stand-in unless one was set.
MemoryGrowthLedger &memoryGrowthLedger();
// Puts in another ledger (tests); none brings the stand-in back.
void setMemoryGrowthLedger(std::shared_ptr<MemoryGrowthLedger> ledger);
