#pragma once

#include "storygraph/views/StorygraphWorkspaceContent.h"

// The workspace contents of the boards: the character relation graph, the
// plot and hooks canvas, the timeline, the world maps and the chapter matrix.
// Null for a kind that has none here.
StorygraphWorkspaceContent *makeStorygraphBoardContent(StorygraphViewKind kind, StorygraphWorkspaceView &shell,
                                                       QWidget *parent);
