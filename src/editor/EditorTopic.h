#pragma once

#include <QString>

#include "app/Published.h"
#include "app/SessionRecords.h"
#include "app/TaskHandle.h"
#include "editor/EditorRecords.h"

// The open document and the editor: text, dirty state, session, reference file and focus mode.
class EditorTopic final : public Topic
{
    Q_OBJECT

public:
    explicit EditorTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(EditorTopic)

    // Keeps the editor-text mirrors in step with editorText (its observer):
    // liveEditorText and both counts (UTF-16 code units).
    void syncLiveEditorText();

    // Opens a file in the central editor; `returnContainer` is the container
    // board to go back to. Reports "已打开" or "打开失败" in the status line.
    bool openFile(const QString &path, const QString &returnContainer = QString());
    // Clears the open document before a vault switch or a restore over the
    // current project.
    void resetEditorWorkspace();
    // With unsaved edits asks whether to save first (保存并打开 / 不保存 / 取消);
    // answers whether the caller may go on. `target` is empty for a vault switch.
    bool confirmSaveBeforeSwitching(const QString &target);
    // Asks for a new name and renames the file with its sidecars and drafts.
    void renameFile(const QString &path);

    // Reads editor_session.json and reopens the recorded document when it still exists.
    void restoreEditorSession();
    // Fills the prompt box for the file just opened: an outline gets the
    // chapter-outline prompt, a chapter body the chapter-draft prompt, a
    // handoff the memory delta prompt (each replacing what was there); any
    // other file, and no file, only fill an empty prompt box.
    void refreshPromptForSelectedFile();

    NV_PUBLISHED(QString, selectedURL);
    NV_PUBLISHED(QString, editorText);
    NV_PUBLISHED(bool, isDirty);
    NV_PUBLISHED(QString, lastSavedInfo);
    NV_PUBLISHED(RichEditorMode, editorMode, RichEditorMode::edit);
    NV_PUBLISHED(QString, editorReferenceURL);
    NV_PUBLISHED(QString, editorReferenceText);
    NV_PUBLISHED(QString, editorReferenceStatus, QStringLiteral("未固定参照"));
    NV_PUBLISHED(EditorPreviewRenderer, editorPreviewRendererOverride, EditorPreviewRenderer::automatic);
    NV_PUBLISHED(QString, richTextStatus, QStringLiteral("旧文件兼容"));
    NV_PUBLISHED(int, richTextDocumentRevision);
    NV_PUBLISHED(bool, isFocusModeEnabled);
    NV_PUBLISHED(QString, focusModeStatus, QStringLiteral("未开启专注模式"));
    NV_PUBLISHED(EditorSessionState, editorSessionState, EditorSessionState::empty());
    NV_PUBLISHED(QString, editorSessionStatus, QStringLiteral("未恢复写作会话"));
    NV_PUBLISHED(EditorPerformanceReport, editorPerformanceReport);
    NV_PUBLISHED(QString, editorPerformanceStatus, QStringLiteral("未进行性能剖析"));
    NV_PUBLISHED(QString, currentFileDiskStatus, QStringLiteral("磁盘版本已同步"));
    NV_PUBLISHED(bool, currentFileHasExternalChanges);

    // Plain working state: caches, signatures, counters and task handles.
    int editorTextCharacterCount{};
    RichTextEditorBridge richTextBridge;
    QString cachedFileContent{};
    QString savedFileBaselineContent{};
    int workspaceTransitionGeneration{};
    int editorPerformanceProfilingGeneration{};
    bool richContentChangedSinceSave{};
    QString liveEditorText{};
    int liveEditorTextUTF16Count{};
    TaskHandle editorTextSnapshotPublishTask{};
    TaskHandle autosaveTask{};
    EditorSessionState editorSessionWorkingState = EditorSessionState::empty();
    TaskHandle editorSessionPersistTask{};
    QString lastPersistedEditorSessionSignature{};
};
