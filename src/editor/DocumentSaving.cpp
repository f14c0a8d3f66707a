// Saving the open document, saving a copy, new documents, and the changes
// that mark the document unsaved.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/SavedDocumentFiles.h"
#include "manuscript/ManuscriptTopic.h"
#include "platform/UserPrompt.h"
#include "platform/rtf/RichTextFiles.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The bool inside the result is dropped: only an error turns into a failed Status, so a write that
// answers false still counts as done.
Status asStatus(const Result<bool> &written)
{
    if (!written)
        return failure(written.error());
    return {};
}

// A plain-family document as its format stores it.
SavedDocumentItem legacyDocumentItem(const RichTextEditorBridge &bridge, const QString &url)
{
    // The extension of the given path alone picks the stored form. A path ending in rtf gets RTF
    // bytes, one ending in rtfd a set of package files, and any other plain UTF-8 text, which
    // carries no formatting.
    const QString extension = lowerPathExtension(url);
    if (extension == u"rtf")
        return SavedDocumentItem{url, bridge.rtfData(), std::nullopt};
    if (extension == u"rtfd")
        return SavedDocumentItem{url, {}, RichText::rtfdPackageFiles(bridge.content())};
    return SavedDocumentItem{url, bridge.plainText().toUtf8(), std::nullopt};
}

} // namespace

// An item holds either bytes or a package, and the package wins when it is set. The target is
// passed apart from the item's own path so that one item can go to its real place on a save or
// into a staging folder.
Status SavedDocumentItem::writeTo(const QString &target) const
{
    if (package)
        return RichText::writeRtfdPackageFiles(target, *package);
    return asStatus(TextFile::writeAtomically(target, bytes));
}

// The format follows the path passed in, not the document that is open: a path ending in rtfd
// gives a package even while an RTF file is open.
Status EditorTopic::writeLegacyDocument(const QString &url)
{
    return legacyDocumentItem(richTextBridge, url).writeTo(url);
}

// Builds what a save would write without touching the disk. saveCurrentFile and
// unsavedEditorContent both use it, so a staged copy has the same form as a real save. The
// document comes first and the layout sidecar second; a save stops at its first failure, so no
// layout is written for text that did not reach the disk.
QList<SavedDocumentItem> EditorTopic::documentSaveItems(const QString &url) const
{
    QList<SavedDocumentItem> items;
    if (openDocumentFormat() == EditorDocumentKind::plain)
        items.append(legacyDocumentItem(richTextBridge, url));
    else
        items.append(SavedDocumentItem{url, currentEditorSourceText().toUtf8(), std::nullopt});
    // Only a text file keeps its rich-text layout beside the stores; RTF and
    // RTFD hold it themselves.
    if (isPlainFileWithAutomaticRenderer() && lowerPathExtension(url) == u"txt")
        items.append(
            SavedDocumentItem{richTextSidecarURL(url), {}, RichText::rtfdPackageFiles(richTextBridge.content())});
    return items;
}

// An empty list covers several cases: nothing unsaved, no document, no project root, or a document
// outside that root.
QList<SavedDocumentItem> EditorTopic::unsavedEditorContent() const
{
    const QString url = selectedURL();
    if (!hasUnsavedWork() || url.isEmpty() || !model().vault().hasProjectRootConfigured())
        return {};
    const QString root = standardizedPath(model().vault().projectRoot());
    if (root.isEmpty() || !standardizedPath(url).startsWith(root + u'/'))
        return {};
    return documentSaveItems(url);
}

// True means that something was written under the staging root, false that there was nothing to
// write. A failure ends the loop at once, and items staged before it stay there for the caller to
// deal with.
Result<bool> EditorTopic::writeUnsavedEditorContent(const QString &stagingRoot) const
{
    const QList<SavedDocumentItem> items = unsavedEditorContent();
    const QString root = model().vault().projectRoot();
    for (const SavedDocumentItem &item : items) {
        // The place inside the vault is rebuilt under the staging root: with the root /v, the item
        // /v/part/a.txt goes to part/a.txt below stagingRoot.
        if (Status written = item.writeTo(stagingRoot + u'/' + vaultRelativePath(root, item.path)); !written)
            return failure(written.error());
    }
    return !items.isEmpty();
}

