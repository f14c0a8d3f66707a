#pragma once

// What the Storygraph workspace does with a node: the focus text handed to
// the assistant (pure). The jumps themselves are StorygraphTopic's
// (StorygraphInteractions.cpp).

#include <QList>
#include <QString>

#include "storygraph/StorygraphRecords.h"

// The read-only request about `node` for the assistant: the node, the first 8
// of `edges` (each from the node to its far end, named by the first of
// `neighbours` with that id, else the raw id), the first 8 `neighbours`, the
// first 10 evidence references of the node and then of all `edges`, and the
// question. Empty sections read "暂无".
QString storygraphFocusText(const StorygraphNode &node, const QList<StorygraphNode> &neighbours,
                            const QList<StorygraphEdge> &edges);
