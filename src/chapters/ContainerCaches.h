#pragma once

// Validity records of the container board caches: an entry answers only
// while the file's modification date and size (or the container's file
// fingerprint) are those recorded with it.

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "chapters/BoardRecords.h"

struct ContainerTextCacheEntry {
    std::optional<QDateTime> modifiedAt;
    std::optional<qint64> fileSize;
    QString text;
};

struct ContainerCardsCacheEntry {
    QString fingerprint;
    QList<ContainerCard> cards;
};