// A file counts as a chapter when it lies in one of the manuscript folders; failing that, the
// chapters topic decides. A file with no path relative to the vault is refused before either test.
bool EditorTopic::isChapterFileForSave(const QString &url)
{
    AppModel &app = model();
    const QString relative = app.vault().vaultRelativePath(url);
    if (relative.isEmpty())
        return false;
    for (const QString &root : app.chapters().manuscriptRootDirectories()) {
        const QString rootRelative = app.vault().vaultRelativePath(root);
        if (relative == rootRelative || relative.startsWith(rootRelative + u'/'))
            return true;
    }
    return app.chapters().isManuscriptChapterURL(url);
}

// Nothing is returned, so the two confirmSave methods ask hasUnsavedWork() afterwards to learn
// whether the save worked. The unsaved flags may therefore be cleared only on the path where the
// items were all written.
void EditorTopic::saveCurrentFile()
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    if (reportIfNoDocument())
        return;
    // These are taken before the write and reused for the records after it. For Typst the shown
    // text and the source can differ, because a managed template block is hidden from the editor.
    const QString url = selectedURL();
    const auto renderer = effectivePreviewRenderer();
    const QString shown = currentEditorPlainText();
    const QString source = currentEditorSourceText();
    const EditorDocumentKind family = openDocumentFormat();

    Status written;
    // The loop ends at the first failure and keeps its error in written. Items already written are
    // not rolled back.
    for (const SavedDocumentItem &item : documentSaveItems(url)) {
        if (written = item.writeTo(item.path); !written)
            break;
    }
    if (!written) {
        // The document stays unsaved and its auto-draft stays where it is.
        reportFailure(QStringLiteral("保存失败"), written.error());
        return;
    }

    // The pending autosave is cancelled before the drafts go; if it ran afterwards, it could leave
    // a draft of text that is already saved.
    autosaveTask.cancel();
    deleteAutosaveDrafts(url);
    editorText = shown;
    // This matches what loadDocumentIntoEditor sets up: for Typst the cache holds the full source
    // with the template block, while editorText holds just the text on show.
    cachedFileContent = family == EditorDocumentKind::typst ? source : shown;
    savedFileBaselineContent = source;
    currentFileDiskStatus = QStringLiteral("磁盘版本已同步");
    currentFileHasExternalChanges = false;
    richContentChangedSinceSave = false;
    isDirty = false;
    shell.statusText = QStringLiteral("已保存");
    // An empty renderer is the rich-text case and must be tested first, since the next branch
    // dereferences it.
    if (!renderer)
        richTextStatus = QStringLiteral("旧文件兼容已同步");
    else if (*renderer == EditorPreviewRenderer::markdown)
        richTextStatus = QStringLiteral("Markdown 写作已保存");
    else
        richTextStatus = app.typst().currentTypstDocumentUsesManagedTemplate() ? QStringLiteral("章节稿已保存")
                                                                               : QStringLiteral("Typst 主文档已保存");
    lastSavedInfo = displayTimestampNow();
    saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
    // An empty renderer compares unequal to typst, so a rich-text document never starts a compile
    // here.
    if (renderer == EditorPreviewRenderer::typst &&
        app.preferences().typstCompileTrigger() == TypstCompileTrigger::onSave)
        app.typst().compileBookPreview(false);
    app.backup().runAutomaticBackupCheck();

    // The checks above run for any saved file, while the tree and manuscript refresh is kept for
    // chapters. Its status line replaces the shorter one set earlier.
    if (isChapterFileForSave(url)) {
        app.vault().refreshFileTreeAfterSaving(url);
        app.manuscript().refreshManuscriptBuildPreview(true, false);
        shell.statusText = QStringLiteral("已保存；章节统计和导出预览后台刷新中");
    }
}

