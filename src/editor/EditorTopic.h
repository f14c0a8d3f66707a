#pragma once

#include <chrono>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

#include "app/AppError.h"
#include "app/Published.h"
#include "app/SessionRecords.h"
#include "app/TaskHandle.h"
#include "editor/EditorRecords.h"

struct SavedDocumentItem;

// The open document and the editor: text, dirty state, auto-drafts, saving,
// session, reference file and focus mode. Sources by subject: EditorTopic.cpp
// (format family and text sources), Autosave.cpp, EditorDocuments.cpp
// (reading, opening, loading, reset), DocumentSaving.cpp (saving and changes),
// DocumentFiles.cpp (rename, reload, reference), EditorSession.cpp (session and
// window frame), DiskVersionCheck.cpp, FocusAndBaseline.cpp.
class EditorTopic final : public Topic
{
    Q_OBJECT

public:
    explicit EditorTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(EditorTopic)

    // --- format family and text sources

    // Keeps the editor-text mirrors in step with editorText (its observer):
    // liveEditorText and both counts (UTF-16 code units).
    void syncLiveEditorText();
    // The family of the open document (plain when none is open).
    EditorDocumentKind openDocumentFormat() const;
    // The preview in force: the override unless automatic, else Markdown or
    // Typst by family; none for the plain family (the rich-text editor).
    std::optional<EditorPreviewRenderer> effectivePreviewRenderer() const;
    bool isPlainFileWithAutomaticRenderer() const;
    // The text a save writes: the full source of a managed Typst chapter
    // draft, the rich-text editor's plain text without a renderer, else the live text.
    QString currentEditorSourceText() const;
    // The text the writer sees: the rich-text editor's plain text without a
    // renderer, else the live text.
    QString currentEditorPlainText() const;
    // "旧文件兼容", "Markdown 写作", "章节稿" or "Typst 主文档", by the document's family.
    QString documentModeLabel() const;
    // What the preview shows, by the renderer override and the document's family.
    QString previewModeLabel() const;

    // --- the live text: edits land in liveEditorText at once and reach the
    // published editorText after 0.22 s without edits (or a flush)

    static constexpr std::chrono::milliseconds kEditorTextPublishDelay{220};
    // Publishes the live text now, when it differs from editorText.
    void flushLiveEditorText();
    // Publishes the live text `delay` after the last call (cancel and restart).
    void scheduleEditorTextSnapshotPublish(std::chrono::milliseconds delay = kEditorTextPublishDelay);
    // One edit of a source editor: [from, to) in UTF-16 units replaced by
    // `insert`; refused (false, nothing changed) when the range does not fit
    // the live text or the result's length is not `textLength`.
    bool applyLiveEditorPatch(int from, int to, const QString &insert, std::optional<int> textLength = std::nullopt);
    // After every change of the live text: the dirty flags, the status and
    // mode lines and the auto-draft follow the comparison with the saved text.
    void editorContentDidChange();
    // The mode caption (richTextStatus) for the current dirty state.
    void refreshEditorModeStatus();
    // Hands the published text to the rich-text editor when it shows other text.
    void syncRichTextBridgeFromEditorText();
    // The editor preferences as the attributes plain text gets in the rich-text editor.
    RichTextAttributes richTextAttributes() const;
    bool hasUnsavedWork() const { return isDirty() || richContentChangedSinceSave; }

    // --- auto-drafts and rich-text sidecars (.norvelle/autosave, .norvelle/richtext)

    static constexpr std::chrono::milliseconds kAutosaveDelay{1500};
    // First 12 hex digits of the SHA-256 of the file's vault-relative path.
    QString autosaveKey(const QString &url) const;
    QString autosaveDraftURL(const QString &url) const;
    QString autosaveRichDraftURL(const QString &url) const;
    QString richTextSidecarURL(const QString &url) const;
    // Writes the open document's auto-draft 1.5 s after the last call.
    void scheduleAutosaveDraft();
    // Writes the draft (and the rich twin of a rich-text document) when `url`
    // is still open and unsaved; "自动草稿保存失败" on failure.
    void writeAutosaveDraft(const QString &url);
    // Removes both drafts; errors are ignored.
    void deleteAutosaveDrafts(const QString &url);
    struct AutosaveRecovery {
        QString text;
        bool restored = false;
    };
    // Offers a draft that differs from the disk text back to the writer
    // (恢复草稿 / 保留磁盘版本 / 在文件管理器中查看).
    AutosaveRecovery offerAutosaveRecovery(const QString &url, const QString &diskText);
    // Keeps the rich-text editor's layout of a text file beside the vault's stores.
    Status saveRichTextSidecar(const QString &url);

    // --- documents: reading, opening, loading, reset

