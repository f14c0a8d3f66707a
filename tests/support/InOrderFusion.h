#pragma once

#include <algorithm>

#include <QList>
#include <QSet>

#include "intelligence/IntelligenceRecords.h"

// A fusion whose outcome a test can tell at a glance, for the tests of what
// the recall builds from fused hits: the hits followed by the semantic hits,
// without a repeated source and source id or a score that is not positive,
// stably by score (best first), the first `limit`.
inline QList<ProjectContextSearchResult> fuseHitsInOrder(const QList<ProjectContextSearchResult> &hits,
                                                         const QList<ProjectContextSearchResult> &semanticHits,
                                                         int limit)
{
    QList<ProjectContextSearchResult> fused;
    QSet<QString> seen;
    for (const QList<ProjectContextSearchResult> *list : {&hits, &semanticHits}) {
        for (const ProjectContextSearchResult &hit : *list) {
            if (!(hit.score > 0))
                continue;
            const QString key = rawValue(hit.source) + u'\n' + hit.sourceID;
            if (seen.contains(key))
                continue;
            seen.insert(key);
            fused.append(hit);
        }
    }
    std::stable_sort(fused.begin(), fused.end(), [](const ProjectContextSearchResult &a,
                                                    const ProjectContextSearchResult &b) { return a.score > b.score; });
    if (fused.size() > std::max(limit, 0))
        fused.resize(std::max(limit, 0));
    return fused;
}
