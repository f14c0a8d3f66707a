#pragma once

// The container board caches: the text of a file shown by a board and the
// cards of a container folder. An entry answers only while the file's
// modification date and size (or the container's file fingerprint) are those
// recorded with it; cards in the manual chapter order are sorted again, not
// rebuilt, when the binder order changed. The text cache lets the least recently read texts go
// past 12,000 files or 128 MiB of text (a binder order move scans every
// volume root, so a whole book must fit); the card cache is emptied whole
// past 120 folders. Main thread only (they live in ChaptersTopic).

#include <functional>
#include <list>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "chapters/BoardRecords.h"

class ChaptersTopic;
struct BinderOrderIndex;
struct FileStamp;

class CardTextReading;

struct ContainerTextCacheEntry {
    std::optional<QDateTime> modifiedAt;
    std::optional<qint64> fileSize;
    QString text;
    // The card facts of `text`, made when first asked for.
    std::shared_ptr<CardTextReading> reading{};
};

// What a chapter card is placed by on the boards (boardOrder): the relative
// path of its chapter's first listed file and the chapter number.
using BoardChapterKey = std::pair<QString, std::optional<qint64>>;

struct ContainerCardsCacheEntry {
    QString fingerprint;
    QList<ContainerCard> cards;
    // The file listing the fingerprint was made of, as given and in its
    // fingerprint order (a repeated listing is not sorted again).
    QStringList files{};
    QStringList orderedFiles{};
    // Cards in the manual order: each card's place keys, and the binder
    // order index they were sorted by (ChapterIndexOrder::generation).
    QList<BoardChapterKey> boardKeys{};
    std::optional<quint64> orderGeneration{};
};

// What a card scan made; `boardKeys` (one per card) only for cards in the
// manual order, which are then sorted again when that order changes.
struct ContainerCardsBuild {
    QList<ContainerCard> cards;
    std::optional<QList<BoardChapterKey>> boardKeys{};
};

inline constexpr qsizetype kContainerTextCacheLimit = 12000;
inline constexpr qint64 kContainerTextCacheByteLimit = qint64(128) * 1024 * 1024;
inline constexpr int kContainerCardsCacheLimit = 120;

// Texts by standardized path, least recently read first to go.
class ContainerTextCache
{
public:
    // The entry of `key`, now the most recently read; null when none.
    ContainerTextCacheEntry *find(const QString &key);
    // Stores (or replaces) the entry as the most recently read, then lets the
    // least recently read go while past a limit. A text larger than the
    // byte limit on its own is not kept.
    void insert(const QString &key, ContainerTextCacheEntry entry);
    // The entry of `key` as it stands, its place in the order untouched; null when none.
    const ContainerTextCacheEntry *peek(const QString &key) const;
    void remove(const QString &key);
    void clear();
    bool contains(const QString &key) const { return m_index.contains(key); }
    qsizetype size() const { return m_index.size(); }
    // The kept texts' size in bytes (UTF-16).
    qint64 textBytes() const { return m_bytes; }

    // Files read from disk so far (the cache missed).
    qint64 fileReads = 0;

private:
    using Item = std::pair<QString, ContainerTextCacheEntry>;
    static qint64 bytesOf(const ContainerTextCacheEntry &entry) { return qint64(entry.text.size()) * 2; }

    std::list<Item> m_order; // most recently read first
    QHash<QString, std::list<Item>::iterator> m_index;
    qint64 m_bytes = 0;
};

struct FileDateAndSize {
    std::optional<QDateTime> modifiedAt;
    std::optional<qint64> size;
};
// Content modification date and size; unreadable attributes give nothing for both.
FileDateAndSize fileModificationDateAndSize(const QString &path);
// The date and size of a regular file's stamp.
FileDateAndSize fileDateAndSizeOf(const FileStamp &stamp);
// The same, taken from the attributes the running card scan read with its
// file listing when it has them (ChaptersTopic::containerScanAttributes).
FileDateAndSize containerFileAttributes(const ChaptersTopic &chapters, const QString &path);

// The file's text as UTF-8, served from the cache while the file is unchanged;
// no value when it cannot be read (its entry is then dropped).
std::optional<QString> containerFileText(ChaptersTopic &chapters, const QString &path);
// The same on any thread: `kept` (the cache's entry of the standardized
// path, copied on the main thread) while the file is unchanged, else the
// file read, its entry in `read` for the main thread to adopt into the cache
// (ChaptersTopic::containerTextCache.insert). No value when it cannot be read.
std::optional<QString> containerFileTextOffThread(const QString &path,
                                                  const std::optional<ContainerTextCacheEntry> &kept,
                                                  std::optional<ContainerTextCacheEntry> *read);
// The card facts of that text, kept with it; null when it cannot be read.
std::shared_ptr<CardTextReading> containerFileReading(ChaptersTopic &chapters, const QString &path);

// One line per file (ordered by path in the natural order): path, size or -1,
// modification time in seconds since 1970 or 0; lines joined by "\n".
QString containerFilesFingerprint(const QStringList &files,
                                  const QHash<QString, FileDateAndSize> *known = nullptr);
// Its two steps: the files in fingerprint order, and the lines of files in that order.
QStringList containerFilesFingerprintOrder(const QStringList &files);
QString containerFilesFingerprintOfOrdered(const QStringList &sorted, const QHash<QString, FileDateAndSize> *known);

// The kept cards of `entry`, sorted again by `index` first when they follow
// the manual order and were sorted by another generation (`changed` then set).
const QList<ContainerCard> &placedContainerCards(ContainerCardsCacheEntry &entry, const BinderOrderIndex &index,
                                                 quint64 generation, bool *changed);

// The cards of a container folder, rebuilt by `build` only when the
// fingerprint of `files` changed since they were cached.
// `known`: attributes of (some of) the files read already.
QList<ContainerCard> containerCards(ChaptersTopic &chapters, const QString &folder, const QStringList &files,
                                    const std::function<QList<ContainerCard>()> &build,
                                    const QHash<QString, FileDateAndSize> *known = nullptr);
// The same for cards that may follow the manual order: cached cards made
// with board keys are sorted again by `index` when they were sorted by
// another generation than `generation`, their facts kept (they depend only
// on the files and their dates and sizes). `changed`: set when the cards
// were built or sorted again.
QList<ContainerCard> containerCards(ChaptersTopic &chapters, const QString &folder, const QStringList &files,
                                    const std::function<ContainerCardsBuild()> &build,
                                    const BinderOrderIndex &index, quint64 generation,
                                    const QHash<QString, FileDateAndSize> *known, bool *changed);
