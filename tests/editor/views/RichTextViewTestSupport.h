#pragma once

#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include "editor/EditorTopic.h"
#include "platform/rtf/AttributedText.h"

// Shared by the rich-text view tests.

// Gives the bridge new content the way AppModel does: the document, then a raised revision.
inline void setDocument(EditorTopic &editor, const RichText::AttributedText &text)
{
    editor.richTextBridge.loadAttributedText(text);
    editor.richTextDocumentRevision = editor.richTextDocumentRevision() + 1;
}

inline void select(QTextEdit &view, int location, int length)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
}

// Types `text` into the widget one character at a time, as key events carrying the character.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}
