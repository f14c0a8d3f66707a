#pragma once

// A board's card load in two steps: what reads the disk (the folder's
// listing and fingerprint, the changed files' texts and facts, the cards
// built from them, whether chapter 1 can be backfilled) prepared on the pool,
// and one main-thread adoption that keeps it in the topic's caches, places
// the cards in the binder order of now and hands fresh manuscript cards to
// the card projection. ChaptersTopic::containerCards stays the one-step form
// for callers that need the cards at once.

#include <optional>
#include <utility>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/SharedRecords.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCaches.h"

class TaskHandle;

// Any thread: the text files of `container` (standardized, inside the
// standardized `root`): those of its file tree node when the tree lists it,
// else those on disk; only files that stay inside the vault. `attributes`
// receives the date and size of the files taken from the node.
QStringList listContainerTextFiles(const QString &root, const QString &container, const FileNode *node,
                                   QHash<QString, FileDateAndSize> *attributes);

// Any thread: the text files below `folder` on disk, in walk order; links
// are neither entered nor listed, hidden names are skipped.
QStringList walkContainerTextFiles(const QString &folder);

struct ContainerCardsPreparation {
    QString root;      // standardized vault root it was made for
    QString container; // standardized
    bool manuscript = false;
    QStringList files;
    QStringList orderedFiles;
    QString fingerprint;
    // Set when the fingerprint was not the one of the kept cards.
    std::optional<ContainerCardsBuild> built;
    // The binder order generation the built cards were placed by.
    quint64 orderGeneration = 0;
    // Texts read from disk for the build, for the text cache.
    QList<std::pair<QString, ContainerTextCacheEntry>> texts;
    std::optional<ChaptersTopic::OutlinePlansPreparation> outlinePlans;
    bool canBackfillFirstChapter = false;
    bool cancelled = false;
    // Cards for their place in the order alone: no text read, none kept.
    bool orderOnly = false;
};

// What an adoption gives the board.
struct AdoptedContainerCards {
    enum class Outcome {
        adopted,
        dropped, // made for another vault
        stale,   // the kept cards it counted on are gone: prepare again
    };
    Outcome outcome = Outcome::dropped;
    QList<ContainerCard> cards;
    bool canBackfillFirstChapter = false;
};

// Files the pool preparation read from disk so far in this process (tests, benches).
qint64 containerCardsPreparationFileReads();
