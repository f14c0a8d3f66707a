#include "intelligence/SemanticIndexRefresh.h"

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/ProjectSemanticIndexService.h"
#include "intelligence/SemanticIndexFile.h"
#include "platform/UserPrompt.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/HardCanon.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace SemanticIndexRefresh {

ProjectSemanticIndex emptyIndex(const QString &root)
{
    ProjectSemanticIndex index;
    index.projectName = QFileInfo(root).fileName();
    return index;
}

bool vaultIsPresent(const QString &root)
{
    return !root.isEmpty() && QFileInfo(root).isDir();
}

ProjectSemanticIndex buildScopedIndex(const QString &root, const ResearchLibraryStore &research,
                                      const NovelSettingsStore &settings,
                                      const std::optional<QSet<QString>> &hardCanonPaths)
{
    return restrictSemanticIndexToHardCanon(ProjectSemanticIndexService::buildIndex(root, research, settings),
                                            hardCanonPaths);
}

Status writeIndexFile(const QString &root, const ProjectSemanticIndex &index)
{
    auto written = writeSemanticIndexFile(index, ProjectVaultPaths(root).semanticIndexFile());
    if (!written)
        return failure(written.error());
    return {};
}

void publishIndex(Published<ProjectSemanticIndex> &published, ProjectSemanticIndex index)
{
    ProjectSemanticIndex previous = published();
    published = std::move(index);
    startBackgroundTask([previous = std::move(previous)](const TaskHandle &) mutable { previous = {}; },
                        TaskPriority::background);
}

QString writtenLine(const ProjectSemanticIndex &index, const QString &tail)
{
    return QString::number(index.entryCount) + QStringLiteral(" 条上下文 · ") + QString::number(index.vocabularyCount) +
           QStringLiteral(" 个词元 · ") + kIndexFileName + QStringLiteral(" · ") + tail;
}

} // namespace SemanticIndexRefresh

using namespace SemanticIndexRefresh;

void IntelligenceTopic::refreshProjectSemanticIndexInBackground(const QString &reason)
{
    const QString root = model().vault().projectRoot();
    if (!vaultIsPresent(root)) {
        ++projectSemanticIndexRebuildGeneration;
        projectSemanticIndex = emptyIndex(root);
        projectSemanticIndexStatus = QStringLiteral("未选择 vault");
        return;
    }
    const int generation = ++projectSemanticIndexRebuildGeneration;
    const ResearchLibraryStore research = model().research().researchLibrary();
    const NovelSettingsStore settings = model().novelSettings().novelSettings();
    const std::optional<QSet<QString>> hardCanon = activeHardCanonRelativePaths();
    projectSemanticIndexStatus = QStringLiteral("正在后台刷新上下文索引...");

    struct Outcome {
        ProjectSemanticIndex index;
        QString status;
    };
    const std::function<void()> gate = backgroundJobGate;
    startDetachedTask<Outcome>(
        this,
        [root, research, settings, hardCanon, reason, gate](const TaskHandle &) {
            if (gate)
                gate();
            Outcome outcome{buildScopedIndex(root, research, settings, hardCanon), QString()};
            // The file is written before the generation is looked at, so a
            // superseded refresh still leaves its index on disk.
            const Status written = writeIndexFile(root, outcome.index);
            if (written)
                outcome.status = QStringLiteral("已后台更新上下文索引 · ") + writtenLine(outcome.index, reason);
            else
                outcome.status = QStringLiteral("上下文索引后台写入失败：") + written.error().message;
            return outcome;
        },
        [this, generation, root](Outcome outcome) {
            if (generation != projectSemanticIndexRebuildGeneration ||
                standardizedPath(model().vault().projectRoot()) != standardizedPath(root))
                return;
            publishIndex(projectSemanticIndex, std::move(outcome.index));
            projectSemanticIndexStatus = outcome.status;
        },
        TaskPriority::utility);
}

void IntelligenceTopic::rebuildProjectSemanticIndex()
{
    ++projectSemanticIndexRebuildGeneration;
    const QString root = model().vault().projectRoot();
    if (!vaultIsPresent(root)) {
        projectSemanticIndex = emptyIndex(root);
        projectSemanticIndexStatus = QStringLiteral("未选择 vault");
        return;
    }
    projectSemanticIndex = buildScopedIndex(root, model().research().researchLibrary(),
                                            model().novelSettings().novelSettings(), activeHardCanonRelativePaths());
    if (const Status written = writeIndexFile(root, projectSemanticIndex()); !written) {
        projectSemanticIndexStatus = QStringLiteral("检索索引写入失败：") + written.error().message;
        return;
    }
    projectSemanticIndexStatus =
        QStringLiteral("已更新检索索引 · ") + writtenLine(projectSemanticIndex(), QStringLiteral("本地上下文索引"));
    model().shell().statusText = QStringLiteral("检索索引已更新");
}

void IntelligenceTopic::openSemanticIndexFile()
{
    const QString file = ProjectVaultPaths(model().vault().projectRoot()).semanticIndexFile();
    if (!QFileInfo::exists(file))
        rebuildProjectSemanticIndex();
    if (!QFileInfo(file).isFile())
        return;
    model().userPrompt().openWithDefaultApplication(file);
}
