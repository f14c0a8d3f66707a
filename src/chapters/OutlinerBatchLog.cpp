// The outliner batch log (.norvelle/outliner_batch_actions.json): one record
// per worklist handed from the boards to the assistant, the last 30 kept.

#include "chapters/OutlinerBatchLog.h"

#include "app/AppModel.h"
#include "app/CachedJsonStore.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The limit counts hand-offs and not chapters: a worklist of 36 chapters uses one of the 30
// places.
constexpr qsizetype kOutlinerBatchActionLimit = 30;
constexpr qsizetype kOutlinerBatchPreviewLines = 12;

} // namespace

QString outlinerPromptDigest(const QString &prompt)
{
    // The digest of one line is the digest of its text.
    return ProjectIntelligenceService::fingerprint(QStringList{prompt});
}

OutlinerBatchActionStore ChaptersTopic::loadOutlinerBatchActionStore()
{
    return readJsonStoreWhenChanged(ProjectVaultPaths(model().vault().projectRoot()).outlinerBatchActionsFile(),
                                    outlinerBatchActionsLoadSignature, outlinerBatchActionStoreCache);
}

bool ChaptersTopic::recordOutlinerBatchAction(const QString &actionKind, const QString &filter,
                                              const QString &summary, const QList<ContainerCard> &targets,
                                              const QStringList &worklistLines, qint64 authorizedFileCount,
                                              const QString &prompt)
{
    // This is a working copy. The cached store changes only after the write has succeeded, so a
    // failed write leaves the cache matching the file.
    OutlinerBatchActionStore store = loadOutlinerBatchActionStore();
    // The clock is read once, so that createdAt and the time inside the id name the same moment.
    const QDateTime now = Clock::now();
    const QString digest = outlinerPromptDigest(prompt);
    OutlinerBatchActionRecord record;
    record.createdAt = displayTimestamp(now);
    record.id = u"outliner-batch-"_s + fileStamp(now) + u'-' + digest;
    record.source = u"threadboard-outliner"_s;
    record.actionKind = actionKind;
    record.filter = filter;
    record.summary = summary;
    record.targetCount = targets.size();
    record.authorizedFileCount = authorizedFileCount;
    record.targetRelativePaths.reserve(targets.size());
    for (const ContainerCard &card : targets)
        record.targetRelativePaths.append(card.relativePath);
    // Only the preview is cut: 36 targets give 36 paths and a targetCount of 36, but 12 preview
    // lines. A shorter worklist is kept whole.
    record.previewLines = worklistLines.mid(0, kOutlinerBatchPreviewLines);
    record.promptDigest = digest;

    // These two lines read the record and so must come before it is moved into the list.
    store.updatedAt = record.createdAt;
    store.source = record.source;
    store.actions.append(std::move(record));
    // New records go to the end, so the surplus is taken from the front, oldest first: with 31
    // records one is removed.
    if (store.actions.size() > kOutlinerBatchActionLimit)
        store.actions.remove(0, store.actions.size() - kOutlinerBatchActionLimit);

    const QString path = ProjectVaultPaths(model().vault().projectRoot()).outlinerBatchActionsFile();
    const auto written = writeJSONFile(store, path);
    if (!written) {
        model().shell().statusText = u"Outliner 批处理记录失败："_s + written.error().message;
        return false;
    }
    outlinerBatchActionStoreCache = std::move(store);
    // The signature is taken after the write, so it describes the new file and goes with the store
    // just cached. Taken earlier it would describe the old content, and the cache would look out
    // of date.
    outlinerBatchActionsLoadSignature = Hashing::fileSetFingerprint({path});
    return true;
}
