/*
 * Reads RTF bytes in one forward pass and builds an AttributedText, without keeping a tree of the
 * groups. The reader takes one brace, control sequence or stretch of text at a time; a stack of
 * group states restores formatting and destination when a group closes. Text waits first as raw
 * bytes and then as decoded characters, and is flushed before a change of state so that it gets
 * the code page, format and destination it was read under. The current destination decides whether
 * that text becomes body runs, a font name, a picture property or nothing. Limits on depth, runs
 * and paragraphs end the reading with an error.
 */
#include "platform/rtf/RtfReader.h"

#include <algorithm>
#include <map>

#include <QHash>
#include <QStringDecoder>

namespace RichText {

namespace {

// Where the text of the current group goes.
enum class Destination {
    Body,         // the document's text
    Skip,         // ignored with everything inside
    FontTable,    // font names
    Picture,      // hexadecimal or \bin picture data
    PictureProps, // \*\picprop: only shape properties are read
    ShapeProp,    // {\sp ...}
    ShapeName,    // {\sn ...}
    ShapeValue,   // {\sv ...}
    NeXTGraphic,  // an RTFD attachment: its file name
};

// Spellings with the same effect share one value, as the underline styles do. Unknown is what the
// lookup yields for a name that is not in the table.
enum class Word {
    Unknown,
    // destinations
    FontTable, Picture, PictureProps, ShapeProp, ShapeName, ShapeValue, ShapePicture, NeXTGraphic, SkippedGroup,
    // document
    Ansi, Mac, Pc, Pca, AnsiCodePage, DefaultFont, FontCharset, FontCodePage,
    // characters
    Plain, Font, FontSize, Bold, Italic, Underline, UnderlineNone, Unicode, UnicodeSkip,
    // paragraphs
    ParagraphDefaults, Par, Line, Tab, Cell, Row, Page, Section,
    AlignLeft, AlignCenter, AlignRight, AlignJustified, LineSpacing, LineSpacingMultiple, FirstIndent, LeftIndent,
    SpecialCharacter,
    // pictures
    Binary, PictureGoalWidth, PictureGoalHeight, PictureScaleX, PictureScaleY, AttachmentWidth, AttachmentHeight,
};

// Control words that stand for one character.
const QHash<QByteArray, char16_t> &specialCharacters()
{
    // One UTF-16 unit per entry, so a character beyond U+FFFF would not fit here.
    static const QHash<QByteArray, char16_t> table{
        {"emdash", 0x2014},    {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
        {"qmspace", 0x2005},   {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C},
    };
    return table;
}

const QHash<QByteArray, Word> &wordTable()
{
    // Filled once, on first use. The names are compared with their case, as RTF control words are
    // case-sensitive.
    static const QHash<QByteArray, Word> table = [] {
        QHash<QByteArray, Word> t;
        t.insert("fonttbl", Word::FontTable);
        t.insert("pict", Word::Picture);
        t.insert("picprop", Word::PictureProps);
        t.insert("sp", Word::ShapeProp);
        t.insert("sn", Word::ShapeName);
        t.insert("sv", Word::ShapeValue);
        t.insert("shppict", Word::ShapePicture);
        t.insert("NeXTGraphic", Word::NeXTGraphic);
        // Groups that never hold the document's own text: tables of styles
        // and colours, document information, page headers and footers, notes,
        // and the fallback picture Word writes beside the real one.
        for (const char *name :
             {"colortbl", "stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl",
              "footerr", "footerf", "footnote", "annotation", "nonshppict", "listtable", "listoverridetable", "revtbl",
              "rsidtbl", "filetbl", "fldinst", "themedata", "colorschememapping", "latentstyles", "datastore",
              "xmlnstbl", "pgdsctbl", "objdata", "objclass", "bkmkstart", "bkmkend", "txe", "pntxta", "pntxtb"})
            t.insert(name, Word::SkippedGroup);
        t.insert("ansi", Word::Ansi);
        t.insert("mac", Word::Mac);
        t.insert("pc", Word::Pc);
        t.insert("pca", Word::Pca);
        t.insert("ansicpg", Word::AnsiCodePage);
        t.insert("deff", Word::DefaultFont);
        t.insert("fcharset", Word::FontCharset);
        t.insert("cpg", Word::FontCodePage);
        t.insert("plain", Word::Plain);
        t.insert("f", Word::Font);
        t.insert("fs", Word::FontSize);
        t.insert("b", Word::Bold);
        t.insert("i", Word::Italic);
        for (const char *name : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth",
                                 "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw",
                                 "ulwave"})
            t.insert(name, Word::Underline);
        t.insert("ulnone", Word::UnderlineNone);
        t.insert("u", Word::Unicode);
        t.insert("uc", Word::UnicodeSkip);
        t.insert("pard", Word::ParagraphDefaults);
        t.insert("par", Word::Par);
        t.insert("line", Word::Line);
        t.insert("tab", Word::Tab);
        t.insert("cell", Word::Cell);
        // Cells and rows of nested tables end a paragraph just as those of outer tables do.
        t.insert("nestcell", Word::Cell);
        t.insert("row", Word::Row);
        t.insert("nestrow", Word::Row);
        t.insert("page", Word::Page);
        t.insert("sect", Word::Section);
        t.insert("ql", Word::AlignLeft);
        t.insert("qc", Word::AlignCenter);
        t.insert("qr", Word::AlignRight);
        t.insert("qj", Word::AlignJustified);
        t.insert("sl", Word::LineSpacing);
        t.insert("slmult", Word::LineSpacingMultiple);
        t.insert("fi", Word::FirstIndent);
        t.insert("li", Word::LeftIndent);
        // The shared word only says that the name stands for a character; handleWord looks the
        // character itself up by name. A new one therefore needs an entry in specialCharacters()
        // and nothing here.
        for (const QByteArray &name : specialCharacters().keys())
            t.insert(name, Word::SpecialCharacter);
        t.insert("bin", Word::Binary);
        t.insert("picwgoal", Word::PictureGoalWidth);
        t.insert("pichgoal", Word::PictureGoalHeight);
        t.insert("picscalex", Word::PictureScaleX);
        t.insert("picscaley", Word::PictureScaleY);
        t.insert("width", Word::AttachmentWidth);
        t.insert("height", Word::AttachmentHeight);
        return t;
    }();
    return table;
}

// Formatting state of one group; a group starts with a copy of its parent's.
struct GroupState {
    Destination destination = Destination::Body;
    // Resolved against m_defaultFont when the font is needed, not when the group starts.
    int font = -1; // -1: the default font
    // RTF counts font sizes in half points, so 24 is 12 points.
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    Alignment alignment = Alignment::Left;
    // With the multiple flag, 360 means 360 / 240 = 1.5 lines. Without it the value is a distance,
    // which paragraphFormat() leaves out of the model.
    int lineSpacing = 0; // twips, or 240ths of a line with lineSpacingMultiple
    bool lineSpacingMultiple = false;
    int firstIndent = 0; // twips, relative to the left indent
    int leftIndent = 0;  // twips
    // Belongs to the group like the formatting, but neither of the resets below touches it.
    int unicodeSkip = 1; // fallback characters after each \uN

