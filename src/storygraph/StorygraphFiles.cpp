// The files of .norvelle/storygraph that this topic writes and reads as its
// cache: storygraph.json (the projection) and storygraph_views.json (the
// writer's arrangement), each looked at again only when its signature changed.

#include <algorithm>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "storygraph/StorygraphFilters.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

QString StorygraphTopic::storygraphViewStateURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).storygraphViewsFile();
}

QString StorygraphTopic::storygraphDeltaLogURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).storygraphDeltaLogFile();
}

QString StorygraphTopic::storygraphPendingDeltaURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).storygraphPendingDeltaFile();
}

QString StorygraphTopic::storygraphSyncStateURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).storygraphStateFile();
}

QString StorygraphTopic::storygraphCountPhrase() const
{
    return QStringLiteral("%1 节点 · %2 关系").arg(storygraph().nodes.size()).arg(storygraph().edges.size());
}

bool StorygraphTopic::saveStorygraph()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).storygraphFile();
    // The index hook's write still on its way lands first, and its outcome
    // is delivered before this one.
    BackgroundWriter::flush(path);
    lastStorygraphSaveNote.clear();
    storygraph = storygraphStoreForSaving(applyStorygraphSourceMode(storygraph()));
    auto encoded = storygraphStoreBytes(storygraph());
    auto written = encoded ? writeFormattedJson(*encoded, path) : Result<JsonWriteOutcome>(failure(encoded.error()));
    if (!written) {
        storygraphStatus = QStringLiteral("Storygraph 保存失败：") + written.error().message;
        return false;
    }
    lastStorygraphSaveNote = keptCopyNote(*written);
    storygraphCacheLoadSignature = storygraphFileSignature();
    // A log that cannot be made keeps its line, as a failed write does.
    return ensureStorygraphDeltaLog();
}

void StorygraphTopic::loadStorygraphStartupCache()
{
    loadStorygraphCache(CacheLoad::startup);
    storygraphStartupCacheRoot = standardizedPath(model().vault().projectRoot());
}

void StorygraphTopic::loadStorygraphStartupCacheInBackground()
{
    const QString root = standardizedPath(model().vault().projectRoot());
    const QString path = ProjectVaultPaths(root).storygraphFile();
    const QString signature = storygraphFileSignature();
    loadPendingStorygraphDelta();
    if (hasPendingStorygraphReview() || signature == storygraphCacheLoadSignature || !QFileInfo::exists(path)) {
        loadStorygraphStartupCache();
        return;
    }
    // A book's projection is megabytes of JSON: it is read and decoded on
    // the pool, so the window never waits for it. Until it lands the graph
    // is this vault's empty one.
    loadStorygraphViewState();
    storygraph = placeholderStorygraphStore();
    storygraphStatus = QStringLiteral("Storygraph 未加载");
    const StorygraphStore shown = storygraph();
    const QString before = storygraphCacheLoadSignature;
    startDetachedTask<CacheRead>(
        this,
        [path](const TaskHandle &) {
            // A file that does not decode is remembered, so the next save sets it aside.
            StoreRead<StorygraphStore> read = readStorygraphStoreFile(path);
            if (!read.loaded())
                return CacheRead{CacheRead::Outcome::unusable, {}};
            return CacheRead{CacheRead::Outcome::loaded, std::move(read.value)};
        },
        [this, root, signature, before, shown](CacheRead read) {
            if (standardizedPath(model().vault().projectRoot()) != root)
                return;
            storygraphStartupCacheRoot = root;
            // A load, a save, a sync or a proposal since the read began has
            // decided what the graph is.
            const StorygraphStore &now = storygraph();
            if (storygraphCacheLoadSignature != before || !now.nodes.isSharedWith(shown.nodes) ||
                !now.edges.isSharedWith(shown.edges) || hasPendingStorygraphReview())
                return;
            storygraphCacheLoadSignature = signature;
            showStorygraphCacheRead(CacheLoad::startup, std::move(read));
        },
        TaskPriority::background);
}

void StorygraphTopic::loadStorygraphCache()
{
    loadStorygraphCache(CacheLoad::onDemand);
}

void StorygraphTopic::loadStorygraphCache(CacheLoad load)
{
    loadPendingStorygraphDelta();
    if (hasPendingStorygraphReview()) {
        storygraphStatus =
            QStringLiteral("Storygraph Delta 待审：%1 项变更").arg(storygraphDeltaProposal().operations.size());
        // Another vault's arrangement must not be saved into this one.
        if (storygraphViewStateRoot != standardizedPath(model().vault().projectRoot()))
            loadStorygraphViewState();
        return;
    }
    loadStorygraphViewState();
    showStorygraphCacheRead(load, readStorygraphCacheWhenChanged());
}

