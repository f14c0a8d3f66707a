#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "app/Published.h"
#include "prompts/PromptHistoryRecords.h"
#include "vault/SnapshotRecords.h"

// Prompt history of AI runs and the file snapshots of the open file.
class HistoryTopic final : public Topic
{
    Q_OBJECT

public:
    explicit HistoryTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(HistoryTopic)

    void loadPromptHistory(int limit);

    NV_PUBLISHED(QList<PromptHistoryEntry>, promptHistory);
    NV_PUBLISHED(QList<FileSnapshot>, snapshots);
    NV_PUBLISHED(QString, snapshotStatus, QStringLiteral("未扫描快照"));
    NV_PUBLISHED(int, snapshotRevision);
    NV_PUBLISHED(QString, historyStatus, QStringLiteral("未加载记录"));

    // Plain working state: caches, signatures, counters and task handles.
    QString promptHistoryLoadSignature{};
    QString snapshotLoadSignature{};
    QString fileSnapshotIndexLoadSignature{};
    std::optional<FileSnapshotIndex> fileSnapshotIndexCache{};
};
