/*
 * Keeps file texts, the readings made from them and lists of container cards in memory, and judges
 * by date and size whether each still holds. Texts pass through currentEntry, which reads a file
 * again when its stamp differs from the cached one. Card lists pass through containerCards, which
 * joins paths, sizes and dates into a fingerprint and calls the caller's build when that differs
 * from the kept one; under a matching fingerprint, another order generation merely rearranges the
 * cards. Both caches live in ChaptersTopic, while containerFileTextOffThread works from its
 * arguments and the disk alone.
 */
#include "chapters/ContainerCaches.h"

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/FileContentCache.h"
#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterOrdering.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardFacts.h"
#include "vault/VaultTopic.h"

FileDateAndSize fileDateAndSizeOf(const FileStamp &stamp)
{
    // In UTC: a local date asks the C library for the time zone rules on
    // every conversion, and the board fingerprints convert every file's
    // date on each look. Dates compare as instants; texts shown convert to
    // local time.
    return FileDateAndSize{QDateTime::fromMSecsSinceEpoch(stamp.modifiedNs / 1000000, Qt::UTC), stamp.size};
}

// A path that does not exist gives an empty date and an empty size, which callers compare like any
// other state.
FileDateAndSize fileModificationDateAndSize(const QString &path)
{
    // One status call for a regular file, the usual case.
    if (const std::optional<FileStamp> stamp = fileStampOf(path))
        return fileDateAndSizeOf(*stamp);
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // Something that exists but gave no stamp has a date and no size; the fingerprint writes that
    // missing size as -1.
    return FileDateAndSize{info.lastModified(), std::nullopt};
}

FileDateAndSize containerFileAttributes(const ChaptersTopic &chapters, const QString &path)
{
    // While a scan has lent its table, a path found there costs no status call. The lookup is by
    // exact string, so the path must be spelled as the table's keys are.
    if (const QHash<QString, FileDateAndSize> *known = chapters.containerScanAttributes) {
        const auto found = known->constFind(path);
        if (found != known->constEnd())
            return *found;
    }
    return fileModificationDateAndSize(path);
}

// The pointer stays good until the entry is evicted, replaced or removed, so don't hold it across
// an insert.
ContainerTextCacheEntry *ContainerTextCache::find(const QString &key)
{
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return nullptr;
    // Moves the entry to the front as the most recently used. Splicing relinks the list node
    // without copying it, so the iterators held in m_index stay valid.
    m_order.splice(m_order.begin(), m_order, *found);
    return &m_order.front().second;
}

// Unlike find, this leaves the order of use alone, so looking does not delay an entry's eviction.
const ContainerTextCacheEntry *ContainerTextCache::peek(const QString &key) const
{
    const auto found = m_index.constFind(key);
    return found == m_index.constEnd() ? nullptr : &(*found)->second;
}

