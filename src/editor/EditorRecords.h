#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/AppError.h"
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

// The rich-text editor's content, shared between AppModel and the rich-text
// view: the core keeps the attributed text (what RTF, RTFD and sidecars are
// written from); the view shows it and hands every edit back with
// setContentFromEditor before it reports the change. `contentReplaced` tells
// the view that the program replaced the content.
class RichTextEditorBridge final : public QObject
{
    Q_OBJECT

public:
    RichTextEditorBridge() = default;
    Q_DISABLE_COPY_MOVE(RichTextEditorBridge)

    const RichText::AttributedText &content() const { return m_content; }
    // Replaces the content with a copy of `text` (a load or a program change).
    void loadAttributedText(const RichText::AttributedText &text);
    // Plain text put into the editor with the given attributes.
    void loadPlainText(const QString &text, const RichTextAttributes &attributes);
    // An edit made in the view; announces nothing.
    void setContentFromEditor(const RichText::AttributedText &text);

    // The content's text with every picture as a "[图片：name]" line.
    const QString &plainText() const;
    QByteArray rtfData() const;
    // Writes the whole content as an RTFD package, replacing the old one at once.
    Status writeRTFD(const QString &path) const;

    QPointer<QObject> textView;
    QPointer<QObject> previewTextView;
    bool applyingProgrammaticChange = false;

Q_SIGNALS:
    void contentReplaced();

private:
    RichText::AttributedText m_content;
    mutable QString m_plainText;
    mutable bool m_plainTextValid = true;
};

// The selection a chat turn or an AI action was asked about.
struct EditorSelectionSnapshot {
    QString relativePath;
    int location = 0;
    int length = 0;
    QString text;
    QString documentHash;
    friend bool operator==(const EditorSelectionSnapshot &, const EditorSelectionSnapshot &) = default;
};
