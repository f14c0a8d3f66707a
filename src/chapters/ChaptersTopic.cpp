#include "chapters/ChaptersTopic.h"

ChaptersTopic::ChaptersTopic(AppModel &model)
    : Topic(model)
{}

void ChaptersTopic::loadChapterIndex() {}

void ChaptersTopic::loadChapterCards() {}

void ChaptersTopic::loadChapterCollections() {}

// The index rebuild (rescan, save, identity reconciliation with source
// "chapter_index", cards and Storygraph follow-ups) comes with the chapter
// index; the tree refresh already calls it at its place.
void ChaptersTopic::rebuildChapterIndex(const QList<FileNode> &tree)
{
    Q_UNUSED(tree);
}
