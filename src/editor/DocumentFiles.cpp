// Renaming a vault file, reloading the open file from disk, and the pinned reference file.

#include <QFile>
#include <QFileInfo>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "platform/rtf/RichTextFiles.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

void EditorTopic::pinEditorReference(const QString &url)
{
    AppModel &app = model();
    auto text = readDocumentText(url);
    // A failed read changes only the status texts; a reference pinned earlier keeps its path and
    // text.
    if (!text) {
        editorReferenceStatus = QStringLiteral("参照读取失败：") + text.error().message;
        app.shell().statusText = QStringLiteral("参照读取失败");
        return;
    }
    const QString trimmed = TextUnits::trimmed(*text);
    // A file without text is pinned all the same, and only the status wording tells the two cases
    // apart.
    editorReferenceURL = standardizedPath(url);
    editorReferenceText = trimmed;
    const QString relative = app.vault().vaultRelativePath(url);
    editorReferenceStatus = trimmed.isEmpty() ? QStringLiteral("已固定参照，但文件暂无正文：") + relative
                                              : QStringLiteral("已固定参照：") + relative;
    app.shell().statusText = QStringLiteral("已固定编辑参照");
    saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}

void EditorTopic::clearEditorReference()
{
    editorReferenceURL = QString();
    editorReferenceText = QString();
    editorReferenceStatus = QStringLiteral("未固定参照");
    saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}

// Replaces the editor's content with the file's. Pass false for confirmIfUnsaved only when losing
// unsaved work is already ruled out, as checkDiskVersion does.
void EditorTopic::reloadFromDisk(bool confirmIfUnsaved, const QString &status)
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    if (reportIfNoDocument())
        return;
    const QString url = selectedURL();
    if (confirmIfUnsaved && hasUnsavedWork()) {
        const int answer = app.userPrompt().alert(UserPrompt::Alert{
            QStringLiteral("重新加载磁盘版本？"),
            QStringLiteral("当前编辑区有未保存内容。继续会丢弃编辑区缓存并载入磁盘上的最新文件。"),
            {QStringLiteral("重新加载磁盘版本"), QStringLiteral("取消")},
            UserPrompt::AlertStyle::Warning});
        if (answer != 0)
            return;
    }
    // Read before the editor is touched, so a failure leaves the writer's text in place and only
    // marks the file as differing from disk.
    auto text = readDocumentText(url);
    if (!text) {
        currentFileDiskStatus = QStringLiteral("磁盘重载失败");
        currentFileHasExternalChanges = true;
        shell.statusText = QStringLiteral("重新加载磁盘版本失败：") + text.error().message;
        return;
    }
    loadDocumentIntoEditor(url, *text, *text);
    // Stored formatting is applied only to plain documents and only if it matches the text just
    // loaded; otherwise the document stays as loaded, without the new revision.
    if (openDocumentFormat() == EditorDocumentKind::plain &&
        loadAttributedTextIfMatching(readAttributedDocument(url), currentEditorPlainText())) {
        richTextDocumentRevision = richTextDocumentRevision() + 1;
        richTextStatus = QStringLiteral("已加载旧文件版式");
    }
    // Cleared after the load, so a mark set while the text was being replaced does not stay behind
    // as unsaved work.
    isDirty = false;
    richContentChangedSinceSave = false;
    currentFileDiskStatus = QStringLiteral("已重新加载磁盘版本");
    currentFileHasExternalChanges = false;
    lastSavedInfo = app.vault().vaultRelativePath(url);
    app.history().refreshFileSnapshots(false);
    refreshPromptForSelectedFile();
    app.vault().refreshFileTree();
    shell.statusText = status;
    saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}

