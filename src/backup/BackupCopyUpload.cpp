/*
 * Sends a copy of a finished backup ZIP to the WebDAV server and shows the progress in the WebDAV
 * status and the task center. An upload passes through the saved configuration, a check that
 * address, user and password are present, and an optional confirmation before the transfer starts.
 * One flag, set from the first step until the result arrives, allows a single upload at a time.
 * The local ZIP is only read here, so a failure affects the remote copy alone.
 */
#include <QFileInfo>
#include <QScopeGuard>

#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/TextUnits.h"
#include "backup/BackupTopic.h"
#include "backup/WebDAVClient.h"
#include "backup/WebDAVConfirmation.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/TaskRecords.h"
#include "vault/WebDAVTopic.h"

void BackupTopic::uploadBackupCopy(const QString &zipPath, bool askConfirmation)
{
    if (isUploadingBackupCopy())
        return;
    isUploadingBackupCopy = true;
    // Clears the flag on each early return below. Once the transfer is about to start the guard is
    // dismissed, and the result callback clears the flag instead.
    auto ended = qScopeGuard([this] { isUploadingBackupCopy = false; });
    WebDAVTopic &webDAV = model().webDAV();
    if (!webDAV.saveWebDAVConfiguration())
        return;
    const QString baseURL = TextUnits::trimmed(webDAV.webDAVBaseURL());
    const QString username = TextUnits::trimmed(webDAV.webDAVUsername());
    const QString password = webDAV.currentWebDAVPassword();
    if (baseURL.isEmpty() || username.isEmpty() || password.isEmpty()) {
        webDAV.webDAVStatus = QStringLiteral("备份已在本地完成；WebDAV 未完整配置。");
        return;
    }
    // The password is registered before the transfer, so that the redaction of error messages
    // further down knows it.
    Redactor::rememberSecret(password);
    const QString remoteFolder = normalizedWebDAVRemoteFolder(webDAV.webDAVRemoteFolder()) + QStringLiteral("/Backups");
    const QString fileName = QFileInfo(zipPath).fileName();
    if (askConfirmation && !confirmWebDAVUpload(model().userPrompt(), fileName, fileByteSize(zipPath), remoteFolder,
                                                QStringLiteral("备份 ZIP 副本"))) {
        webDAV.webDAVStatus = QStringLiteral("已取消上传备份副本，本地备份仍保留。");
        return;
    }
    webDAV.webDAVStatus = QStringLiteral("正在上传备份副本...");
    // A task of the task center, so a failed upload counts among the failed
    // tasks of the status bar and names its reason there.
    TaskCenterTopic &tasks = model().taskCenter();
    // The task's id is carried into the callback, which must end the task on either outcome.
    const QString taskID = tasks.beginTask(NORVELLETaskKind::other, QStringLiteral("上传备份副本：") + fileName,
                                           QString(), QStringLiteral("WebDAV"), QString(), {});
    // The ZIP is read as it is sent; the credentials live in the operation only.
    ended.dismiss();
    WebDAVClient(baseURL, username, password)
        .upload(zipPath, remoteFolder, fileName, this, [this, fileName, taskID](WebDAVResult result) {
            isUploadingBackupCopy = false;
            TaskCenterTopic &taskCenter = model().taskCenter();
            if (result) {
                reportBackupCopyUploaded(fileName);
                taskCenter.completeTask(taskID, QStringLiteral("备份副本已上传：") + fileName);
            } else {
                reportBackupCopyUploadFailed(result.error().message());
                taskCenter.failTask(taskID, Redactor::redact(result.error().message()),
                                   QStringLiteral("备份副本上传失败"));
            }
        });
}

void BackupTopic::uploadLatestBackupCopy()
{
    const QString latest = latestBackupURL();
    // The recorded file may have been moved or deleted since the backup, so its presence is
    // checked before anything is asked of the user.
    if (latest.isEmpty() || !QFileInfo(latest).isFile()) {
        backupStatus = QStringLiteral("没有可上传的最近备份。");
        return;
    }
    uploadBackupCopy(latest, true);
}

void BackupTopic::reportBackupCopyUploaded(const QString &fileName)
{
    model().webDAV().webDAVStatus = QStringLiteral("备份副本已上传：") + fileName;
}

void BackupTopic::reportBackupCopyUploadFailed(const QString &message)
{
    model().webDAV().webDAVStatus = QStringLiteral("本地备份完成，远端失败：") + Redactor::redact(message);
}