// A copy saved outside the vault leaves the first document open with its unsaved state. A copy
// inside the vault, under another path, is opened in its place.
void EditorTopic::saveCurrentFileAs()
{
    AppModel &app = model();
    if (reportIfNoDocument())
        return;
    const QString url = selectedURL();
    const EditorDocumentKind family = openDocumentFormat();
    const auto renderer = effectivePreviewRenderer();
    const QString extension = lowerPathExtension(url);
    UserPrompt::SavePanel panel;
    panel.title = QStringLiteral("另存为");
    panel.startFolder = deletingLastPathComponent(url);
    panel.proposedName = lastPathComponent(url);
    panel.canCreateFolders = true;
    // The order matters: Typst and Markdown are settled first, then RTF and RTFD keep their own
    // suffix, and what remains is offered as txt.
    if (family == EditorDocumentKind::typst)
        panel.allowedSuffixes = {QStringLiteral("typ"), QStringLiteral("typst")};
    else if (renderer == EditorPreviewRenderer::markdown)
        panel.allowedSuffixes = {QStringLiteral("md")};
    else if (family == EditorDocumentKind::plain && (extension == u"rtf" || extension == u"rtfd"))
        panel.allowedSuffixes = {extension};
    else
        panel.allowedSuffixes = {QStringLiteral("txt")};
    const auto chosen = app.userPrompt().chooseToSave(panel);
    if (!chosen || chosen->isEmpty())
        return;
    // selectedURL is stored in standardized form, so the target needs the same form for the
    // comparison with url below.
    const QString target = standardizedPath(*chosen);

    // A rich-text document saved as RTF or RTFD keeps its formatting in the
    // file itself, so only a plain-text copy gets a layout sidecar.
    const QString targetExtension = lowerPathExtension(target);
    const bool richTarget = targetExtension == u"rtf" || targetExtension == u"rtfd";
    Status written;
    if (family == EditorDocumentKind::plain && richTarget) {
        written = writeLegacyDocument(target);
    } else {
        // A Typst copy takes the full source, because the shown text would lose the managed
        // template block.
        const QString text = family == EditorDocumentKind::typst ? currentEditorSourceText() : currentEditorPlainText();
        written = asStatus(TextFile::writeUtf8Atomically(target, text));
        if (written && isPlainFileWithAutomaticRenderer() && targetExtension == u"txt")
            written = saveRichTextSidecar(target);
    }
    if (!written) {
        reportFailure(QStringLiteral("另存为失败"), written.error());
        return;
    }
    // A copy inside the vault joins the file tree and becomes the open
    // document; the first file keeps what is on its disk (and its draft).
    if (app.vault().hasProjectRootConfigured() && app.vault().isInsideVault(target) && target != url) {
        // The edits are already in the copy, so the flags are lowered to keep openFile from asking
        // about unsaved work. The old values are kept because the switch can still fail.
        const bool wasDirty = isDirty();
        const bool richChanged = richContentChangedSinceSave;
        isDirty = false;
        richContentChangedSinceSave = false;
        app.vault().refreshFileTree();
        if (!openFile(target)) {
            // The first file stays open with its edits unsaved.
            isDirty = wasDirty;
            richContentChangedSinceSave = richChanged;
            return;
        }
    }
    app.shell().statusText = QStringLiteral("另存为成功");
    saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}

