#pragma once

#include <memory>
#include <optional>

#include <QMutex>
#include <QString>

#include "intelligence/IntelligenceRecords.h"

// The vault's index while it stays in its file: what the open knows of it
// (its counts, its build time, its name: the file's header, kept in the
// vault's file cache beside the inputs it was built from), and the entries,
// read from the file the first time a search or a prompt asks for them.
// Until then the process holds none of the index's tens of megabytes. Any
// thread; the first to ask reads, the others wait for that read and share
// its entries.
class StoredSemanticIndex final
{
public:
    StoredSemanticIndex(QString root, ProjectSemanticIndex header);
    Q_DISABLE_COPY_MOVE(StoredSemanticIndex)

    // The header: the file's fields without its entries.
    const ProjectSemanticIndex &header() const { return m_header; }
    // The stored index with its entries; the header alone (no entries) when
    // the file is gone or cannot be read any more.
    ProjectSemanticIndex index();
    bool isRead() const;

private:
    const QString m_root;
    const ProjectSemanticIndex m_header;
    mutable QMutex m_mutex;
    std::optional<ProjectSemanticIndex> m_read;
};

// The index a search or prompt reads: the stored one's entries when there is
// one, else the index in memory.
ProjectSemanticIndex semanticIndexOf(const ProjectSemanticIndex &inMemory,
                                     const std::shared_ptr<StoredSemanticIndex> &stored);
