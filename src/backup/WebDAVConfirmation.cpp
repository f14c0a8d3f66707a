/*
 * Builds the dry-run text and puts it before the user as a yes-or-no question; nothing here sends
 * the file.
 */
#include "backup/WebDAVConfirmation.h"

#include "app/ByteCount.h"
#include "platform/UserPrompt.h"
#include "vault/WebDAVTopic.h"

QString webDAVDryRunText(const QString &fileName, qint64 byteCount, const QString &remoteFolder,
                         const QString &kindLabel)
{
    // Joined with + instead of arg(), so a "%1" inside a file name or label stays as it is.
    return QStringLiteral("Dry run：尚未上传，确认后才会执行一次 PUT。\n类型：") + kindLabel +
           QStringLiteral("\n文件：") + fileName + QStringLiteral("\n大小：") + formattedByteCount(byteCount) +
           QStringLiteral("\n远端目录：") + normalizedWebDAVRemoteFolder(remoteFolder) +
           QStringLiteral("\n\nWebDAV 只上传这个 ZIP 副本，不会把正在写的 vault 变成实时同步盘，也不会删除远端文件。"
                          "API Key、Brave Search API Key 和 WebDAV 密码不会进入 ZIP。");
}

bool confirmWebDAVUpload(UserPrompt &prompt, const QString &fileName, qint64 byteCount, const QString &remoteFolder,
                         const QString &kindLabel)
{
    UserPrompt::Alert alert;
    alert.title = QStringLiteral("确认上传 WebDAV 副本？");
    alert.message = webDAVDryRunText(fileName, byteCount, remoteFolder, kindLabel);
    // Order matters: the answer is compared with index 0, so the upload button has to stay first.
    alert.buttons = {QStringLiteral("上传副本"), QStringLiteral("取消")};
    return prompt.alert(alert) == 0;
}
