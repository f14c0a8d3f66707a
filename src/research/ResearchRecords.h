#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "app/Clock.h"
#include "app/Uuid.h"

// One research library entry.
struct ResearchItem {
    QString id = newUuidString();
    QString title;
    QString extractedTextRelativePath;
    QString createdAt = displayTimestampNow();
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const ResearchItem &, const ResearchItem &) = default;
};

struct ResearchLibraryStore {
    int schemaVersion = 2;
    QList<ResearchItem> items;
    friend bool operator==(const ResearchLibraryStore &, const ResearchLibraryStore &) = default;
};

// One cached extracted text, valid while its file's date and size are unchanged.
struct ResearchTextCacheEntry {
    QString relativePath;
    std::optional<QDateTime> modifiedAt;
    std::optional<qint64> fileSize;
    QString text;
};
