#pragma once

#include <functional>

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/FileContentCache.h"

// The core character count of a vault (or a staged copy of one): the
// user-perceived characters of every text file below the core folders.
// Each file's count is kept with the stamp of the file it was read from, so
// a count after one save reads that file only; a kept count is used only
// while the stamp is the same, so the result always equals a fresh count.
// Thread-safe: a count may run on the pool while the main thread holds the
// counter.
class CoreCharacterCounter final
{
public:
    // `prefixes` are vault-relative folder paths ending in "/"; a file counts
    // when its path starts with one, lies in no ".git", "Backups", "dist" or
    // ".build" folder, has one of `textExtensions` (lower-cased) and reads
    // as UTF-8. Links are not followed. A root that cannot be walked gives 0.
    qint64 count(const QString &root, const QStringList &prefixes, const QSet<QString> &textExtensions);

    // Whether a file at the vault-relative `relativePath` counts (the rule
    // above, by its path alone), and the characters of its bytes (0 when
    // they are not UTF-8): a count over bytes read elsewhere, such as a
    // backup's, equals this counter's over the same files.
    static bool countsFile(QStringView relativePath, const QStringList &prefixes, const QSet<QString> &textExtensions);
    static qint64 charactersOfBytes(const QByteArray &bytes);

    // Called with each file's path as it is read, on the reading thread
    // (several at once): tests count the reads.
    void setReadObserver(std::function<void(const QString &path)> observer);

private:
    struct Kept {
        FileStamp stamp;
        qint64 characters = 0;
    };
    QMutex m_mutex;
    // Per root, the files of its last count; only the latest few roots.
    QHash<QString, QHash<QString, Kept>> m_kept;
    QStringList m_rootsByUse;
    std::function<void(const QString &)> m_readObserver;
};