    // Text documents larger than this are refused rather than loaded into the editor.
    static constexpr qint64 kMaxDocumentBytes = 16LL * 1024 * 1024;
    // The document's text: RTF and RTFD as plain text with picture lines
    // (the file's UTF-8 text when it is no RTF after all); anything else
    // strict UTF-8. Refuses binary content and files over the size cap.
    Result<QString> readDocumentText(const QString &url) const;
    // The document's text as the editor shows it: readDocumentText without
    // the managed template block of a Typst chapter draft.
    Result<QString> readDocumentTextAsShown(const QString &url) const;
    // The body of a Typst source as the editor shows it: the managed block
    // removed and the rest trimmed; the source itself when it has none.
    static QString typstBodyWithoutManagedBlock(const QString &source);
    // RTF and RTFD read as such; any other file as UTF-8 text with the editor attributes.
    Result<RichText::AttributedText> readAttributedDocument(const QString &url) const;
    // Opens a file in the central editor; `returnContainer` is the container
    // board to go back to. Asks before leaving unsaved work, offers an
    // auto-draft back, reports "已打开" or "打开失败". False when nothing was opened.
    bool openFile(const QString &url, const QString &returnContainer = QString());
    // Puts `text` into the editor as the document `url`, `diskText` (else
    // `text`) being what is on disk. Shared by opening and reloading.
    void loadDocumentIntoEditor(const QString &url, const QString &text,
                                const std::optional<QString> &diskText = std::nullopt);
    // Clears the open document before a vault switch or a restore over the
    // current project. Asks nothing and writes no draft.
    void resetEditorWorkspace();

    // --- saving and changing the text

    // Writes the open document whole and atomically, then its side effects
    // (drafts removed, text sidecar, session, backup check, chapter refresh).
    // "保存失败" keeps the text, the dirty state and the draft.
    void saveCurrentFile();
    // What a save of the open document to `url` writes, in order: the
    // document in its format (RTF, an RTFD package, or the source text as
    // UTF-8), then the rich-text sidecar of a text file edited as rich text.
    QList<SavedDocumentItem> documentSaveItems(const QString &url) const;
    // The editor's unsaved work as those items, for a staged copy of the
    // vault: none when nothing is unsaved, no document is open or it lies
    // outside the vault. The vault and the dirty state stay as they are.
    QList<SavedDocumentItem> unsavedEditorContent() const;
    // Writes unsavedEditorContent into the staged copy at `stagingRoot` (the
    // folder standing for the vault), each item at its vault-relative path;
    // true when it wrote something. Fails with the first write that fails.
    Result<bool> writeUnsavedEditorContent(const QString &stagingRoot) const;
    // A plain-family document in its own format: RTF, an RTFD package, or UTF-8 text.
    Status writeLegacyDocument(const QString &url);
    // Writes a copy under a name the writer picks; the editor stays on its file.
    void saveCurrentFileAs();
    // Creates a Markdown or Typst document where the writer picks and opens it.
    void newDocument(NewDocumentFormat format);
    // The text replaced from outside the editors (an applied AI proposal).
    void replaceEditorText(const QString &text, bool markDirty);
    // The same for a rich-text document given whole, pictures included.
    void replaceEditorRichText(const RichText::AttributedText &text, bool markDirty);
    // After a toolbar action of the rich-text editor.
    void syncEditorTextFromRichText();
    // Every edit in the rich-text editor; the view has handed its content to
    // the bridge first (setContentFromEditor).
    void richTextDidChange(const QString &text);
    // The whole text of a source editor replaced: marks the document clean
    // when it is back to the saved text, unsaved otherwise, and publishes the
    // text at once (edits by patch wait for the publish pause).
    void editorSourceTextDidChange(const QString &text);
    // With unsaved edits asks whether to save first (保存并打开 / 取消 / 不保存);
    // answers whether the caller may go on. `target` is empty for a vault switch.
    bool confirmSaveBeforeSwitching(const QString &target);
    // Before the program ends with unsaved edits: 保存 / 不保存 / 取消. 保存
    // saves (a failed save keeps the program open), 不保存 writes the
    // auto-draft now, so the next start offers the text back; answers
    // whether the program may end. Nothing to ask: true.
    bool confirmSaveBeforeQuitting();

    // --- rename, reload and the pinned reference

    void pinEditorReference(const QString &url);
    void clearEditorReference();
    // Throws the editor's text away for the disk version (asking first when
    // `confirmIfUnsaved` and the document is unsaved); `status` on success.
    void reloadFromDisk(bool confirmIfUnsaved, const QString &status);
    // Asks for a new name and renames a vault file with its sidecar; its
    // auto-drafts are removed.
    void renameFile(const QString &url);

    // --- the writing session (.norvelle/editor_session.json) and the window frame

