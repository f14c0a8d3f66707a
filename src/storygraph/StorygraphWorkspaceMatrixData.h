#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "storygraph/StorygraphRecords.h"
#include "storygraph/StorygraphWorkspaceData.h"

// The chapter matrix's rows and columns, and the chapter order the timeline
// falls back to. Pure: any thread; worked out once per frame, never per paint.

// An element and the displayed chapters it shares an edge with.
struct MatrixRow {
    StorygraphNode node;
    QSet<QString> chapterNodeIDs;

    const QString &id() const { return node.id; }
};

// Every chapter node of the store by subtitle in the natural order, stably.
QList<StorygraphNode> matrixChapterNodes(const StorygraphWorkspaceIndex &index);
// The element kinds: character, plot, hook, event, world.
bool isMatrixElementKind(StorygraphNodeKind kind);

struct StorygraphMatrixData {
    QList<StorygraphNode> columns; // matrixColumns: the first 48 chapters
    QList<MatrixRow> rows;         // matrixRows: focus-related first, then the cap
    int hiddenCount = 0;           // matrixHiddenCount

    // The notice under the grid; empty when nothing is hidden.
    QString notice() const;
};

// The matrix of `index` for the focus set, with `chapters` the chapter order.
StorygraphMatrixData buildStorygraphMatrixData(const StorygraphWorkspaceIndex &index,
                                               const QList<StorygraphNode> &chapters, const QSet<QString> &focus,
                                               int chapterLimit = StorygraphWorkspaceLimits::matrixChapterLimit,
                                               int rowLimit = StorygraphWorkspaceLimits::matrixRowLimit);