    // The values repeat the member initialisers above, so that \plain gives the same format as the
    // start of a document. Change both together.
    void resetCharacter()
    {
        font = -1;
        halfPoints = 24;
        bold = italic = underline = false;
    }
    void resetParagraph()
    {
        alignment = Alignment::Left;
        lineSpacing = 0;
        lineSpacingMultiple = false;
        firstIndent = leftIndent = 0;
    }
};

struct FontEntry {
    QString name;
    // Taken from the entry's \cpg or \fcharset; it decides how body text in this font is decoded,
    // and the font's own name too.
    int codePage = 0; // 0: the document's code page
};

// The picture of the \pict group being read.
struct PictureState {
    QByteArray data;
    // The first half of a byte whose second hex digit has not come yet, -1 when there is none. It
    // lives here because the two digits may be separated by a line break.
    int pendingNibble = -1;
    // Zero when the file gives no goal size, which leaves the attachment's display size 0 as well.
    int goalWidth = 0;      // twips
    int goalHeight = 0;
    // Percentages applied to the goal size in insertPicture().
    int scaleX = 100;
    int scaleY = 100;
    QString name;
};

// Windows code page of an RTF font charset; 0 for the document's own.
int codePageForCharset(int charset)
{
    // A Chinese font with charset 134 gives 936, for which decoderNameForCodePage() then tries
    // "GBK" first. A result of 0 lets currentCodePage() fall back to the document's page.
    switch (charset) {
    case 77: return 10000;
    case 78: return 10001;
    case 79: return 10003;
    case 80: return 10008;
    case 81: return 10002;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0; // ANSI, default and symbol fonts follow \ansicpg
    }
}

// The name of the decoder for a Windows or Mac code page: the first name the
// converter knows among the usual spellings, else windows-1252; empty for
// Latin-1 (the last resort).
QByteArray decoderNameForCodePage(int codePage)
{
    if (codePage == 65001)
        return QByteArrayLiteral("UTF-8");
    QByteArrayList names;
    switch (codePage) {
    case 936:
    case 10008:
    case 20936:
        names = {"GBK", "GB18030"};
        break;
    case 54936:
        names = {"GB18030"};
        break;
    case 950:
    case 10002:
        names = {"Big5"};
        break;
    case 932:
    case 10001:
        names = {"windows-31j", "Shift_JIS"};
        break;
    case 10003:
        names = {"windows-949", "EUC-KR"};
        break;
    case 10000:
        names = {"macintosh"};
        break;
    default:
        break;
    }
    const QByteArray number = QByteArray::number(codePage);
    // For 1251 the list is windows-1251, IBM1251, cp1251 and then windows-1252. The pages handled
    // above put their own spellings in front, so those are tried first.
    names << "windows-" + number << "IBM" + number << "cp" + number << "windows-1252";
    for (const QByteArray &name : std::as_const(names)) {
        // Building a decoder is the test itself: one made from a name the converter does not know
        // is not valid.
        if (QStringDecoder(name.constData()).isValid())
            return name;
    }
    return QByteArray();
}

QStringDecoder decoderNamed(const QByteArray &name)
{
    // One decoder serves unrelated pieces of text, such as font names and body runs. Stateless
    // keeps a multi-byte character cut off at the end of one piece from leaking into the next.
    constexpr auto flags = QStringConverter::Flag::Stateless;
    if (name == "UTF-8")
        return QStringDecoder(QStringConverter::Utf8, flags);
    if (name.isEmpty())
        return QStringDecoder(QStringConverter::Latin1, flags);
    return QStringDecoder(name.constData(), flags);
}

// Decoders by code page for one document. A document may switch code pages
// any number of times: each page is resolved to a decoder name once (code
// pages are 16-bit numbers; anything else takes the fallback at once), pages
// that share a name (every unknown page falls back to windows-1252) share one
// decoder, and at most a few decoders are kept, so hostile input can neither
// grow the tables without limit nor make the reader resolve a page twice.
class CodePageDecoders
{
public:
    // The reference holds until a later call empties the full table, so use it at once and do not
    // keep it across calls.
    QStringDecoder &forCodePage(int codePage)
    {
        // Page 70000, for instance, is treated as 1252 and adds no entry of its own to the name
        // table.
        if (codePage < 1 || codePage > 65535)
            codePage = 1252;
        auto named = m_nameOfPage.constFind(codePage);
        if (named == m_nameOfPage.cend())
            named = m_nameOfPage.insert(codePage, decoderNameForCodePage(codePage));
        const QByteArray name = *named;
        auto it = m_byName.find(name);
        if (it == m_byName.end()) {
            // The whole table is dropped rather than one entry. The resolved names stay in
            // m_nameOfPage, so a decoder needed again is rebuilt without a new search through the
            // spellings.
            if (m_byName.size() >= kMaxDecoders)
                m_byName.clear();
            it = m_byName.emplace(name, decoderNamed(name)).first;
        }
        return it->second;
    }

private:
    static constexpr size_t kMaxDecoders = 16;
    QHash<int, QByteArray> m_nameOfPage;
    std::map<QByteArray, QStringDecoder> m_byName;
};

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHexDigit() accepts; anything else falls through to the last line and
// gives a meaningless number.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where "{\rtf" begins after a BOM and white space, or -1.
qsizetype rtfStart(const QByteArray &bytes)
{
    // The three bytes are the UTF-8 byte order mark. Both looksLikeRtf() and the reader go through
    // this function, so they agree on where a document starts.
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return QByteArrayView(bytes).sliced(i).startsWith("{\\rtf") ? i : -1;
}

// Works for one document and one call of read(), which moves the result out. It keeps references
// to the bytes and the loader, so both must outlive it.
class Reader
{
public:
    Reader(const QByteArray &bytes, const QString &fileName, const AttachmentLoader &loader)
        : m_in(bytes)
        , m_fileName(fileName)
        , m_loader(loader)
    {
        // A fresh AttributedText already holds one empty paragraph, which would otherwise stand in
        // front of the document's first.
        m_text.paragraphs.clear();
    }

