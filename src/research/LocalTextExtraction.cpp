/*
 * Turns research files into plain text, or into JPEG data URLs for an AI request, by running
 * command-line tools as child processes and by scanning HTML in memory. Two entry points choose a
 * reader by source type: one extracts text that is already there, the other falls back to
 * recognition. Recognition of a PDF counts its pages, renders them one at a time into a temporary
 * folder, tries the language lists in order on each picture and joins the cleaned results. Results
 * travel as values, and an absent optional is kept apart from an empty string where callers must
 * tell "could not" from "nothing found".
 */
#include "research/LocalTextExtraction.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/ImageHeader.h"
#include "app/LegacyTextEncoding.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "platform/ChildProcess.h"

namespace {

// An absolute path never starts with "-" (nor "+" or a URL scheme), so no
// tool reads it as an option or a link.
QString absolutePath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

bool isChineseCharacter(char32_t ch)
{
    // The two ranges add CJK punctuation such as 。 (U+3002) and fullwidth forms such as ，
    // (U+FF0C). Their script property is not Han, so the first test alone would keep the spaces
    // beside them.
    return QChar::script(ch) == QChar::Script_Han || (ch >= 0x3000 && ch <= 0x303F) || (ch >= 0xFF00 && ch <= 0xFFEF);
}

QString capped(const QString &text, std::optional<qsizetype> characterLimit = kResearchTextLimit)
{
    // Without a limit the text comes back uncut. With one, the cut counts graphemes, so a base
    // character and its combining marks stay together.
    return characterLimit ? TextUnits::graphemePrefix(text, *characterLimit) : text;
}

} // namespace

namespace {

// Frequent characters whose Simplified and Traditional forms differ, the
// pairs in the same order; neither form is in common use in the other script.
constexpr std::u16string_view kSimplifiedForms =
    u"这们来说时为个国会对发过还没门开长问见让给东车听头话马风无边经样现儿间书学动进种实点体关机电气应从与"
    u"爱声脸觉将当钱谁师轻远买卖飞梦恋灯岁亲纸线红绿请谢读写语认识记该论许难虽场战军杀龙鸟鱼银铁闻阳阴陆"
    u"队双华汉乐图团园级结统连运达选";
constexpr std::u16string_view kTraditionalForms =
    u"這們來說時為個國會對發過還沒門開長問見讓給東車聽頭話馬風無邊經樣現兒間書學動進種實點體關機電氣應從與"
    u"愛聲臉覺將當錢誰師輕遠買賣飛夢戀燈歲親紙線紅綠請謝讀寫語認識記該論許難雖場戰軍殺龍鳥魚銀鐵聞陽陰陸"
    u"隊雙華漢樂圖團園級結統連運達選";
// Guards the pairing by length alone: an added character needs its counterpart at the same
// position in the other table.
static_assert(kSimplifiedForms.size() == kTraditionalForms.size());

} // namespace

// Counts occurrences by table membership, so a repeated character weighs each time. "这書书" gives
// two Simplified against one Traditional and is taken as Simplified.
std::optional<ChineseScript> chineseScriptOfText(QStringView text)
{
    qsizetype simplified = 0;
    qsizetype traditional = 0;
    for (const QChar ch : text) {
        // Both tables hold only characters of the CJK block.
        if (ch.unicode() < 0x4E00)
            continue;
        // Surrogate halves get past the range check but match neither table, so characters outside
        // the BMP count for neither script.
        if (kSimplifiedForms.find(ch.unicode()) != std::u16string_view::npos)
            ++simplified;
        else if (kTraditionalForms.find(ch.unicode()) != std::u16string_view::npos)
            ++traditional;
    }
    // Also the result for text with no listed character at all, where both counts are zero; the
    // caller then has to choose a script by other means.
    if (simplified == traditional)
        return std::nullopt;
    return simplified > traditional ? ChineseScript::simplified : ChineseScript::traditional;
}

ChineseScript systemChineseScript()
{
    const QLocale locale = QLocale::system();
    if (locale.script() == QLocale::TraditionalHanScript)
        return ChineseScript::traditional;
    // The territory decides only when the locale does not name the Simplified script itself:
    // Chinese in Simplified script for Hong Kong stays Simplified.
    if (locale.language() == QLocale::Chinese && locale.script() != QLocale::SimplifiedHanScript &&
        (locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong ||
         locale.territory() == QLocale::Macao))
        return ChineseScript::traditional;
    return ChineseScript::simplified;
}

