#pragma once

// What a projection reads off its Markdown documents — the pipe tables and
// the relation headings — kept per document from one build to the next, so
// the setting documents that did not change are not split and parsed again
// for every projection. A parse depends on nothing but the document (path,
// title, role and text), and a kept one is handed back only for an equal
// document: an outside edit, another title or role gives a new parse. At
// most a few hundred documents are kept (the oldest go first); any thread.

#include <memory>

#include <QList>

#include "storygraph/StorygraphText.h"

struct StorygraphDocumentParse {
    QList<StorygraphMarkdownTable> tables;             // storygraphMarkdownTables
    QList<StorygraphRelationHeading> relationHeadings; // storygraphRelationHeadings, all of them
};

// The parse of `document`, kept or made now.
std::shared_ptr<const StorygraphDocumentParse> storygraphDocumentParse(const StorygraphMarkdownDocument &document);

// Forgets every kept parse (tests compare with a build from nothing).
void clearStorygraphDocumentParses();
