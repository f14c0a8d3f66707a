/*
 * Counts the snapshots for each card from two sources: records of the index whose file still
 * exists, and legacy backup copies lying beside the body file. The records are tallied first by
 * original path, so each card needs one lookup, and folder listings are shared between cards
 * through a local table. Nothing is kept between calls.
 */
#include "ui/threadboard/ContainerSnapshotSafety.h"

#include <algorithm>

#include <QFileInfo>

#include "app/DirectoryListing.h"
#include "app/VaultRelativePath.h"
#include "vault/HistoryTopic.h"

ContainerChapterSnapshotSafety defaultSnapshotSafety(const ContainerCard &card)
{
    return ContainerChapterSnapshotSafety{0, card.hasDraft || card.wordCount > 0};
}

ContainerSnapshotSafety containerSnapshotSafety(const QString &root, const FileSnapshotIndex &index,
                                                const QList<ContainerCard> &cards,
                                                const std::function<bool()> &cancelled,
                                                const std::function<void(const QString &)> &listed)
{
    ContainerSnapshotSafety safety;
    // Ends in exactly one added slash when it has none, so relative paths can be appended
    // directly.
    QString rootPrefix = standardizedPath(root);
    if (!rootPrefix.endsWith(u'/'))
        rootPrefix += u'/';
    QHash<QString, qint64> countsByOriginal;
    for (const FileSnapshotRecord &record : index.records) {
        // A record whose file is gone counts neither for the vault nor for a card.
        if (!QFileInfo(rootPrefix + record.snapshotRelativePath).isFile())
            continue;
        ++safety.projectSnapshotCount;
        ++countsByOriginal[record.originalRelativePath];
    }
    // Of each folder, listed once, the names that can be legacy copies (a
    // ".bak" in them), sorted so that a stem's copies are one run: a volume
    // of 3,000 chapters holds some 9,000 names, and comparing every card with
    // every name would take seconds.
    QHash<QString, QStringList> copiesByFolder;
    for (const ContainerCard &card : cards) {
        // Cards not reached before the stop have no entry in the result.
        if (cancelled && cancelled())
            break;
        ContainerChapterSnapshotSafety entry = defaultSnapshotSafety(card);
        // The draft is the body when there is one. A card with neither path still gets an entry,
        // with a count of 0.
        const QString body = !card.draftURL.isEmpty() ? card.draftURL : card.primaryURL;
        if (!body.isEmpty()) {
            entry.count = countsByOriginal.value(vaultRelativePath(root, body));
            const QFileInfo bodyInfo(standardizedPath(body));
            const QString folder = bodyInfo.path();
            auto copies = copiesByFolder.find(folder);
            if (copies == copiesByFolder.end()) {
                QStringList found;
                // Hidden names are skipped; a folder that cannot be listed gives none.
                if (const auto entries = DirectoryListing::list(folder)) {
                    for (const DirectoryListing::Entry &item : *entries) {
                        if (item.name.contains(u".bak"))
                            found.append(item.name);
                    }
                }
                std::sort(found.begin(), found.end());
                if (listed)
                    listed(folder);
                // An empty list is stored as well, so a folder without copies is not listed again.
                copies = copiesByFolder.insert(folder, found);
            }
            const QString stem = bodyInfo.completeBaseName();
            const QString prefix = stem + u'_';
            // Starts at the first name not below the prefix and stops at the first without it: for
            // "01_", the names "01_a.bak" and "01_b.bak" are visited and "02_a.bak" ends the walk.
            // The prefix only narrows the choice; isLegacyBackupCopy decides what counts.
            for (auto name = std::lower_bound(copies->cbegin(), copies->cend(), prefix);
                 name != copies->cend() && name->startsWith(prefix); ++name) {
                if (HistoryTopic::isLegacyBackupCopy(folder + u'/' + *name, body, stem))
                    ++entry.count;
            }
        }
        safety.byCardID.insert(card.id, entry);
    }
    return safety;
}
