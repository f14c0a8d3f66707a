#pragma once

#include <optional>

#include <QHash>
#include <QMutex>
#include <QString>

// The process-wide cache of research items' extracted texts, shared by the
// main thread and background searches. Entries are keyed by the vault root
// and the file's vault-relative path, so two vaults never share an entry;
// writers of extracted.txt remove the entry of the file they replaced.
struct ResearchTextReadCacheEntry {
    QString text;
    double modifiedAt = -1; // seconds since 1970 when read; -1 unknown
    qint64 fileSize = -1;   // bytes when read; -1 unknown
    quint64 accessedAt = 0; // the cache's access counter at the last read or store
};

class ResearchTextReadCacheBox
{
public:
    // The one shared instance, created on first use and kept for the process.
    static ResearchTextReadCacheBox &shared();

    // "<standardized root>|<relative path trimmed>"; empty when the trimmed path is empty.
    static QString key(const QString &root, const QString &relativePath);

    // At most this many texts are kept; a store into a full cache first drops
    // the entry read least recently.
    static constexpr qsizetype kCapacity = 256;

    std::optional<ResearchTextReadCacheEntry> lookup(const QString &key) const;
    // The entry's text when it was made for a file of exactly this
    // modification time and size; a hit counts as a fresh read.
    std::optional<QString> freshText(const QString &key, double modifiedAt, qint64 fileSize);
    // Stores or replaces the entry, stamped with a fresh access counter value.
    void insert(const QString &key, ResearchTextReadCacheEntry entry);
    // A missing key is not an error.
    void remove(const QString &key);
    qsizetype count() const;

private:
    mutable QMutex m_lock;
    QHash<QString, ResearchTextReadCacheEntry> m_entries;
    quint64 m_accessCounter = 0;
};

struct ResearchItem;

// The extracted text of `item` in the vault at `root`, served from the shared
// cache while the file's modification time and size are unchanged; empty when
// the item has no text file or it cannot be read as UTF-8. Never fails; any thread.
QString readResearchTextCached(const QString &root, const ResearchItem &item);

// Removes the entry of `relativePath` under `root`; nothing when the trimmed path is empty.
void invalidateResearchTextCache(const QString &root, const QString &relativePath);
