#pragma once

// The difference between the graph in force and a rebuilt projection, as the
// ordered operations the writer reviews, and the canonical keys it compares
// by. Pure: values in, values out; any thread.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "storygraph/StorygraphRecords.h"

namespace Hashing {
class Sha256Stream;
}

// Nodes and edges by id; where an id occurs more than once the later element wins.
QHash<QString, StorygraphNode> storygraphNodesByID(const QList<StorygraphNode> &nodes);
QHash<QString, StorygraphEdge> storygraphEdgesByID(const QList<StorygraphEdge> &edges);

// "kind|relativePath|label|anchor" per reference, sorted by code point and
// joined with U+001E; the references' order and ids never count, a repeated
// reference does. "" for none.
QString storygraphEvidenceKey(const QList<StorygraphEvidenceRef> &evidence);
// kind, title, subtitle, status, summary, sourceSettingID, relativePath,
// chapterLabel and the evidence key, joined with U+001F (the id is not in it).
QString storygraphNodeContentKey(const StorygraphNode &node);
// kind, fromNodeID, toNodeID, label, status and the evidence key, joined with U+001F.
QString storygraphEdgeContentKey(const StorygraphEdge &edge);
// id + "|" + the content key of one element, appended to `out` (or its UTF-8
// to the hash); the lists have one per element in the order given.
void appendStorygraphSignatureLine(QString &out, const StorygraphNode &node);
void appendStorygraphSignatureLine(QString &out, const StorygraphEdge &edge);
void appendStorygraphSignatureLine(Hashing::Sha256Stream &out, const StorygraphNode &node);
void appendStorygraphSignatureLine(Hashing::Sha256Stream &out, const StorygraphEdge &edge);
QStringList storygraphNodeSignatureLines(const QList<StorygraphNode> &nodes);
QStringList storygraphEdgeSignatureLines(const QList<StorygraphEdge> &edges);

// "from → to · relation": each end by its node's title in `nodes`, or the raw
// id when it has none; the relation is the label as stored unless it is
// blank, then the kind.
QString storygraphEdgeDisplayTitle(const StorygraphEdge &edge, const QHash<QString, StorygraphNode> &nodes);

// The review order: the kinds' raw values, then the target titles, both in
// the natural order (so the groups come as 更新关系, 更新节点, 新增关系,
// 新增节点, 移除关系, 移除节点 in every locale).
bool storygraphDeltaOperationPrecedes(const StorygraphDeltaOperation &a, const StorygraphDeltaOperation &b);

// The operations that turn `base` into `candidate`: added, removed and
// changed nodes, then edges (each group by id in code-point order), sorted
// stably by the review order. Empty when nodes and edges agree; nothing is
// capped. Each node and edge is judged on its own.
QList<StorygraphDeltaOperation> diffStorygraphProjections(const StorygraphStore &base,
                                                          const StorygraphStore &candidate);