    Result<AttributedText> read()
    {
        if (!startsAsRtf())
            return failure(AppError::Code::Decode, QStringLiteral("“%1”不是有效的 RTF 文稿").arg(m_fileName));
        // The outer group of the document is opened by the first brace.
        while (m_pos < m_in.size() && !m_done && !m_failed)
            step();
        if (m_failed)
            return failure(m_error);
        // Matters when the input ends before the outer group is closed: the text read so far is
        // still pending then.
        flushText();
        // The last paragraph is added even when it is empty. "a\par}" thus gives two paragraphs,
        // "a" and an empty one, and a document without text still has one.
        finishParagraph(true);
        if (m_failed)
            return failure(m_error);
        repairSurrogates();
        m_text.normalize();
        return std::move(m_text);
    }

private:
    bool startsAsRtf()
    {
        m_pos = rtfStart(m_in);
        return m_pos >= 0;
    }

    // The first error is kept and later ones are dropped. Nothing is thrown: the caller carries on
    // to the end of its step, and read() stops before the next.
    void fail(AppError error)
    {
        if (!m_failed) {
            m_failed = true;
            m_error = std::move(error);
        }
    }

    void step()
    {
        const char c = m_in[m_pos++];
        // True for just the token that follows an opening brace, which is where "\*" has a
        // meaning.
        const bool groupStart = m_atGroupStart;
        m_atGroupStart = false;
        switch (c) {
        case '{':
            openGroup();
            m_atGroupStart = true;
            return;
        case '}':
            closeGroup();
            return;
        case '\\':
            controlSequence(groupStart);
            return;
        case '\r':
        case '\n':
            // Bare line breaks are layout of the file, not text. They keep the mark, so "{", a
            // line break and "\*" still count as a group start.
            m_atGroupStart = groupStart;
            return;
        default:
            literal(c);
            return;
        }
    }

    // ---- groups ------------------------------------------------------------

    void openGroup()
    {
        // The pending text was read under the enclosing group's state and has to be delivered
        // before anything in the new group changes it.
        flushText();
        m_fallbackToSkip = 0;
        m_ignorableNext = false;
        if (m_stack.size() >= kMaxGroupDepth) {
            fail(AppError::make(AppError::Code::Decode,
                                QStringLiteral("“%1”的分组嵌套过深，无法读取").arg(m_fileName)));
            return;
        }
        // The parent's state is saved and m_state goes on unchanged, which is how a group
        // inherits. The first brace saves the initial state, so a stack of one means the
        // document's outer group.
        m_stack.append(m_state);
    }

    void closeGroup()
    {
        flushText();
        m_fallbackToSkip = 0;
        m_ignorableNext = false;
        // The reading stops here, so bytes after the outer closing brace are not looked at.
        if (m_stack.size() <= 1) {
            // The document's outer group ends; its state stays in force for
            // the last paragraph.
            m_done = true;
            return;
        }
        const GroupState closing = m_state;
        m_state = m_stack.takeLast();
        // A group nested in the same destination ends without effect. In "{\fonttbl{\f0 Arial;}}"
        // closing the inner group does not end the font table, closing the outer one does.
        if (closing.destination != m_state.destination)
            endDestination(closing.destination);
    }

    void beginDestination(Destination destination)
    {
        // A repeated word within its own destination must not clear what has been collected so
        // far.
        if (m_state.destination == destination)
            return;
        // appendText() goes by the current destination, so older text has to leave before it
        // changes.
        flushText();
        m_state.destination = destination;
        switch (destination) {
        case Destination::Picture:
            // Picture data, names and sizes are members of the reader, not of the group. They are
            // reset where a destination begins, or values of an earlier one would carry over.
            m_picture = PictureState{};
            break;
        case Destination::ShapeProp:
            m_shapeName.clear();
            m_shapeValue.clear();
            break;
        case Destination::NeXTGraphic:
            m_attachmentName.clear();
            m_attachmentWidth = m_attachmentHeight = 0;
            break;
        default:
            break;
        }
    }