const QStringList &textRecognitionLanguageLists(ChineseScript script)
{
    // Static, because the function returns a reference that callers iterate over after it has
    // returned.
    static const QStringList simplified{QStringLiteral("chi_sim+eng"), QStringLiteral("chi_tra+eng"),
                                        QStringLiteral("eng")};
    static const QStringList traditional{QStringLiteral("chi_tra+eng"), QStringLiteral("chi_sim+eng"),
                                         QStringLiteral("eng")};
    return script == ChineseScript::traditional ? traditional : simplified;
}

bool looksLikeRecognizablePicture(const QString &path)
{
    // The recogniser reads these; not HEIF.
    const QString format = ImageHeader::formatOfFile(path);
    // An empty format name means the header matched no known picture, so the file is refused
    // before a recogniser process is started.
    return !format.isEmpty() && format != u"heic";
}

QString cleanedRecognizedText(const QString &text)
{
    QStringList lines;
    for (const QString &raw : text.split(u'\n')) {
        // The form feed goes before the empty check, so a line that holds nothing but a page break
        // is dropped instead of leaving a blank line.
        QString line = TextUnits::trimmed(QString(raw).remove(u'\f'));
        if (line.isEmpty())
            continue;
        // Drop each run of spaces that stands between two Chinese characters.
        const QList<uint> codes = line.toUcs4();
        // Working on code points lets a Han character outside the BMP be tested whole rather than
        // as two surrogates.
        QList<uint> kept;
        kept.reserve(codes.size());
        for (qsizetype i = 0; i < codes.size(); ++i) {
            // The look-ahead runs at the first space of a run. If that run is kept, its next space
            // finds a plain space as the last kept character and is copied without another look.
            if (codes[i] == u' ' && !kept.isEmpty() && isChineseCharacter(kept.last())) {
                qsizetype next = i;
                while (next < codes.size() && codes[next] == u' ')
                    ++next;
                if (next < codes.size() && isChineseCharacter(codes[next])) {
                    // Stops one short because the loop's own increment follows. In "中 文 A" the
                    // space at index 1 gives next = 2, so i becomes 1 and the loop goes on at 文;
                    // the space before A stays, and the result is "中文 A".
                    i = next - 1;
                    continue;
                }
            }
            kept.append(codes[i]);
        }
        lines.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size()));
    }
    return lines.join(u'\n');
}

bool TesseractRecognizer::isAvailable() const
{
    // Looked up anew on each call, so a recogniser installed while the application runs is
    // noticed.
    return !QStandardPaths::findExecutable(program).isEmpty();
}

Result<QString> TesseractRecognizer::recognize(const QString &imagePath, const QString &languages) const
{
    ChildProcess::Options options;
    options.outputLimit = ChildProcess::kConverterOutputLimit;
    options.memoryLimitBytes = memoryLimitBytes;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // One recogniser per picture; parallel imports would otherwise multiply threads.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    options.environment = environment;
    // The output base "stdout" makes tesseract print the text instead of writing a file. The path
    // is made absolute so that a picture named like an option is still read as a file.
    const QStringList arguments{absolutePath(imagePath), QStringLiteral("stdout"), QStringLiteral("-l"), languages,
                                QStringLiteral("--oem"), QStringLiteral("1"), QStringLiteral("--psm"),
                                QStringLiteral("3")};
    const auto run = ChildProcess::run(program, arguments, timeLimit, options);
    if (!run) {
        // Code Other from the launch is reported as NotFound, the code that makes
        // recognizedTextOrUnavailable give up at once. Any other code passes through unchanged, so
        // keep the two functions in step when changing error codes.
        if (run.error().code == AppError::Code::Other)
            return failure(AppError::Code::NotFound, run.error().message);
        return failure(run.error());
    }
    if (!run->succeeded()) {
        // The message carries the last 200 characters of the error output, where the final
        // complaint stands, or the exit status when the tool printed nothing.
        const QString reason = TextUnits::trimmed(QString::fromUtf8(run->standardError));
        return failure(AppError::Code::Other,
                       QStringLiteral("tesseract 未能识别（%1）").arg(reason.isEmpty() ? QString::number(run->exitStatus)
                                                                                   : reason.right(200)));
    }
    // Output that does not decode as UTF-8 counts as no text rather than as a failure, so the
    // caller moves on to its next language list.
    return TextFile::decodeUtf8(run->standardOutput).value_or(QString());
}