void EditorTopic::renameFile(const QString &path)
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    if (path.isEmpty()) {
        shell.statusText = QStringLiteral("没有可重命名的文件");
        return;
    }
    const QString url = standardizedPath(path);
    const QFileInfo item(url);
    // exists() follows a link and is false for one whose target is gone; the second test lets such
    // a link be renamed too.
    if (!item.exists() && !item.isSymLink()) {
        shell.statusText = QStringLiteral("文件不存在，无法重命名");
        return;
    }
    // The added slash matters: with a root of "/a/book", the path "/a/book2/x.md" would otherwise
    // pass, and so would the root folder itself.
    if (!url.startsWith(standardizedPath(app.vault().projectRoot()) + u'/')) {
        shell.statusText = QStringLiteral("只能重命名当前 vault 内的文件");
        return;
    }
    const bool isOpenDocument = url == selectedURL();
    if (isOpenDocument && hasUnsavedWork()) {
        const int answer = app.userPrompt().alert(UserPrompt::Alert{
            QStringLiteral("当前文件有未保存内容"),
            QStringLiteral("重命名前需要先保存当前编辑区，避免文件名改变后自动草稿和正文断开。"),
            {QStringLiteral("保存并重命名"), QStringLiteral("取消")},
            UserPrompt::AlertStyle::Warning});
        if (answer != 0)
            return;
        saveCurrentFile();
        // The save's outcome is read from what is still unsaved. If it failed or was not
        // completed, the rename stops before the file moves.
        if (hasUnsavedWork()) {
            shell.statusText = QStringLiteral("保存失败，已取消重命名");
            return;
        }
    }

    const UserPrompt::TextFieldAnswer answer = app.userPrompt().askText(UserPrompt::TextFieldAlert{
        QStringLiteral("重命名文件"), QStringLiteral("只改文件名，不改正文内容。若不填写扩展名，会沿用原扩展名。"),
        item.fileName(), QString(), {QStringLiteral("重命名"), QStringLiteral("取消")}});
    if (answer.button != 0)
        return;
    QString name = TextUnits::trimmed(answer.text);
    if (name.isEmpty()) {
        shell.statusText = QStringLiteral("文件名不能为空");
        return;
    }
    // The new name is joined to the old folder, so a separator would turn the rename into a move
    // elsewhere.
    if (name.contains(u'/') || name.contains(u':')) {
        shell.statusText = QStringLiteral("文件名不能包含路径分隔符");
        return;
    }
    // A name typed without an extension keeps the old one; a typed extension wins.
    if (lowerPathExtension(name).isEmpty() && !lowerPathExtension(url).isEmpty())
        name += u'.' + item.suffix();
    // Renaming "第01章.md" to "第02章" arrives here as "第02章.md" in the same folder.
    const QString target = standardizedPath(deletingLastPathComponent(url) + u'/' + name);
    if (target == url) {
        shell.statusText = QStringLiteral("文件名未变化");
        return;
    }
    // A link with a missing target also occupies the name, though exists() reports false for it.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        shell.statusText = QStringLiteral("同名文件已存在，未重命名");
        return;
    }

    // Name and key both come from the path, so the target yields different ones; these hold on to
    // where the old companions are.
    const QString oldSidecar = richTextSidecarURL(url);
    const QString oldDraft = autosaveDraftURL(url);
    const QString oldRichDraft = autosaveRichDraftURL(url);
    // The document moves first. If that fails, the sidecar and drafts are still untouched under
    // their old names.
    if (Status moved = TextFile::moveWithoutReplacing(url, target); !moved) {
        reportFailure(QStringLiteral("重命名失败"), moved.error());
        return;
    }
    if (RichText::recoverRtfdPackage(oldSidecar)) {
        const QString newSidecar = richTextSidecarURL(target);
        if (Status folder = TextFile::ensureFolder(deletingLastPathComponent(newSidecar)); !folder) {
            reportFailure(QStringLiteral("重命名失败"), folder.error());
            return;
        }
        // A sidecar already stored under the new name is kept, and the old one then stays where it
        // is.
        if (!QFileInfo::exists(newSidecar)) {
            if (Status moved = TextFile::moveWithoutReplacing(oldSidecar, newSidecar); !moved) {
                reportFailure(QStringLiteral("重命名失败"), moved.error());
                return;
            }
        }
    }
    // Drafts are dropped, not moved: for the open document the save above has already put its
    // unsaved text into the file.
    QFile::remove(oldDraft);
    RichText::removeRtfdPackage(oldRichDraft);
    app.vault().refreshFileTree();
    // Opening the target moves the selection off the old path, which no longer exists.
    if (isOpenDocument)
        openFile(target);
    else
        shell.statusText = QStringLiteral("已重命名：") + name;
}
