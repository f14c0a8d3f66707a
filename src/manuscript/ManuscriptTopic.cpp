#include "manuscript/ManuscriptTopic.h"

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "tasks/TaskRecords.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTopic.h"

ManuscriptTopic::ManuscriptTopic(AppModel &model)
    : Topic(model)
{}

void ManuscriptTopic::refreshManuscriptBuildPreview(bool force, bool refreshTaskPanel, std::function<void()> completion)
{
    Q_UNUSED(force);
    Q_UNUSED(refreshTaskPanel);
    Q_UNUSED(completion);
}

// The assembly manifest comes with the manuscript assembly; until then an
// export task always reads as one without a current manifest.
std::optional<ManuscriptDeliveryFreshness> ManuscriptTopic::taskDeliveryFreshness(const NORVELLETaskRecord &task) const
{
    if (task.kind != NORVELLETaskKind::manuscriptBuild)
        return std::nullopt;
    ManuscriptDeliveryFreshness freshness;
    freshness.status = QStringLiteral("无清单");
    freshness.title = QStringLiteral("尚无当前成书清单");
    freshness.detail =
        QStringLiteral("先刷新导出预览或执行导出前检查，任务中心才能判断这条导出记录是否仍对应当前书稿。");
    freshness.updatedAt = task.updatedAt;
    freshness.isFresh = false;
    freshness.isWarning = true;
    return freshness;
}

ManuscriptExportTemplateSnapshot ManuscriptTopic::currentManuscriptTemplateSnapshot(ManuscriptExportFormat format) const
{
    if (format != ManuscriptExportFormat::pdf)
        return {};
    const TypstTopic &typst = model().typst();
    const TypstBookPreset preset = typst.typstBookPreset();
    return {rawValue(preset), typstBookPresetUseCase(preset), typstBookPresetSummary(preset),
            typstBookPresetSummaryLine(preset), Hashing::sha256Hex(typst.typstTemplateCode())};
}
