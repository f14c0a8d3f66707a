#include "storygraph/StorygraphProjection.h"

// The node and edge families of the projection. Until a family is built its
// step adds nothing, and the projection holds the project node, the starter
// seed of an empty book, signals and world maps.

void addStorygraphChapterNodes(StorygraphBuild &) {}

void addStorygraphStoryBibleNodes(StorygraphBuild &) {}

void addStorygraphContentLines(StorygraphBuild &, const QList<ChapterIndexEntry> &) {}

void addStorygraphFileSeeds(StorygraphBuild &, const QList<ProjectIndexedFile> &) {}

void addStorygraphMarkdownTableNodes(StorygraphBuild &, const QList<StorygraphMarkdownTable> &) {}

void addStorygraphRelationHeadings(StorygraphBuild &, const QList<StorygraphMarkdownDocument> &) {}

void addStorygraphTagSeeds(StorygraphBuild &, const QList<ProjectTagEntry> &) {}

void addStorygraphReferenceSeeds(StorygraphBuild &, const QList<ProjectReferenceEntry> &) {}
