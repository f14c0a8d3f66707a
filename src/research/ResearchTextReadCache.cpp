#include "research/ResearchTextReadCache.h"

#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"

ResearchTextReadCacheBox &ResearchTextReadCacheBox::shared()
{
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

std::optional<ResearchTextReadCacheEntry> ResearchTextReadCacheBox::lookup(const QString &key) const
{
    QMutexLocker lock(&m_lock);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

void ResearchTextReadCacheBox::insert(const QString &key, ResearchTextReadCacheEntry entry)
{
    QMutexLocker lock(&m_lock);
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

void invalidateResearchTextCache(const QString &root, const QString &relativePath)
{
    const QString key = ResearchTextReadCacheBox::key(root, relativePath);
    if (!key.isEmpty())
        ResearchTextReadCacheBox::shared().remove(key);
}
