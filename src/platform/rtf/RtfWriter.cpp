/*
 * Turns an AttributedText into RTF bytes in one pass, after a first walk over the runs has
 * numbered their font families. Both writeRtf overloads build a temporary Writer whose methods
 * append to one shared buffer: header, font table, then the paragraphs with their runs. A run
 * becomes escaped text or an attachment, and an attachment becomes a hex-coded picture or a
 * reference to a package file. That last choice depends on the picture's leading bytes, which
 * isEmbeddablePicture tests with the same function, so the two agree.
 */
#include "platform/rtf/RtfWriter.h"

#include <cmath>
#include <optional>

#include <QHash>

namespace RichText {

namespace {

enum class PictureType { Png, Jpeg, Emf, Wmf, Other };

PictureType pictureType(const QByteArray &data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return PictureType::Png;
    if (data.startsWith("\xFF\xD8\xFF"))
        return PictureType::Jpeg;
    // The length 4 is given because a plain C string would end at its first zero byte, leaving a
    // single byte to compare.
    if (data.size() >= 44 && data.startsWith(QByteArrayView("\x01\x00\x00\x00", 4)) && data.mid(40, 4) == " EMF")
        return PictureType::Emf;
    // RTF holds a Windows metafile without the "placeable" header files have.
    if (data.startsWith(QByteArrayView("\x01\x00\x09\x00", 4)) || data.startsWith(QByteArrayView("\x02\x00\x09\x00", 4)))
        return PictureType::Wmf;
    return PictureType::Other;
}

struct PixelSize {
    int width = 0;
    int height = 0;
};

// Highest byte first: the bytes 03 20 give 3 * 256 + 32 = 800. Callers must have checked that at +
// bytes lies within the data.
quint32 bigEndian(const QByteArray &data, qsizetype at, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | uchar(data[at + i]);
    return value;
}

// Without a result the picture is written with no \picw and \pich, as happens for EMF and WMF.
std::optional<PixelSize> pixelSize(const QByteArray &data, PictureType type)
{
    // The height ends at byte 23, hence the 24. The mask clears the top bit, so a damaged header
    // cannot yield a negative int.
    if (type == PictureType::Png && data.size() >= 24 && data.mid(12, 4) == "IHDR")
        return PixelSize{int(bigEndian(data, 16, 4) & 0x7fffffff), int(bigEndian(data, 20, 4) & 0x7fffffff)};
    if (type == PictureType::Jpeg) {
        // Walk the markers to the first start-of-frame segment.
        qsizetype at = 2;
        // The furthest byte read below is at + 8, the low byte of the width, so this bound covers
        // the whole step.
        while (at + 9 < data.size() && uchar(data[at]) == 0xFF) {
            const uchar marker = uchar(data[at + 1]);
            const qsizetype length = bigEndian(data, at + 2, 2);
            // C4, C8 and CC lie in the same range but do not start a frame, so no size can be read
            // from them.
            const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                      marker != 0xCC;
            // The frame header stores the height before the width.
            if (startOfFrame)
                return PixelSize{int(bigEndian(data, at + 7, 2)), int(bigEndian(data, at + 5, 2))};
            // The length counts its own two bytes, so less than 2 is malformed. With 16, a segment
            // at 2 is followed by one at 2 + 2 + 16 = 20.
            if (length < 2)
                break;
            at += 2 + length;
        }
    }
    return std::nullopt;
}

// A point is 20 twips, so 12.5 points give 250.
int twips(double points)
{
    return int(std::lround(points * 20.0));
}

class Writer
{
public:
    Writer(const AttributedText &text, const QStringList *packageNames)
        : m_text(text)
        , m_packageNames(packageNames)
    {
        collectFonts();
    }

    // Works once per Writer: the buffer is moved out at the end and the attachment count is not
    // reset.
    QByteArray write()
    {
        m_out.reserve(4096);
        m_out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n";
        writeFontTable();
        bool first = true;
        for (const Paragraph &paragraph : m_text.paragraphs) {
            // \par separates paragraphs here rather than ending them, so a reader does not find an
            // extra empty one at the end.
            if (!first)
                m_out += "\\par\n";
            first = false;
            writeParagraph(paragraph);
        }
        m_out += "}\n";
        return std::move(m_out);
    }

private:
    void collectFonts()
    {
        for (const Paragraph &paragraph : m_text.paragraphs) {
            for (const Run &run : paragraph.runs) {
                if (!m_fontIndex.contains(run.format.fontFamily)) {
                    // The size before the append is the position the family is about to take,
                    // which keeps the numbers and the table in step.
                    m_fontIndex.insert(run.format.fontFamily, m_fonts.size());
                    m_fonts.append(run.format.fontFamily);
                }
            }
        }
    }

    void writeFontTable()
    {
        if (m_fonts.isEmpty())
            return;
        m_out += "{\\fonttbl";
        for (qsizetype i = 0; i < m_fonts.size(); ++i) {
            m_out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
            QString name = m_fonts[i];
            name.remove(u';'); // ends the name in the table; no font name needs it
            writeText(name);
            m_out += ";}";
        }
        m_out += "}\n";
    }