// Asks for a place, creates the file if it is missing, then opens it through openFile, so the
// usual question about unsaved work in the current document still comes up.
void EditorTopic::newDocument(NewDocumentFormat format)
{
    AppModel &app = model();
    const bool markdown = format == NewDocumentFormat::markdown;
    UserPrompt::SavePanel panel;
    panel.title = markdown ? QStringLiteral("新建 Markdown 文稿") : QStringLiteral("新建 Typst 出版稿");
    panel.proposedName = markdown ? QStringLiteral("新文稿.md") : QStringLiteral("新出版稿.typ");
    panel.startFolder = app.vault().projectRoot();
    // A chapter draft starts where the next chapter belongs, under its name.
    if (markdown && app.vault().hasProjectRootConfigured()) {
        const QString next = app.chapters().nextChapterDraftURL();
        // If one of these conditions fails, the panel keeps the project root and the general name
        // set above.
        if (const QString folder = deletingLastPathComponent(next);
            !next.isEmpty() && app.vault().isInsideVault(folder) && QFileInfo(folder).isDir()) {
            panel.startFolder = folder;
            panel.proposedName = lastPathComponent(next);
        }
    }
    panel.canCreateFolders = true;
    panel.allowedSuffixes = {markdown ? QStringLiteral("md") : QStringLiteral("typ")};
    const auto chosen = app.userPrompt().chooseToSave(panel);
    if (!chosen || chosen->isEmpty())
        return;
    const QString target = standardizedPath(*chosen);
    // A chapter's heading is its display title (第2章《灯下》), any other file's its name.
    ChaptersTopic &chapters = app.chapters();
    // Just the last suffix is removed: part.one.md gives the title part.one.
    const QString title = QFileInfo(target).completeBaseName();
    const QString heading =
        markdown && chapters.isChapterBodyFile(target) ? chapters.chapterDisplayTitle(target) : title;
    const QString initial = markdown ? QStringLiteral("# ") + heading + QStringLiteral("\n\n在这里开始写作。")
                                     : app.typst().defaultTypstDocument(title);

    if (Status folder = TextFile::ensureFolder(deletingLastPathComponent(target)); !folder) {
        reportFailure(QStringLiteral("新建文档失败"), folder.error());
        return;
    }
    // An existing file is opened as it is, never overwritten.
    if (!QFileInfo::exists(target)) {
        if (Status written = asStatus(TextFile::writeUtf8Atomically(target, initial)); !written) {
            reportFailure(QStringLiteral("新建文档失败"), written.error());
            return;
        }
    }
    app.vault().refreshFileTree();
    // The file exists now, but it is the new document only once it is the
    // open one: a failed read or a cancelled switch is no success.
    if (!openFile(target)) {
        // A file created above stays on disk even if the writer cancels the switch.
        app.shell().statusText = QStringLiteral("新建文档失败");
        return;
    }
    app.shell().statusText = markdown ? QStringLiteral("已新建 Markdown 文稿") : QStringLiteral("已新建 Typst 出版稿");
}

// With markDirty false this is a plain load: it returns before the status, compile and autosave
// steps.
void EditorTopic::replaceEditorText(const QString &text, bool markDirty)
{
    editorText = text;
    loadPlainTextIntoRichTextEditor(text);
    richTextDocumentRevision = richTextDocumentRevision() + 1;
    if (!markDirty)
        return;
    richContentChangedSinceSave = true;
    isDirty = true;
    model().shell().statusText = QStringLiteral("未保存");
    const auto renderer = effectivePreviewRenderer();
    if (renderer == EditorPreviewRenderer::markdown) {
        richTextStatus = QStringLiteral("Markdown 写作已修改");
    } else if (renderer == EditorPreviewRenderer::typst) {
        richTextStatus = QStringLiteral("章节稿已修改");
        if (model().preferences().typstCompileTrigger() == TypstCompileTrigger::realtime)
            model().typst().scheduleRealtimeTypstCompile();
    }
    scheduleAutosaveDraft();
}

