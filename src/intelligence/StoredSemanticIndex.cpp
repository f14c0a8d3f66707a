/*
 * Loads the stored index on first demand and keeps it, holding the mutex through the read so that
 * concurrent callers share one result.
 */
#include "intelligence/StoredSemanticIndex.h"

#include <utility>

#include "intelligence/SemanticIndexFile.h"

StoredSemanticIndex::StoredSemanticIndex(QString root, ProjectSemanticIndex header)
    : m_root(std::move(root)), m_header(std::move(header))
{
}

ProjectSemanticIndex StoredSemanticIndex::index()
{
    QMutexLocker lock(&m_mutex);
    // A failed read keeps the header as the result, so this object does not try the file again.
    if (!m_read)
        m_read = readStoredSemanticIndex(m_root).value_or(m_header);
    return *m_read;
}

bool StoredSemanticIndex::isRead() const
{
    QMutexLocker lock(&m_mutex);
    return m_read.has_value();
}

ProjectSemanticIndex semanticIndexOf(const ProjectSemanticIndex &inMemory,
                                     const std::shared_ptr<StoredSemanticIndex> &stored)
{
    return stored ? stored->index() : inMemory;
}
