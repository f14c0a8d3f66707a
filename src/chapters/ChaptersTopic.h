#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "ai/AIRunRecords.h"
#include "app/Published.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterRecords.h"
#include "chapters/ContainerCaches.h"

// Chapters of the vault: the chapter index, cards, collections, container boards and the current chapter.
class ChaptersTopic final : public Topic
{
    Q_OBJECT

public:
    explicit ChaptersTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(ChaptersTopic)

    void loadChapterIndex();
    void loadChapterCards();
    void loadChapterCollections();
    // The chapter plan the outline gives chapter `number` ("第N章" when it plans none).
    ChapterSpec chapterSpec(qint64 number);

    NV_PUBLISHED(QString, selectedContainerURL);
    NV_PUBLISHED(QString, editorReturnContainerURL);
    NV_PUBLISHED(ContainerWorkspaceMode, containerWorkspaceMode, ContainerWorkspaceMode::cards);
    NV_PUBLISHED(ContainerChapterFilter, containerChapterFilter, ContainerChapterFilter::all);
    NV_PUBLISHED(std::optional<CurrentChapterContext>, currentChapterContext);
    NV_PUBLISHED(ChapterWorkflowSnapshot, editorChapterWorkflowSnapshot, ChapterWorkflowSnapshot::unavailable());
    NV_PUBLISHED(QList<ChapterIndexEntry>, chapterIndex);
    NV_PUBLISHED(QString, chapterIndexStatus, QStringLiteral("未建立章节索引"));
    NV_PUBLISHED(QList<ChapterCardRecord>, chapterCards);
    NV_PUBLISHED(QString, chapterCardsStatus, QStringLiteral("未同步章节卡片"));
    NV_PUBLISHED(QList<ChapterCollectionRecord>, chapterCollections);
    NV_PUBLISHED(QString, chapterCollectionsStatus, QStringLiteral("未同步章节筛选集"));
    NV_PUBLISHED(QString, nextChapterCreationStatus, QStringLiteral("未计算下一章编号"));
    NV_PUBLISHED(int, containerWorkspaceRevision);

    // Plain working state: caches, signatures, counters and task handles.
    QHash<QString, ContainerTextCacheEntry> containerTextCache{};
    QHash<QString, ContainerCardsCacheEntry> containerCardsCache{};
    QString outlinerBatchActionsLoadSignature{};
    std::optional<OutlinerBatchActionStore> outlinerBatchActionStoreCache{};
    QString chapterIndexLoadSignature{};
    QString chapterSpecCacheSignature{};
    QHash<qint64, ChapterSpec> chapterSpecCache{};
    QHash<QString, QStringList> manuscriptRootDirectoriesCache{};
    QString chapterCardsLoadSignature{};
    QString chapterCollectionsLoadSignature{};
    QString storyRuntimeContractsLoadSignature{};
    std::optional<StoryRuntimeContractStore> storyRuntimeContractStoreCache{};
    QString chapterCommitsLoadSignature{};
    std::optional<ChapterCommitStore> chapterCommitStoreCache{};
};
