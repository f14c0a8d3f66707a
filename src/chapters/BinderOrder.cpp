#include "chapters/ChaptersTopic.h"

// The manual binder order comes with the binder order store; until then no
// entry precedes another and the index keeps its scan order.
bool ChaptersTopic::chapterEntryPrecedesInBinderOrder(const ChapterIndexEntry &a, const ChapterIndexEntry &b)
{
    Q_UNUSED(a);
    Q_UNUSED(b);
    return false;
}
