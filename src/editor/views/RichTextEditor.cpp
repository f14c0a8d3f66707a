/*
 * Puts the bridge's rich text on screen, editable or read-only, and carries edits, selection and
 * scroll position back to the editor topic. A new document revision makes a view build a fresh
 * QTextDocument from the bridge; typing goes the other way, bringing the live text up to date at
 * once and leaving the bridge callbacks to read the content later. The bridge's
 * applyingProgrammaticChange flag, shared by the views, keeps changes made by code from being
 * taken for the writer's. A work surface stacks an editing view, a preview and a placeholder, and
 * free functions format the selection or insert pictures.
 */
#include "editor/views/RichTextEditor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextObjectInterface>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "editor/EditorTopic.h"
#include "editor/views/RichTextAssist.h"
#include "editor/views/RichTextViewLayout.h"
#include "platform/UserPrompt.h"
#include "platform/rtf/RichTextFiles.h"
#include "platform/widgets/EditorFonts.h"
#include "platform/widgets/RichTextDocument.h"
#include "ui/DesignComponents.h"
#include "ui/Theme.h"
#include "vault/VaultTopic.h"

namespace {

struct Insets {
    int horizontal;
    int vertical;
};

Insets insetsFor(RichTextPresentationMode mode)
{
    return mode == RichTextPresentationMode::edit ? Insets{24, 20} : Insets{54, 42};
}

// The document's length in UTF-16 units, without the end of the last block.
int documentLength(const QTextDocument &document)
{
    // Qt counts the end of the last block too: "ab" has a characterCount of 3 and a length of 2
    // here, an empty document 1 and 0. A cursor position may run from 0 up to and including this
    // length.
    return std::max(document.characterCount() - 1, 0);
}

} // namespace

// Draws the pictures of a view from images decoded once. The document keeps
// each picture's original bytes (what a save writes back), which Qt's own
// handler would decode again on every paint.
class RichTextImageHandler final : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;

    // A size set in the format wins, and a single given side scales the other in proportion: a 400
    // by 200 picture with only a width of 100 becomes 200 * 100 / 400 = 50 high. When there is no
    // decoded picture to measure, 16 stands in for each side not given, so the object still takes
    // up room.
    QSizeF intrinsicSize(QTextDocument *document, int, const QTextFormat &format) override
    {
        const QTextImageFormat image = format.toImageFormat();
        const QSizeF natural = imageFor(document, image).size();
        const double width = image.width();
        const double height = image.height();
        if (width > 0 && height > 0)
            return QSizeF(width, height);
        if (natural.isEmpty())
            return QSizeF(width > 0 ? width : 16, height > 0 ? height : 16);
        if (width > 0)
            return QSizeF(width, natural.height() * width / natural.width());
        if (height > 0)
            return QSizeF(natural.width() * height / natural.height(), height);
        return natural;
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int,
                    const QTextFormat &format) override
    {
        // A picture that could not be decoded draws nothing, though the layout has kept room for
        // it.
        const QImage &image = imageFor(document, format.toImageFormat());
        if (!image.isNull())
            painter->drawImage(rect, image);
    }

    // Frees the decoded pictures of the outgoing document; applyBridgeDocument calls it before it
    // builds the next one.
    void clear() { m_cache.clear(); }

private:
    // The stored bytes share their data with the document's resource. Because the entry holds on
    // to them, that address cannot be reused for other data while the entry lives, which is what
    // makes the address comparison in imageFor a sound test.
    struct Entry {
        QByteArray bytes;
        QImage image;
    };

    // The reference points into m_cache, so it is good only until the next lookup or clear(); both
    // callers use it at once.
    const QImage &imageFor(QTextDocument *document, const QTextImageFormat &format)
    {
        static const QImage none;
        if (!document)
            return none;
        const QString name = format.name();
        const QVariant resource = document->resource(QTextDocument::ImageResource, QUrl(name));
        Entry &entry = m_cache[name];
        if (resource.userType() == QMetaType::QByteArray) {
            const QByteArray bytes = resource.toByteArray();
            // Compares address and length, not contents, which keeps the check cheap on every
            // paint. The bytes are stored even when decoding fails, so a broken picture is not
            // tried again each time.
            if (entry.bytes.constData() != bytes.constData() || entry.bytes.size() != bytes.size()) {
                entry.bytes = bytes;
                entry.image = QImage::fromData(bytes);
            }
        } else if (resource.userType() == QMetaType::QImage) {
            // A resource that is already an image needs no decoding. The bytes are left empty, so
            // if encoded bytes come later under the same name they are seen as new.
            entry = Entry{{}, resource.value<QImage>()};
        } else if (resource.userType() == QMetaType::QPixmap) {
            entry = Entry{{}, resource.value<QPixmap>().toImage()};
        } else {
            entry = Entry{};
        }
        return entry.image;
    }

    QHash<QString, Entry> m_cache;
};