    static constexpr std::chrono::milliseconds kSessionSaveDelay{1200};
    static QString editorSessionSignature(const EditorSessionState &state);
    // Brings the working session up to date with the editor.
    void captureEditorSession(std::optional<int> selectionLocation = std::nullopt,
                              std::optional<int> selectionLength = std::nullopt,
                              std::optional<double> verticalScrollRatio = std::nullopt);
    // Captures, then writes the file when the session changed.
    void saveEditorSession(std::optional<int> selectionLocation, std::optional<int> selectionLength,
                           std::optional<double> verticalScrollRatio, bool reportStatus);
    // The views' selection and scroll reports; saved 1.2 s after the last one.
    void noteEditorSessionChange(int selectionLocation, int selectionLength, double verticalScrollRatio);
    // Publishes the position the views last reported (nothing is written):
    // a request to the AI reads the selection of the moment, not the one of
    // the last reported save.
    void publishReportedEditorSession();
    // The program moves the selection (view units) onto a range of its own,
    // such as the text an accepted AI write put in: saved with the session,
    // and the editing view on screen selects it too (editorSelectionMoves).
    void selectEditorRange(int location, int length);
    void scheduleEditorSessionSave();
    // Reads editor_session.json at vault open: modes, the open document and the reference.
    void restoreEditorSession();
    // The main window's frame (screen coordinates) after a move, resize or close.
    void recordWindowFrame(const QRectF &frame);
    // The frame to give the main window when it first appears, once per
    // launch: the saved frame when it overlaps a screen, else one centred on
    // the main screen. `screenVisibleFrames` are the screens' usable areas,
    // the main screen first. None: keep the window's own size.
    std::optional<QRect> restoreWindowFrameIfNeeded(const QList<QRectF> &screenVisibleFrames);
    // The window's content frame `frame` made to fit, with the window
    // manager's `decoration` around it, into the screen it overlaps most,
    // when it is larger than that screen; none when it fits or there is no
    // screen. Its size shrinks to the screen and it moves inside it.
    static std::optional<QRect> fittedWindowFrame(const QRectF &frame, const QMarginsF &decoration,
                                                  const QList<QRectF> &screenVisibleFrames);
    // Brings pending work to disk without touching the document itself
    // (auto-draft, research draft, preferences, session).
    void flushPendingWritingState();

    // --- disk version check

    // Compares the file on disk with the text last loaded or saved: reloads
    // a clean document that changed, warns about a dirty one, reports a
    // vanished file. False when the editor cannot simply go on.
    bool checkDiskVersion(bool reloadIfClean, const QString &reason);

    // --- focus mode and the editing baseline

    void toggleFocusMode();
    void startEditorPerformanceBaseline();
    void runEditorPerformanceBaselineIfCurrent(int generation);
    void runEditorPerformanceBaseline();
    // Average, 95th percentile (the time at index ⌊(n − 1) × 0.95⌋ of the
    // sorted runs) and maximum of one sample's run times.
    static EditorPerformanceSample performanceSample(const QString &name, QList<double> runTimesMS);
    // Every sample's 95th percentile strictly below 16 ms.
    static bool passes16msTarget(const QList<EditorPerformanceSample> &samples);

    // Fills the prompt box for the file just opened: an outline gets the
    // chapter-outline prompt, a chapter body the chapter-draft prompt, a
    // handoff the memory delta prompt (each replacing what was there); any
    // other file, and no file, only fill an empty prompt box. The context
    // pack another file gets is made on the pool (its memory sections read
    // the head of every chapter) and fills the box when it comes back, if
    // the box is still empty and the same file of the same vault is open.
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
    // Counts selectEditorRange's moves: the views select the session's range at each.
    NV_PUBLISHED(int, editorSelectionMoves);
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
    // Moved on by every fill of the prompt box; a context pack made for an
    // older one is dropped.
    int promptFillGeneration{};
    int editorPerformanceProfilingGeneration{};
    bool richContentChangedSinceSave{};
    QString liveEditorText{};
    int liveEditorTextUTF16Count{};
    TaskHandle editorTextSnapshotPublishTask{};
    // When the pending publish is due, on Clock::now() (so tests can move time).
    QDateTime editorTextPublishDeadline{};
    TaskHandle autosaveTask{};
    EditorSessionState editorSessionWorkingState = EditorSessionState::empty();
    TaskHandle editorSessionPersistTask{};
    QString lastPersistedEditorSessionSignature{};

Q_SIGNALS:
    // A view reported another selection (noteEditorSessionChange). Its quiet
    // save publishes nothing, so what shows the live selection listens here;
    // a scroll alone does not count.
    void reportedSelectionChanged();

private:
    // The context pack into the prompt box, made on the pool (refreshPromptForSelectedFile).
    void fillEmptyPromptWithContextPack();
    // The dirty flags, status and mode lines and auto-draft of editorContentDidChange.
    void trackContentChange();
    // The rich-text editor gets plain text in the editor attributes.
    void loadPlainTextIntoRichTextEditor(const QString &text);
    // Loads attributed text into the rich-text editor when its plain text is
    // `expected`; true when it did.
    bool loadAttributedTextIfMatching(const Result<RichText::AttributedText> &read, const QString &expected);
    // The chapter refresh after a save: a file inside a manuscript root folder or a chapter file.
    bool isChapterFileForSave(const QString &url);
    // True (and "没有打开文件" in the status line) when no document is open.
    bool reportIfNoDocument();
    // A failed user action: the short label in the status line, the reason in the prompt box.
    void reportFailure(const QString &label, const AppError &error);
};
