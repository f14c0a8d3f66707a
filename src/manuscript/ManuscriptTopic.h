#pragma once

#include <functional>

#include "app/Published.h"
#include "manuscript/ManuscriptRecords.h"

// Manuscript build options, the export preview and export status.
class ManuscriptTopic final : public Topic
{
    Q_OBJECT

public:
    explicit ManuscriptTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(ManuscriptTopic)

    void refreshManuscriptBuildPreview(bool force, bool refreshTaskPanel, std::function<void()> completion = {});

    NV_PUBLISHED(ManuscriptBuildOptions, manuscriptBuildOptions);
    NV_PUBLISHED(ManuscriptBuildPreview, manuscriptBuildPreview);
    NV_PUBLISHED(QString, manuscriptBuildPreviewStatus, QStringLiteral("未生成导出预览"));
    NV_PUBLISHED(QString, manuscriptBuildStatus, QStringLiteral("未导出手稿"));

    // Plain working state: caches, signatures, counters and task handles.
    int manuscriptBuildExportGeneration{};
    int manuscriptBuildPreviewRefreshGeneration{};
};
