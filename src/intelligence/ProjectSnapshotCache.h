#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include "app/FileContentCache.h"
#include "app/NaturalOrder.h"
#include "intelligence/IntelligenceRecords.h"

// What the project snapshot builder derived from each file of a vault, kept
// in memory by vault-relative path together with the `FileStamp` the file had
// before it was read. A build takes a file's kept result only while the file
// still has that stamp, so any edit, from the app or outside it, is read
// again; a result of a file changed in the last moments is not kept
// (`FileStamp::isSettled`). Only the derived values are kept, never the
// texts, and each build keeps the files of its own walk only, so renamed and
// deleted files go. One cache per vault in the process, shared by the main
// thread and the pool (it carries its own lock); a few vaults at most.
//
// The results also go to the vault's file cache (`FileContentCache`, kind
// `projectSnapshot`, one compact JSON text a file), so the first build of a
// later launch reads only the files changed since.
class ProjectSnapshotCache final
{
public:
    // One file's results. `readable` is false for a file that is not valid
    // UTF-8 or is too large: it stays out of the snapshot.
    struct FileResult {
        FileStamp stamp;
        bool readable = false;
        QString role;
        QString title;
        qint64 words = 0;
        qint64 characters = 0;
        qint64 headingCount = 0;
        QList<ProjectTagEntry> tags;
        QList<ProjectReferenceEntry> references; // unresolved: the build resolves them
        std::optional<qint64> chapterNumber;
        // The path's natural-order key: it depends on the path alone.
        std::optional<NaturalOrder::SortKey> pathKey;
    };
    using Results = QHash<QString, FileResult>;

    // A result as the vault's file cache keeps it, and back (none for a text
    // this version did not write); `relativePath` is the file's, which its
    // tags and references name.
    static QString fileCacheText(const FileResult &result);
    static std::optional<FileResult> fromFileCacheText(const QString &text, const QString &relativePath);

    static std::shared_ptr<ProjectSnapshotCache> forVault(const QString &vaultRoot);
    // Drops the vault's kept results.
    static void forgetVault(const QString &vaultRoot);

    ProjectSnapshotCache() = default;
    Q_DISABLE_COPY_MOVE(ProjectSnapshotCache)

    // The kept results (a shared copy, cheap).
    Results results() const;
    // Replaces them with those of a build: `readFiles` is how many files it
    // had to read.
    void replace(Results results, qsizetype readFiles);
    // How many files the last build that kept its results read.
    qsizetype lastReadCount() const;

private:
    mutable QMutex m_mutex;
    Results m_results;
    qsizetype m_lastReadCount = 0;
};