    // Called after the parent's state is back, so m_state.destination is where the result goes and
    // an inserted picture takes the format of the surrounding text.
    void endDestination(Destination destination)
    {
        switch (destination) {
        case Destination::FontTable:
            finishFontEntry();
            break;
        case Destination::Picture:
            if (m_state.destination == Destination::Body)
                insertPicture();
            break;
        case Destination::ShapeProp:
            // The enclosing \pict group is still open at this point, so m_picture is the picture
            // the property describes. Other shape properties are read and dropped.
            if (m_shapeName.trimmed() == u"wzName")
                m_picture.name = m_shapeValue.trimmed();
            break;
        case Destination::NeXTGraphic:
            if (m_state.destination == Destination::Body)
                insertPackageAttachment();
            break;
        default:
            break;
        }
    }

    // ---- text ----------------------------------------------------------------

    static bool isPlainTextByte(char c)
    {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and look
        // like control bytes. The semicolon is left to the slow path, since it ends a name in the
        // font table.
        return uchar(c) >= 0x20 && c != '{' && c != '}' && c != '\\' && c != ';';
    }

    void literal(char c)
    {
        const Destination destination = m_state.destination;
        if (m_fallbackToSkip == 0 && acceptsText(destination) && isPlainTextByte(c)) {
            // The common case: a stretch of text bytes, taken at once.
            const qsizetype start = m_pos - 1;
            while (m_pos < m_in.size() && isPlainTextByte(m_in[m_pos]))
                ++m_pos;
            m_bytes.append(QByteArrayView(m_in).sliced(start, m_pos - start));
            return;
        }
        // Comes before the fallback count, as nothing inside a skipped group is counted.
        if (destination == Destination::Skip)
            return;
        if (m_fallbackToSkip > 0) {
            --m_fallbackToSkip;
            return;
        }
        if (destination == Destination::Picture) {
            pictureNibble(c);
            return;
        }
        if (destination == Destination::PictureProps || destination == Destination::ShapeProp)
            return;
        if (c == '\t') {
            // The bytes before the tab are decoded and delivered first, which keeps the order of
            // the text.
            flushText();
            appendText(QStringLiteral("\t"));
            return;
        }
        if (uchar(c) < 0x20)
            return;
        if (destination == Destination::FontTable && c == ';') {
            finishFontEntry();
            return;
        }
        // A semicolon outside the font table lands here and is ordinary text.
        m_bytes.append(c);
    }

    // "4", a line break and "D" give the byte 0x4D: other characters are passed over without
    // disturbing the waiting digit. An odd digit at the very end is dropped.
    void pictureNibble(char c)
    {
        if (!isHexDigit(c))
            return;
        const int value = hexValue(c);
        if (m_picture.pendingNibble < 0) {
            m_picture.pendingNibble = value;
        } else {
            m_picture.data.append(char((m_picture.pendingNibble << 4) | value));
            m_picture.pendingNibble = -1;
        }
    }

    int currentCodePage() const
    {
        // A font missing from the table, or one with code page 0, ends at the document's page.
        // Within the font table the entry being read decides, so that a name is decoded in its own
        // charset.
        int codePage = 0;
        if (m_state.destination == Destination::FontTable) {
            codePage = m_entry.codePage;
        } else {
            const int font = m_state.font >= 0 ? m_state.font : m_defaultFont;
            if (const auto it = m_fonts.constFind(font); it != m_fonts.cend())
                codePage = it->codePage;
        }
        return codePage != 0 ? codePage : m_documentCodePage;
    }

    QStringDecoder &decoderFor(int codePage) { return m_decoders.forCodePage(codePage); }

    // Text bytes are decoded in the code page in force when they were read:
    // every control word that could change it first flushes what is pending.
    void decodeBytes()
    {
        if (m_bytes.isEmpty())
            return;
        m_pending += decoderFor(currentCodePage()).decode(m_bytes);
        m_bytes.clear();
    }

    void flushText()
    {
        decodeBytes();
        if (m_pending.isEmpty())
            return;
        const QString text = std::move(m_pending);
        // A moved-from string has no promised content, hence the explicit clear.
        m_pending.clear();
        appendText(text);
    }

    void appendText(const QString &text)
    {
        switch (m_state.destination) {
        case Destination::Body:
            appendBodyText(text);
            return;
        case Destination::FontTable:
            // Text in the font table before the first \fN belongs to no entry and is dropped.
            if (m_entryOpen)
                m_entry.name += text;
            return;
        case Destination::ShapeName:
            m_shapeName += text;
            return;
        case Destination::ShapeValue:
            m_shapeValue += text;
            return;
        case Destination::NeXTGraphic:
            m_attachmentName += text;
            return;
        // Text of the other destinations is discarded.
        default:
            return;
        }
    }

    CharacterFormat characterFormat() const
    {
        CharacterFormat format;
        // A font number that is not in the table leaves the family empty, which stands for the
        // default font.
        const int font = m_state.font >= 0 ? m_state.font : m_defaultFont;
        if (const auto it = m_fonts.constFind(font); it != m_fonts.cend())
            format.fontFamily = it->name;
        // 25 half points become 12.5 points.
        format.pointSize = m_state.halfPoints / 2.0;
        format.bold = m_state.bold;
        format.italic = m_state.italic;
        format.underline = m_state.underline;
        return format;
    }