const TextRecognizer &deviceTextRecognizer()
{
    // Built once on first use and kept until the program ends, which keeps the default recognizer
    // pointer in LocalTextExtractor valid.
    static const TesseractRecognizer recognizer;
    return recognizer;
}

JpegImageEncoder::Error JpegImageEncoder::Error::make(int code)
{
    static const QStringList texts{QStringLiteral("无法读取图片。"), QStringLiteral("无法转换图片。"),
                                   QStringLiteral("无法创建图片压缩上下文。"), QStringLiteral("无法压缩图片。"),
                                   QStringLiteral("无法生成 JPEG。")};
    // Codes count from 1 and the list from 0. Codes out of range are pulled to the nearest end: 0
    // gives code 1 with the first text, 9 gives code 5 with the last.
    const int index = std::clamp(code, 1, int(texts.size())) - 1;
    return Error{index + 1, texts[index]};
}

Expected<QString, JpegImageEncoder::Error> jpegDataURL(const QString &imagePath, int maxDimension,
                                                       const JpegImageEncoder &encoder)
{
    auto jpeg = encoder.jpegOfImageFile(imagePath, maxDimension);
    if (!jpeg)
        return unexpected(jpeg.error());
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    return QString(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg->toBase64()));
}

QString LocalTextExtractor::extractResearchTextLocally(const QString &path, ResearchSourceType type,
                                                      std::optional<qsizetype> characterLimit) const
{
    switch (type) {
    case ResearchSourceType::pdf:
        return extractPDFTextLayer(path, characterLimit);
    case ResearchSourceType::image:
        return recognizeImageFile(path);
    case ResearchSourceType::webpage: {
        const auto html = TextFile::readUtf8(path);
        // The cap comes after the markup is stripped, so the limit counts readable characters and
        // not tags or scripts.
        return html ? capped(plainTextFromHTML(*html), characterLimit) : QString();
    }
    case ResearchSourceType::text:
        return readResearchTextFile(path, characterLimit).value_or(QString());
    case ResearchSourceType::webSearch:
    case ResearchSourceType::file:
        break;
    }
    // Both reads below are UTF-8 reads without the encoding detection that the text type gets; a
    // failed read ends as an empty string.
    if (!characterLimit) {
        const auto whole = TextFile::readUtf8(path);
        return whole ? *whole : QString();
    }
    const auto text = TextFile::readTextPrefix(path, *characterLimit);
    return text ? text->text : QString();
}

std::optional<QString> readResearchTextFile(const QString &path, std::optional<qsizetype> characterLimit)
{
    // UTF-8 is tried first because most byte sequences of the older encodings are not valid UTF-8,
    // so a failure here is a usable sign to go on to detection.
    if (characterLimit) {
        if (auto text = TextFile::readTextPrefix(path, *characterLimit))
            return std::move(text->text);
    } else if (auto whole = TextFile::readUtf8(path)) {
        return std::move(*whole);
    }
    // Not UTF-8: an old Chinese text file is most likely GBK or Big5, whose
    // characters take at most four bytes each.
    auto handle = TextFile::ReadHandle::open(path);
    if (!handle)
        return std::nullopt;
    // For the default limit of 120,000 characters this asks for 480,004 bytes, bounded by the
    // reader's own limit. The product is taken in 64 bits.
    const qint64 wanted = characterLimit ? std::min(TextFile::kDefaultReadLimit, qint64(*characterLimit) * 4 + 4)
                                         : TextFile::kDefaultReadLimit;
    auto bytes = handle->read(wanted);
    if (!bytes)
        return std::nullopt;
    // Tells the decoder whether the bytes reach the end of the file, since a partial read may stop
    // in the middle of a multibyte character.
    const bool whole = handle->size() <= bytes->size();
    // A caller without a limit asked for the whole text, so a file larger than the read is refused
    // instead of being cut silently.
    if (!whole && !characterLimit)
        return std::nullopt;
    auto text = decodeTextDetectingEncoding(*bytes, whole);
    if (!text)
        return std::nullopt;
    // The byte window was sized for four-byte characters and can hold more of the shorter ones:
    // 480,004 bytes of mostly ASCII text are cut here to 120,000 characters.
    return capped(*text, characterLimit);
}

