#pragma once

#include <QString>

class UserPrompt;

// The dry run shown before a copy leaves for WebDAV: five lines (the PUT
// notice, kind, file, size, remote folder as stored), an empty line and the
// closing note.
QString webDAVDryRunText(const QString &fileName, qint64 byteCount, const QString &remoteFolder,
                         const QString &kindLabel);
// Asks "确认上传 WebDAV 副本？" with the dry run; true only for "上传副本"
// (Esc and closing the alert answer "取消").
bool confirmWebDAVUpload(UserPrompt &prompt, const QString &fileName, qint64 byteCount, const QString &remoteFolder,
                         const QString &kindLabel);
