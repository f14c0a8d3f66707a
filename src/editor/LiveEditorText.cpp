// The live editor text: edits land in liveEditorText at once and reach the
// published editorText after a short pause; the dirty state, the status and
// mode lines and the auto-draft follow every change. Also the labels of the
// editing and preview modes.

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"

namespace {

// Publishes once the deadline has passed on the application clock. A clock
// that has not moved since the edit (pinned by a test) cannot be waited on:
// the timer's own delay is then enough.
void publishWhenDue(EditorTopic &editor, const QDateTime &scheduledAt)
{
    const QDateTime now = Clock::now();
    const qint64 remaining = now.msecsTo(editor.editorTextPublishDeadline);
    if (remaining > 0 && now != scheduledAt) {
        restartDelayedTask(editor.editorTextSnapshotPublishTask, &editor, std::chrono::milliseconds(remaining),
                           [&editor, scheduledAt] { publishWhenDue(editor, scheduledAt); });
        return;
    }
    editor.editorTextSnapshotPublishTask = {};
    editor.flushLiveEditorText();
}

} // namespace

QString EditorTopic::documentModeLabel() const
{
    switch (openDocumentFormat()) {
    case EditorDocumentKind::plain:
        return QStringLiteral("旧文件兼容");
    case EditorDocumentKind::markdown:
        return QStringLiteral("Markdown 写作");
    case EditorDocumentKind::typst:
        break;
    }
    return model().typst().currentTypstDocumentUsesManagedTemplate() ? QStringLiteral("章节稿")
                                                                     : QStringLiteral("Typst 主文档");
}

QString EditorTopic::previewModeLabel() const
{
    const EditorDocumentKind kind = openDocumentFormat();
    switch (editorPreviewRendererOverride()) {
    case EditorPreviewRenderer::automatic:
        if (kind == EditorDocumentKind::plain)
            return QStringLiteral("旧文件兼容");
        if (kind == EditorDocumentKind::markdown)
            return QStringLiteral("Markdown 预览");
        return model().typst().currentTypstDocumentUsesManagedTemplate() ? QStringLiteral("书籍预览")
                                                                         : QStringLiteral("Typst 主文档预览");
    case EditorPreviewRenderer::markdown:
        return kind == EditorDocumentKind::markdown ? QStringLiteral("Markdown 预览")
                                                    : QStringLiteral("高级：Markdown 预览 · 不改后缀");
    case EditorPreviewRenderer::typst:
        if (kind == EditorDocumentKind::plain)
            return QStringLiteral("文本转书籍预览 · 不改后缀");
        if (kind == EditorDocumentKind::markdown)
            return QStringLiteral("Markdown 转书籍预览 · 不改后缀");
        return QStringLiteral("书籍预览");
    }
    return {};
}

void EditorTopic::flushLiveEditorText()
{
    editorTextSnapshotPublishTask.cancel();
    editorTextSnapshotPublishTask = {};
    editorTextPublishDeadline = {};
    if (editorText() == liveEditorText && editorTextCharacterCount == liveEditorTextUTF16Count)
        return;
    editorText = liveEditorText;
}

void EditorTopic::scheduleEditorTextSnapshotPublish(std::chrono::milliseconds delay)
{
    const QDateTime now = Clock::now();
    editorTextPublishDeadline = now.addMSecs(delay.count());
    restartDelayedTask(editorTextSnapshotPublishTask, this, delay, [this, now] { publishWhenDue(*this, now); });
}

namespace {

// Whether a UTF-16 offset falls between the two halves of a surrogate pair.
bool splitsSurrogatePair(const QString &text, int offset)
{
    return offset > 0 && offset < text.size() && text.at(offset - 1).isHighSurrogate() &&
           text.at(offset).isLowSurrogate();
}

} // namespace

