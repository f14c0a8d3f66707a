#pragma once

// The container board caches: the text of a file shown by a board and the
// cards of a container folder. An entry answers only while the file's
// modification date and size (or the container's file fingerprint) are those
// recorded with it; the caches are emptied whole when they grow past their
// limits. Main thread only (they live in ChaptersTopic).

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "chapters/BoardRecords.h"

class ChaptersTopic;

struct ContainerTextCacheEntry {
    std::optional<QDateTime> modifiedAt;
    std::optional<qint64> fileSize;
    QString text;
};

struct ContainerCardsCacheEntry {
    QString fingerprint;
    QList<ContainerCard> cards;
};

inline constexpr int kContainerTextCacheLimit = 800;
inline constexpr int kContainerCardsCacheLimit = 120;

struct FileDateAndSize {
    std::optional<QDateTime> modifiedAt;
    std::optional<qint64> size;
};
// Content modification date and size; unreadable attributes give nothing for both.
FileDateAndSize fileModificationDateAndSize(const QString &path);

// The file's text as UTF-8, served from the cache while the file is unchanged;
// no value when it cannot be read (its entry is then dropped).
std::optional<QString> containerFileText(ChaptersTopic &chapters, const QString &path);

// One line per file (ordered by path in the natural order): path, size or -1,
// modification time in seconds since 1970 or 0; lines joined by "\n".
QString containerFilesFingerprint(const QStringList &files);

// The cards of a container folder, rebuilt by `build` only when the
// fingerprint of `files` changed since they were cached.
QList<ContainerCard> containerCards(ChaptersTopic &chapters, const QString &folder, const QStringList &files,
                                    const std::function<QList<ContainerCard>()> &build);
