// Reading documents, opening them, the load step shared with reload, and the workspace reset.

#include <QFileInfo>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorSessionWrite.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/RichTextFiles.h"
#include "skills/LocalCheckTopic.h"
#include "typst/TypstTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectMetadataWrite.h"
#include "vault/VaultTopic.h"

namespace {

// A document's bytes as strict UTF-8 under the editor's size cap. A NUL
// character never occurs in text a writer typed: such a file (an image or an
// archive with a text extension, UTF-16 without a byte-order mark) is refused
// rather than shown as garbage.
Result<QString> readTextDocument(const QString &url)
{
    auto text = TextFile::readUtf8(url, EditorTopic::kMaxDocumentBytes);
    if (!text)
        return text;
    if (text->contains(QChar(u'\0')))
        return failure(AppError::Code::Decode,
                       QStringLiteral("“%1”含有二进制数据，不是文本文档，未读取").arg(QFileInfo(url).fileName()));
    return text;
}

} // namespace

Result<RichText::AttributedText> EditorTopic::readAttributedDocument(const QString &url) const
{
    const QString extension = lowerPathExtension(url);
    if (extension == u"rtf")
        return RichText::readRtfFile(url);
    if (extension == u"rtfd")
        return RichText::readRtfdPackage(url);
    auto text = readTextDocument(url);
    if (!text)
        return failure(text.error());
    const RichTextAttributes attributes = richTextAttributes();
    return RichText::AttributedText::fromPlainText(*text, attributes.character, attributes.paragraph);
}

Result<QString> EditorTopic::readDocumentText(const QString &url) const
{
    const QString extension = lowerPathExtension(url);
    if (extension == u"rtf" || extension == u"rtfd") {
        if (auto attributed = readAttributedDocument(url))
            return RichText::plainTextReplacingAttachments(*attributed);
    }
    return readTextDocument(url);
}

QString EditorTopic::typstBodyWithoutManagedBlock(const QString &source)
{
    const auto range = managedTemplateRange(source);
    if (!range)
        return source;
    QString body = source;
    body.remove(range->first, range->second - range->first);
    return TextUnits::trimmed(body);
}

Result<QString> EditorTopic::readDocumentTextAsShown(const QString &url) const
{
    auto text = readDocumentText(url);
    if (text && model().vault().documentFormat(url) == EditorDocumentKind::typst)
        return typstBodyWithoutManagedBlock(*text);
    return text;
}

bool EditorTopic::openFile(const QString &path, const QString &returnContainer)
{
    const QString url = standardizedPath(path);
    // Opening the document that is open with unsaved edits must not read the
    // disk version over them: the editor stays as it is.
    if (url == selectedURL() && hasUnsavedWork())
        return true;
    if (!confirmSaveBeforeSwitching(url))
        return false;
    auto diskText = readDocumentText(url);
    if (!diskText) {
        reportFailure(QStringLiteral("打开失败"), diskText.error());
        // A file past what the editor opens still reaches its snapshots.
        if (diskText.error().code == AppError::Code::TooLarge && model().history().offerSnapshotsOfUnopenableFile(url))
            model().shell().statusText = QStringLiteral("打开失败：文件过大，可从快照恢复到文件");
        return false;
    }
    const AutosaveRecovery recovery = offerAutosaveRecovery(url, *diskText);
    loadDocumentIntoEditor(url, recovery.text, *diskText);

    // The file's own formatting (RTF, RTFD) wins over a sidecar; a text file
    // whose text matches shows it in the editor attributes.
    if (openDocumentFormat() == EditorDocumentKind::plain &&
        loadAttributedTextIfMatching(readAttributedDocument(url), recovery.text)) {
        richTextDocumentRevision = richTextDocumentRevision() + 1;
        richTextStatus = QStringLiteral("已加载旧文件版式");
    }

    AppModel &app = model();
    ChaptersTopic &chapters = app.chapters();
    chapters.editorReturnContainerURL =
        returnContainer.isEmpty() ? chapters.returnContainerURL(url) : standardizedPath(returnContainer);

    if (recovery.restored) {
        const QString richDraft = autosaveRichDraftURL(url);
        if (isPlainFileWithAutomaticRenderer() && RichText::recoverRtfdPackage(richDraft) &&
            loadAttributedTextIfMatching(RichText::readRtfdPackage(richDraft), recovery.text)) {
            richTextDocumentRevision = richTextDocumentRevision() + 1;
            richTextStatus = QStringLiteral("已恢复旧文件草稿版式");
        }
        richContentChangedSinceSave = true;
        isDirty = true;
        app.shell().statusText = QStringLiteral("已恢复自动草稿，保存后写回原文件");
    }
    app.localCheck().issues = QList<CheckIssue>{};
    app.localCheck().localCheckHasRun = false;
    app.localCheck().localCheckStatus = QStringLiteral("尚未运行本地报警");
    // A Typst draft whose template block was just re-synchronised keeps the
    // load's line saying so: it is unsaved from the start.
    if (!recovery.restored && !isDirty())
        app.shell().statusText = QStringLiteral("已打开");
    const QString relativePath = app.vault().vaultRelativePath(url);
    lastSavedInfo = relativePath;

    app.history().refreshFileSnapshots(false);
    refreshPromptForSelectedFile();
    app.aiRuns().collapseStaleAIPlan(url);
    // Recording the open file is a convenience for the next launch; a failed
    // write does not make the open fail. Both records go to the background
    // writer: one a kill cut off still names the file opened before.
    if (app.vault().projectMetadata().lastOpenedRelativePath != relativePath)
        handProjectMetadataToWriter(app.vault());
    // A selection and scroll position belong to their file: another file
    // starts at the top with no selection, the session's own file where it was.
    if (editorSessionWorkingState.relativePath == relativePath)
        handEditorSessionToWriter(*this, std::nullopt, std::nullopt, std::nullopt);
    else
        handEditorSessionToWriter(*this, 0, 0, 0.0);
    return true;
}

