#pragma once

// What the Storygraph topic keeps between questions to its graph, on the
// main thread (StorygraphSearch.cpp, StorygraphCache.cpp). Plain working
// state: nothing is announced, and a new graph in memory drops it.

#include <memory>
#include <optional>

#include <QStringList>

#include "storygraph/StorygraphQuery.h"
#include "storygraph/StorygraphRecords.h"

class StorygraphTopic;

struct StorygraphQueryCache {
    // The graph narrowed to the hard-canon whitelist, kept while the graph it
    // was narrowed from (its node, edge, map and signal lists, shared) and
    // the inputs the narrowing reads (`inputs`) stand.
    struct Narrowed {
        StorygraphStore source;
        QStringList inputs;
        bool narrows = false; // the whitelist had declared paths to narrow to
        StorygraphStore narrowed;
    };
    std::optional<Narrowed> whitelist;
    // The index of the graph the last query ran on.
    std::unique_ptr<const StorygraphQueryIndex> index;

    void clear()
    {
        whitelist.reset();
        index.reset();
    }
};

// The topic's cache, made on first use; from then on every assignment of the
// topic's `storygraph` empties it.
StorygraphQueryCache &storygraphQueryCacheOf(StorygraphTopic &topic);
