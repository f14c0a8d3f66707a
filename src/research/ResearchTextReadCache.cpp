/*
 * Serves extracted research texts from memory and reads a file again only when its modification
 * time or size differs from the stored stamp. readResearchTextCached takes the stamp, asks the
 * shared box and stores what it had to read; invalidateResearchTextCache drops one entry. A mutex
 * guards the map and the access counter, and the counter decides which entry leaves a full cache.
 */
#include "research/ResearchTextReadCache.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>

#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "research/ResearchRecords.h"

ResearchTextReadCacheBox &ResearchTextReadCacheBox::shared()
{
    // C++ initializes a local static once even when several threads make the first call together.
    static ResearchTextReadCacheBox box;
    return box;
}

QString ResearchTextReadCacheBox::key(const QString &root, const QString &relativePath)
{
    const QString trimmed = TextUnits::trimmed(relativePath);
    if (trimmed.isEmpty())
        return {};
    return standardizedPath(root) + u'|' + trimmed;
}

// Gives a copy and leaves the access counter alone, so looking at an entry this way does not
// protect it from being dropped.
std::optional<ResearchTextReadCacheEntry> ResearchTextReadCacheBox::lookup(const QString &key) const
{
    QMutexLocker lock(&m_lock);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> ResearchTextReadCacheBox::freshText(const QString &key, double modifiedAt, qint64 fileSize)
{
    QMutexLocker lock(&m_lock);
    const auto it = m_entries.find(key);
    // Comparing the doubles exactly works because an unchanged file yields the same milliseconds
    // and thus the same quotient.
    if (it == m_entries.end() || it->modifiedAt != modifiedAt || it->fileSize != fileSize)
        return std::nullopt;
    it->accessedAt = ++m_accessCounter;
    return it->text;
}

void ResearchTextReadCacheBox::insert(const QString &key, ResearchTextReadCacheEntry entry)
{
    QMutexLocker lock(&m_lock);
    if (m_entries.size() >= kCapacity) {
        // The smallest counter value marks the entry unused for longest. The map is not empty
        // here, as the capacity is above zero, so there is an entry to erase.
        const auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                             [](const ResearchTextReadCacheEntry &a, const ResearchTextReadCacheEntry &b) {
                                                 return a.accessedAt < b.accessedAt;
                                             });
        m_entries.erase(oldest);
    }
    entry.accessedAt = ++m_accessCounter;
    m_entries.insert(key, std::move(entry));
}

void ResearchTextReadCacheBox::remove(const QString &key)
{
    QMutexLocker lock(&m_lock);
    m_entries.remove(key);
}

qsizetype ResearchTextReadCacheBox::count() const
{
    QMutexLocker lock(&m_lock);
    return m_entries.size();
}

QString readResearchTextCached(const QString &root, const ResearchItem &item)
{
    const QString relative = TextUnits::trimmed(item.extractedTextRelativePath);
    if (relative.isEmpty())
        return {};
    // A stored path that leads out of the vault reads as no file.
    const QString file = resolveStoredVaultPath(root, relative);
    // The stamp is taken before the text is read. If the file changes in between, the entry
    // carries the old stamp and the next call reads again.
    const QFileInfo info(file);
    const bool known = !file.isEmpty() && info.exists();
    // A missing file has the stamp -1 and -1. Its empty text is cached under it and served until
    // the file appears and the stamp differs.
    const double modifiedAt = known ? double(info.lastModified().toMSecsSinceEpoch()) / 1000.0 : -1;
    const qint64 fileSize = known ? info.size() : -1;

    ResearchTextReadCacheBox &cache = ResearchTextReadCacheBox::shared();
    const QString key = ResearchTextReadCacheBox::key(root, relative);
    if (auto text = cache.freshText(key, modifiedAt, fileSize))
        return *text;
    // The lock is not held while the file is read: two readers may both read
    // it and the later store wins.
    const QString text = file.isEmpty() ? QString() : TextFile::readUtf8(file).valueOr(QString());
    cache.insert(key, ResearchTextReadCacheEntry{text, modifiedAt, fileSize});
    return text;
}

void invalidateResearchTextCache(const QString &root, const QString &relativePath)
{
    const QString key = ResearchTextReadCacheBox::key(root, relativePath);
    if (!key.isEmpty())
        ResearchTextReadCacheBox::shared().remove(key);
}
