/*
 * A plain substring test: a marker counts wherever it stands in the text, even inside a longer
 * line.
 */
#include "memory/FinalizationEvidence.h"

#include "app/TextUnits.h"

bool isManualFinalizationEvidence(const QString &handoffText)
{
    const QString text = TextUnits::trimmed(handoffText);
    if (text.isEmpty())
        return false;
    return text.contains(u"定稿交接") || text.contains(u"证据权重：1.00（人工定稿）") ||
           text.contains(u"status: \"confirmed\"");
}
