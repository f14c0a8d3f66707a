#include "editor/EditorRecords.h"

#include "platform/rtf/RichTextFiles.h"
#include "platform/rtf/RtfWriter.h"

void RichTextEditorBridge::loadAttributedText(const RichText::AttributedText &text)
{
    m_content = text;
    m_plainTextValid = false;
    Q_EMIT contentReplaced();
}

void RichTextEditorBridge::loadPlainText(const QString &text, const RichTextAttributes &attributes)
{
    m_content = RichText::AttributedText::fromPlainText(text, attributes.character, attributes.paragraph);
    // Reading back gives "\n" breaks; the text itself is kept when it has no
    // other kind, so that comparisons with the file stay cheap and exact.
    if (!text.contains(u'\r')) {
        m_plainText = text;
        m_plainTextValid = true;
    } else {
        m_plainTextValid = false;
    }
    Q_EMIT contentReplaced();
}

void RichTextEditorBridge::setContentFromEditor(const RichText::AttributedText &text)
{
    m_content = text;
    m_plainTextValid = false;
}

const QString &RichTextEditorBridge::plainText() const
{
    if (!m_plainTextValid) {
        m_plainText = RichText::plainTextReplacingAttachments(m_content);
        m_plainTextValid = true;
    }
    return m_plainText;
}

QByteArray RichTextEditorBridge::rtfData() const
{
    return RichText::writeRtf(m_content);
}

Status RichTextEditorBridge::writeRTFD(const QString &path) const
{
    return RichText::writeRtfdPackage(path, m_content);
}
