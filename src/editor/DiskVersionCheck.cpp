// The open document against its file on disk: another program may have changed or removed it.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"

// False means the file is gone, cannot be read, or differs while the editor holds unsaved work.
// True also covers no open document and a changed file with a clean editor, whether or not it was
// reloaded.
bool EditorTopic::checkDiskVersion(bool reloadIfClean, const QString &reason)
{
    ShellTopic &shell = model().shell();
    const QString url = selectedURL();
    if (url.isEmpty()) {
        currentFileDiskStatus = QStringLiteral("未打开文件");
        currentFileHasExternalChanges = false;
        return true;
    }
    if (!QFileInfo::exists(url)) {
        // The editor keeps its text, so a save writes the file again.
        currentFileDiskStatus = QStringLiteral("磁盘文件已不存在");
        currentFileHasExternalChanges = true;
        shell.statusText = QStringLiteral("当前文件在磁盘上已不存在");
        return false;
    }
    const auto diskText = readDocumentText(url);
    if (!diskText) {
        currentFileDiskStatus = QStringLiteral("磁盘检查失败");
        currentFileHasExternalChanges = true;
        shell.statusText = QStringLiteral("检查磁盘版本失败：") + diskText.error().message;
        return false;
    }
    // Compares content, not file times, so a file rewritten with the same text counts as
    // unchanged.
    if (*diskText != savedFileBaselineContent) {
        currentFileHasExternalChanges = true;
        if (hasUnsavedWork()) {
            currentFileDiskStatus = QStringLiteral("磁盘有新版本，编辑区未重载");
            shell.statusText = QStringLiteral("检测到外部修改；当前编辑区有未保存内容，未自动重载");
            return false;
        }
        currentFileDiskStatus = QStringLiteral("检测到磁盘新版本");
        // No confirmation is needed, as unsaved work has returned above. The reload sets the
        // status text itself.
        if (reloadIfClean)
            reloadFromDisk(false, QStringLiteral("检测到外部修改，已重新加载磁盘版本"));
        else
            shell.statusText = QStringLiteral("检测到外部修改，可重新加载磁盘版本");
        return true;
    }
    // Read before the flag is cleared below, so the message appears only when an earlier
    // difference has gone and not after each quiet check.
    if (currentFileHasExternalChanges())
        shell.statusText = reason + QStringLiteral("：磁盘版本已重新同步");
    currentFileDiskStatus = QStringLiteral("磁盘版本已同步");
    currentFileHasExternalChanges = false;
    return true;
}
