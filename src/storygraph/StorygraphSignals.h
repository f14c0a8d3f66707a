#pragma once

// The signals of a projection: hooks whose first chapter anchor lies far
// behind the current chapter (or that have none), narrative strands the graph
// has not seen for too many chapters, and a graph still too thin to help.
// Computed from the finished node list and the projected chapters; pure
// apart from the new ids and the clock. Any thread.

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "ai/director/StoryRuntimeContractRecords.h"
#include "chapters/ChapterRecords.h"
#include "storygraph/StorygraphRecords.h"

// One narrative strand's rule: its line name in the texts, the gap in
// chapters it tolerates and the words that make a node evidence of it.
struct StorygraphStrandRule {
    StoryRuntimeStrand strand;
    QString lineName;
    qint64 threshold = 0;
    QStringList keywords; // lower case
};

// main line (5), relationships (10), world (15), in that order.
const QList<StorygraphStrandRule> &storygraphStrandRules();

// A node's title, subtitle, status, summary and chapter label, then each
// evidence reference's kind, label, anchor and path, joined with spaces.
QString storygraphNodeSearchText(const StorygraphNode &node);

// At most 16 signals: hook signals first (urgent before attention, then by
// chapter), then the strand gaps, then the thin-graph note; with no current
// chapter only the waiting note of a near-empty graph. Chapter anchors are
// the numbers marked with 章 in a node's text, up to `chapterNumberCap`.
QList<StorygraphSignal> makeStorygraphSignals(const QList<StorygraphNode> &nodes,
                                              const QList<ChapterIndexEntry> &chapters, qint64 chapterNumberCap);

// The parts, for a current chapter `current` (≥ 1).
std::optional<StorygraphSignal> hookUrgencySignal(const StorygraphNode &hook, qint64 current, qint64 chapterNumberCap);
QList<StorygraphSignal> hookUrgencySignals(const QList<StorygraphNode> &nodes, qint64 current, qint64 chapterNumberCap);
// The largest anchor of every node whose text holds one of the keywords.
QList<qint64> strandAnchorChapters(const QStringList &keywords, const QList<StorygraphNode> &nodes,
                                   qint64 chapterNumberCap);
std::optional<StorygraphSignal> strandGapSignal(const StorygraphStrandRule &rule, const QList<StorygraphNode> &nodes,
                                                qint64 current, qint64 chapterNumberCap);
