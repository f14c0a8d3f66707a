#pragma once

#include <optional>

#include <QString>

#include "app/Published.h"
#include "storygraph/StorygraphRecords.h"

// The Storygraph projection, its view state, pending delta and the structure drafts.
class StorygraphTopic final : public Topic
{
    Q_OBJECT

public:
    explicit StorygraphTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(StorygraphTopic)

    void generateStructureGraphDrafts();
    // Loads the cached projection only; nothing is rebuilt at start-up.
    void loadStorygraphStartupCache();
    // Brings the Storygraph up to date with the chapter files after an index rebuild.
    void refreshStorygraphAfterChapterIndex();

    NV_PUBLISHED(StorygraphStore, storygraph);
    NV_PUBLISHED(StorygraphViewState, storygraphViewState);
    NV_PUBLISHED(QString, storygraphStatus, QStringLiteral("Storygraph 未加载"));
    NV_PUBLISHED(StorygraphDeltaProposalStore, storygraphDeltaProposal);
    NV_PUBLISHED(std::optional<StorygraphMatrixFocus>, storygraphMatrixFocus);
    NV_PUBLISHED(QString, relationshipGraphDraft);
    NV_PUBLISHED(QString, timelineDraft);
    NV_PUBLISHED(QString, structureGraphStatus, QStringLiteral("未生成关系图/时间线"));

    // Plain working state: caches, signatures, counters and task handles.
    int storygraphDisplayLoadGeneration{};
    int storygraphRebuildGeneration{};
    QString storygraphCacheLoadSignature{};
    QString storygraphViewStateLoadSignature{};
    QString storygraphPendingDeltaLoadSignature{};
};
