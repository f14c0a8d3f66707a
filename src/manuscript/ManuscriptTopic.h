#pragma once

#include <functional>
#include <optional>

#include "app/Published.h"
#include "manuscript/ManuscriptRecords.h"

struct AIWorkflowArtifact;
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

    // --- Delivery freshness (ManuscriptDeliveryFreshness.cpp), main thread only

    // The receipt the artifact names against `manifest`: "收据缺失" without a
    // path or a readable receipt, else "一致" or "需重导" with the reasons.
    // Nothing is stored; the sidecar is read on every call.
    ManuscriptDeliveryFreshness manuscriptDeliveryFreshness(const AIWorkflowArtifact &artifact,
                                                            const ManuscriptAssemblyManifest &manifest) const;
    // "status：title · detail · 收据：path · 时间：time", then the live notes.
    QString manuscriptDeliveryFreshnessSummary(const ManuscriptDeliveryFreshness &freshness);
    // Zero to two caveats: an unsaved open chapter, a running preview refresh.
    QStringList manuscriptDeliveryLiveNotes();
    // The PDF template in force for an export in `format`: the selected
    // preset's name, use case, description and layout line (from the preset's
    // own settings) and the digest of the template code; the empty snapshot
    // for every other format. Main thread.
    ManuscriptExportTemplateSnapshot currentManuscriptTemplateSnapshot(ManuscriptExportFormat format) const;

    // --- The assistant's manuscript context (ManuscriptContextSections.cpp), main thread only

    // The current assembly manifest: none until the manuscript assembly writes one.
    std::optional<ManuscriptAssemblyManifest> loadManuscriptAssemblyManifest() const;
    // "### 成书编排清单（只读）" with at most `issueLimit` issues and
    // `sectionLimit` included sections, then the recent Outliner batches and
    // manuscript workflow run.
    QString manuscriptAssemblyContextSection(int issueLimit, int sectionLimit);
    // The last `limit` Outliner batch records, newest first; empty without any.
    QString recentOutlinerBatchSection(int limit);
    // The newest manuscript workflow run with its last `artifactLimit`
    // manuscript artifacts; empty without such a run.
    QString recentManuscriptWorkflowSection(int artifactLimit) const;

    NV_PUBLISHED(ManuscriptBuildOptions, manuscriptBuildOptions);
    NV_PUBLISHED(ManuscriptBuildPreview, manuscriptBuildPreview, emptyManuscriptBuildPreview());
    NV_PUBLISHED(QString, manuscriptBuildPreviewStatus, QStringLiteral("未生成导出预览"));
    NV_PUBLISHED(QString, manuscriptBuildStatus, QStringLiteral("未导出手稿"));

    // Plain working state: caches, signatures, counters and task handles.
    int manuscriptBuildExportGeneration{};
    int manuscriptBuildPreviewRefreshGeneration{};

private:
    // A file counts as a chapter for the unsaved note: below a manuscript
    // root folder, else by the chapter-file test.
    bool isManuscriptChapterForDelivery(const QString &url);

    // The manifest file as last read, and the change signature of that read.
    mutable QString m_assemblyFileSignature;
    mutable std::optional<ManuscriptAssemblyManifest> m_assemblyFileManifest;
};
