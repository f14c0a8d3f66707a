#include <atomic>
#include <memory>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QWaitCondition>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/FileContentCache.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIdentity.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace PIS = ProjectIntelligenceService;

namespace {

// What one background build hands back to the main thread.
struct PreviewBuilt {
    ManuscriptBuildPreview preview;
    std::optional<AppError> writeError;
};

} // namespace

struct ManuscriptTopic::PreviewBuilds {
    std::atomic<int> latest{0};
    QMutex mutex;
    QWaitCondition idle;
    int running = 0;     // under the mutex
    bool closed = false; // under the mutex: the topic is going
};

ManuscriptTopic::PreviewBuilds &ManuscriptTopic::previewBuilds()
{
    if (!m_previewBuilds)
        m_previewBuilds = std::make_shared<PreviewBuilds>();
    return *m_previewBuilds;
}

void ManuscriptTopic::refreshManuscriptBuildPreview(bool force, bool refreshTaskPanel, PreviewCompletion completion,
                                                    std::shared_ptr<VaultSearchSources::SharedWalk> walk)
{
    if (!force && !manuscriptBuildPreview().items.isEmpty())
        return;
    // No vault open: there is no book to build and no place for its manifest.
    const QString root = model().vault().projectRoot();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return;
    const int generation = ++manuscriptBuildPreviewRefreshGeneration;
    previewBuilds().latest.store(generation);
    const ManuscriptBuildOptions options = manuscriptBuildOptions();
    const ManuscriptExportTemplateSnapshot snapshot = currentManuscriptTemplateSnapshot(options.format);
    manuscriptBuildPreviewStatus = QStringLiteral("正在后台生成导出预览...");
    // An older build still running is of no use any more.
    m_previewRefreshTask.cancel();
    const std::shared_ptr<PreviewBuilds> builds = m_previewBuilds;
    m_previewRefreshTask = startDetachedTask<PreviewBuilt>(
        this,
        [root, options, snapshot, generation, builds, gate = previewBuildGate,
         walk = std::move(walk)](const TaskHandle &handle) {
            {
                QMutexLocker lock(&builds->mutex);
                if (builds->closed)
                    return PreviewBuilt{};
                ++builds->running;
            }
            const auto done = qScopeGuard([&builds] {
                QMutexLocker lock(&builds->mutex);
                if (--builds->running == 0)
                    builds->idle.wakeAll();
            });
            if (gate)
                gate();
            // A build superseded by a newer refresh (or cancelled as the
            // topic goes) stops at its next file and writes nothing.
            const auto stopped = [&handle, &builds, generation] {
                return handle.isCancelled() || builds->latest.load() != generation;
            };
            // The chapter index's identity reconciliations asked for before
            // this build (the open's, a save's) come first, so that the
            // identities the build finds are theirs, whichever of them the
            // vault's file cache let skip its reading.
            waitForBackgroundChapterIdentityReconciliations();
            // The identity store's write goes on beside the rest of the build
            // and the manifest's encoding; the build is done once it stands.
            const auto identitiesWritten = qScopeGuard(
                [&root] { BackgroundWriter::flush(ProjectVaultPaths(root).chapterIdentityFile()); });
            PreviewBuilt built{PIS::buildManuscriptPreview(root, options, snapshot, stopped,
                                                           PIS::FileCacheSave::byCaller,
                                                           PIS::IdentityStoreWrite::handedOff, walk.get()),
                               std::nullopt};
            // What the build learnt of the files is kept for the next launch
            // once the preview is on its way, not before.
            const auto keepLearnt = qScopeGuard([&root] {
                startBackgroundTask([root](const TaskHandle &) { (void)FileContentCache::forVault(root)->saveIfChanged(); },
                                    TaskPriority::background);
            });
            // A superseded build leaves the file to the newer one, which
            // could otherwise end up older than the published preview.
            // Nor is a vault folder made by it: a chosen root not made yet stays absent.
            if (stopped() || !QFileInfo(root).isDir())
                return built;
            auto written = PIS::writeAssemblyManifest(built.preview.assemblyManifest, root);
            if (!written)
                built.writeError = written.error();
            return built;
        },
        [this, root, generation, refreshTaskPanel, completion = std::move(completion)](PreviewBuilt built) {
            if (generation != manuscriptBuildPreviewRefreshGeneration)
                return;
            const QString current = model().vault().projectRoot();
            if (current.isEmpty() || standardizedPath(current) != standardizedPath(root))
                return;
            manuscriptBuildPreview = built.preview;
            applyManuscriptBuildPreviewStatus(built.preview, built.writeError);
            if (completion)
                completion(built.preview, built.writeError);
            continueAwaitedExportSoon();
            const ShellTopic &shell = model().shell();
            if (refreshTaskPanel && shell.primaryWorkspaceMode() == PrimaryWorkspaceMode::editor &&
                shell.rightPanelMode() == RightPanelMode::tasks && !shell.isSettingsWorkspaceVisible())
                model().taskCenter().taskCenterStatus =
                    manuscriptBuildPreviewTaskCenterLine(built.preview, built.writeError);
        },
        TaskPriority::utility);
}

