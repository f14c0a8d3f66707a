/*
 * Holds the rich text behind the editor and delays costly conversions until someone reads them. An
 * edit can hand over builder functions instead of finished values; content() and plainText() run
 * them on first use and cache the result, and the RTF and RTFD writers go through content() to get
 * the latest edit. Loads and edits raise a generation count and discard older builders. Attaching
 * and detaching a surface decides whether ranges can be replaced, and the selection snapshot
 * supplies labels and a blank test.
 */
#include "editor/EditorRecords.h"

#include "app/TextUnits.h"
#include "platform/rtf/RichTextFiles.h"
#include "platform/rtf/RtfWriter.h"

const RichText::AttributedText &RichTextEditorBridge::content() const
{
    if (m_pendingContent) {
        // The builder is moved out and the member cleared before it runs, so a nested read does
        // not start it again.
        auto build = std::move(m_pendingContent);
        m_pendingContent = nullptr;
        m_content = build();
    }
    return m_content;
}

void RichTextEditorBridge::resolvePendingContent() const
{
    (void)content();
    (void)plainText();
}

void RichTextEditorBridge::loadAttributedText(const RichText::AttributedText &text)
{
    // A builder left over from an earlier edit would overwrite the loaded content at the next
    // read.
    m_pendingContent = nullptr;
    m_pendingPlainText = nullptr;
    ++m_generation;
    m_content = text;
    m_plainTextValid = false;
    Q_EMIT contentReplaced();
}

void RichTextEditorBridge::loadPlainText(const QString &text, const RichTextAttributes &attributes)
{
    m_pendingContent = nullptr;
    m_pendingPlainText = nullptr;
    ++m_generation;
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

// Unlike the two loads, this does not emit contentReplaced: the content came from the editor.
void RichTextEditorBridge::setContentFromEditor(const RichText::AttributedText &text)
{
    m_pendingContent = nullptr;
    m_pendingPlainText = nullptr;
    ++m_generation;
    m_content = text;
    m_plainTextValid = false;
}

void RichTextEditorBridge::noteEditorEdit(const QString &plainText, std::function<RichText::AttributedText()> content)
{
    ++m_generation;
    m_pendingContent = std::move(content);
    m_pendingPlainText = nullptr;
    m_plainText = plainText;
    m_plainTextValid = true;
}

void RichTextEditorBridge::noteEditorEdit(std::function<QString()> plainText,
                                          std::function<RichText::AttributedText()> content)
{
    ++m_generation;
    m_pendingContent = std::move(content);
    m_pendingPlainText = std::move(plainText);
    m_plainText.clear();
    m_plainTextValid = false;
}

const QString &RichTextEditorBridge::plainText() const
{
    if (m_pendingPlainText) {
        auto build = std::move(m_pendingPlainText);
        m_pendingPlainText = nullptr;
        m_plainText = build();
        m_plainTextValid = true;
    }
    // Without a builder of its own, the text is derived from content(), which may first run a
    // pending content builder.
    if (!m_plainTextValid) {
        m_plainText = RichText::plainTextReplacingAttachments(content());
        m_plainTextValid = true;
    }
    return m_plainText;
}

QByteArray RichTextEditorBridge::rtfData() const
{
    return RichText::writeRtf(content());
}

Status RichTextEditorBridge::writeRTFD(const QString &path) const
{
    return RichText::writeRtfdPackage(path, content());
}

void RichTextEditorBridge::attachEditingSurface(RichTextEditingSurface *surface, QObject *lifetime)
{
    m_surface = surface;
    textView = lifetime;
}

void RichTextEditorBridge::detachEditingSurface(const QObject *lifetime)
{
    // A late detach by an older surface is ignored once another has been attached.
    if (textView.data() != lifetime)
        return;
    // Must come before the surface is let go, since a pending builder may still need it.
    resolvePendingContent();
    m_surface = nullptr;
    textView = nullptr;
}

bool RichTextEditorBridge::replaceText(qsizetype location, qsizetype length, const QString &text)
{
    if (!hasEditingSurface())
        return false;
    const QString current = m_surface->surfaceText();
    const qsizetype count = current.size();
    // Subtracting avoids overflow in location + length. With 10 units, location 8 and length 3 are
    // refused because 3 exceeds 2.
    if (location < 0 || length < 0 || location > count || length > count - location)
        return false;
    // A boundary between the two halves of a surrogate pair would leave half a character.
    const auto splitsPair = [&current, count](qsizetype at) {
        // For one letter followed by a surrogate pair, position 1 is accepted and position 2
        // refused.
        return at > 0 && at < count && current.at(at - 1).isHighSurrogate() && current.at(at).isLowSurrogate();
    };
    if (splitsPair(location) || splitsPair(location + length))
        return false;
    m_surface->replaceSurfaceRange(location, length, text);
    return true;
}

QString EditorSelectionSnapshot::lineRangeLabel() const
{
    if (!startLine || !endLine || *startLine <= 0 || *endLine < *startLine)
        return QStringLiteral("L?");
    if (*endLine == *startLine)
        return u'L' + QString::number(*startLine);
    return u'L' + QString::number(*startLine) + QStringLiteral("-L") + QString::number(*endLine);
}

bool EditorSelectionSnapshot::hasSelectedText() const
{
    return length >= 1 && !TextUnits::isBlank(text);
}
