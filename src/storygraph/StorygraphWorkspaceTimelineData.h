#pragma once

#include <QList>
#include <QString>

#include "storygraph/StorygraphRecords.h"
#include "storygraph/StorygraphWorkspaceData.h"

// What the timeline shows: the events in story-time order (the chapters in
// chapter order when the book has none), the focus order while a focus is
// set, and each row's date line, detail line and tint. Pure: any thread;
// worked out once per frame, never per paint.

// One row of the timeline; its identity is its node's id.
struct StorygraphTimelineEntry {
    StorygraphNode node;
    int index = 0;
    bool isFallback = false;
    // Worked out with the entry, so a paint reads them.
    QString dateLine;
    QString detailLine;
    StorygraphTint tint = StorygraphTint::cyan;

    const QString &id() const { return node.id; }
    bool isLeft() const { return index % 2 == 0; }
};

// The date line: a fallback chapter's subtitle, else its chapter label; an
// event's first trimmed chapter label, status or subtitle that is not empty
// and holds no "自动投影", else "未标注时间".
QString timelineDateLine(const StorygraphNode &node, bool isFallback);
// The trimmed summary; else a fallback chapter's path or an event's trimmed subtitle.
QString timelineDetailLine(const StorygraphNode &node, bool isFallback);
// Red, blue or purple by the first keyword group in the node's texts, else cyan.
StorygraphTint timelineTint(const StorygraphNode &node);
// The event's date line, chapter label and title joined by U+001F.
QString timelineSortKey(const StorygraphNode &node);

struct StorygraphTimelineData {
    QList<StorygraphTimelineEntry> entries;
    int hiddenCount = 0; // hiddenTimelineEntryCount

    // 72 + 148 × max(n, 1).
    double boardHeight() const;
    // The cap line under the board; empty when nothing is hidden.
    QString capLine() const;
};

// timelineEntries and hiddenTimelineEntryCount of `index` for the focus set,
// with `chapters` the chapter order (matrixChapterNodes).
StorygraphTimelineData buildStorygraphTimelineData(const StorygraphWorkspaceIndex &index,
                                                   const QList<StorygraphNode> &chapters, const QSet<QString> &focus,
                                                   int limit = StorygraphWorkspaceLimits::timelineEntryLimit);
