// The Storygraph's answers to questions on the main thread: the graph a
// query runs on, the graph_hybrid query and its context search results.

#include "app/AppModel.h"
#include "intelligence/IntelligenceRecords.h"
#include "storygraph/StorygraphFilters.h"
#include "storygraph/StorygraphQuery.h"
#include "storygraph/StorygraphSearchResults.h"
#include "storygraph/StorygraphTopic.h"

StorygraphStore StorygraphTopic::storygraphForQuery()
{
    if (!storygraphStoreHasContent(storygraph())) {
        CacheRead read = readStorygraphCacheWhenChanged();
        if (read.outcome == CacheRead::Outcome::loaded) {
            storygraph = applyStorygraphSourceMode(read.store);
            return storygraph();
        }
        if (read.outcome == CacheRead::Outcome::unusable)
            return placeholderStorygraphStore();
    }
    return applyStorygraphSourceMode(storygraph());
}

StorygraphQueryResult StorygraphTopic::runStorygraphQuery(const QString &question, int limit)
{
    return storygraphQueryOf(storygraphForQuery(), question, limit);
}

QList<ProjectContextSearchResult> StorygraphTopic::searchStorygraphContext(const QString &question, int limit)
{
    return storygraphSearchResults(runStorygraphQuery(question, limit), question, limit);
}
