/*
 * Builds rich text from plain lines, tidies it and flattens it back to a string. Text is a list of
 * paragraphs, each a list of runs; a run with an attachment counts as that attachment, and its own
 * text is ignored when flattening. Paragraph breaks are implied by the list, so flattening puts
 * them back as newlines.
 */
#include "platform/rtf/AttributedText.h"

#include "app/TextUnits.h"

namespace RichText {

AttributedText AttributedText::fromPlainText(const QString &text, const CharacterFormat &character,
                                             const ParagraphFormat &paragraph)
{
    AttributedText result;
    result.paragraphs.clear();
    for (const QString &line : TextUnits::splitLines(text)) {
        Paragraph p{paragraph, {}};
        // An empty line becomes a paragraph without runs, the form normalize() also leaves.
        if (!line.isEmpty())
            p.runs.append(Run{line, character, std::nullopt});
        result.paragraphs.append(std::move(p));
    }
    return result;
}

void AttributedText::normalize()
{
    if (paragraphs.isEmpty())
        paragraphs.append(Paragraph{});
    for (Paragraph &paragraph : paragraphs) {
        QList<Run> merged;
        merged.reserve(paragraph.runs.size());
        for (Run &run : paragraph.runs) {
            if (!run.attachment && run.text.isEmpty())
                continue;
            // Compares with the last run kept, so "a", "", "b" in one format become "ab"; an
            // attachment between them keeps them apart.
            if (!run.attachment && !merged.isEmpty() && !merged.last().attachment &&
                merged.last().format == run.format) {
                merged.last().text += run.text;
                continue;
            }
            merged.append(std::move(run));
        }
        paragraph.runs = std::move(merged);
    }
}

qsizetype AttributedText::attachmentCount() const
{
    qsizetype count = 0;
    for (const Paragraph &paragraph : paragraphs) {
        for (const Run &run : paragraph.runs)
            count += run.attachment ? 1 : 0;
    }
    return count;
}

QString plainTextReplacingAttachments(const AttributedText &text)
{
    QString result;
    bool first = true;
    for (const Paragraph &paragraph : text.paragraphs) {
        if (!first)
            result += u'\n';
        first = false;
        for (const Run &run : paragraph.runs) {
            if (!run.attachment) {
                result += run.text;
                continue;
            }
            const QString name = run.attachment->fileName.isEmpty() ? QStringLiteral("图片") : run.attachment->fileName;
            // The marker gets its own line: "a", an unnamed attachment, "b" give "a\n[图片：图片]\nb".
            result += QStringLiteral("\n[图片：") + name + QStringLiteral("]\n");
        }
    }
    return result;
}

} // namespace RichText