    void writeParagraph(const Paragraph &paragraph)
    {
        const ParagraphFormat &format = paragraph.format;
        // \pard resets the paragraph format, so zero indents and an unset line height can be left
        // out below.
        m_out += "\\pard";
        switch (format.alignment) {
        case Alignment::Left:
            m_out += "\\ql";
            break;
        case Alignment::Center:
            m_out += "\\qc";
            break;
        case Alignment::Right:
            m_out += "\\qr";
            break;
        case Alignment::Justified:
            m_out += "\\qj";
            break;
        }
        const int left = twips(format.headIndent);
        // \fi counts from \li, not from the margin. A head indent of 36 and a first line at 18
        // give \li720 and 360 - 720 = \fi-360, a hanging indent.
        const int first = twips(format.firstLineHeadIndent) - left;
        if (left != 0)
            m_out += "\\li" + QByteArray::number(left);
        if (first != 0)
            m_out += "\\fi" + QByteArray::number(first);
        // With \slmult1 the value is in 240ths of a single line: 1.5 gives \sl360.
        if (format.lineHeightMultiple > 0)
            m_out += "\\sl" + QByteArray::number(std::lround(format.lineHeightMultiple * 240.0)) + "\\slmult1";
        m_out += ' ';
        for (const Run &run : paragraph.runs) {
            // The group confines the format to this run, so bold or italic needs no switching off
            // afterwards.
            m_out += '{';
            writeCharacterFormat(run.format);
            if (run.attachment)
                writeAttachment(*run.attachment);
            else
                writeText(run.text);
            m_out += '}';
        }
    }

    void writeCharacterFormat(const CharacterFormat &format)
    {
        m_out += "\\f" + QByteArray::number(m_fontIndex.value(format.fontFamily, -1));
        // \fs counts half points: 10.5 points give \fs21.
        if (format.pointSize > 0)
            m_out += "\\fs" + QByteArray::number(std::lround(format.pointSize * 2.0));
        if (format.bold)
            m_out += "\\b";
        if (format.italic)
            m_out += "\\i";
        if (format.underline)
            m_out += "\\ul";
        // The space ends the last control word; without it the text "12" after \fs24 would read as
        // \fs2412.
        m_out += ' ';
    }

    void writeText(const QString &text)
    {
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (c == u'\\' || c == u'{' || c == u'}') {
                m_out += '\\';
                m_out += char(c);
            } else if (c == u'\t') {
                m_out += "\\tab ";
            } else if (c == QChar::LineSeparator) {
                m_out += "\\line ";
            } else if (c >= 0x20 && c < 0x7F) {
                m_out += char(c);
            } else if (c >= 0x20) {
                m_out += "\\u" + QByteArray::number(c > 0x7FFF ? int(c) - 0x10000 : int(c)) + '?';
            }
        }
    }

    void writeAttachment(const Attachment &attachment)
    {
        // Counts embedded attachments too, as the package names are matched by document order.
        const qsizetype index = m_attachmentIndex++;
        const QString packageName =
            m_packageNames && index < m_packageNames->size() ? m_packageNames->at(index) : QString();
        const PictureType type = pictureType(attachment.data);
        // A package name wins even for a picture that could be embedded. A list that is too short
        // counts as an empty name.
        if (!packageName.isEmpty() || type == PictureType::Other)
            writePackageReference(packageName.isEmpty() ? attachment.fileName : packageName, attachment);
        else
            writePicture(attachment, type);
    }

    // TextEdit's form: the group names the package file; the character after
    // it stands for the attachment in the text.
    void writePackageReference(const QString &name, const Attachment &attachment)
    {
        m_out += "{\\NeXTGraphic ";
        writeText(name);
        if (attachment.width > 0)
            m_out += " \\width" + QByteArray::number(twips(attachment.width));
        if (attachment.height > 0)
            m_out += " \\height" + QByteArray::number(twips(attachment.height));
        m_out += "}\\'ac";
    }

    void writePicture(const Attachment &attachment, PictureType type)
    {
        m_out += "{\\pict";
        if (!attachment.fileName.isEmpty()) {
            m_out += "{\\*\\picprop{\\sp{\\sn wzName}{\\sv ";
            writeText(attachment.fileName);
            m_out += "}}}";
        }
        if (const auto size = pixelSize(attachment.data, type)) {
            m_out += "\\picw" + QByteArray::number(size->width);
            m_out += "\\pich" + QByteArray::number(size->height);
        }
        if (attachment.width > 0)
            m_out += "\\picwgoal" + QByteArray::number(twips(attachment.width));
        if (attachment.height > 0)
            m_out += "\\pichgoal" + QByteArray::number(twips(attachment.height));
        switch (type) {
        case PictureType::Png:
            m_out += "\\pngblip";
            break;
        case PictureType::Jpeg:
            m_out += "\\jpegblip";
            break;
        case PictureType::Emf:
            m_out += "\\emfblip";
            break;
        case PictureType::Wmf:
            m_out += "\\wmetafile8";
            break;
        case PictureType::Other:
            break;
        }
        // Lines of 128 digits hold 64 bytes. The newline before the first also ends the control
        // word: "\pngblip89504e" would read as \pngblip with a number.
        const QByteArray hex = attachment.data.toHex();
        for (qsizetype at = 0; at < hex.size(); at += 128) {
            m_out += '\n';
            m_out += QByteArrayView(hex).sliced(at, std::min<qsizetype>(128, hex.size() - at));
        }
        m_out += "}";
    }

    // Held by reference, so the text must outlive the Writer.
    const AttributedText &m_text;
    const QStringList *m_packageNames;
    QStringList m_fonts;
    QHash<QString, qsizetype> m_fontIndex; // family -> its number in the table
    qsizetype m_attachmentIndex = 0;
    QByteArray m_out;
};

} // namespace

QByteArray writeRtf(const AttributedText &text)
{
    return Writer(text, nullptr).write();
}

QByteArray writeRtf(const AttributedText &text, const QStringList &packageFileNames)
{
    return Writer(text, &packageFileNames).write();
}

bool isEmbeddablePicture(const QByteArray &data)
{
    return pictureType(data) != PictureType::Other;
}

} // namespace RichText
