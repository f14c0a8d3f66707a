#pragma once

#include <optional>

#include <QString>

#include "app/Published.h"
#include "storygraph/StorygraphRecords.h"

struct StorygraphBuildInput;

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

    // What a projection reads of the open vault, taken now: the metadata,
    // both outline paths (the outline file only when nothing is declared),
    // the chapter index and cards, the Story Bible, the project intelligence
    // snapshot's files and references, the manuscript folders.
    StorygraphBuildInput storygraphBuildInput();
    // The projection of the vault's current sources (the pure builder over
    // storygraphBuildInput); the hard-canon filter is the caller's.
    StorygraphStore buildStorygraphProjection();
    // `store` narrowed to what the declared hard-canon files support while the
    // whitelist mode is set; otherwise `store` itself.
    StorygraphStore applyStorygraphHardCanonWhitelist(const StorygraphStore &store);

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
