/*
 * Looks a document up by path under a mutex and, when no equal copy is held, parses it with the
 * lock released and stores the result under the lock again.
 */
#include "storygraph/StorygraphDocumentCache.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Two builds' worth of the 80 documents a projection reads.
constexpr qsizetype kKeptDocuments = 160;

struct KeptDocument {
    StorygraphMarkdownDocument document;
    std::shared_ptr<const StorygraphDocumentParse> parse;
};

struct Parses {
    QMutex mutex;
    QHash<QString, KeptDocument> byPath; // by vault-relative path
    QList<QString> order;        // the paths, oldest kept first
};

Parses &parses()
{
    static Parses kept;
    return kept;
}

} // namespace

std::shared_ptr<const StorygraphDocumentParse> storygraphDocumentParse(const StorygraphMarkdownDocument &document)
{
    Parses &kept = parses();
    {
        QMutexLocker lock(&kept.mutex);
        const auto it = kept.byPath.constFind(document.relativePath);
        if (it != kept.byPath.constEnd() && it->document == document)
            return it->parse;
    }
    auto parse = std::make_shared<StorygraphDocumentParse>();
    const QStringList lines = storygraphDocumentLines(document);
    parse->tables = storygraphMarkdownTables(document, lines);
    parse->relationHeadings = storygraphRelationHeadings(lines);

    // Threads that miss on the same document may each parse it; the last to store wins, and parses
    // handed out before live on through their shared pointers.
    QMutexLocker lock(&kept.mutex);
    // A path already held keeps its age and evicts nothing, so order names each path once and
    // matches the keys of byPath.
    if (!kept.byPath.contains(document.relativePath)) {
        if (kept.order.size() >= kKeptDocuments)
            kept.byPath.remove(kept.order.takeFirst());
        kept.order.append(document.relativePath);
    }
    kept.byPath.insert(document.relativePath, KeptDocument{document, parse});
    return parse;
}

void clearStorygraphDocumentParses()
{
    Parses &kept = parses();
    QMutexLocker lock(&kept.mutex);
    kept.byPath.clear();
    kept.order.clear();
}