    ParagraphFormat paragraphFormat() const
    {
        ParagraphFormat format;
        format.alignment = m_state.alignment;
        if (m_state.lineSpacingMultiple && m_state.lineSpacing > 0)
            format.lineHeightMultiple = m_state.lineSpacing / 240.0;
        format.headIndent = m_state.leftIndent / 20.0;
        // \fi counts from the left indent, while the model counts both indents from the margin.
        // \li720 with \fi-360 gives 720 / 20 = 36 points for the paragraph and 360 / 20 = 18 for
        // its first line.
        format.firstLineHeadIndent = (m_state.leftIndent + m_state.firstIndent) / 20.0;
        return format;
    }

    void appendBodyText(const QString &text)
    {
        // The usual text needs no change and goes on whole. The loop below runs when a character
        // has to be dropped, when U+2029 splits the text, or right after a package attachment.
        const bool clean = !m_swallowPlaceholder && std::none_of(text.cbegin(), text.cend(), [](QChar ch) {
            return (ch.unicode() < 0x20 && ch != u'\t') || ch == QChar::ParagraphSeparator;
        });
        if (clean) {
            appendRun(text);
            return;
        }
        QString kept;
        kept.reserve(text.size());
        for (const QChar ch : text) {
            if (m_swallowPlaceholder) {
                // Cleared at the first character whatever it is, so a later "¬" in the sentence
                // stays. A first character that is no placeholder falls through to the checks
                // below.
                m_swallowPlaceholder = false;
                if (ch == QChar(0x00AC) || ch == QChar::ObjectReplacementCharacter)
                    continue;
            }
            if (ch == QChar::ParagraphSeparator) {
                // The text before the separator has to be in the paragraph before that paragraph
                // is closed.
                appendRun(kept);
                kept.clear();
                finishParagraph(false);
                continue;
            }
            if (ch.unicode() < 0x20 && ch != u'\t')
                continue;
            kept.append(ch);
        }
        appendRun(kept);
    }

    void appendRun(const QString &text)
    {
        if (text.isEmpty())
            return;
        const CharacterFormat format = characterFormat();
        QList<Run> &runs = m_paragraph.runs;
        // Neighbouring pieces of one format join here, so text split by many harmless control
        // words does not use up the run limit. Text is not added to an attachment run, whose text
        // stays empty.
        if (!runs.isEmpty() && !runs.last().attachment && runs.last().format == format) {
            runs.last().text += text;
        } else {
            if (!countRun())
                return;
            runs.append(Run{text, format, std::nullopt});
        }
        // Noted with each piece of text, because the words after the last text may change the
        // state before the document ends.
        m_lastTextParagraphFormat = paragraphFormat();
    }

    void appendAttachment(Attachment attachment)
    {
        // When the limit is passed, countRun() has already set the error, so the picture is just
        // dropped here.
        if (!countRun())
            return;
        m_paragraph.runs.append(Run{QString(), characterFormat(), std::move(attachment)});
        m_lastTextParagraphFormat = paragraphFormat();
    }

    bool countRun()
    {
        // Counts runs over the whole document, not per paragraph. Exactly kMaxRuns runs still
        // pass; the next one fails.
        if (++m_runCount > kMaxRuns) {
            fail(AppError::make(AppError::Code::TooLarge, QStringLiteral("“%1”的内容过多，无法读取").arg(m_fileName)));
            return false;
        }
        return true;
    }

    // A paragraph mark ends the paragraph with the properties in force there;
    // the last paragraph, which has none, keeps those of its last text.
    void finishParagraph(bool atEnd)
    {
        m_swallowPlaceholder = false;
        // With "\qc text\pard}" the state is back to left at the end, but the last paragraph stays
        // centred as its text was. An empty last paragraph has no such text and takes the state in
        // force.
        if (atEnd && !m_paragraph.runs.isEmpty())
            m_paragraph.format = m_lastTextParagraphFormat;
        else
            m_paragraph.format = paragraphFormat();
        if (m_text.paragraphs.size() >= kMaxParagraphs) {
            fail(AppError::make(AppError::Code::TooLarge, QStringLiteral("“%1”的内容过多，无法读取").arg(m_fileName)));
            return;
        }
        m_text.paragraphs.append(std::move(m_paragraph));
        // The old value was moved from, so the next paragraph starts from a fresh one.
        m_paragraph = Paragraph{};
    }

    void paragraphBreak()
    {
        // Text waiting before the mark belongs to the paragraph that ends here.
        flushText();
        finishParagraph(false);
    }

    void bodyCharacter(char16_t ch)
    {
        flushText();
        appendText(QString(QChar(ch)));
    }

    // ---- control words -----------------------------------------------------

    void controlSequence(bool groupStart)
    {
        // A backslash as the last byte of the input has nothing to escape and is ignored.
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        if (isAsciiLetter(c)) {
            controlWord();
            return;
        }
        ++m_pos;
        if (c == '\'') {
            // Leaves before the flush below, so bytes written one by one gather in m_bytes.
            // "\'c4\'e3" in code page 936 is one character, 你, and decoding each byte alone would
            // lose it.
            hexByte();
            return;
        }
        flushText();
        if (c == '*') {
            // Marks the group it opens as one a reader may skip; anywhere
            // else it means nothing (a stray one must not swallow the rest).
            m_ignorableNext = groupStart;
            return;
        }
        m_ignorableNext = false;
        const Destination destination = m_state.destination;
        if (destination == Destination::Skip)
            return;
        // A control symbol counts as one fallback character, whatever it stands for.
        if (m_fallbackToSkip > 0) {
            --m_fallbackToSkip;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            if (acceptsText(destination))
                appendText(QString(QChar::fromLatin1(c)));
            return;
        // An escaped line break is a paragraph mark. For "\" followed by CR LF, the CR makes the
        // break and step() ignores the LF.
        case '\r':
        case '\n':
            if (destination == Destination::Body)
                paragraphBreak();
            return;
        case '~':
            // No check of the destination is needed here, since appendText() drops text where none
            // is wanted.
            appendText(QString(QChar(0x00A0)));
            return;
        case '_':
            appendText(QString(QChar(0x2011)));
            return;
        default: // \- (optional hyphen), \: (index entry), \| and others
            return;
        }
    }