QString LocalTextExtractor::extractPDFTextLayer(const QString &path, std::optional<qsizetype> characterLimit) const
{
    // pdftotext is handed only a regular file: a FIFO or device would stall it.
    if (!TextFile::ReadHandle::open(path))
        return {};
    // The page range is fixed, so the text layer is read without asking pdfinfo for a count first.
    const auto pages = pdfText.pageTexts(path, 1, 1'000'000);
    return pages ? capped(pages->join(QStringLiteral("\n\n")), characterLimit) : QString();
}

std::optional<int> LocalTextExtractor::pdfPageCount(const QString &path) const
{
    if (!TextFile::ReadHandle::open(path))
        return std::nullopt;
    ChildProcess::Options options;
    options.outputLimit = ChildProcess::kConverterOutputLimit;
    options.memoryLimitBytes = rendererMemoryLimitBytes;
    const auto run = ChildProcess::run(pdfinfoProgram, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), absolutePath(path)},
                                       pdfInfoTimeLimit, options);
    if (!run || !run->succeeded())
        return std::nullopt;
    for (const QByteArray &line : run->standardOutput.split('\n')) {
        if (!line.startsWith("Pages:"))
            continue;
        bool ok = false;
        // Six is the length of "Pages:". A line "Pages:          12" leaves "12" after trimming.
        // The first such line settles the result, and a value that is no number gives none.
        const int count = line.mid(6).trimmed().toInt(&ok);
        return ok && count >= 0 ? std::optional<int>(count) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> LocalTextExtractor::renderPdfPage(const QString &path, int page, int width,
                                                         const QString &folder) const
{
    // With -singlefile pdftoppm adds no page number to the name, so each call in one folder writes
    // the same page.png. The caller must finish with a picture before rendering the next. The
    // folder should be absolute, since the child also runs inside it.
    const QString stem = QDir(folder).filePath(QStringLiteral("page"));
    const QString png = stem + QStringLiteral(".png");
    // Clears the picture of an earlier page, so that the file check after the run can only be met
    // by this run's output.
    QFile::remove(png);
    ChildProcess::Options options;
    options.outputLimit = ChildProcess::kConverterOutputLimit;
    options.memoryLimitBytes = rendererMemoryLimitBytes;
    options.workingDirectory = folder;
    // The page is both first and last of the range, so one page is drawn. A height of -1 lets
    // pdftoppm keep the page's proportions for the given width.
    const QStringList arguments{QStringLiteral("-png"),        QStringLiteral("-f"),         QString::number(page),
                                QStringLiteral("-l"),          QString::number(page),        QStringLiteral("-scale-to-x"),
                                QString::number(width),        QStringLiteral("-scale-to-y"), QStringLiteral("-1"),
                                QStringLiteral("-singlefile"), absolutePath(path),           stem};
    const auto run = ChildProcess::run(pdftoppmProgram, arguments, pageTimeLimit, options);
    if (!run || !run->succeeded() || !QFileInfo(png).isFile())
        return std::nullopt;
    return png;
}

QString LocalTextExtractor::recognizePDFPagesWithVision(const QString &path) const
{
    const std::optional<int> pageCount = pdfPageCount(path);
    if (!pageCount || *pageCount <= 0)
        return {};
    // Removed with its contents when the function returns, on every path out.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/norvelle-ocr-XXXXXX"));
    if (!folder.isValid())
        return {};
    QStringList blocks;
    qsizetype joinedLength = 0;
    const int pages = std::min(*pageCount, kPdfOCRPageLimit);
    for (int page = 1; page <= pages; ++page) {
        const auto png = renderPdfPage(path, page, pdfOCRRenderWidth, folder.path());
        // A page that fails to render is skipped and the rest still go through. The headings carry
        // the real page number, so a gap stays visible.
        if (!png)
            continue;
        const QString text = TextUnits::trimmed(recognizeTextInImage(*png));
        // Each rendering goes before the next page is drawn.
        QFile::remove(*png);
        if (text.isEmpty())
            continue;
        blocks.append(QStringLiteral("## 第 %1 页\n\n").arg(page) + text);
        // Keeps the length the joined text would have, with two for the blank line between blocks:
        // blocks of 100 and 50 units give 152. This spares joining all blocks after each page.
        joinedLength += (blocks.size() > 1 ? 2 : 0) + blocks.last().size();
        // UTF-16 length bounds the character count from above: count exactly only near the cap.
        if (joinedLength >= kResearchTextLimit &&
            TextUnits::graphemeCount(blocks.join(QStringLiteral("\n\n"))) >= kResearchTextLimit)
            break;
    }
    QString result = capped(blocks.join(QStringLiteral("\n\n")));
    // Added after the cap, so the note is not cut off; the result may therefore run past the text
    // limit by the note's length.
    if (*pageCount > kPdfOCRPageLimit)
        result += QStringLiteral("\n\n> 本机 OCR 已识别前 %1 页，共 %2 页。超长 PDF 建议拆分后分批导入。")
                      .arg(kPdfOCRPageLimit)
                      .arg(*pageCount);
    return result;
}

QString LocalTextExtractor::recognizeImageFile(const QString &path) const
{
    // Rendered PDF pages skip this check and go to recognizeTextInImage directly, since their
    // format is known.
    if (!looksLikeRecognizablePicture(path))
        return {};
    return capped(recognizeTextInImage(path));
}

QString LocalTextExtractor::recognizeTextInImage(const QString &imagePath) const
{
    return recognizedTextOrUnavailable(imagePath).value_or(QString());
}

std::optional<QString> LocalTextExtractor::recognizeResearchTextLocally(const QString &path,
                                                                       ResearchSourceType type) const
{
    switch (type) {
    case ResearchSourceType::pdf: {
        // A PDF that carries text is not recognized again.
        const QString layer = TextUnits::trimmed(extractPDFTextLayer(path));
        // The layer was trimmed first, so one made of nothing but whitespace and page breaks
        // counts as missing and leads on to recognition.
        if (!layer.isEmpty())
            return layer;
        // Asked only now, so a PDF with its own text works on a machine without a recogniser. It
        // must come before the page loop, which turns a missing recogniser into empty text.
        if (!recognizer->isAvailable())
            return std::nullopt;
        return recognizePDFPagesWithVision(path);
    }
    case ResearchSourceType::image:
        if (!recognizer->isAvailable())
            return std::nullopt;
        return recognizeImageFile(path);
    case ResearchSourceType::text:
    case ResearchSourceType::webpage:
    case ResearchSourceType::webSearch:
    case ResearchSourceType::file:
        break;
    }
    // Empty rather than none: recognition does not apply to these types, and none would tell the
    // caller that the recogniser is missing.
    return QString();
}

std::optional<QString> LocalTextExtractor::recognizedTextOrUnavailable(const QString &imagePath) const
{
    for (const QString &languages : textRecognitionLanguageLists(script)) {
        const auto text = recognizer->recognize(imagePath, languages);
        if (!text) {
            // Not installed: no other list can help.
            if (text.error().code == AppError::Code::NotFound)
                return std::nullopt;
            // Any other failure may belong to this language list alone, so the next one gets its
            // turn.
            continue;
        }
        // Cleaned before the test, so output of mere blank lines and form feeds does not stop the
        // search for a list that gives text.
        const QString cleaned = TextUnits::trimmed(cleanedRecognizedText(*text));
        if (!cleaned.isEmpty())
            return cleaned;
    }
    return QString();
}

Expected<QList<OpenAIResponsesClient::ImageInput>, JpegImageEncoder::Error>
LocalTextExtractor::aiOCRImageInputs(const QString &path, ResearchSourceType type,
                                     const JpegImageEncoder &encoder) const
{
    QList<OpenAIResponsesClient::ImageInput> inputs;
    const QString detail = QStringLiteral("high");
    if (type == ResearchSourceType::image) {
        auto url = jpegDataURL(path, aiOCRMaxDimension, encoder);
        // A single picture has nothing to fall back on, so its error goes to the caller. In the
        // page loop below a failed encoding just leaves that page out.
        if (!url)
            return unexpected(url.error());
        inputs.append({*url, detail});
        return inputs;
    }
    if (type != ResearchSourceType::pdf)
        return inputs;
    const std::optional<int> pageCount = pdfPageCount(path);
    if (!pageCount || *pageCount <= 0)
        return inputs;
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/norvelle-ocr-XXXXXX"));
    if (!folder.isValid())
        return inputs;
    for (int page = 1; page <= std::min(*pageCount, kAIOCRPdfPageLimit); ++page) {
        const auto png = renderPdfPage(path, page, aiOCRMaxDimension, folder.path());
        if (!png)
            continue;
        // The page was rendered 1400 pixels wide, and the encoder then bounds the longest side. An
        // A4 portrait page of about 1400 by 1980 is thus scaled down to about 990 by 1400.
        auto url = jpegDataURL(*png, aiOCRMaxDimension, encoder);
        QFile::remove(*png);
        if (url)
            inputs.append({*url, detail});
    }
    return inputs;
}

namespace {

// Counted in UTF-16 units of the decoded string, not in bytes of the file.
constexpr qsizetype kHTMLInputLimit = 8 * 1024 * 1024;

QStringView cutHTML(const QString &html)
{
    qsizetype length = std::min(html.size(), kHTMLInputLimit);
    // A cut right after a high surrogate would leave half a character, so it moves back by one
    // unit.
    if (length < html.size() && length > 0 && QChar::isHighSurrogate(html.at(length - 1).unicode()))
        --length;
    // The view points into the caller's string and is valid only as long as that string lives
    // unchanged.
    return QStringView(html).first(length);
}

// Replaces every "<name" … "</name>" (ASCII case ignored, shortest span,
// across lines) with one space. Once one opening has no closing after it,
// no later one has either, so the scan ends: one pass over the text.
QString withoutElements(QStringView text, QStringView name)
{
    const QString opening = QStringLiteral("<") + name;
    const QString closing = QStringLiteral("</") + name + QStringLiteral(">");
    QString out;
    out.reserve(text.size());
    // Text before "from" is already copied or dropped, while "at" is where the next search starts.
    // They part when a match is rejected: the search moves on, but the passed text still waits to
    // be copied.
    qsizetype from = 0;
    qsizetype at = 0;
    while (true) {
        const qsizetype start = text.indexOf(opening, at, Qt::CaseInsensitive);
        if (start < 0)
            break;
        // "<header" is no "<head", "<navigation" no "<nav".
        const qsizetype after = start + opening.size();
        if (after < text.size() && text[after] != u'>' && text[after] != u'/' &&
            !TextUnits::isWhitespace(text[after].unicode())) {
            at = after;
            continue;
        }
        const qsizetype end = text.indexOf(closing, start + opening.size(), Qt::CaseInsensitive);
        // The unclosed element's content is kept: the copy after the loop takes everything from
        // the last removal on.
        if (end < 0)
            break;
        out += text.sliced(from, start - from);
        out += u' ';
        // In "a<nav>b</nav>c" the opening is at 1 and the closing at 7, so both positions move to
        // 13 and the result is "a c".
        from = at = end + closing.size();
    }
    out += text.sliced(from);
    return out;
}

// Where a page's text breaks: the marker a block's tag leaves (no page
// holds one: NULs are dropped before).
constexpr char16_t kBlockBreak = 0;

// Whether the tag `tag` ("<p class=x>", "</h2>", "<br/>") ends or starts a
// block of its own: the page's title, a paragraph, a heading, a list item, a
// table row or cell, a caption… Any other tag (b, a, span, em …) is inline.
bool isBlockTag(QStringView tag)
{
    QStringView name = tag.sliced(1);
    if (name.startsWith(u'/'))
        name = name.sliced(1);
    // The longest name below has 10 letters; a longer one is no block's.
    char16_t lower[10];
    qsizetype length = 0;
    while (length < name.size() && name[length].unicode() < 128 && name[length].isLetterOrNumber()) {
        // Checked before the write, so an eleventh character returns instead of running past the
        // buffer.
        if (length == qsizetype(std::size(lower)))
            return false;
        lower[length] = QChar::toLower(name[length].unicode());
        ++length;
    }
    // In code-unit order, for the binary search.
    static constexpr std::u16string_view blocks[] = {
        u"address", u"article", u"aside",    u"blockquote", u"body",   u"br",       u"caption", u"center",
        u"dd",      u"details", u"dialog",   u"dir",        u"div",    u"dl",       u"dt",      u"fieldset",
        u"figcaption", u"figure", u"footer", u"form",       u"frameset", u"h1",     u"h2",      u"h3",
        u"h4",      u"h5",      u"h6",       u"head",       u"header", u"hgroup",   u"hr",      u"html",
        u"legend",  u"li",      u"main",     u"menu",       u"nav",    u"noscript", u"ol",      u"optgroup",
        u"option",  u"p",       u"pre",      u"section",    u"summary", u"table",   u"tbody",   u"td",
        u"tfoot",   u"th",      u"thead",    u"title",      u"tr",     u"ul"};
    // An entry added out of order would make the binary search miss names, so the build stops.
    // Digits sort before letters, which puts "h6" ahead of "head".
    static_assert(std::is_sorted(std::begin(blocks), std::end(blocks)));
    // A comment or doctype starts with "!", which ends the name at length zero; the empty name is
    // not in the list, so it counts as inline.
    return std::binary_search(std::begin(blocks), std::end(blocks), std::u16string_view(lower, length));
}

// Takes out every "<" + at least one character other than ">" + ">", leaving
// the block break for a block's tag, the same single pass.
QString withoutTags(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    qsizetype at = 0;
    while (true) {
        const qsizetype start = text.indexOf(u'<', at);
        if (start < 0)
            break;
        // A "<" at the very end and the pair "<>" are no tags. The search steps over them while
        // they stay in the text to be copied.
        if (start + 1 >= text.size() || text.at(start + 1) == u'>') {
            at = start + 1;
            continue;
        }
        const qsizetype end = text.indexOf(u'>', start + 1);
        // No ">" follows anywhere, so no later "<" can open a tag either, and the remainder stays
        // as text.
        if (end < 0)
            break;
        out += text.sliced(from, start - from);
        // An inline tag ("<b>", "<a href=…>") joins what is around it, as a browser shows it.
        if (isBlockTag(text.sliced(start, end + 1 - start)))
            out += QChar(kBlockBreak);
        from = at = end + 1;
    }
    out += text.sliced(from);
    return out;
}

// Every run of whitespace made one space.
QString collapsedWhitespace(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text.at(i).unicode();
        // A surrogate pair is joined before the whitespace test, then copied and stepped over as
        // one. An unpaired half is treated as a character of its own.
        const bool pair = QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair)
            ch = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        if (TextUnits::isWhitespace(ch)) {
            // A run at the start or end also leaves one space, which is why both callers trim the
            // result.
            if (!inRun)
                out += u' ';
            inRun = true;
        } else {
            inRun = false;
            out += text.at(i);
            if (pair)
                out += text.at(i + 1);
        }
        if (pair)
            ++i;
    }
    return out;
}

} // namespace