RichTextNativeView::RichTextNativeView(AppModel &model, bool isEditable, QWidget *parent)
    : QTextEdit(parent)
    , m_model(model)
    , m_isEditable(isEditable)
{
    setObjectName(isEditable ? QStringLiteral("richTextEditor") : QStringLiteral("richTextPreview"));
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAutoFillBackground(true);
    m_imageHandler = new RichTextImageHandler(this);
    // Handlers belong to a document's layout, not to the view, so applyBridgeDocument has to
    // register this one again for every document it builds.
    document()->documentLayout()->registerHandler(QTextFormat::ImageObject, m_imageHandler);
    setEditingSurface(isEditable);

    EditorTopic &editor = m_model.editor();
    // The topic has one signal for its properties, and the address passed along tells which of
    // them changed.
    connect(&editor, &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.editor().richTextDocumentRevision)
            followRevision();
        // The open file's own position arrives with the session saved after the load.
        else if (property == &m_model.editor().editorSessionState && m_appliedDocumentRevision ==
                                                                         m_model.editor().richTextDocumentRevision())
            restoreSessionIfNeeded();
        else if (property == &m_model.editor().editorSelectionMoves)
            selectMovedRange();
    });
    connect(this, &QTextEdit::textChanged, this, &RichTextNativeView::onContentsChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &RichTextNativeView::onSelectionChanged);
    connect(this, &QTextEdit::selectionChanged, this, &RichTextNativeView::onSelectionChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RichTextNativeView::onScrolled);
    // The assistant items of the context menu; the "@" completion only where the writer types.
    m_assist = new RichTextAssist(
        model, this, [this] { return currentVerticalScrollRatio(); }, isEditable);

    // The connections report later changes only, so the document already in the bridge is loaded
    // by hand. Its revision is noted afterwards, which keeps followRevision from loading the same
    // document again.
    applyBridgeDocument();
    m_appliedDocumentRevision = editor.richTextDocumentRevision();
    restoreSessionIfNeeded();
}

// Return in an indented paragraph carries the leading white space into the new one. Only white
// space before the caret, or before the start of the selection, counts: with two spaces in front
// of "abc" and the caret at column 1, one space is copied.
void RichTextNativeView::keyPressEvent(QKeyEvent *event)
{
    // The Enter key of the number pad carries KeypadModifier, which is masked out so that it
    // counts as plain. With Shift or Ctrl held, the key keeps QTextEdit's own meaning.
    const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                             (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plainReturn || isReadOnly()) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    const QString block = cursor.block().text();
    const int column = cursor.selectionStart() - cursor.block().position();
    qsizetype indent = 0;
    // U+3000 is the full-width space, common as a paragraph indent in Chinese text.
    while (indent < std::min<qsizetype>(block.size(), column) &&
           (block[indent] == u' ' || block[indent] == u'\t' || block[indent] == QChar(0x3000)))
        ++indent;
    // Without an indent, or with a selection that runs over several paragraphs, the standard
    // handling is used.
    if (indent == 0 || cursor.block() != document()->findBlock(cursor.selectionEnd())) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // The edit block makes removing the selection, the new paragraph and its indent one step for
    // undo.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertBlock();
    cursor.insertText(block.left(indent));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
}

void RichTextNativeView::contextMenuEvent(QContextMenuEvent *event)
{
    // Qt leaves the standard menu to its caller, and the assistant hands the same menu back with
    // its items added. The pointer deletes it once exec() has returned.
    std::unique_ptr<QMenu> menu(m_assist->contextMenu(createStandardContextMenu(event->pos())));
    menu->exec(event->globalPos());
}

RichTextNativeView::~RichTextNativeView()
{
    // Both delayed tasks call back into this view, so they are cancelled before anything else is
    // taken down.
    m_scrollReportTask.cancel();
    m_scrollRestoreTask.cancel();
    RichTextEditorBridge &bridge = m_model.editor().richTextBridge;
    // An edit not read yet is taken from the document while it still exists.
    bridge.detachEditingSurface(this);
    // The pointer is cleared only while it still names this view; another preview may have taken
    // the place since.
    if (bridge.previewTextView.data() == this)
        bridge.previewTextView = nullptr;
}

void RichTextNativeView::setEditingSurface(bool editable)
{
    m_isEditable = editable;
    // setReadOnly picks interaction flags of its own, so the explicit ones have to follow it. They
    // let the read-only view be selected with the keyboard as well as the mouse.
    setReadOnly(!editable);
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction
                                     : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    attachToBridge();
    applyPresentation();
}

void RichTextNativeView::setPresentationMode(RichTextPresentationMode mode)
{
    m_presentationMode = mode;
    applyPresentation();
}