    void hexByte()
    {
        int value = -1;
        // The digits are consumed before the destination is looked at, so that a skipped group
        // does not leave them behind as literals.
        if (m_pos + 1 < m_in.size() && isHexDigit(m_in[m_pos]) && isHexDigit(m_in[m_pos + 1])) {
            value = hexValue(m_in[m_pos]) * 16 + hexValue(m_in[m_pos + 1]);
            m_pos += 2;
        } else if (m_pos < m_in.size() && isHexDigit(m_in[m_pos])) {
            ++m_pos; // half an escape is no character
        }
        m_ignorableNext = false;
        const Destination destination = m_state.destination;
        if (destination == Destination::Skip)
            return;
        // The whole escape is one fallback character, although it takes four bytes of the file.
        if (m_fallbackToSkip > 0) {
            --m_fallbackToSkip;
            return;
        }
        if (value < 0 || destination == Destination::Picture || destination == Destination::PictureProps ||
            destination == Destination::ShapeProp)
            return;
        // The byte waits undecoded, since it may be just the first part of a multi-byte character.
        m_bytes.append(char(value));
    }

    void controlWord()
    {
        // Names longer than 32 letters are not RTF words: read over them.
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && isAsciiLetter(m_in[m_pos]))
            ++m_pos;
        // m_pos is already behind the whole word. The names in the table are shorter than 32
        // letters, so a cut one is looked up as unknown.
        const QByteArray name = m_in.mid(start, std::min<qsizetype>(m_pos - start, 32));
        bool hasParameter = false;
        bool negative = false;
        qint64 parameter = 0;
        // The hyphen belongs to the word when a digit follows it. Otherwise it is left to be read
        // as text.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && m_in[m_pos + 1] >= '0' &&
            m_in[m_pos + 1] <= '9') {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
            hasParameter = true;
            // Stops growing once past ten billion, so a long row of digits cannot overflow; the
            // digits that remain are still consumed.
            if (parameter < 10'000'000'000LL)
                parameter = parameter * 10 + (m_in[m_pos] - '0');
            ++m_pos;
        }
        // One space ends the word and belongs to it. A second space is text.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        const int value = int(std::clamp<qint64>(negative ? -parameter : parameter, -2'000'000'000, 2'000'000'000));

        const bool ignorable = m_ignorableNext;
        m_ignorableNext = false;
        const Word word = wordTable().value(name, Word::Unknown);
        if (word == Word::Unicode && m_state.destination != Destination::Skip && m_fallbackToSkip == 0) {
            // Kept with the text around it, so a run of "\uN?" stays one run.
            decodeBytes();
            if (acceptsText(m_state.destination))
                m_pending += QChar(char16_t(value < 0 ? value + 65536 : value));
            m_fallbackToSkip = m_state.unicodeSkip;
            return;
        }
        // Any other word may change the format, code page or destination, so the text before it is
        // delivered under the old state.
        flushText();

        if (word == Word::Binary) {
            // The length comes from the file, so it is held within the bytes that are left.
            const qsizetype length = std::clamp<qsizetype>(value, 0, m_in.size() - m_pos);
            if (m_state.destination == Destination::Picture && m_fallbackToSkip == 0)
                m_picture.data.append(m_in.mid(m_pos, length));
            // The raw bytes are jumped over in skipped groups too, which is why this stands before
            // the Skip check. Braces or backslashes among them would otherwise be read as RTF.
            m_pos += length;
            if (m_fallbackToSkip > 0)
                --m_fallbackToSkip;
            return;
        }
        if (m_state.destination == Destination::Skip)
            return;
        if (m_fallbackToSkip > 0) {
            --m_fallbackToSkip;
            return;
        }
        // After "\*" a group is skipped whole, except for the two cases of isKnownIgnorable().
        // Without this, the contents of unknown groups would show up in the document's text.
        if (ignorable && !isKnownIgnorable(word)) {
            beginDestination(Destination::Skip);
            return;
        }
        handleWord(name, word, hasParameter, value);
    }

    // ShapeProp is missing on purpose of the nesting: its text sits in the inner name and value
    // groups, and what stands directly in it is dropped.
    static bool acceptsText(Destination destination)
    {
        switch (destination) {
        case Destination::Body:
        case Destination::FontTable:
        case Destination::ShapeName:
        case Destination::ShapeValue:
        case Destination::NeXTGraphic:
            return true;
        default:
            return false;
        }
    }

    bool isKnownIgnorable(Word word) const
    {
        switch (word) {
        case Word::ShapePicture:
            // Worth entering in the body alone, because a \pict in any other destination is
            // skipped in handleWord().
            return m_state.destination == Destination::Body;
        case Word::PictureProps:
            return m_state.destination == Destination::Picture;
        default:
            return false;
        }
    }

