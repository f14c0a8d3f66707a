#include "ui/threadboard/ContainerSnapshotSafety.h"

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
    QString rootPrefix = standardizedPath(root);
    if (!rootPrefix.endsWith(u'/'))
        rootPrefix += u'/';
    QHash<QString, qint64> countsByOriginal;
    for (const FileSnapshotRecord &record : index.records) {
        if (!QFileInfo(rootPrefix + record.snapshotRelativePath).isFile())
            continue;
        ++safety.projectSnapshotCount;
        ++countsByOriginal[record.originalRelativePath];
    }
    // The names of each folder, listed once.
    QHash<QString, QStringList> namesByFolder;
    for (const ContainerCard &card : cards) {
        if (cancelled && cancelled())
            break;
        ContainerChapterSnapshotSafety entry = defaultSnapshotSafety(card);
        const QString body = !card.draftURL.isEmpty() ? card.draftURL : card.primaryURL;
        if (!body.isEmpty()) {
            entry.count = countsByOriginal.value(vaultRelativePath(root, body));
            const QFileInfo bodyInfo(standardizedPath(body));
            const QString folder = bodyInfo.path();
            auto names = namesByFolder.find(folder);
            if (names == namesByFolder.end()) {
                QStringList found;
                // Hidden names are skipped; a folder that cannot be listed gives none.
                if (const auto entries = DirectoryListing::list(folder)) {
                    for (const DirectoryListing::Entry &item : *entries)
                        found.append(item.name);
                }
                if (listed)
                    listed(folder);
                names = namesByFolder.insert(folder, found);
            }
            const QString stem = bodyInfo.completeBaseName();
            for (const QString &name : std::as_const(*names)) {
                if (HistoryTopic::isLegacyBackupCopy(folder + u'/' + name, body, stem))
                    ++entry.count;
            }
        }
        safety.byCardID.insert(card.id, entry);
    }
    return safety;
}