void StorygraphTopic::showStorygraphCacheRead(CacheLoad load, CacheRead read)
{
    const bool startup = load == CacheLoad::startup;
    const auto noCache = [this, startup]() -> QString {
        // A file that is there but does not read is no missing cache: it
        // stays where it is until a save sets it aside.
        const QString root = model().vault().projectRoot();
        const QString file = ProjectVaultPaths(root).storygraphFile();
        if (isUnreadableStore(file))
            return QStringLiteral("Storygraph 缓存无法读取，已保留原文件：") + vaultRelativePath(root, file);
        return startup ? QStringLiteral("Storygraph 尚未生成缓存；进入 Storygraph 后按需同步")
                       : QStringLiteral("Storygraph 暂无缓存投影，点击同步生成");
    };
    switch (read.outcome) {
    case CacheRead::Outcome::unchanged:
        storygraphStatus = storygraphStoreHasContent(storygraph())
                               ? (startup ? QStringLiteral("Storygraph 已使用启动缓存：")
                                          : QStringLiteral("Storygraph 已使用当前缓存：")) +
                                     storygraphCountPhrase()
                               : noCache();
        break;
    case CacheRead::Outcome::loaded:
        storygraph = applyStorygraphSourceMode(std::move(read.store));
        if (storygraphStoreHasContent(storygraph()))
            storygraphStatus =
                (startup ? QStringLiteral("Storygraph 已加载启动缓存：") : QStringLiteral("Storygraph 已加载缓存：")) +
                storygraphCountPhrase();
        else
            storygraphStatus = startup ? QStringLiteral("Storygraph 暂无缓存投影，进入 Storygraph 后可同步")
                                       : QStringLiteral("Storygraph 暂无缓存投影，点击同步生成");
        // After the line, so that a log that cannot be made says so.
        (void)ensureStorygraphDeltaLog();
        break;
    case CacheRead::Outcome::unusable:
        storygraph = placeholderStorygraphStore();
        storygraphStatus = noCache();
        break;
    }
}

void StorygraphTopic::loadStorygraphViewState()
{
    const QString root = standardizedPath(model().vault().projectRoot());
    const QString path = storygraphViewStateURL();
    const QString signature = Hashing::fileSetFingerprint({path});
    const bool anotherVault = storygraphViewStateRoot != root;
    if (!anotherVault && signature == storygraphViewStateLoadSignature)
        return;
    storygraphViewStateRoot = root;
    storygraphViewStateLoadSignature = signature;
    StoreRead<StorygraphViewState> read = readJsonStore<StorygraphViewState>(path);
    if (read.loaded()) {
        // A zoom edited by hand (1.8e9) is held to the range the buttons keep,
        // so it is never written back out of it.
        read.value.zoom =
            std::clamp(read.value.zoom, StorygraphViewState::kMinimumZoom, StorygraphViewState::kMaximumZoom);
        storygraphViewState = std::move(read.value);
    }
    else if (anotherVault)
        storygraphViewState = StorygraphViewState{};
}

void StorygraphTopic::saveStorygraphViewState()
{
    StorygraphViewState state = storygraphViewState();
    state.updatedAt = displayTimestampNow();
    storygraphViewState = state;
    const QString root = standardizedPath(model().vault().projectRoot());
    const QString path = storygraphViewStateURL();
    // A view switch, a zoom step or a drag waits for no disk: the synced
    // write is the writer thread's, and one that has not started yet when
    // the next save comes is written once, with the newer state.
    BackgroundWriter::replaceStoreSigned(
        path, [state = std::move(state), path] { return writeJSONFile(state, path); }, this,
        [this, root](const BackgroundWriter::Outcome &written, const QString &signature) {
            if (standardizedPath(model().vault().projectRoot()) != root)
                return;
            if (!written) {
                storygraphStatus = QStringLiteral("Storygraph 视图状态保存失败：") + written.error().message;
                return;
            }
            storygraphViewStateRoot = root;
            storygraphViewStateLoadSignature = signature;
        });
}

void StorygraphTopic::adjustStorygraphZoom(double step)
{
    StorygraphViewState state = storygraphViewState();
    state.zoom = std::clamp(state.zoom + step, StorygraphViewState::kMinimumZoom, StorygraphViewState::kMaximumZoom);
    storygraphViewState = state;
    saveStorygraphViewState();
}