void EditorTopic::loadDocumentIntoEditor(const QString &path, const QString &text,
                                         const std::optional<QString> &diskText)
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    TypstTopic &typst = app.typst();
    const QString url = standardizedPath(path);

    autosaveTask.cancel();
    typst.typstCompileTask.cancel();
    ++workspaceTransitionGeneration;
    shell.isSettingsWorkspaceVisible = false;
    shell.pendingAIConfigurationReturnToAssistant = false;

    const EditorDocumentKind family = app.vault().documentFormat(url);
    const QString baseline = diskText.value_or(text);
    QString full = text;
    QString shown = text;
    bool managed = false;
    bool changed = false;
    if (family == EditorDocumentKind::typst) {
        TypstTopic::NormalizedDocument normalized = typst.normalizeTypstDocument(text, QFileInfo(url).completeBaseName());
        full = std::move(normalized.text);
        managed = normalized.usesManagedTemplate;
        changed = normalized.changed;
        shown = full;
        if (managed)
            shown = typstBodyWithoutManagedBlock(full);
    }

    selectedURL = url;
    app.chapters().selectedContainerURL = QString();
    editorPreviewRendererOverride = EditorPreviewRenderer::automatic;
    typst.typstPreviewURL = QString();
    typst.typstCompileRevision = typst.typstCompileRevision() + 1;
    typst.currentTypstDocumentUsesManagedTemplate = managed;
    if (family != EditorDocumentKind::plain && editorMode() == RichEditorMode::preview)
        editorMode = RichEditorMode::edit;
    app.chapters().refreshCurrentChapterContext(url);

    editorText = shown;
    cachedFileContent = full;
    savedFileBaselineContent = baseline;
    currentFileDiskStatus = QStringLiteral("磁盘版本已同步");
    currentFileHasExternalChanges = false;
    app.localCheck().issues = QList<CheckIssue>{};
    app.localCheck().localCheckHasRun = false;
    app.localCheck().localCheckStatus = QStringLiteral("尚未运行本地报警");
    richContentChangedSinceSave = changed;
    typst.resetTypstPreviewForCurrentFile(true);

    if (!effectivePreviewRenderer()) {
        const QString sidecar = richTextSidecarURL(url);
        // A sidecar whose last save was cut off is put back together first.
        const bool sidecarExists = RichText::recoverRtfdPackage(sidecar);
        if (sidecarExists && loadAttributedTextIfMatching(RichText::readRtfdPackage(sidecar), text)) {
            richTextStatus = QStringLiteral("已加载旧文件版式");
        } else {
            loadPlainTextIntoRichTextEditor(text);
            richTextStatus = sidecarExists ? QStringLiteral("旧文件内容已更新，已重建版式") : QStringLiteral("旧文件兼容");
        }
        richTextDocumentRevision = richTextDocumentRevision() + 1;
        isDirty = false;
        return;
    }

    loadPlainTextIntoRichTextEditor(shown);
    if (changed)
        richTextStatus = QStringLiteral("章节稿 · 已同步出版模板");
    else if (managed)
        richTextStatus = QStringLiteral("章节稿");
    else if (family == EditorDocumentKind::typst)
        richTextStatus = QStringLiteral("Typst 主文档");
    else
        richTextStatus = QStringLiteral("Markdown 写作");
    richTextDocumentRevision = richTextDocumentRevision() + 1;
    isDirty = changed;
    if (changed)
        shell.statusText = QStringLiteral("已同步出版模板，编辑区仅显示正文");
}

void EditorTopic::resetEditorWorkspace()
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    TypstTopic &typst = app.typst();

    autosaveTask.cancel();
    typst.typstCompileTask.cancel();
    ++workspaceTransitionGeneration;
    shell.isSettingsWorkspaceVisible = false;
    shell.pendingAIConfigurationReturnToAssistant = false;

    selectedURL = QString();
    app.chapters().selectedContainerURL = QString();
    app.chapters().editorReturnContainerURL = QString();
    editorPreviewRendererOverride = EditorPreviewRenderer::automatic;
    typst.typstPreviewURL = QString();
    typst.typstCompileRevision = typst.typstCompileRevision() + 1;
    typst.typstCompileStatus = QStringLiteral("书籍预览未启用");
    typst.currentTypstDocumentUsesManagedTemplate = false;
    app.chapters().refreshCurrentChapterContext(QString());
    app.aiRuns().collapseStaleAIPlan(QString());

    editorText = QString();
    cachedFileContent.clear();
    savedFileBaselineContent.clear();
    currentFileDiskStatus = QStringLiteral("磁盘版本已同步");
    currentFileHasExternalChanges = false;
    richContentChangedSinceSave = false;

    loadPlainTextIntoRichTextEditor(QString());
    richTextStatus = QStringLiteral("旧文件兼容");
    richTextDocumentRevision = richTextDocumentRevision() + 1;
    isDirty = false;

    saveEditorSession(0, 0, 0.0, true);
}