void ManuscriptTopic::finishManuscriptBuildPreviewRefresh(int limitMs)
{
    m_previewRefreshTask.cancel();
    if (!m_previewBuilds)
        return;
    PreviewBuilds &builds = *m_previewBuilds;
    QMutexLocker lock(&builds.mutex);
    builds.closed = true;
    QDeadlineTimer deadline(limitMs);
    while (builds.running > 0 && builds.idle.wait(&builds.mutex, deadline)) {
    }
}

ManuscriptAssemblyManifest ManuscriptTopic::rebuildManuscriptBuildPreview()
{
    const std::optional<Result<QString>> written = publishRebuiltPreview();
    if (!written)
        return emptyManuscriptAssemblyManifest();
    std::optional<AppError> error;
    if (!*written)
        error = written->error();
    const ManuscriptBuildPreview preview = manuscriptBuildPreview();
    applyManuscriptBuildPreviewStatus(preview, error);
    return preview.assemblyManifest;
}

std::optional<Result<QString>> ManuscriptTopic::publishRebuiltPreview()
{
    // The rebuild is the newest state: a background refresh started before
    // it must not publish its older result over this one, nor write the file.
    const int generation = ++manuscriptBuildPreviewRefreshGeneration;
    previewBuilds().latest.store(generation);
    m_previewRefreshTask.cancel();
    const QString root = model().vault().projectRoot();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return std::nullopt;
    const ManuscriptBuildOptions options = manuscriptBuildOptions();
    ManuscriptBuildPreview preview =
        PIS::buildManuscriptPreview(root, options, currentManuscriptTemplateSnapshot(options.format));
    Result<QString> written = PIS::writeAssemblyManifest(preview.assemblyManifest, root);
    manuscriptBuildPreview = preview;
    continueAwaitedExportSoon();
    return written;
}

void ManuscriptTopic::applyManuscriptBuildPreviewStatus(const ManuscriptBuildPreview &preview,
                                                        const std::optional<AppError> &writeError)
{
    const QString summary = manuscriptAssemblySummaryLine(preview.assemblyManifest);
    const QString words = QString::number(preview.wordCount) + QStringLiteral(" 词/字");
    const qsizetype issues = preview.assemblyManifest.issues.size();
    QString status;
    if (preview.includedCount > 0) {
        status = QStringLiteral("预览完成：") + summary + QStringLiteral(" · ") + words;
        status += writeError ? QStringLiteral("；编排清单写入失败：") + writeError->message
                             : QStringLiteral(" · ") + (issues > 0 ? QString::number(issues) + QStringLiteral(" 项编排提示")
                                                                   : QStringLiteral("无编排风险"));
    } else {
        status = QStringLiteral("预览完成：没有可导出的文档 · ") + summary;
        status += writeError ? QStringLiteral("；编排清单写入失败：") + writeError->message
                             : QStringLiteral(" · 编排清单已更新");
    }
    manuscriptBuildPreviewStatus = status;
    // The identity reconciliation's trouble reaches the status bar too.
    if (const QString identity = PIS::chapterIdentityStatusLine(preview.assemblyManifest); !identity.isEmpty())
        model().shell().statusText = identity;
}

QString ManuscriptTopic::manuscriptBuildPreviewTaskCenterLine(const ManuscriptBuildPreview &preview,
                                                              const std::optional<AppError> &writeError) const
{
    if (writeError)
        return QStringLiteral("当前成书清单已刷新，但 manifest 写入失败：") + writeError->message;
    const ManuscriptAssemblyManifest &manifest = preview.assemblyManifest;
    const ManuscriptDeliveryActionHint hint =
        manuscriptDeliveryActionHint(manifest, currentManuscriptDeliveryFreshness(manifest));
    return QStringLiteral("当前成书清单已刷新：") + hint.status + QStringLiteral(" · 进书 ") +
           QString::number(preview.includedCount) + QStringLiteral(" 项 · ") + hint.title;
}
