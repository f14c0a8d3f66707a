#pragma once

// The review state of the Storygraph beside storygraph.json: the pending
// proposal (storygraph_pending_delta.json), the decision log
// (storygraph_delta.jsonl) and the sync state (storygraph_state.json). The
// operations on the files are StorygraphTopic's (StorygraphDeltaFiles.cpp);
// what is pure is here.

#include <QByteArray>
#include <QString>

#include "storygraph/StorygraphRecords.h"

// A proposal waits for the writer: it is pending and has operations.
bool isPendingStorygraphReview(const StorygraphDeltaProposalStore &proposal);

// The decision line of `proposal` as it stands (its status is the decision),
// with a new id and stamped now.
StorygraphDeltaLogEntry storygraphDeltaLogEntry(const StorygraphDeltaProposalStore &proposal);

// One compact JSON object without the line feed: keys in the record's field
// order, "/" written as "\/", other text as UTF-8 (only quotes, backslashes and
// control characters escaped).
QByteArray storygraphDeltaLogLine(const StorygraphDeltaLogEntry &entry);

// The lower-case hex SHA-256 of the project name, then the signature line of
// every node, then of every edge, joined by "\n"; nodes and edges each by id
// in the natural order (a repeated id by its line in code-point order), so
// the order of the store never counts. The stamps, world maps, signals and
// sources do not enter it.
QString storygraphCandidateSignature(const StorygraphStore &store);
