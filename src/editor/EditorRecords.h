#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

// How a document is edited, from its extension: plain or rich text, Markdown
// (with the source-text formats), or Typst.
enum class EditorDocumentKind { plain, markdown, typst };

// Shared between AppModel and the rich-text editor view: the views it talks
// to (held weakly), the current document, and whether the program itself is
// replacing the text (so the view's change callback ignores that change).
// The attributed document itself lives with the editor view; the core keeps
// its plain text with pictures written as "[图片：name]" lines.
class RichTextEditorBridge final : public QObject
{
    Q_OBJECT

public:
    RichTextEditorBridge() = default;
    Q_DISABLE_COPY_MOVE(RichTextEditorBridge)

    QPointer<QObject> textView;
    QPointer<QObject> previewTextView;
    QString plainTextWithAttachments;
    bool applyingProgrammaticChange = false;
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