QString plainTextFromHTML(const QString &html)
{
    QString text = cutHTML(html).toString();
    // Must happen before any tag is replaced, or a NUL in the page would split a line where no
    // block ends.
    text.remove(QChar(kBlockBreak));
    // What is not the page's own text: code, and the site's frame around it.
    for (const QStringView element : {u"script", u"style", u"nav", u"header", u"footer", u"aside", u"form"})
        text = withoutElements(text, element);
    // The elements went first because this step removes only the tags and would leave script code
    // as text. Entities come after it, so "&lt;b&gt;" ends as a visible "<b>" instead of being
    // taken out as a tag.
    text = withoutTags(text);
    // The ampersand goes first, so "&amp;lt;" ends as a bare "<".
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // One line a block, its whitespace made one space; empty blocks dropped.
    QStringList lines;
    // "<h1>Top</h1><p>One  <b>two</b></p>" arrives here as break, "Top", break, break, "One  two",
    // break. The empty pieces fall away and the lines are "Top" and "One two".
    for (const QStringView block : QStringView(text).split(QChar(kBlockBreak))) {
        const QString line = TextUnits::trimmed(collapsedWhitespace(block));
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.join(u'\n');
}

std::optional<QString> htmlTitle(const QString &html)
{
    const QStringView text = cutHTML(html);
    const qsizetype start = text.indexOf(QStringLiteral("<title"), 0, Qt::CaseInsensitive);
    if (start < 0)
        return std::nullopt;
    // Six is the length of "<title". Searching for the bracket from there passes over any
    // attributes of the tag.
    const qsizetype open = text.indexOf(u'>', start + 6);
    if (open < 0)
        return std::nullopt;
    const qsizetype close = text.indexOf(QStringLiteral("</title>"), open + 1, Qt::CaseInsensitive);
    if (close < 0)
        return std::nullopt;
    // Takes what lies strictly between the two tags; line breaks inside become spaces, so "\n My
    // page " gives "My page".
    const QString title = TextUnits::trimmed(collapsedWhitespace(text.sliced(open + 1, close - open - 1)));
    if (title.isEmpty())
        return std::nullopt;
    return title;
}
