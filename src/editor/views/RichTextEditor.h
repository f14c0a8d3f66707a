#pragma once

#include <chrono>
#include <optional>

#include <QTextEdit>

#include "app/TaskHandle.h"
#include "editor/EditorRecords.h"
#include "platform/rtf/AttributedText.h"

class AppModel;
class PublishedBase;
class QStackedWidget;
class RichTextAssist;
class RichTextImageHandler;
struct EditorSessionState;

enum class RichTextPresentationMode { edit, preview };

// The rich-text editor of plain-text, RTF and RTFD documents: a QTextEdit
// over the bridge's content, either the editing surface (its edits go to
// AppModel, its caret and scroll position to the writing session) or a
// read-only preview. Documents come only from the bridge, when
// `richTextDocumentRevision` moves on; typing never writes back into it.
class RichTextNativeView final : public QTextEdit, public RichTextEditingSurface
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kScrollReportDelay{700};

    RichTextNativeView(AppModel &model, bool isEditable, QWidget *parent = nullptr);
    ~RichTextNativeView() override;
    Q_DISABLE_COPY_MOVE(RichTextNativeView)

    bool isEditingSurface() const { return m_isEditable; }
    void setEditingSurface(bool editable);
    RichTextPresentationMode presentationMode() const { return m_presentationMode; }
    void setPresentationMode(RichTextPresentationMode mode);
    int appliedDocumentRevision() const { return m_appliedDocumentRevision; }

    // Scrolled part of the scrollable height, 0…1 (0 when nothing scrolls).
    double currentVerticalScrollRatio() const;

    QString surfaceText() const override;
    void replaceSurfaceRange(qsizetype location, qsizetype length, const QString &text) override;

protected:
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Return starts the new paragraph with the white space the one it breaks
    // starts with, a "　　" indent as written.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void attachToBridge();
    void followRevision();
    // Puts the bridge's content into the view, keeping the selection inside it.
    void applyBridgeDocument();
    void onDocumentContentsChange(int position, int removed, int added);
    void onContentsChanged();
    // The live text after an edit: the changed range replaced in place when
    // the view knows it, the whole text read from the document otherwise.
    void updateLiveText();
    void onSelectionChanged();
    void onScrolled();
    void notePosition();
    void restoreSessionIfNeeded();
    // The range the program moved the selection to (EditorTopic::selectEditorRange).
    void selectMovedRange();
    // The session's selection, clamped to the document, as the view's cursor.
    void selectSessionRange(const EditorSessionState &state);
    void applyPendingScrollRestore();
    void applyPresentation();

    AppModel &m_model;
    bool m_isEditable = true;
    RichTextPresentationMode m_presentationMode = RichTextPresentationMode::edit;
    RichTextImageHandler *m_imageHandler = nullptr;
    int m_appliedDocumentRevision = -1;
    quint64 m_appliedContentGeneration = 0;
    QString m_lastRestoredSessionKey;
    TaskHandle m_scrollReportTask;
    TaskHandle m_scrollRestoreTask;
    double m_pendingScrollRatio = -1;
    RichTextAssist *m_assist = nullptr;
    int m_scrollRestoreRange = -1;
    int m_scrollRestoreAttempts = 0;
    // The document's changes since the last edit was handed over.
    struct DocumentChange {
        int position = 0;
        int removed = 0;
        int added = 0;
    };
    DocumentChange m_pendingChange;
    int m_pendingChangeCount = 0;
    // Whether the model's live text is this document's text as it stood
    // before the pending change, so the change can be applied to it.
    bool m_liveTextInStep = false;
    // The document's object characters in order, with how many more units
    // each takes in the live text (a picture is its "[图片：name]" line), so
    // a document position maps to a live-text offset.
    struct ObjectSpan {
        int position = 0;
        int extra = 0;
    };
    QList<ObjectSpan> m_objects;
};

// The centre of the window until the editor view arrives: the rich-text
// editor (or its read-only preview) for a document without a source preview,
// a placeholder otherwise.
class RichTextWorkSurface final : public QWidget
{
    Q_OBJECT

public:
    explicit RichTextWorkSurface(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(RichTextWorkSurface)

    RichTextNativeView *editingView() const { return m_editView; }
    RichTextNativeView *previewView() const { return m_previewView; }

private:
    void refresh();

    AppModel &m_model;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_placeholder = nullptr;
    RichTextNativeView *m_editView = nullptr;
    RichTextNativeView *m_previewView = nullptr;
};

// Formatting of a rich-text view. Character operations act on the selected
// runs, each run converted on its own (so a selection of bold and plain text
// swaps them), and with a bare caret on what is typed next; paragraph
// operations act on every paragraph the selection touches. Each is one undo
// step; the view reports the change like typing.
enum class RichTextFontTrait { italic = 1, bold = 2 };
void applyFontFamily(const QString &family, QTextEdit &view);
void applyFontSize(double pointSize, QTextEdit &view);
void toggleFontTrait(RichTextFontTrait trait, QTextEdit &view);
// Single underline, or none when the first selected character has a single one.
void toggleUnderline(QTextEdit &view);
void applyParagraphAlignment(RichText::Alignment alignment, QTextEdit &view);
void applyLineHeightMultiple(double multiple, QTextEdit &view);
// First-line indent in points; the other lines start at the margin.
void applyFirstLineIndent(double points, QTextEdit &view);

// The widest picture an inserted image becomes, in points.
inline constexpr double kInsertedImageMaxWidth = 720;
// An image file as a picture attachment: reduced to at most 720 points wide,
// stored as PNG under the file's own name made safe and free among `taken`.
// None when the file is no readable image.
std::optional<RichText::Attachment> makeImageAttachment(const QString &path, const QStringList &taken = {});
// Asks for image files and inserts them at the editing view's selection, one
// per line. False when there is no editing view, the writer cancelled, or no
// file was a readable image.
bool insertImages(AppModel &model);
