// What follows a changed manual order: the container boards, the chapter
// index and cards, the workspace revision and the compile preview, with the
// two status lines of the change.

#include "chapters/BinderOrderRefresh.h"

#include <QPointer>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptRecords.h"
#include "manuscript/ManuscriptTopic.h"
#include "vault/VaultTopic.h"

QString compilePreviewSyncMessage(const QString &message, const ManuscriptBuildPreview &preview,
                                  const std::optional<AppError> &manifestError)
{
    if (manifestError)
        return message + QStringLiteral("；Compile 预览已刷新，但 manifest 写入失败：") + manifestError->message;
    const ManuscriptCompileProvenance &provenance = preview.assemblyManifest.compileProvenance;
    if (!provenance.binderOrderActive)
        return message + QStringLiteral("；Compile 预览已刷新：进书 %1 项，当前仍按卷/章推导顺序").arg(preview.includedCount);
    if (provenance.binderOrderMissingIncludedCount > 0 || provenance.binderOrderStaleEntryCount > 0 ||
        provenance.binderOrderDuplicateEntryCount > 0)
        return message + QStringLiteral("；Compile 预览已刷新，但 Binder / Compile 仍需校准：缺纳入 %1、陈旧 %2、重复 %3、章号错位 %4")
                             .arg(provenance.binderOrderMissingIncludedCount)
                             .arg(provenance.binderOrderStaleEntryCount)
                             .arg(provenance.binderOrderDuplicateEntryCount)
                             .arg(provenance.binderOrderNumericMismatchCount);
    if (provenance.binderOrderNumericMismatchCount < 1)
        return message + QStringLiteral("；Compile 预览已同步：进书 %1 项，Threadboard / Binder / Compile 使用同一 Binder Order")
                             .arg(preview.includedCount);
    return message +
           QStringLiteral("；Compile 预览已同步：进书 %1 项，手动 Binder 顺序与章号不同但 Threadboard / Binder / Compile 同源")
               .arg(preview.includedCount);
}

std::function<void(const ManuscriptBuildPreview &, const std::optional<AppError> &)>
ChaptersTopic::binderOrderPreviewCompletion(const QString &message, const QString &projectRoot)
{
    QPointer<ChaptersTopic> guard(this);
    return [guard, message, projectRoot](const ManuscriptBuildPreview &preview,
                                         const std::optional<AppError> &manifestError) {
        if (!guard || message.isEmpty())
            return;
        const QString line = compilePreviewSyncMessage(message, preview, manifestError);
        // Set on the main thread after what is queued there; a line of a
        // vault that is no longer open would stand over the new vault's status.
        startTask(guard, [guard, projectRoot, line] {
            if (!guard || standardizedPath(guard->model().vault().projectRoot()) != projectRoot)
                return;
            guard->model().shell().statusText = line;
        });
    };
}

void ChaptersTopic::refreshAfterBinderOrderChange(const std::optional<QString> &message,
                                                  std::shared_ptr<const PreparedChapterIndex> prepared)
{
    adoptChangedBinderOrderIndex(*this, std::move(prepared));
    publishChangedBinderOrder(*this, message);
}

void adoptChangedBinderOrderIndex(ChaptersTopic &chapters, std::shared_ptr<const PreparedChapterIndex> prepared)
{
    // The boards' cached cards stay: their facts follow their files, and a
    // board read after the changed order places them anew.
    chapters.rebuildChapterIndex(chapters.model().vault().tree(), std::move(prepared));
    QList<ChapterCardRecord> cards = chapters.chapterCards();
    chapters.sortChapterCardsByBinderOrder(cards);
    chapters.chapterCards = std::move(cards);
}

void publishChangedBinderOrder(ChaptersTopic &chapters, const std::optional<QString> &message)
{
    // The change moved no file: what the order's paths name on disk still
    // holds (carried before the boards that follow the revision read it).
    const int revision = chapters.containerWorkspaceRevision() + 1;
    if (chapters.binderOrderStaleMemo && chapters.binderOrderStaleMemo->treeRevision == revision - 1)
        chapters.binderOrderStaleMemo->treeRevision = revision;
    chapters.containerWorkspaceRevision = revision;

    AppModel &model = chapters.model();
    const QString trimmedMessage = message ? TextUnits::trimmed(*message) : QString();
    if (!trimmedMessage.isEmpty())
        model.shell().statusText = trimmedMessage + QStringLiteral("；正在刷新 Compile 顺序预览...");

    // The root is taken now: the preview may come back after a vault switch.
    model.manuscript().refreshManuscriptBuildPreview(
        true, false,
        chapters.binderOrderPreviewCompletion(trimmedMessage, standardizedPath(model.vault().projectRoot())));
}
