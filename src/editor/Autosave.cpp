// Auto-drafts of unsaved text and the rich-text sidecars of plain-text documents.

#include <QFile>
#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "platform/rtf/RichTextFiles.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

namespace {

// The document's name without extension as a file name, "document" when nothing is left.
QString draftNamePart(const QString &url)
{
    // completeBaseName cuts only the last extension, so "ch.01.md" keeps "ch.01".
    const QString name = ChapterNames::sanitizedFileName(QFileInfo(url).completeBaseName());
    return name.isEmpty() ? QStringLiteral("document") : name;
}

QString draftExtension(const QString &url)
{
    const QString extension = lowerPathExtension(url);
    // Other types, such as txt, get a draft ending in "md"; the document's own name and extension
    // stay as they are.
    if (extension == u"md" || extension == u"typ" || extension == u"typst")
        return extension;
    return QStringLiteral("md");
}

} // namespace

// The key hashes the path inside the vault, so two files of the same name in different folders get
// separate drafts, and moving the whole vault keeps the keys. Renaming a file changes its key,
// which is why renameFile works out the old names itself. The first 12 hex digits keep 48 bits of
// the hash.
QString EditorTopic::autosaveKey(const QString &url) const
{
    return Hashing::sha256Hex(model().vault().vaultRelativePath(url)).left(12);
}

QString EditorTopic::autosaveDraftURL(const QString &url) const
{
    return ProjectVaultPaths(model().vault().projectRoot()).autosaveFolder() + u'/' + draftNamePart(url) + u'_' +
           autosaveKey(url) + QStringLiteral(".draft.") + draftExtension(url);
}

QString EditorTopic::autosaveRichDraftURL(const QString &url) const
{
    return ProjectVaultPaths(model().vault().projectRoot()).autosaveFolder() + u'/' + draftNamePart(url) + u'_' +
           autosaveKey(url) + QStringLiteral(".draft.rtfd");
}

// Shares name and key with the drafts but lives in the rich-text folder and has no ".draft" part,
// so deleteAutosaveDrafts leaves it alone.
QString EditorTopic::richTextSidecarURL(const QString &url) const
{
    return ProjectVaultPaths(model().vault().projectRoot()).richTextFolder() + u'/' + draftNamePart(url) + u'_' +
           autosaveKey(url) + QStringLiteral(".rtfd");
}

void EditorTopic::scheduleAutosaveDraft()
{
    const QString url = selectedURL();
    if (url.isEmpty())
        return;
    // The path is captured now and compared with the selection again in writeAutosaveDraft, since
    // another file may be open when the task runs.
    restartDelayedTask(autosaveTask, this, kAutosaveDelay, [this, url] { writeAutosaveDraft(url); });
}

void EditorTopic::writeAutosaveDraft(const QString &url)
{
    // A task scheduled before the writer switched files finds another file open.
    if (selectedURL().isEmpty() || selectedURL() != standardizedPath(url))
        return;
    if (!hasUnsavedWork())
        return;
    // A draft that equals the file would only be offered back as nothing; an
    // empty draft of a file with text is never the writer's work worth keeping.
    const QString text = currentEditorSourceText();
    if (text == savedFileBaselineContent || (text.isEmpty() && !savedFileBaselineContent.isEmpty()))
        return;
    const auto failed = [this] { model().shell().statusText = QStringLiteral("自动草稿保存失败"); };
    // Drafts stay inside the vault: a linked autosave folder or .norvelle
    // that leads out takes none.
    const QString root = model().vault().projectRoot();
    if (!VaultFiles::ensureFolder(root, ProjectVaultPaths(root).autosaveFolder())) {
        failed();
        return;
    }
    TextFile::WriteOptions options;
    // The folder was checked just above; the write itself is not to create parents.
    options.createParentFolders = false;
    if (!VaultFiles::writeUtf8Atomically(root, autosaveDraftURL(url), text, options)) {
        failed();
        return;
    }
    // The text draft is already written here, so a failure loses only the formatting and is
    // reported in the same way.
    if (isPlainFileWithAutomaticRenderer() && !richTextBridge.writeRTFD(autosaveRichDraftURL(url)))
        failed();
}

void EditorTopic::deleteAutosaveDrafts(const QString &url)
{
    QFile::remove(autosaveDraftURL(url));
    RichText::removeRtfdPackage(autosaveRichDraftURL(url));
}

EditorTopic::AutosaveRecovery EditorTopic::offerAutosaveRecovery(const QString &url, const QString &diskText)
{
    const QString draftPath = autosaveDraftURL(url);
    const auto draft = TextFile::readUtf8(draftPath, kMaxDocumentBytes);
    // A missing or unreadable draft opens the disk text without a question and deletes nothing.
    if (!draft)
        return {diskText, false};
    if (draft->isEmpty() || *draft == diskText) {
        deleteAutosaveDrafts(url);
        return {diskText, false};
    }
    const int answer = model().userPrompt().alert(UserPrompt::Alert{
        QStringLiteral("发现自动保存草稿"), QStringLiteral("当前文件和自动保存内容不一致。要恢复上次未保存的编辑吗？"),
        {QStringLiteral("恢复草稿"), QStringLiteral("保留磁盘版本"), QStringLiteral("在文件管理器中查看")},
        UserPrompt::AlertStyle::Warning});
    // The answer is the button's index. Restoring keeps the draft files, and the true tells the
    // caller that the text came from the draft and not from disk.
    if (answer == 0)
        return {*draft, true};
    // Looking at the draft keeps it too, so it can be offered again. Any answer besides 0 and 2
    // falls through and deletes the drafts for good.
    if (answer == 2) {
        model().userPrompt().revealInFileManager(draftPath);
        return {diskText, false};
    }
    deleteAutosaveDrafts(url);
    return {diskText, false};
}

// Makes the folder first and returns its error at once, so no package is written when the folder
// is not there.
Status EditorTopic::saveRichTextSidecar(const QString &url)
{
    if (Status folder = TextFile::ensureFolder(ProjectVaultPaths(model().vault().projectRoot()).richTextFolder());
        !folder)
        return folder;
    return richTextBridge.writeRTFD(richTextSidecarURL(url));
}
