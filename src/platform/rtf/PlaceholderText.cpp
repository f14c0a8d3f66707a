/*
 * Converts offsets between the two ways of counting a document's text and turns edited placeholder
 * text back into a document with its pictures. The constructor walks the runs once and records
 * where each picture sits in both counts; the two lookups then add or subtract what the earlier
 * pictures' lines take beyond one unit. The rebuild finds picture lines by the same name rule that
 * the length count uses, so both depend on one spelling of the placeholder.
 */
#include "platform/rtf/PlaceholderText.h"

#include <algorithm>

namespace RichText {

namespace {

QString pictureName(const Attachment &attachment)
{
    return attachment.fileName.isEmpty() ? QStringLiteral("图片") : attachment.fileName;
}

// The length is in UTF-16 units, like every offset here: "a.png" gives 5 + 5 + 2 = 12, an unnamed
// picture 5 + 2 + 2 = 9.
qsizetype placeholderLength(const Attachment &attachment)
{
    // "\n[图片：" + name + "]\n"
    return 5 + pictureName(attachment).size() + 2;
}

} // namespace

PlaceholderOffsetMap::PlaceholderOffsetMap(const AttributedText &text)
{
    qsizetype view = 0;
    qsizetype plain = 0;
    bool first = true;
    for (const Paragraph &paragraph : text.paragraphs) {
        // The break is counted before each paragraph but the first, so the last paragraph adds
        // none after it.
        if (!first) {
            ++view;
            ++plain;
        }
        first = false;
        for (const Run &run : paragraph.runs) {
            if (!run.attachment) {
                view += run.text.size();
                plain += run.text.size();
                continue;
            }
            const qsizetype length = placeholderLength(*run.attachment);
            m_pictures.append(Picture{view, plain, plain + length});
            view += 1;
            plain += length;
        }
    }
    m_viewLength = view;
    m_plainLength = plain;
}

// For "ab", a picture "a.png" and "cd", the picture covers view 2 to 3 and plain 2 to 14. View
// offset 2 stays 2, and 3 becomes 3 + 11 = 14.
qsizetype PlaceholderOffsetMap::plainOffset(qsizetype viewOffset) const
{
    const qsizetype offset = std::clamp<qsizetype>(viewOffset, 0, m_viewLength);
    qsizetype shift = 0;
    for (const Picture &picture : m_pictures) {
        if (picture.view >= offset)
            break;
        shift += picture.plainEnd - picture.plainStart - 1;
    }
    return offset + shift;
}

std::optional<qsizetype> PlaceholderOffsetMap::viewOffset(qsizetype plainOffset) const
{
    if (plainOffset < 0 || plainOffset > m_plainLength)
        return std::nullopt;
    qsizetype shift = 0;
    for (const Picture &picture : m_pictures) {
        // Both edges of a picture's line have a view offset: in the example above plain 2 gives 2
        // and 14 gives 3, while 3 to 13 give none.
        if (plainOffset <= picture.plainStart)
            break;
        if (plainOffset < picture.plainEnd)
            return std::nullopt;
        shift += picture.plainEnd - picture.plainStart - 1;
    }
    return plainOffset - shift;
}

std::optional<AttributedText> rebuildKeepingAttachments(const QString &input, const AttributedText &original,
                                                        const CharacterFormat &character,
                                                        const ParagraphFormat &paragraph)
{
    QString plain = input;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');

    struct Available {
        QString name;
        Attachment attachment;
        bool used = false;
    };
    QList<Available> pictures;
    for (const Paragraph &p : original.paragraphs) {
        for (const Run &run : p.runs) {
            if (run.attachment)
                pictures.append(Available{pictureName(*run.attachment), *run.attachment});
        }
    }

    AttributedText result;
    result.paragraphs = {Paragraph{paragraph, {}}};
    // Leaves the last paragraph open, so a picture appended next joins it instead of starting a
    // new one.
    auto appendText = [&](QStringView segment) {
        qsizetype start = 0;
        while (true) {
            const qsizetype end = segment.indexOf(u'\n', start);
            const QStringView piece = segment.sliced(start, (end < 0 ? segment.size() : end) - start);
            if (!piece.isEmpty())
                result.paragraphs.last().runs.append(Run{piece.toString(), character, std::nullopt});
            if (end < 0)
                break;
            result.paragraphs.append(Paragraph{paragraph, {}});
            start = end + 1;
        }
    };

    static const QString opening = QStringLiteral("[图片：");
    qsizetype textStart = 0;
    qsizetype i = 0;
    while (i < plain.size()) {
        // The line break before the bracket belongs to the placeholder. A placeholder at the very
        // start of the text may lack it, so lead is then 0.
        qsizetype lead = -1;
        if (plain[i] == u'\n' && QStringView(plain).sliced(i + 1).startsWith(opening))
            lead = 1;
        else if (i == 0 && plain.startsWith(opening))
            lead = 0;
        if (lead < 0) {
            ++i;
            continue;
        }
        const qsizetype nameStart = i + lead + opening.size();
        const qsizetype close = plain.indexOf(u']', nameStart);
        const qsizetype lineEnd = plain.indexOf(u'\n', nameStart);
        if (close < 0 || (lineEnd >= 0 && lineEnd < close)) {
            ++i;
            continue;
        }
        const qsizetype after = close + 1;
        qsizetype end = -1;
        // The closing line break is part of the placeholder too, and may be missing at the end of
        // the text.
        if (after == plain.size())
            end = after;
        else if (plain[after] == u'\n')
            end = after + 1;
        const QString name = plain.sliced(nameStart, close - nameStart);
        Available *match = nullptr;
        if (end >= 0) {
            for (Available &picture : pictures) {
                // Pictures that share a name are handed out in document order, one per line.
                if (!picture.used && picture.name == name) {
                    match = &picture;
                    break;
                }
            }
        }
        if (!match) {
            ++i;
            continue;
        }
        match->used = true;
        // The text stops before the placeholder's own line break and resumes after its closing
        // one, so neither becomes a paragraph break.
        appendText(QStringView(plain).sliced(textStart, i - textStart));
        result.paragraphs.last().runs.append(Run{QString(), character, match->attachment});
        textStart = end;
        i = end;
    }
    appendText(QStringView(plain).sliced(textStart));

    for (const Available &picture : pictures) {
        if (!picture.used)
            return std::nullopt;
    }
    return result;
}

} // namespace RichText
