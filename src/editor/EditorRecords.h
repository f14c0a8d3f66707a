#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/AppError.h"
#include "app/Json.h"
#include "platform/rtf/AttributedText.h"

// How a document is edited, from its extension: plain or rich text, Markdown
// (with the source-text formats), or Typst.
enum class EditorDocumentKind { plain, markdown, typst };

// The text attributes the rich-text editor gives plain text (the editor
// preferences): the view falls back to the system font when the family is
// not installed.
struct RichTextAttributes {
    RichText::CharacterFormat character;
    RichText::ParagraphFormat paragraph;
    friend bool operator==(const RichTextAttributes &, const RichTextAttributes &) = default;
};

// What the bridge needs of the editing view on screen; the widgets layer
// implements it. Offsets are UTF-16 units of the view's text, in which every
// picture is one object replacement character.
class RichTextEditingSurface
{
public:
    virtual ~RichTextEditingSurface() = default;
    virtual QString surfaceText() const = 0;
    // One undoable edit, reported like typing.
    virtual void replaceSurfaceRange(qsizetype location, qsizetype length, const QString &text) = 0;
};

// The rich-text editor's content, shared between AppModel and the rich-text
// views: the core keeps the attributed text (what RTF, RTFD and sidecars are
// written from); the editing view hands every edit back (noteEditorEdit or
// setContentFromEditor) before it reports the change. `contentReplaced` and
// a raised `richTextDocumentRevision` tell the views that the program
// replaced the content.
class RichTextEditorBridge final : public QObject
{
    Q_OBJECT

public:
    RichTextEditorBridge() = default;
    Q_DISABLE_COPY_MOVE(RichTextEditorBridge)

    const RichText::AttributedText &content() const;
    // Replaces the content with a copy of `text` (a load or a program change).
    void loadAttributedText(const RichText::AttributedText &text);
    // Plain text put into the editor with the given attributes.
    void loadPlainText(const QString &text, const RichTextAttributes &attributes);
    // An edit made in the view; announces nothing.
    void setContentFromEditor(const RichText::AttributedText &text);
    // An edit made in the view, given as its plain text; the attributed text
    // is built from the view only when something reads it (a save, a draft),
    // so a keystroke in a long document costs no copy of it.
    void noteEditorEdit(const QString &plainText, std::function<RichText::AttributedText()> content);
    // The same with the plain text built only when something reads it too.
    void noteEditorEdit(std::function<QString()> plainText, std::function<RichText::AttributedText()> content);
    // Builds the texts of a pending edit now (before its view goes away).
    void resolvePendingContent() const;
    // Raised by every change of the content, edits included.
    quint64 contentGeneration() const { return m_generation; }

    // The content's text with every picture as a "[图片：name]" line.
    const QString &plainText() const;
    QByteArray rtfData() const;
    // Writes the whole content as an RTFD package, replacing the old one at once.
    Status writeRTFD(const QString &path) const;

    // The editing view on screen; `lifetime` is the object whose end detaches it.
    void attachEditingSurface(RichTextEditingSurface *surface, QObject *lifetime);
    void detachEditingSurface(const QObject *lifetime);
    bool hasEditingSurface() const { return m_surface && textView; }
    // Replaces a range of the editing view's text (an accepted rewrite of the
    // selection it was made from). False without an editing view, for a range
    // outside its text, and for one that would split a surrogate pair; then
    // nothing changes.
    bool replaceText(qsizetype location, qsizetype length, const QString &text);

    QPointer<QObject> textView;
    QPointer<QObject> previewTextView;
    bool applyingProgrammaticChange = false;

Q_SIGNALS:
    void contentReplaced();

private:
    mutable RichText::AttributedText m_content;
    mutable std::function<RichText::AttributedText()> m_pendingContent;
    mutable std::function<QString()> m_pendingPlainText;
    mutable QString m_plainText;
    mutable bool m_plainTextValid = true;
    quint64 m_generation = 0;
    RichTextEditingSurface *m_surface = nullptr;
};

// The frozen picture of an editor selection a chat turn or an AI action was
// asked about. Offsets and lengths are UTF-16 units of the document text the
// writer sees (a picture of a rich-text document is its "[图片：…]" line).
struct EditorSelectionSnapshot {
    QString relativePath; // the vault-relative file
    int location = 0;
    int length = 0;
    QString text; // as selected, not trimmed
    QString documentHash;
    QString documentKind; // the editing-mode label of the file
    std::optional<int> startLine;
    std::optional<int> endLine;
    QString beforeContext; // at most the last 1200 characters before the selection
    QString afterContext;  // at most the first 1200 characters after it
    QString createdAt;
    friend bool operator==(const EditorSelectionSnapshot &, const EditorSelectionSnapshot &) = default;

    template <typename R = EditorSelectionSnapshot>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("filePath", &R::relativePath),
                          json::field("documentKind", &R::documentKind),
                          json::field("selectionLocation", &R::location),
                          json::field("selectionLength", &R::length),
                          json::field("startLine", &R::startLine),
                          json::field("endLine", &R::endLine),
                          json::field("selectedText", &R::text),
                          json::field("beforeContext", &R::beforeContext),
                          json::field("afterContext", &R::afterContext),
                          json::field("documentHash", &R::documentHash),
                          json::field("createdAt", &R::createdAt)};
    }

    // "L3", "L3-L5"; "L?" when a line is missing, the start is not positive
    // or the end lies before the start.
    QString lineRangeLabel() const;
    // At least one unit selected, and not only blanks.
    bool hasSelectedText() const;
};
