// The binder order held against the chapters the vault has (what the status
// strip of the boards and the book overview report about it) and the order
// of the chapter cards it gives.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusRecords.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

BinderOrderAlignment ChaptersTopic::loadBinderOrder()
{
    const QString root = model().vault().projectRoot();
    StoreRead<BinderOrderStore> read = readJsonStore<BinderOrderStore>(ProjectVaultPaths(root).binderOrderFile());
    if (!read.loaded() || read.value.entries.isEmpty())
        return {};
    const BinderOrderStore &store = read.value;

    const QSet<QString> known = knownChapterRelativePaths();
    QStringList named;
    named.reserve(store.entries.size());
    for (const BinderOrderEntry &entry : store.entries) {
        QString path = TextUnits::trimmed(entry.relativePath);
        if (!path.isEmpty())
            named.append(std::move(path));
    }
    const QSet<QString> distinct(named.cbegin(), named.cend());

    BinderOrderAlignment alignment;
    alignment.isActive = true;
    alignment.entryCount = store.entries.size();
    for (const QString &path : known) {
        if (!distinct.contains(path))
            ++alignment.missingCount;
    }
    for (const QString &path : distinct) {
        // A path that would leave the vault names no chapter of it.
        const QString file = vaultPathByText(root, path);
        if (file.isEmpty() || !QFileInfo::exists(file))
            ++alignment.staleCount;
    }
    alignment.duplicateCount = std::max<qint64>(0, named.size() - distinct.size());

    QList<BinderOrderEntry> entries = store.entries;
    sortBinderOrderEntries(entries);
    QList<BinderOrderedFile> files;
    files.reserve(entries.size());
    for (const BinderOrderEntry &entry : std::as_const(entries))
        files.append({entry.relativePath, entry.chapterNumber});
    const BinderNumericOrderCheck check = binderNumericOrderMismatches(files);
    alignment.numericMismatchCount = check.mismatchCount;
    alignment.numericMismatchSummary = check.summary;
    alignment.numericMismatchPath = check.path;

    alignment.operationSerial = store.operationSerial;
    if (store.lastOperation)
        alignment.lastOperationSummary = store.lastOperation->summary;
    return alignment;
}

QSet<QString> ChaptersTopic::knownChapterRelativePaths()
{
    QSet<QString> known;
    const auto add = [&known](const QString &relativePath) {
        QString path = TextUnits::trimmed(relativePath);
        if (!path.isEmpty())
            known.insert(std::move(path));
    };
    for (const ChapterIndexEntry &entry : chapterIndex())
        add(entry.relativePath);
    for (const ChapterCardRecord &card : chapterCards())
        add(card.relativePath);
    for (const ManuscriptBuildPreviewItem &item : model().manuscript().manuscriptBuildPreview().items)
        add(item.relativePath);
    if (known.isEmpty()) {
        const QString root = model().vault().projectRoot();
        for (const QString &file : manuscriptChapterBodyFiles())
            add(vaultRelativePath(root, file));
    }
    return known;
}

bool ChaptersTopic::chapterCardBinderPrecedes(const ChapterCardRecord &a, const ChapterCardRecord &b)
{
    return chapterCardPrecedes(chapterIndexOrder.binderIndex(model().vault().projectRoot()), a, b);
}

void ChaptersTopic::sortChapterCardsByBinderOrder(QList<ChapterCardRecord> &cards)
{
    sortChapterCards(chapterIndexOrder.binderIndex(model().vault().projectRoot()), cards);
}