// A view is either the bridge's editing surface or its preview, so taking one role first gives up
// the other.
void RichTextNativeView::attachToBridge()
{
    RichTextEditorBridge &bridge = m_model.editor().richTextBridge;
    if (m_isEditable) {
        if (bridge.previewTextView.data() == this)
            bridge.previewTextView = nullptr;
        bridge.attachEditingSurface(this, this);
    } else {
        bridge.detachEditingSurface(this);
        bridge.previewTextView = this;
    }
}

void RichTextNativeView::applyPresentation()
{
    const bool edit = m_presentationMode == RichTextPresentationMode::edit;
    const QColor paper = edit ? NORVELLEDesignTokens::paperNSColor() : NORVELLEDesignTokens::canvasNSColor();
    QPalette colours = palette();
    colours.setColor(QPalette::Base, paper);
    colours.setColor(QPalette::Window, paper);
    setPalette(colours);
    viewport()->setAutoFillBackground(edit);
    const Insets insets = insetsFor(m_presentationMode);
    // The document margin gives the vertical inset; the viewport margins add
    // what the horizontal one needs beyond it.
    const bool applying = m_model.editor().richTextBridge.applyingProgrammaticChange;
    m_model.editor().richTextBridge.applyingProgrammaticChange = true;
    document()->setDocumentMargin(insets.vertical);
    // Put back to its earlier value, not cleared: applyBridgeDocument calls this with the flag
    // already set and needs it to stay set until its own end.
    m_model.editor().richTextBridge.applyingProgrammaticChange = applying;
    // The document margin applies on all sides, so only the difference is added left and right: 24
    // - 20 = 4 pixels for editing, 54 - 42 = 12 for the preview.
    const int side = insets.horizontal - insets.vertical;
    setViewportMargins(side, 0, side, 0);
    // A width of 0 keeps the caret from being drawn in the preview.
    setCursorWidth(edit ? 1 : 0);
}

void RichTextNativeView::followRevision()
{
    const int revision = m_model.editor().richTextDocumentRevision();
    if (revision == m_appliedDocumentRevision)
        return;
    // A hidden preview takes its copy when it is shown again.
    if (!m_isEditable && !isVisible())
        return;
    applyBridgeDocument();
    // Noted only after the copy was made. A hidden preview returns above with its old number, and
    // that difference is what makes showEvent load the document later.
    m_appliedDocumentRevision = revision;
    if (m_isEditable)
        restoreSessionIfNeeded();
}

