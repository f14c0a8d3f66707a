#pragma once

// How many snapshots protect each card's body file, and how many snapshots
// of the whole vault are still on disk. Worked out on the pool after the
// cards are on screen; reads the disk, writes nothing.

#include <functional>

#include <QHash>
#include <QList>
#include <QString>

#include "chapters/BoardRecords.h"
#include "vault/SnapshotRecords.h"

struct ContainerChapterSnapshotSafety {
    qint64 count = 0;
    // The chapter has body text on disk (a draft or words).
    bool tracksWritableFile = false;

    friend bool operator==(const ContainerChapterSnapshotSafety &, const ContainerChapterSnapshotSafety &) = default;
};

struct ContainerSnapshotSafety {
    QHash<QString, ContainerChapterSnapshotSafety> byCardID;
    qint64 projectSnapshotCount = 0;
};

// What a board shows for a card without an entry: no snapshots, and the
// same rule for whether it has body text.
ContainerChapterSnapshotSafety defaultSnapshotSafety(const ContainerCard &card);

// Any thread. `root` is the vault root, `index` the file snapshot index.
// Each body file's folder is listed once, however many cards share it
// (`listed` is told of each listing: tests count them). Stops early, giving
// what it has, when `cancelled` says so.
ContainerSnapshotSafety containerSnapshotSafety(const QString &root, const FileSnapshotIndex &index,
                                                const QList<ContainerCard> &cards,
                                                const std::function<bool()> &cancelled = {},
                                                const std::function<void(const QString &)> &listed = {});
