#pragma once

#include <QString>

// Whether a handoff text records that the writer finalized the chapter: after
// trimming it is not empty and holds "定稿交接", "证据权重：1.00（人工定稿）" or
// the line `status: "confirmed"` (exact, case-sensitive). The gate in front of
// memory extraction.
bool isManualFinalizationEvidence(const QString &handoffText);