    // The order of the stages matters: words that open destinations come first, then those with a
    // meaning of their own inside fonts, pictures or attachments, then document and formatting
    // words, and last the words that add to the body.
    void handleWord(const QByteArray &name, Word word, bool hasParameter, int value)
    {
        const Destination destination = m_state.destination;
        // A switch without a number turns on: \b and \b1 set bold, \b0 clears it.
        const bool on = !hasParameter || value != 0;
        // Groups that mean something only inside one other destination.
        struct Nested {
            Word word;
            Destination parent;
            Destination inner;
        };
        static constexpr Nested nestedDestinations[] = {
            {Word::PictureProps, Destination::Picture, Destination::PictureProps},
            {Word::ShapeProp, Destination::PictureProps, Destination::ShapeProp},
            {Word::ShapeName, Destination::ShapeProp, Destination::ShapeName},
            {Word::ShapeValue, Destination::ShapeProp, Destination::ShapeValue},
            {Word::NeXTGraphic, Destination::Body, Destination::NeXTGraphic},
        };
        for (const Nested &nested : nestedDestinations) {
            if (nested.word == word) {
                if (destination == nested.parent)
                    beginDestination(nested.inner);
                // Outside its parent such a word is ignored and the destination stays as it is, so
                // a stray \sn does not redirect text.
                return;
            }
        }
        switch (word) {
        case Word::FontTable:
            beginDestination(Destination::FontTable);
            return;
        case Word::SkippedGroup:
            beginDestination(Destination::Skip);
            return;
        case Word::Picture:
            // A picture inside another destination has no place in the text, so its hex digits are
            // skipped instead of being read as characters.
            beginDestination(destination == Destination::Body ? Destination::Picture : Destination::Skip);
            return;
        case Word::ShapePicture:
            return; // its \pict is read as a picture of the text
        default:
            break;
        }

        // Must come before the general words: here \f opens a new entry, while in the body it
        // selects a font.
        if (destination == Destination::FontTable) {
            fontTableWord(word, value);
            return;
        }
        if (destination == Destination::Picture) {
            pictureWord(word, value);
            return;
        }
        if (destination == Destination::NeXTGraphic) {
            if (word == Word::AttachmentWidth)
                m_attachmentWidth = value;
            else if (word == Word::AttachmentHeight)
                m_attachmentHeight = value;
            // Other words in an attachment group have no effect, and formatting words there do not
            // reach the state.
            return;
        }

        // These set values for the whole document, not for the group, so a closing brace does not
        // undo them. Text before the word has already been decoded in the former page.
        switch (word) {
        case Word::Ansi:
            m_documentCodePage = 1252;
            return;
        case Word::Mac:
            m_documentCodePage = 10000;
            return;
        case Word::Pc:
            m_documentCodePage = 437;
            return;
        case Word::Pca:
            m_documentCodePage = 850;
            return;
        case Word::AnsiCodePage:
            if (value > 0)
                m_documentCodePage = value;
            return;
        case Word::DefaultFont:
            m_defaultFont = value;
            return;
        case Word::UnicodeSkip:
            m_state.unicodeSkip = std::clamp(value, 0, 16);
            return;
        default:
            break;
        }

        const bool body = destination == Destination::Body;
        switch (word) {
        case Word::Plain:
            m_state.resetCharacter();
            return;
        case Word::Font:
            m_state.font = value;
            return;
        case Word::FontSize:
            // Zero and negative sizes are ignored; the upper bound of 3276 half points is 1638
            // points.
            if (value > 0)
                m_state.halfPoints = std::min(value, 3276);
            return;
        case Word::Bold:
            m_state.bold = on;
            return;
        case Word::Italic:
            m_state.italic = on;
            return;
        case Word::Underline:
            m_state.underline = on;
            return;
        case Word::UnderlineNone:
            m_state.underline = false;
            return;
        case Word::ParagraphDefaults:
            m_state.resetParagraph();
            return;
        case Word::AlignLeft:
            m_state.alignment = Alignment::Left;
            return;
        case Word::AlignCenter:
            m_state.alignment = Alignment::Center;
            return;
        case Word::AlignRight:
            m_state.alignment = Alignment::Right;
            return;
        case Word::AlignJustified:
            m_state.alignment = Alignment::Justified;
            return;
        case Word::LineSpacing:
            // The bound of 31680 twips is 1584 points. It also holds for the indents below, so the
            // sum of both in paragraphFormat() stays far within an int.
            m_state.lineSpacing = std::clamp(value, -31680, 31680);
            return;
        case Word::LineSpacingMultiple:
            m_state.lineSpacingMultiple = on;
            return;
        case Word::FirstIndent:
            m_state.firstIndent = std::clamp(value, -31680, 31680);
            return;
        case Word::LeftIndent:
            m_state.leftIndent = std::clamp(value, -31680, 31680);
            return;
        default:
            break;
        }
        // The words above change the group's state in any destination that gets this far; those
        // below add content and are for the body alone.
        if (!body)
            return;
        // controlWord() has flushed by now, so m_paragraph.runs shows all the text that came
        // before the word.
        switch (word) {
        case Word::Par:
            paragraphBreak();
            return;
        case Word::Cell:
        case Word::Row:
        case Word::Page:
        case Word::Section:
            // Each table cell becomes a paragraph of its own. Writers often
            // put a paragraph mark right before these; only a break inside a
            // paragraph becomes one.
            if (!m_paragraph.runs.isEmpty())
                paragraphBreak();
            return;
        case Word::Line:
            // U+2028 keeps the paragraph together; a paragraph break here would split its format.
            bodyCharacter(QChar::LineSeparator);
            return;
        case Word::Tab:
            bodyCharacter(u'\t');
            return;
        case Word::SpecialCharacter:
            bodyCharacter(specialCharacters().value(name));
            return;
        default:
            return; // unknown words change nothing; the text around them stays
        }
    }

    // ---- font table ----------------------------------------------------------

    void fontTableWord(Word word, int value)
    {
        switch (word) {
        case Word::Font:
            // A new number closes the entry before it, even one whose name lacks the final
            // semicolon.
            finishFontEntry();
            m_entryOpen = true;
            m_entryNumber = value;
            m_entry = FontEntry{};
            return;
        case Word::FontCharset:
            // The charset fills a code page that is still unset, while \cpg overwrites it. The
            // explicit page therefore wins in either order.
            if (m_entryOpen && m_entry.codePage == 0)
                m_entry.codePage = codePageForCharset(value);
            return;
        case Word::FontCodePage:
            if (m_entryOpen && value > 0)
                m_entry.codePage = value;
            return;
        default:
            return;
        }
    }

