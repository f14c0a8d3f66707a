// The Storygraph's answers to questions on the main thread: the graph a
// query runs on, the graph_hybrid query and its context search results.

#include "app/AppModel.h"
#include "intelligence/IntelligenceRecords.h"
#include "storygraph/StorygraphFilters.h"
#include "storygraph/StorygraphQuery.h"
#include "storygraph/StorygraphQueryCache.h"
#include "storygraph/StorygraphSearchResults.h"
#include "storygraph/StorygraphTopic.h"

// Makes the topic's cache on first use. The connection sits in the same branch, so one handler
// serves a topic as long as its cache pointer stays set. The topic is both sender and context, so
// the handler, which captures it by reference, ends with it.
StorygraphQueryCache &storygraphQueryCacheOf(StorygraphTopic &topic)
{
    if (!topic.storygraphQueryCache) {
        topic.storygraphQueryCache = std::make_shared<StorygraphQueryCache>();
        QObject::connect(&topic, &Topic::changed, &topic, [&topic](const PublishedBase *property) {
            if (property == &topic.storygraph)
                topic.storygraphQueryCache->clear();
        });
    }
    return *topic.storygraphQueryCache;
}

StorygraphStore StorygraphTopic::storygraphForQuery()
{
    if (!storygraphStoreHasContent(storygraph())) {
        // Read only while the graph in memory has no content; a loaded store is filtered by the
        // source mode before it is kept. Only an unusable cache gives the placeholder, any other
        // outcome falls through to the graph in memory.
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

// The index is built once per graph and kept until the graph changes.
StorygraphQueryResult StorygraphTopic::runStorygraphQuery(const QString &question, int limit)
{
    const StorygraphStore graph = storygraphForQuery();
    StorygraphQueryCache &cache = storygraphQueryCacheOf(*this);
    // Clearing on a property change is not enough: the graph queried may be a filtered or
    // placeholder store, so the index is also checked against it.
    if (!cache.index || !cache.index->isIndexOf(graph))
        cache.index = std::make_unique<const StorygraphQueryIndex>(graph);
    return cache.index->query(question, limit);
}

QList<ProjectContextSearchResult> StorygraphTopic::searchStorygraphContext(const QString &question, int limit)
{
    return storygraphSearchResults(runStorygraphQuery(question, limit), question, limit);
}