bool EditorTopic::applyLiveEditorPatch(int from, int to, const QString &insert, std::optional<int> textLength)
{
    if (from < 0 || to < from || to > liveEditorText.size())
        return false;
    // A range that cuts a character in half does not fit the text either.
    if (splitsSurrogatePair(liveEditorText, from) || splitsSurrogatePair(liveEditorText, to))
        return false;
    if (textLength && qsizetype(*textLength) != liveEditorText.size() - (to - from) + insert.size())
        return false;
    // In place: the text is copied only while a published snapshot still
    // shares it, not on every keystroke.
    liveEditorText.replace(from, to - from, insert);
    liveEditorTextUTF16Count = int(liveEditorText.size());
    editorContentDidChange();
    scheduleEditorTextSnapshotPublish();
    return true;
}

void EditorTopic::editorContentDidChange()
{
    trackContentChange();
    // The book preview follows the text under the real-time trigger.
    if (effectivePreviewRenderer() == EditorPreviewRenderer::typst &&
        model().preferences().typstCompileTrigger() == TypstCompileTrigger::realtime)
        model().typst().scheduleRealtimeTypstCompile();
}

void EditorTopic::trackContentChange()
{
    ShellTopic &shell = model().shell();
    if (currentEditorSourceText() == savedFileBaselineContent) {
        // Typed back to the saved text: nothing is unsaved any more.
        if (richContentChangedSinceSave)
            richContentChangedSinceSave = false;
        if (isDirty())
            isDirty = false;
        if (!currentFileHasExternalChanges()) {
            currentFileDiskStatus = QStringLiteral("磁盘版本已同步");
            shell.statusText = QStringLiteral("已同步");
        }
        refreshEditorModeStatus();
        autosaveTask.cancel();
        autosaveTask = {};
        if (!selectedURL().isEmpty())
            deleteAutosaveDrafts(selectedURL());
        return;
    }
    if (!richContentChangedSinceSave)
        richContentChangedSinceSave = true;
    if (!isDirty())
        isDirty = true;
    if (shell.statusText() != u"未保存")
        shell.statusText = QStringLiteral("未保存");
    const auto renderer = effectivePreviewRenderer();
    QString caption = QStringLiteral("旧文件兼容源码已修改");
    if (renderer == EditorPreviewRenderer::markdown)
        caption = QStringLiteral("Markdown 写作已修改");
    else if (renderer == EditorPreviewRenderer::typst)
        caption = model().typst().currentTypstDocumentUsesManagedTemplate() ? QStringLiteral("章节稿已修改")
                                                                            : QStringLiteral("Typst 主文档已修改");
    if (richTextStatus() != caption)
        richTextStatus = caption;
    scheduleAutosaveDraft();
}

void EditorTopic::refreshEditorModeStatus()
{
    const bool unsaved = hasUnsavedWork();
    const QString suffix = unsaved ? QStringLiteral(" · 未保存") : QString();
    const auto renderer = effectivePreviewRenderer();
    const EditorDocumentKind kind = openDocumentFormat();
    const EditorPreviewRenderer override = editorPreviewRendererOverride();
    QString caption;
    if (renderer == EditorPreviewRenderer::markdown) {
        caption = override == EditorPreviewRenderer::markdown && kind != EditorDocumentKind::markdown
                      ? QStringLiteral("高级 Markdown 预览")
                      : QStringLiteral("Markdown 写作");
        caption += suffix;
    } else if (renderer == EditorPreviewRenderer::typst) {
        if (override == EditorPreviewRenderer::typst && kind != EditorDocumentKind::typst)
            caption = QStringLiteral("高级书籍预览");
        else
            caption = model().typst().currentTypstDocumentUsesManagedTemplate() ? QStringLiteral("章节稿")
                                                                                : QStringLiteral("Typst 主文档");
        caption += suffix;
    } else {
        caption = unsaved ? QStringLiteral("旧文件兼容已修改") : QStringLiteral("旧文件兼容");
    }
    if (richTextStatus() != caption)
        richTextStatus = caption;
}

void EditorTopic::syncRichTextBridgeFromEditorText()
{
    if (!isPlainFileWithAutomaticRenderer() || richTextBridge.plainText() == editorText())
        return;
    loadPlainTextIntoRichTextEditor(editorText());
    richTextDocumentRevision = richTextDocumentRevision() + 1;
}