    void finishFontEntry()
    {
        // Must run while the entry is open, since appendText() drops font table text otherwise and
        // the end of the name would be lost.
        flushText();
        if (!m_entryOpen)
            return;
        m_entryOpen = false;
        m_entry.name = m_entry.name.trimmed();
        // A number declared twice keeps the later entry.
        m_fonts.insert(m_entryNumber, m_entry);
    }

    // ---- pictures ------------------------------------------------------------

    void pictureWord(Word word, int value)
    {
        switch (word) {
        case Word::PictureGoalWidth:
            // A negative size counts as no size given.
            m_picture.goalWidth = std::max(value, 0);
            return;
        case Word::PictureGoalHeight:
            m_picture.goalHeight = std::max(value, 0);
            return;
        case Word::PictureScaleX:
            // The lower bound keeps a scale of 0 from turning a given size into 0, which would
            // mean the picture's own size.
            m_picture.scaleX = std::clamp(value, 1, 10000);
            return;
        case Word::PictureScaleY:
            m_picture.scaleY = std::clamp(value, 1, 10000);
            return;
        default:
            return;
        }
    }

    // A goal width of 3000 twips at 50 percent gives 3000 × 50 / 100 / 20 = 75 points. A picture
    // without any data is still inserted and keeps its place.
    void insertPicture()
    {
        Attachment attachment;
        attachment.fileName = m_picture.name;
        attachment.data = std::move(m_picture.data);
        // In floating point: a goal near INT_MAX times a scale would overflow int.
        attachment.width = double(m_picture.goalWidth) * m_picture.scaleX / 100.0 / 20.0;
        attachment.height = double(m_picture.goalHeight) * m_picture.scaleY / 100.0 / 20.0;
        // The data was moved out and the name must not pass to the next picture.
        m_picture = PictureState{};
        appendAttachment(std::move(attachment));
    }

    void insertPackageAttachment()
    {
        Attachment attachment;
        attachment.fileName = m_attachmentName.trimmed();
        attachment.width = std::max(m_attachmentWidth, 0) / 20.0;
        attachment.height = std::max(m_attachmentHeight, 0) / 20.0;
        // Without a loader, or without a name to ask for, the attachment is kept with empty data.
        if (m_loader && !attachment.fileName.isEmpty()) {
            auto data = m_loader(attachment.fileName);
            if (!data) {
                // An error from the loader ends the reading of the whole document, while an empty
                // result is accepted as a picture that was not found.
                fail(data.error());
                return;
            }
            attachment.data = std::move(*data);
        }
        appendAttachment(std::move(attachment));
        // The character that stands for the attachment in the text follows
        // the group ("¬" as TextEdit writes it).
        m_swallowPlaceholder = true;
    }

    // "\uN" pairs may be cut apart by a damaged file; a lone surrogate would
    // turn into garbage in every later encoding.
    void repairSurrogates()
    {
        // Each run is looked at alone, so the two halves of a pair that ended up in runs of
        // different formats both count as lone. Replacing a unit in place keeps the length of the
        // text.
        for (Paragraph &paragraph : m_text.paragraphs) {
            for (Run &run : paragraph.runs) {
                QString &text = run.text;
                for (qsizetype i = 0; i < text.size(); ++i) {
                    const QChar ch = text[i];
                    if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                        // Steps over the low half, which would otherwise be taken for a lone one
                        // in the next round.
                        ++i;
                        continue;
                    }
                    if (ch.isSurrogate())
                        text[i] = QChar::ReplacementCharacter;
                }
            }
        }
    }

    const QByteArray &m_in;
    const QString m_fileName;
    const AttachmentLoader &m_loader;
    qsizetype m_pos = 0;
    // Set when the outer group closes; bytes may remain after it.
    bool m_done = false;
    bool m_failed = false;
    AppError m_error;

    GroupState m_state;
    // Holds the states of the enclosing groups; the current one is in m_state.
    QList<GroupState> m_stack;
    bool m_atGroupStart = false;
    bool m_ignorableNext = false;
    int m_fallbackToSkip = 0;
    QByteArray m_bytes; // text bytes not decoded yet
    QString m_pending;  // decoded text not yet given to its destination
    int m_documentCodePage = 1252;
    CodePageDecoders m_decoders;

    QHash<int, FontEntry> m_fonts;
    int m_defaultFont = 0;
    // Separates an entry being read from leftover values in m_entry, which are not cleared when it
    // is stored.
    bool m_entryOpen = false;
    int m_entryNumber = 0;
    FontEntry m_entry;

    PictureState m_picture;
    QString m_shapeName;
    QString m_shapeValue;
    QString m_attachmentName;
    int m_attachmentWidth = 0;
    int m_attachmentHeight = 0;
    bool m_swallowPlaceholder = false;

    AttributedText m_text;
    Paragraph m_paragraph;
    ParagraphFormat m_lastTextParagraphFormat;
    qsizetype m_runCount = 0;
};

} // namespace

bool looksLikeRtf(const QByteArray &bytes)
{
    // Looks at the opening alone. A document that passes can still fail in readRtf().
    return rtfStart(bytes) >= 0;
}

Result<AttributedText> readRtf(const QByteArray &bytes, const QString &fileName, const AttachmentLoader &loadAttachment)
{
    // Each call gets a reader of its own, so no fonts, code pages or limits carry over from one
    // document to the next.
    return Reader(bytes, fileName, loadAttachment).read();
}

} // namespace RichText