void ContainerTextCache::insert(const QString &key, ContainerTextCacheEntry entry)
{
    // Takes the old entry's bytes out of m_bytes before the new ones are added. It also runs ahead
    // of the size check, so a text too large to keep still displaces its outdated predecessor.
    remove(key);
    const qint64 bytes = bytesOf(entry);
    if (bytes > kContainerTextCacheByteLimit)
        return;
    m_order.emplace_front(key, std::move(entry));
    m_index.insert(key, m_order.begin());
    m_bytes += bytes;
    // Evicts from the back, the least recently used end. The size and key are read from the last
    // node before pop_back destroys it.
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
    // The bytes are counted while the node still exists, and the index entry goes last because
    // found supplies the list iterator to erase.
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

namespace {

// The cache's entry of the file, read again when its date or size moved;
// null when it cannot be read (its entry is then dropped).
ContainerTextCacheEntry *currentEntry(ChaptersTopic &chapters, const QString &path)
{
    ContainerTextCache &cache = chapters.containerTextCache;
    const QString key = standardizedPath(path);
    // The stamp is taken before the text is read. If the file changes in between, the entry
    // carries the older stamp and the next look reads it again.
    const FileDateAndSize attributes = containerFileAttributes(chapters, key);
    if (ContainerTextCacheEntry *cached = cache.find(key);
        cached && cached->modifiedAt == attributes.modifiedAt && cached->fileSize == attributes.size)
        return cached;
    ++cache.fileReads;
    auto text = TextFile::readUtf8(key);
    if (!text) {
        cache.remove(key);
        return nullptr;
    }
    // The factor 2 is for UTF-16: each UTF-8 byte decodes to at most one two-byte QString unit.
    static_assert(TextFile::kDefaultReadLimit * 2 <= kContainerTextCacheByteLimit);
    // A file is read up to 64 MiB, so its text never passes the byte limit
    // alone and is always kept.
    cache.insert(key, ContainerTextCacheEntry{attributes.modifiedAt, attributes.size, *text});
    return cache.find(key);
}

} // namespace

std::optional<QString> containerFileText(ChaptersTopic &chapters, const QString &path)
{
    if (const ContainerTextCacheEntry *entry = currentEntry(chapters, path))
        return entry->text;
    return std::nullopt;
}

// Takes the kept entry as an argument instead of touching the cache, and hands a fresh one back
// through read for the caller to store. read is left as it was when the kept text still holds or
// the file cannot be read.
std::optional<QString> containerFileTextOffThread(const QString &path,
                                                  const std::optional<ContainerTextCacheEntry> &kept,
                                                  std::optional<ContainerTextCacheEntry> *read)
{
    const FileDateAndSize attributes = fileModificationDateAndSize(path);
    if (kept && kept->modifiedAt == attributes.modifiedAt && kept->fileSize == attributes.size)
        return kept->text;
    auto text = TextFile::readUtf8(path);
    if (!text)
        return std::nullopt;
    if (read)
        *read = ContainerTextCacheEntry{attributes.modifiedAt, attributes.size, *text};
    return *text;
}

std::shared_ptr<CardTextReading> containerFileReading(ChaptersTopic &chapters, const QString &path)
{
    ContainerTextCacheEntry *entry = currentEntry(chapters, path);
    if (!entry)
        return nullptr;
    // Made on first request and kept with the text. A changed file gets a new entry without a
    // reading, so a reading never outlives its text in the cache; callers holding the shared
    // pointer keep theirs.
    if (!entry->reading)
        entry->reading = std::make_shared<CardTextReading>(entry->text);
    return entry->reading;
}

// Standardizing comes before sorting, so the fingerprint does not depend on the order in which the
// files were listed.
QStringList containerFilesFingerprintOrder(const QStringList &files)
{
    QStringList sorted;
    sorted.reserve(files.size());
    for (const QString &file : files)
        sorted.append(standardizedPath(file));
    NaturalOrder::sort(sorted);
    return sorted;
}

QString containerFilesFingerprintOfOrdered(const QStringList &sorted, const QHash<QString, FileDateAndSize> *known)
{
    QStringList lines;
    lines.reserve(sorted.size());
    for (const QString &path : sorted) {
        // The default iterator is a placeholder for a null table; the test of known below keeps it
        // from being compared or dereferenced.
        const auto kept = known ? known->constFind(path) : QHash<QString, FileDateAndSize>::const_iterator();
        const FileDateAndSize attributes =
            known && kept != known->constEnd() ? *kept : fileModificationDateAndSize(path);
        const qint64 size = attributes.size.value_or(-1);
        const double seconds =
            attributes.modifiedAt ? double(attributes.modifiedAt->toMSecsSinceEpoch()) / 1000.0 : 0.0;
        // For example, /v/a.md with 120 bytes, modified 1500 ms after the epoch, gives
        // "/v/a.md|120|1.500"; a missing file gives "|-1|0.000" after its path.
        lines.append(path + u'|' + QString::number(size) + u'|' + QString::number(seconds, 'f', 3));
    }
    return lines.join(u'\n');
}

QString containerFilesFingerprint(const QStringList &files, const QHash<QString, FileDateAndSize> *known)
{
    return containerFilesFingerprintOfOrdered(containerFilesFingerprintOrder(files), known);
}

const QList<ContainerCard> &placedContainerCards(ContainerCardsCacheEntry &entry, const BinderOrderIndex &index,
                                                 quint64 generation, bool *changed)
{
    // Without an orderGeneration the entry has no board keys to sort by, and its cards stay in the
    // order build gave them.
    if (!entry.orderGeneration || *entry.orderGeneration == generation)
        return entry.cards;
    // The same files under another manual order: the same cards, placed anew.
    QList<ContainerCard> cards;
    QList<BoardChapterKey> keys;
    cards.reserve(entry.cards.size());
    keys.reserve(entry.boardKeys.size());
    // Places are indexes into the old lists: 2, 0, 1 turns A, B, C into C, A, B. Cards and keys
    // are moved out, so each place must occur once, and both lists must move together to stay
    // parallel.
    for (qsizetype place : boardOrder(index, entry.boardKeys)) {
        cards.append(std::move(entry.cards[place]));
        keys.append(std::move(entry.boardKeys[place]));
    }
    entry.cards = std::move(cards);
    entry.boardKeys = std::move(keys);
    entry.orderGeneration = generation;
    // The flag is raised here but never lowered, so the caller sets it to false beforehand.
    if (changed)
        *changed = true;
    return entry.cards;
}

QList<ContainerCard> containerCards(ChaptersTopic &chapters, const QString &folder, const QStringList &files,
                                    const std::function<ContainerCardsBuild()> &build,
                                    const BinderOrderIndex &index, quint64 generation,
                                    const QHash<QString, FileDateAndSize> *known, bool *changed)
{
    // Cards carry vault-relative paths, so the vault they were listed in is
    // part of the key: the same folder under another vault root is listed anew.
    const QString key = standardizedPath(chapters.model().vault().projectRoot()) + u'\n' + standardizedPath(folder);
    const auto cached = chapters.containerCardsCache.find(key);
    const bool sameList = cached != chapters.containerCardsCache.end() && cached->files == files;
    // The same listing as last time needs no second sort.
    const QStringList ordered = sameList ? cached->orderedFiles : containerFilesFingerprintOrder(files);
    // Taken before build runs, so a file altered during the build mismatches at the next call and
    // the cards are built again.
    const QString fingerprint = containerFilesFingerprintOfOrdered(ordered, known);
    if (cached != chapters.containerCardsCache.end() && cached->fingerprint == fingerprint)
        return placedContainerCards(*cached, index, generation, changed);
    ContainerCardsBuild made = build();
    if (changed)
        *changed = true;
    ContainerCardsCacheEntry entry{fingerprint, made.cards, files, ordered};
    // Keys are kept only when there is one for each card, since placedContainerCards uses the same
    // index for both lists.
    if (made.boardKeys && made.boardKeys->size() == made.cards.size()) {
        entry.boardKeys = std::move(*made.boardKeys);
        entry.orderGeneration = generation;
    }
    chapters.containerCardsCache.insert(key, std::move(entry));
    // Going over the limit empties the whole cache, the entry just added included; the cards
    // returned below come from made and are unaffected.
    if (chapters.containerCardsCache.size() > kContainerCardsCacheLimit)
        chapters.containerCardsCache.clear();
    return made.cards;
}

QList<ContainerCard> containerCards(ChaptersTopic &chapters, const QString &folder, const QStringList &files,
                                    const std::function<QList<ContainerCard>()> &build,
                                    const QHash<QString, FileDateAndSize> *known)
{
    // The build wrapped below supplies no board keys, so the empty index and generation 0 play no
    // part in placing its cards.
    static const BinderOrderIndex unordered;
    return containerCards(
        chapters, folder, files, [&build] { return ContainerCardsBuild{build()}; }, unordered, 0, known, nullptr);
}
