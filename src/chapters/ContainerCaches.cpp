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

std::optional<QString> containerFileText(ChaptersTopic &chapters, const QString &path)
{
    const QString key = standardizedPath(path);
    const FileDateAndSize attributes = fileModificationDateAndSize(key);
    const auto cached = chapters.containerTextCache.constFind(key);
    if (cached != chapters.containerTextCache.constEnd() && cached->modifiedAt == attributes.modifiedAt &&
        cached->fileSize == attributes.size)
        return cached->text;
    auto text = TextFile::readUtf8(key);
    if (!text) {
        chapters.containerTextCache.remove(key);
        return std::nullopt;
    }
    chapters.containerTextCache.insert(key, ContainerTextCacheEntry{attributes.modifiedAt, attributes.size, *text});
    if (chapters.containerTextCache.size() > kContainerTextCacheLimit)
        chapters.containerTextCache.clear();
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