void RichTextNativeView::applyBridgeDocument()
{
    RichTextEditorBridge &bridge = m_model.editor().richTextBridge;
    const RichText::AttributedText &content = bridge.content();
    // Set for the whole exchange: replacing the document and moving the cursor emit signals that
    // would otherwise be handled as the writer's edit and stored as the file's position.
    bridge.applyingProgrammaticChange = true;
    const QTextCursor before = textCursor();
    const int location = std::min(before.anchor(), before.position());
    const int length = std::abs(before.position() - before.anchor());

    m_imageHandler->clear();
    // Built apart and then handed to the view: filled while the view's
    // layout watches, every insertion of a long document would be laid out
    // on the spot; a new document is laid out in steps between events.
    auto *fresh = new QTextDocument(this);
    fresh->setDefaultFont(document()->defaultFont());
    fresh->setUndoRedoEnabled(false);
    RichText::loadIntoTextDocument(content, *fresh);
    fresh->setUndoRedoEnabled(true);
    // The view's own layout: an edit lays out only the paragraphs it changed.
    // Its picture handler is in place before the view lays anything out.
    auto *layout = new RichTextViewLayout(fresh);
    layout->registerHandler(QTextFormat::ImageObject, m_imageHandler);
    fresh->setDocumentLayout(layout);
    // setDocument may itself delete the outgoing document when the text control owns it, hence the
    // guarded pointer. Documents built here are children of the view instead, live on through the
    // call and are deleted below once the bridge has read them.
    const QPointer<QTextDocument> previous = document();
    setDocument(fresh);
    // Paragraphs run in the view's direction unless their format says
    // otherwise: left open, the layout looks for the first strong character
    // of every paragraph after an edit, all the way to the end of the text.
    QTextOption option = fresh->defaultTextOption();
    option.setTextDirection(layoutDirection());
    fresh->setDefaultTextOption(option);
    // Has to be connected for each new document, because contentsChange is the document's signal;
    // textChanged belongs to the view and stays connected.
    connect(fresh, &QTextDocument::contentsChange, this, &RichTextNativeView::onDocumentContentsChange);
    // An edit of the old document not read yet is taken from it while it exists.
    if (m_isEditable)
        bridge.resolvePendingContent();
    if (previous && previous->parent() == this)
        delete previous;
    // The noted change and the object positions describe the old document, so they are dropped and
    // the next edit reads the whole text.
    m_pendingChangeCount = 0;
    m_liveTextInStep = false;
    m_objects.clear();

    const int n = documentLength(*document());
    // The old selection is fitted to the new text: a selection from 90 to 100 in a text now 95
    // long becomes location 90, length 5.
    const int newLocation = std::min(location, n);
    const int newLength = std::min(std::max(n - newLocation, 0), length);
    QTextCursor cursor(document());
    cursor.setPosition(newLocation);
    cursor.setPosition(newLocation + newLength, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    applyPresentation();
    // The loaded text is where undo stops: nothing of the load or the
    // presentation is left to take back.
    document()->clearUndoRedoStacks();
    // showEvent compares this number with the bridge's to see whether a preview has fallen behind.
    m_appliedContentGeneration = bridge.contentGeneration();
    bridge.applyingProgrammaticChange = false;
}

void RichTextNativeView::onDocumentContentsChange(int position, int removed, int added)
{
    if (m_model.editor().richTextBridge.applyingProgrammaticChange) {
        // Not an edit of the writer's: the next edit reads the whole text.
        m_liveTextInStep = false;
        return;
    }
    // Only the latest change is kept, for the textChanged handler that follows. If the count is
    // then anything but 1, updateLiveText does not rely on it and reads the whole document.
    m_pendingChange = DocumentChange{position, removed, added};
    ++m_pendingChangeCount;
}

void RichTextNativeView::onContentsChanged()
{
    RichTextEditorBridge &bridge = m_model.editor().richTextBridge;
    if (!m_isEditable || bridge.applyingProgrammaticChange) {
        // A change that is passed over here must not be counted together with the writer's next
        // one.
        m_pendingChangeCount = 0;
        return;
    }
    updateLiveText();
    // The bridge builds its texts from the document only when they are read
    // (a save, a draft, an AI action), not on every keystroke.
    const QPointer<QTextDocument> source(document());
    // The callbacks read the document as it is when they are called, not as it was at this edit.
    // They hold it through a guarded pointer and give empty content once it is gone, so pending
    // content must be taken before the document is deleted.
    bridge.noteEditorEdit(
        [source] { return source ? RichText::plainTextReplacingAttachments(*source) : QString(); },
        [source] { return source ? RichText::attributedTextFromDocument(*source) : RichText::AttributedText{}; });
    m_appliedContentGeneration = bridge.contentGeneration();
    EditorTopic &editor = m_model.editor();
    editor.richTextDidChange(editor.liveEditorText);
    notePosition();
}

// Keeps liveEditorText equal to the document's text with each object, such as a picture, written
// out as its plain text. A single known change is patched in; otherwise the whole document is
// read. m_objects holds the position of each object and how many more units its text takes than
// the one character it has in the document.
void RichTextNativeView::updateLiveText()
{
    QString &live = m_model.editor().liveEditorText;
    const QTextDocument &doc = *document();
    const int length = documentLength(doc);
    const DocumentChange change = m_pendingChange;
    const bool single = m_pendingChangeCount == 1;
    m_pendingChangeCount = 0;
    // The live-text offset of a document position, by the objects before it.
    const auto liveOffset = [this](int position) {
        // An object at position 5 with a text of 8 units has an extra of 7: document position 6 is
        // live offset 13, while position 5 is still offset 5. The early break relies on m_objects
        // being in document order.
        qsizetype offset = position;
        for (const ObjectSpan &object : std::as_const(m_objects)) {
            if (object.position >= position)
                break;
            offset += object.extra;
        }
        return offset;
    };
    // The change fits the live text only when nothing else touched either
    // since the last edit; Qt reports some changes at the end of the text
    // with the final paragraph end counted, which the range checks refuse.
    bool fits = single && m_liveTextInStep && change.position >= 0 && change.removed >= 0 && change.added >= 0 &&
                change.position + change.added <= length;
    if (fits) {
        // The live text and m_objects both still describe the state before the edit, so the
        // replaced range is measured with the old positions and the removed length.
        const qsizetype from = liveOffset(change.position);
        const qsizetype to = liveOffset(change.position + change.removed);
        // The objects after the change move with it; those it removed go,
        // those it added come from the document.
        QList<ObjectSpan> objects;
        objects.reserve(m_objects.size());
        // The new list is filled in three passes, objects before the change, added ones, then
        // those after it, which keeps it in document order.
        for (const ObjectSpan &object : std::as_const(m_objects)) {
            if (object.position < change.position)
                objects.append(object);
        }
        QString inserted;
        inserted.reserve(change.added);
        for (int at = change.position; at < change.position + change.added; ++at) {
            const QChar ch = doc.characterAt(at);
            if (ch == QChar::ObjectReplacementCharacter) {
                const QString text = RichText::plainTextOfObjectAt(doc, at);
                // The object's own character is taken off the count, so an object without any text
                // has an extra of -1.
                objects.append(ObjectSpan{at, int(text.size()) - 1});
                inserted += text;
            } else {
                inserted += ch == QChar::ParagraphSeparator ? QChar(u'\n') : ch;
            }
        }
        for (const ObjectSpan &object : std::as_const(m_objects)) {
            // If 2 characters at position 10 gave way to 5, an object at 20 is now at 23. An
            // object inside the removed range matches neither pass and drops out.
            if (object.position >= change.position + change.removed)
                objects.append(ObjectSpan{object.position - change.removed + change.added, object.extra});
        }
        qsizetype extra = 0;
        for (const ObjectSpan &object : std::as_const(objects))
            extra += object.extra;
        // Tests the result before anything is altered: the patched text must be exactly as long as
        // the document plus the extras of its objects. If it is not, the live text is left alone
        // here and rebuilt below.
        fits = to <= live.size() && live.size() - (to - from) + inserted.size() == length + extra;
        if (fits) {
            // In place: the text is copied only while a published snapshot still shares it.
            live.replace(from, to - from, inserted);
            m_objects = std::move(objects);
        }
    }
    if (!fits) {
        live = RichText::plainTextReplacingAttachments(doc);
        m_objects.clear();
        // Without objects the two texts are as long and hold no object character.
        if (live.size() != length || live.contains(QChar::ObjectReplacementCharacter)) {
            const QString raw = doc.toRawText();
            for (qsizetype at = raw.indexOf(QChar::ObjectReplacementCharacter); at >= 0;
                 at = raw.indexOf(QChar::ObjectReplacementCharacter, at + 1))
                m_objects.append(ObjectSpan{int(at), int(RichText::plainTextOfObjectAt(doc, int(at)).size()) - 1});
        }
    }
    // Both ways end with the two texts matching, so the next single change may be patched in.
    m_liveTextInStep = true;
}

void RichTextNativeView::onSelectionChanged()
{
    // Applying a document moves the selection too; that is no move of the
    // writer's and must not overwrite the file's stored position.
    if (!m_isEditable || m_model.editor().richTextBridge.applyingProgrammaticChange)
        return;
    notePosition();
}

void RichTextNativeView::onScrolled()
{
    if (!m_isEditable || m_model.editor().richTextBridge.applyingProgrammaticChange)
        return;
    QPointer<RichTextNativeView> guard(this);
    // Scrolling sends many values in a row, so the position is noted after a delay and not at each
    // step. The role is tested again then, since the view may have become a preview in the
    // meantime.
    restartDelayedTask(m_scrollReportTask, this, kScrollReportDelay, [guard] {
        if (guard && guard->m_isEditable)
            guard->notePosition();
    });
}

void RichTextNativeView::notePosition()
{
    const QTextCursor cursor = textCursor();
    const int location = std::max(std::min(cursor.anchor(), cursor.position()), 0);
    const int length = std::abs(cursor.position() - cursor.anchor());
    m_model.editor().noteEditorSessionChange(location, length, currentVerticalScrollRatio());
}

double RichTextNativeView::currentVerticalScrollRatio() const
{
    const QScrollBar *bar = verticalScrollBar();
    const int scrollable = std::max(bar->maximum() - bar->minimum(), 0);
    // A text that fits the view has no scroll range; it counts as being at the top, which also
    // avoids a division by zero.
    if (scrollable <= 0)
        return 0;
    return std::clamp(double(bar->value() - bar->minimum()) / scrollable, 0.0, 1.0);
}

void RichTextNativeView::restoreSessionIfNeeded()
{
    EditorTopic &editor = m_model.editor();
    if (!m_isEditable || editor.selectedURL().isEmpty())
        return;
    const QString key = m_model.vault().vaultRelativePath(editor.selectedURL());
    const EditorSessionState &state = editor.editorSessionState();
    // The session state may still be that of another file, and then nothing is restored. The key
    // lets one file be restored once, so later saves of its session do not pull the caret back;
    // opening another file in between allows it again.
    if (state.relativePath != key || key == m_lastRestoredSessionKey)
        return;
    m_lastRestoredSessionKey = key;
    selectSessionRange(state);

    // The scroll offset needs the final height of the text: it is applied
    // once the view is on screen and its layout has run.
    m_pendingScrollRatio = std::clamp(state.verticalScrollRatio, 0.0, 1.0);
    // A view not on screen keeps the ratio, and showEvent starts the task.
    if (isVisible()) {
        QPointer<RichTextNativeView> guard(this);
        m_scrollRestoreTask.cancel();
        m_scrollRestoreTask = startTask(this, [guard] {
            if (guard)
                guard->applyPendingScrollRestore();
        });
    }
}

// Unlike restoreSessionIfNeeded this runs for every reported move, also within a file already
// restored, and it scrolls to the selection instead of to the stored ratio.
void RichTextNativeView::selectMovedRange()
{
    EditorTopic &editor = m_model.editor();
    const EditorSessionState &state = editor.editorSessionState();
    if (!m_isEditable || editor.selectedURL().isEmpty() ||
        state.relativePath != m_model.vault().vaultRelativePath(editor.selectedURL()))
        return;
    selectSessionRange(state);
    ensureCursorVisible();
}

void RichTextNativeView::selectSessionRange(const EditorSessionState &state)
{
    const int n = documentLength(*document());
    // The stored numbers may come from a longer text, so the location is clamped first and the
    // length then cut to what is left after it.
    const int location = std::clamp(state.selectionLocation, 0, n);
    const int length = std::min(std::max(n - location, 0), std::max(state.selectionLength, 0));
    RichTextEditorBridge &bridge = m_model.editor().richTextBridge;
    bridge.applyingProgrammaticChange = true;
    QTextCursor cursor(document());
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    bridge.applyingProgrammaticChange = false;
}

void RichTextNativeView::applyPendingScrollRestore()
{
    // A negative ratio means that no restore is waiting; 0 is a real request for the top and needs
    // no layout to be met.
    if (m_pendingScrollRatio < 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    if (m_pendingScrollRatio <= 0) {
        m_pendingScrollRatio = -1;
        bar->setValue(bar->minimum());
        return;
    }
    // A long document is laid out in steps while the event loop runs; the
    // offset is applied once the scroll range stopped growing, so the view
    // never waits for the whole layout at once.
    const int range = bar->maximum() - bar->minimum();
    // Two looks in a row, 60 ms apart, must find the same range: with 3000, 5200 and 5200 the
    // offset is set at the third.
    if (range != m_scrollRestoreRange || range <= 0) {
        m_scrollRestoreRange = range;
        QPointer<RichTextNativeView> guard(this);
        m_scrollRestoreTask = startDelayedTask(this, std::chrono::milliseconds(60), [guard] {
            if (guard)
                guard->applyPendingScrollRestore();
        });
        // A range that keeps growing is waited for without a limit. An empty one, as for a short
        // text, is looked at again up to 49 times, about 3 seconds; the 50th look goes on below,
        // which also cancels the task just started.
        if (range > 0 || ++m_scrollRestoreAttempts < 50)
            return;
    }
    const double ratio = m_pendingScrollRatio;
    m_pendingScrollRatio = -1;
    m_scrollRestoreRange = -1;
    m_scrollRestoreAttempts = 0;
    m_scrollRestoreTask.cancel();
    // With a range of 5200 and a ratio of 0.25 the bar is set to its minimum plus 1300.
    bar->setValue(bar->minimum() + int(std::lround(std::max(range, 0) * ratio)));
}

void RichTextNativeView::showEvent(QShowEvent *event)
{
    QTextEdit::showEvent(event);
    if (!m_isEditable) {
        const int revision = m_model.editor().richTextDocumentRevision();
        // Typing in the editing view moves the content generation without needing a new document
        // revision, so the preview compares both before it keeps its copy.
        if (revision != m_appliedDocumentRevision ||
            m_appliedContentGeneration != m_model.editor().richTextBridge.contentGeneration()) {
            applyBridgeDocument();
            m_appliedDocumentRevision = revision;
        }
        return;
    }
    if (m_pendingScrollRatio >= 0) {
        QPointer<RichTextNativeView> guard(this);
        // A restore started before the view was shown again is replaced, so only one task at a
        // time works on the ratio.
        m_scrollRestoreTask.cancel();
        m_scrollRestoreTask = startTask(this, [guard] {
            if (guard)
                guard->applyPendingScrollRestore();
        });
    }
}

QString RichTextNativeView::surfaceText() const
{
    // The raw text has one unit for each paragraph end and each object, just as the cursor counts,
    // so an offset found in it can be passed to replaceSurfaceRange.
    QString text = document()->toRawText();
    if (text.endsWith(QChar::ParagraphSeparator))
        text.chop(1);
    return text;
}

// The range counts in units of surfaceText() and must lie within it, since a cursor does not move
// to a position outside the document. The programmatic flag is not set here, so the replacement is
// handled like typing and is one undo step.
void RichTextNativeView::replaceSurfaceRange(qsizetype location, qsizetype length, const QString &text)
{
    QTextCursor cursor(document());
    cursor.setPosition(int(location));
    cursor.setPosition(int(location + length), QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

RichTextWorkSurface::RichTextWorkSurface(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("richTextWorkSurface"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    auto *label = new QLabel(QStringLiteral("打开一个文件开始写作"), m_stack);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    m_placeholder = label;
    // Each view attaches itself to the bridge as it is made, the first as the editing surface, the
    // second as the preview.
    m_editView = new RichTextNativeView(model, true, m_stack);
    m_previewView = new RichTextNativeView(model, false, m_stack);
    m_previewView->setPresentationMode(RichTextPresentationMode::preview);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_editView);
    m_stack->addWidget(m_previewView);

    connect(&m_model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        const EditorTopic &editor = m_model.editor();
        if (property == &editor.selectedURL || property == &editor.editorMode ||
            property == &editor.editorPreviewRendererOverride)
            refresh();
    });
    refresh();
}

void RichTextWorkSurface::refresh()
{
    EditorTopic &editor = m_model.editor();
    // Whoever reads editorText after the switch sees the latest edit.
    editor.flushLiveEditorText();
    // While a preview renderer is in force the rich-text views are not used, and the placeholder
    // stands in as it does with no file open.
    if (editor.selectedURL().isEmpty() || editor.effectivePreviewRenderer()) {
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    m_stack->setCurrentWidget(editor.editorMode() == RichEditorMode::preview ? static_cast<QWidget *>(m_previewView)
                                                                             : m_editView);
}

namespace {

// Indents are given in points but Qt's text indent is in pixels: at 96 pixels an inch, 24 points
// are 32 pixels.
constexpr double kPixelsPerPoint = 96.0 / 72.0;

// Changes the character format of every run in the selection, run by run, as
// one undo step; with a bare caret, the format of what is typed next.
void changeCharacterFormats(QTextEdit &view, const std::function<void(QTextCharFormat &)> &change)
{
    QTextCursor selection = view.textCursor();
    if (!selection.hasSelection()) {
        QTextCharFormat typing = view.currentCharFormat();
        change(typing);
        view.setCurrentCharFormat(typing);
        return;
    }
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QTextDocument *document = view.document();
    struct Piece {
        int from;
        int to;
        QTextCharFormat format;
    };
    // The runs are collected before any is changed, because setting a format can split or join
    // fragments and upset the iteration over them.
    QList<Piece> pieces;
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A run is cut to the selection: of a run from 0 to 10 with 4 to 7 selected, only 4 to
            // 7 is changed.
            const int from = std::max(fragment.position(), start);
            const int to = std::min(fragment.position() + fragment.length(), end);
            if (from < to)
                pieces.append(Piece{from, to, fragment.charFormat()});
        }
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (Piece &piece : pieces) {
        // Each run is changed from its own format, so differences in font, size or colour that the
        // change does not touch stay as they were.
        change(piece.format);
        cursor.setPosition(piece.from);
        cursor.setPosition(piece.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.format);
    }
    cursor.endEditBlock();
}

// Changes the paragraph format of every paragraph the selection touches (the
// caret's own paragraph included), keeping its other settings.
void changeParagraphFormats(QTextEdit &view, const std::function<void(QTextBlockFormat &)> &change)
{
    const QTextCursor selection = view.textCursor();
    QTextDocument *document = view.document();
    const QTextBlock first = document->findBlock(selection.selectionStart());
    // A selection that ends right at the start of a paragraph still counts that paragraph as
    // touched.
    const QTextBlock last = document->findBlock(selection.selectionEnd());
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        change(format);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
        if (block == last)
            break;
    }
    cursor.endEditBlock();
}

// Weights heavier than bold count as bold too, so toggling takes them back to normal.
bool isBold(const QTextCharFormat &format)
{
    return format.fontWeight() >= QFont::Bold;
}

} // namespace

void applyFontFamily(const QString &family, QTextEdit &view)
{
    // The chosen family first, the installed CJK serif where it is not here.
    changeCharacterFormats(view, [&family](QTextCharFormat &format) {
        format.setFontFamilies({family, EditorFonts::cjkSerifFamily()});
    });
}

void applyFontSize(double pointSize, QTextEdit &view)
{
    changeCharacterFormats(view, [pointSize](QTextCharFormat &format) { format.setFontPointSize(pointSize); });
}

void toggleFontTrait(RichTextFontTrait trait, QTextEdit &view)
{
    changeCharacterFormats(view, [trait](QTextCharFormat &format) {
        // Decided for each run by itself: in a selection that is partly bold, the bold runs become
        // normal and the others bold. toggleUnderline decides once for the whole selection
        // instead.
        if (trait == RichTextFontTrait::bold)
            format.setFontWeight(isBold(format) ? QFont::Normal : QFont::Bold);
        else
            format.setFontItalic(!format.fontItalic());
    });
}

void toggleUnderline(QTextEdit &view)
{
    const QTextCursor selection = view.textCursor();
    QTextCharFormat decided;
    if (selection.hasSelection()) {
        QTextCursor first(view.document());
        // A cursor reports the format of the character before it, so one position past the start
        // gives the format of the first selected character.
        first.setPosition(selection.selectionStart() + 1);
        decided = first.charFormat();
    } else {
        decided = view.currentCharFormat();
    }
    // Only a single underline counts as underlined; any other style becomes single.
    const bool single = decided.underlineStyle() == QTextCharFormat::SingleUnderline;
    changeCharacterFormats(view, [single](QTextCharFormat &format) {
        format.setUnderlineStyle(single ? QTextCharFormat::NoUnderline : QTextCharFormat::SingleUnderline);
    });
}

void applyParagraphAlignment(RichText::Alignment alignment, QTextEdit &view)
{
    Qt::Alignment flags = Qt::AlignLeft;
    switch (alignment) {
    case RichText::Alignment::Left:
        break;
    case RichText::Alignment::Center:
        flags = Qt::AlignHCenter;
        break;
    case RichText::Alignment::Right:
        flags = Qt::AlignRight;
        break;
    case RichText::Alignment::Justified:
        flags = Qt::AlignJustify;
        break;
    }
    changeParagraphFormats(view, [flags](QTextBlockFormat &format) { format.setAlignment(flags); });
}

void applyLineHeightMultiple(double multiple, QTextEdit &view)
{
    changeParagraphFormats(view, [multiple](QTextBlockFormat &format) {
        // Proportional height is a percentage: a multiple of 1.5 is set as 150.
        format.setLineHeight(multiple * 100.0, QTextBlockFormat::ProportionalHeight);
    });
}

void applyFirstLineIndent(double points, QTextEdit &view)
{
    changeParagraphFormats(view, [points](QTextBlockFormat &format) {
        // The margin and the block indent would move every line of the paragraph, so both are
        // cleared and only the first line is set in.
        format.setLeftMargin(0);
        format.setIndent(0);
        format.setTextIndent(points * kPixelsPerPoint);
    });
}

std::optional<RichText::Attachment> makeImageAttachment(const QString &path, const QStringList &taken)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Usually read from the file's header without decoding the picture; it is invalid when the
    // format cannot tell its size in advance.
    QSize size = reader.size();
    // Large pictures are decoded straight at the reduced size.
    if (size.isValid() && size.width() > kInsertedImageMaxWidth) {
        const double scale = kInsertedImageMaxWidth / std::max(size.width(), 1);
        size = QSize(int(std::lround(size.width() * scale)), std::max(int(std::lround(size.height() * scale)), 1));
        reader.setScaledSize(size);
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Catches what the first check cannot: formats that give no size beforehand, and pictures
    // turned by their stored orientation, whose width was measured before the turn.
    if (image.width() > kInsertedImageMaxWidth) {
        const double scale = kInsertedImageMaxWidth / std::max(image.width(), 1);
        image =
            image.scaled(int(std::lround(image.width() * scale)), std::max(int(std::lround(image.height() * scale)), 1),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    RichText::Attachment attachment;
    attachment.fileName = RichText::freeAttachmentFileName(QFileInfo(path).fileName(), taken);
    attachment.data = std::move(png);
    attachment.width = image.width();
    attachment.height = image.height();
    return attachment;
}

bool insertImages(AppModel &model)
{
    RichTextEditorBridge &bridge = model.editor().richTextBridge;
    auto *view = qobject_cast<RichTextNativeView *>(bridge.textView.data());
    // Tested before the panel opens, so no files are asked for when there is no editable view to
    // put them in.
    if (!view || !view->isEditingSurface())
        return false;
    UserPrompt::OpenPanel panel;
    panel.title = QStringLiteral("插入图片");
    panel.message = QStringLiteral("插入图片");
    panel.startFolder = QDir::homePath();
    panel.chooseFiles = true;
    panel.chooseFolders = false;
    panel.allowsMultiple = true;
    panel.allowedKind = UserPrompt::FileKind::Images;
    const std::optional<QStringList> chosen = model.userPrompt().chooseToOpen(panel);
    if (!chosen || chosen->isEmpty())
        return false;

    // Names already in the document count as taken, so a second "a.png" is numbered.
    QStringList taken = RichText::attachmentFileNames(*view->document());
    struct Piece {
        RichText::Attachment attachment;
        bool newlineAfter;
    };
    QList<Piece> pieces;
    for (qsizetype i = 0; i < chosen->size(); ++i) {
        // A file that cannot be read as a picture is passed over and the others are still
        // inserted.
        auto attachment = makeImageAttachment(chosen->at(i), taken);
        if (!attachment)
            continue;
        // Adding each name as it is given out also keeps two files of the same name from one
        // choice apart.
        taken.append(attachment->fileName);
        pieces.append(Piece{std::move(*attachment), i < chosen->size() - 1});
    }
    // The document is first touched after this point, so when no file could be read the writer's
    // selection is still in place.
    if (pieces.isEmpty())
        return false;
    QTextCursor cursor = view->textCursor();
    // Removing the selection and inserting all the pictures is a single step for undo.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    for (const Piece &piece : pieces) {
        RichText::insertAttachment(cursor, piece.attachment);
        if (piece.newlineAfter)
            cursor.insertText(QStringLiteral("\n"));
    }
    cursor.endEditBlock();
    view->setTextCursor(cursor);
    return true;
}

#include "RichTextEditor.moc"
