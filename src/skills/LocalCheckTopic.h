#pragma once

#include <QList>

#include "app/Published.h"
#include "app/SharedRecords.h"

// The local alarm check on the editor text.
class LocalCheckTopic final : public Topic
{
    Q_OBJECT

public:
    explicit LocalCheckTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(LocalCheckTopic)

    // Runs the local alarm over the open document's text (a rich-text
    // document's plain text, pictures as placeholder lines) and reports it.
    void runLocalCheck();

    NV_PUBLISHED(QList<CheckIssue>, issues);
    NV_PUBLISHED(bool, localCheckHasRun);
    NV_PUBLISHED(QString, localCheckStatus, QStringLiteral("尚未运行本地报警"));
};
