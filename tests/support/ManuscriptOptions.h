#pragma once

#include <QString>

#include "manuscript/ManuscriptRecords.h"

// Build options by letters: O outlines, H handoffs, N notes, R the research
// digest, k keep drafts and archives; the rest as a new record has them.
inline ManuscriptBuildOptions manuscriptOptionsWith(const QString &flags)
{
    ManuscriptBuildOptions options;
    options.includeOutlines = flags.contains(u'O');
    options.includeHandoffs = flags.contains(u'H');
    options.includeNotes = flags.contains(u'N');
    options.includeResearchDigest = flags.contains(u'R');
    options.excludeDraftsAndArchived = !flags.contains(u'k');
    return options;
}