// The plain-text step must come first, because it loads the bridge with unformatted text that the
// attributed load then replaces. The revision rises twice, for example from 7 to 9.
void EditorTopic::replaceEditorRichText(const RichText::AttributedText &text, bool markDirty)
{
    replaceEditorText(RichText::plainTextReplacingAttachments(text), markDirty);
    // The document itself, pictures included, in place of the plain text just loaded.
    richTextBridge.loadAttributedText(text);
    richTextDocumentRevision = richTextDocumentRevision() + 1;
    if (markDirty)
        richTextStatus = QStringLiteral("旧文件兼容已修改");
}

// Takes the same path as a typed edit, so the document is marked unsaved even when the text has
// not changed.
void EditorTopic::syncEditorTextFromRichText()
{
    richTextDidChange(richTextBridge.plainText());
}

void EditorTopic::richTextDidChange(const QString &text)
{
    // The rich-text view has handed its content to the bridge; the text
    // reaches editorText after the publish pause.
    liveEditorText = text;
    // Counts UTF-16 units, so a character stored as a surrogate pair adds 2.
    liveEditorTextUTF16Count = int(text.size());
    richContentChangedSinceSave = true;
    // Tested first so that further typing in an unsaved document does not set the same value
    // again; the two status lines below do likewise.
    if (!isDirty())
        isDirty = true;
    if (model().shell().statusText() != u"未保存")
        model().shell().statusText = QStringLiteral("未保存");
    if (richTextStatus() != u"旧文件兼容已修改")
        richTextStatus = QStringLiteral("旧文件兼容已修改");
    scheduleAutosaveDraft();
    scheduleEditorTextSnapshotPublish();
}

// Source edits reach editorText at once through the flush, unlike rich-text edits, which wait for
// the scheduled publish.
void EditorTopic::editorSourceTextDidChange(const QString &text)
{
    liveEditorText = text;
    liveEditorTextUTF16Count = int(text.size());
    editorContentDidChange();
    flushLiveEditorText();
}

// True lets the caller go on. Nothing is asked when there is no unsaved work or when the target is
// the open document itself.
bool EditorTopic::confirmSaveBeforeSwitching(const QString &target)
{
    if (selectedURL().isEmpty() || !hasUnsavedWork())
        return true;
    if (!target.isEmpty() && standardizedPath(target) == selectedURL())
        return true;
    const int answer = model().userPrompt().alert(UserPrompt::Alert{
        QStringLiteral("当前文件未保存"), QStringLiteral("切换文件或容器前，可以先保存当前内容。"),
        {QStringLiteral("保存并打开"), QStringLiteral("取消"), QStringLiteral("不保存")},
        UserPrompt::AlertStyle::Warning,
        // Esc or a closed alert keeps the unsaved text: only "不保存" drops it.
        1});
    // Answers are positions in the button list above: 0 saves, 1 cancels, 2 drops the edits.
    if (answer == 0) {
        saveCurrentFile();
        return !hasUnsavedWork();
    }
    return answer == 2;
}

// The buttons stand in another order than in confirmSaveBeforeSwitching: here 1 means not saving
// and 2 means cancel, so the answer tests cannot be shared.
bool EditorTopic::confirmSaveBeforeQuitting()
{
    if (selectedURL().isEmpty() || !hasUnsavedWork())
        return true;
    const int answer = model().userPrompt().alert(UserPrompt::Alert{
        QStringLiteral("当前文件未保存"),
        QStringLiteral("退出前可以先保存当前内容；不保存时，未保存的内容留在自动草稿里，下次打开这个文件时可以恢复。"),
        {QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")}, UserPrompt::AlertStyle::Warning});
    if (answer == 0) {
        saveCurrentFile();
        // A failed save keeps the program open with "保存失败" showing.
        return !hasUnsavedWork();
    }
    // Any answer besides the first two buttons keeps the program open.
    if (answer != 1)
        return false;
    // Not waiting for the quiet period: the program ends next.
    autosaveTask.cancel();
    autosaveTask = {};
    // Uses the draft that openFile offers for recovery when this file is opened again.
    writeAutosaveDraft(selectedURL());
    return true;
}
