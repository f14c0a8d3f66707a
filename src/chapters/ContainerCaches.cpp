#include "chapters/ContainerCaches.h"

#include <QFileInfo>

#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"

FileDateAndSize fileModificationDateAndSize(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return FileDateAndSize{info.lastModified(), info.isFile() ? std::optional<qint64>(info.size()) : std::nullopt};
}

const ContainerTextCacheEntry *ContainerTextCache::find(const QString &key)
{
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return nullptr;
    m_order.splice(m_order.begin(), m_order, *found);
    return &m_order.front().second;
}

void ContainerTextCache::insert(const QString &key, ContainerTextCacheEntry entry)
{
    remove(key);
    const qint64 bytes = bytesOf(entry);
    if (bytes > kContainerTextCacheByteLimit)
        return;
    m_order.emplace_front(key, std::move(entry));
    m_index.insert(key, m_order.begin());
    m_bytes += bytes;
    while (m_index.size() > kContainerTextCacheLimit || m_bytes > kContainerTextCacheByteLimit) {
        m_bytes -= bytesOf(m_order.back().second);
        m_index.remove(m_order.back().first);
        m_order.pop_back();
    }
}

void ContainerTextCache::remove(const QString &key)
{
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return;
    m_bytes -= bytesOf((*found)->second);
    m_order.erase(*found);
    m_index.erase(found);
}

void ContainerTextCache::clear()
{
    m_order.clear();
    m_index.clear();
    m_bytes = 0;
}

std::optional<QString> containerFileText(ChaptersTopic &chapters, const QString &path)
{
    ContainerTextCache &cache = chapters.containerTextCache;
    const QString key = standardizedPath(path);
    const FileDateAndSize attributes = fileModificationDateAndSize(key);
    if (const ContainerTextCacheEntry *cached = cache.find(key);
        cached && cached->modifiedAt == attributes.modifiedAt && cached->fileSize == attributes.size)
        return cached->text;
    ++cache.fileReads;
    auto text = TextFile::readUtf8(key);
    if (!text) {
        cache.remove(key);
        return std::nullopt;
    }
    cache.insert(key, ContainerTextCacheEntry{attributes.modifiedAt, attributes.size, *text});
    return *text;
}

QString containerFilesFingerprint(const QStringList &files)
{
    QStringList sorted;
    sorted.reserve(files.size());
    for (const QString &file : files)
        sorted.append(standardizedPath(file));
    NaturalOrder::sort(sorted);
    QStringList lines;
    lines.reserve(sorted.size());
    for (const QString &path : sorted) {
        const FileDateAndSize attributes = fileModificationDateAndSize(path);
        const qint64 size = attributes.size.value_or(-1);
        const double seconds =
            attributes.modifiedAt ? double(attributes.modifiedAt->toMSecsSinceEpoch()) / 1000.0 : 0.0;
        lines.append(path + u'|' + QString::number(size) + u'|' + QString::number(seconds, 'f', 3));
    }
    return lines.join(u'\n');
}

QList<ContainerCard> containerCards(ChaptersTopic &chapters, const QString &folder, const QStringList &files,
                                    const std::function<QList<ContainerCard>()> &build)
{
    const QString key = standardizedPath(folder);
    const QString fingerprint = containerFilesFingerprint(files);
    const auto cached = chapters.containerCardsCache.constFind(key);
    if (cached != chapters.containerCardsCache.constEnd() && cached->fingerprint == fingerprint)
        return cached->cards;
    QList<ContainerCard> cards = build();
    chapters.containerCardsCache.insert(key, ContainerCardsCacheEntry{fingerprint, cards});
    if (chapters.containerCardsCache.size() > kContainerCardsCacheLimit)
        chapters.containerCardsCache.clear();
    return cards;
}
