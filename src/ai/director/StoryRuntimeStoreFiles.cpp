/*
 * Handles the two moments when a store's file changes: a damaged file is set aside, or new bytes
 * are written. Both report problems through aiWorkflowStatus and yield the file's new signature,
 * which the loader compares to decide whether its cache still holds.
 */
#include "ai/director/StoryRuntimeStoreFiles.h"

#include <QFileInfo>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "vault/VaultTopic.h"

QString setAsideDamagedStoryRuntimeStore(AppModel &model, const QString &path, const AppError &error,
                                         const QString &failurePrefix)
{
    noteUnreadableStore(path);
    QString line = failurePrefix + error.message;
    if (const Result<QString> kept = setAsideUnreadableFile(path))
        line += QStringLiteral("；原文件已另存为 ") + QFileInfo(*kept).fileName();
    model.aiRuns().aiWorkflowStatus = line;
    // Taken after the move, so the next load finds the signature unchanged and returns the cached
    // empty store instead of reporting the damage again.
    return Hashing::fileSetFingerprint({path});
}

bool writeStoryRuntimeStore(AppModel &model, const QString &path, const QByteArray &bytes,
                            const QString &failurePrefix, QString &signature)
{
    if (!model.vault().hasProjectRootConfigured()) {
        model.aiRuns().aiWorkflowStatus = failurePrefix + QStringLiteral("尚未打开 Vault");
        return false;
    }
    const Result<JsonWriteOutcome> written = writeFormattedJson(bytes, path);
    if (!written) {
        model.aiRuns().aiWorkflowStatus = failurePrefix + written.error().message;
        return false;
    }
    signature = Hashing::fileSetFingerprint({path});
    return true;
}
