#pragma once

#include <functional>
#include <optional>

#include "app/Published.h"
#include "manuscript/ManuscriptRecords.h"

struct NORVELLETaskRecord;

// Manuscript build options, the export preview and export status.
class ManuscriptTopic final : public Topic
{
    Q_OBJECT

public:
    explicit ManuscriptTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(ManuscriptTopic)

    void refreshManuscriptBuildPreview(bool force, bool refreshTaskPanel, std::function<void()> completion = {});
    // The delivery state of an export task; none for tasks of other kinds.
    std::optional<ManuscriptDeliveryFreshness> taskDeliveryFreshness(const NORVELLETaskRecord &task) const;
    static QString manuscriptDeliveryFreshnessSummary(const ManuscriptDeliveryFreshness &freshness);

    NV_PUBLISHED(ManuscriptBuildOptions, manuscriptBuildOptions);
    NV_PUBLISHED(ManuscriptBuildPreview, manuscriptBuildPreview);
    NV_PUBLISHED(QString, manuscriptBuildPreviewStatus, QStringLiteral("未生成导出预览"));
    NV_PUBLISHED(QString, manuscriptBuildStatus, QStringLiteral("未导出手稿"));

    // Plain working state: caches, signatures, counters and task handles.
    int manuscriptBuildExportGeneration{};
    int manuscriptBuildPreviewRefreshGeneration{};
};
