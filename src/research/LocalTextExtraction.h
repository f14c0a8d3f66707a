#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "ai/gateway/ModelClient.h"
#include "app/AppError.h"
#include "platform/PdfTextSource.h"
#include "research/ResearchRecords.h"

// Text read out of research files with the machine's own tools: text files
// as UTF-8, PDF text layers (pdftotext), pictures and scanned PDF pages by
// on-device recognition (Tesseract; pages rendered by pdftoppm), saved web
// pages by stripping their HTML; and pictures and PDF pages prepared as JPEG
// data URLs for an AI OCR request. Every outside program runs as a child with
// an argument list, a time limit and bounded output, so a hostile file costs
// only that child. Synchronous and blocking: call it off the main thread. No
// shared state; any thread.

// Every extracted text is cut to this many user-perceived characters.
inline constexpr qsizetype kResearchTextLimit = 120000;
// On-device OCR renders PDF pages this many pixels wide, at most this many pages.
inline constexpr int pdfOCRRenderWidth = 1800;
inline constexpr int kPdfOCRPageLimit = 80;
// Pictures for the AI: the longest side at most this many pixels; at most
// this many PDF pages; detail "high".
inline constexpr int aiOCRMaxDimension = 1400;
inline constexpr int kAIOCRPdfPageLimit = 6;

// The Chinese script a book is written in. The recogniser reads that one
// first: given both, Tesseract prefers the Traditional forms of a Simplified
// picture ("書" for "书").
enum class ChineseScript { simplified, traditional };

// The script the text's characters show: the one whose own forms of common
// characters (这/這, 书/書 …) occur more often; none when neither shows or
// both equally.
std::optional<ChineseScript> chineseScriptOfText(QStringView text);
// The system locale's: Traditional for a Traditional Han script, Taiwan,
// Hong Kong or Macau; else Simplified.
ChineseScript systemChineseScript();

// The language lists tried in order until one gives text: the script's own
// with English, the other script's with English (a machine with one
// Chinese pack only), then English alone.
const QStringList &textRecognitionLanguageLists(ChineseScript script);

// Recognises the text of one picture file.
class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;
    // The text of the picture at `imagePath` (a file whose first bytes show a
    // PNG, JPEG, GIF, TIFF, BMP or WebP) in `languages`, as the recognizer
    // gives it; "" when it found none. Fails with NotFound when the recognizer
    // is not installed (no list can help then), otherwise when it could not
    // read this picture with these languages.
    virtual Result<QString> recognize(const QString &imagePath, const QString &languages) const = 0;
    // Whether the recognizer is installed at all; asked before a run, so a
    // missing one is told apart from a file without text.
    virtual bool isAvailable() const { return true; }
};

// Tesseract's command (`tesseract <picture> stdout -l <languages> --oem 1 --psm 3`).
struct TesseractRecognizer final : TextRecognizer {
    QString program = QStringLiteral("tesseract");
    std::chrono::milliseconds timeLimit{60000};
    // A huge picture makes the decoder fail instead of taking the memory.
    qint64 memoryLimitBytes = 1024LL * 1024 * 1024;

    Result<QString> recognize(const QString &imagePath, const QString &languages) const override;
    bool isAvailable() const override;
};

// The device's recognizer (Tesseract on PATH).
const TextRecognizer &deviceTextRecognizer();

// Whether the file's first bytes show one of the picture formats the
// recognizer reads; only such files are handed to it.
bool looksLikeRecognizablePicture(const QString &path);

// Recognized text cleaned up: form feeds gone, each line trimmed, empty
// lines dropped, spaces between two Chinese characters removed (Tesseract
// puts them between every pair).
QString cleanedRecognizedText(const QString &text);

// Turns a picture file into a JPEG for the AI. Decoding pictures needs
// QtGui, which the core does not link: the window's layer hands in
// `QtJpegImageEncoder` (src/platform/widgets/JpegImageEncoder.h).
class JpegImageEncoder
{
public:
    // Why a picture could not be prepared; the codes and texts the AI OCR
    // reports ("NORVELLEAIOCR" 1 to 5).
    struct Error {
        int code = 1;
        QString description;
        static Error make(int code);
    };
    using Encoded = Expected<QByteArray, Error>;

    virtual ~JpegImageEncoder() = default;
    // The JPEG bytes (quality 72) of the picture at `path`, scaled so that its
    // longest side is at most `maxDimension` pixels, never enlarged.
    virtual Encoded jpegOfImageFile(const QString &path, int maxDimension) const = 0;
};

// "data:image/jpeg;base64," and the Base64 of the JPEG, without line breaks.
Expected<QString, JpegImageEncoder::Error> jpegDataURL(const QString &imagePath, int maxDimension,
                                                       const JpegImageEncoder &encoder);

// The readers, with the programs they run; tests point them at scripts.
struct LocalTextExtractor {
    const TextRecognizer *recognizer = &deviceTextRecognizer();
    // The book's script (ResearchTopic::bookChineseScript); the locale's by default.
    ChineseScript script = systemChineseScript();
    PdfTextSource pdfText;
    QString pdfinfoProgram = QStringLiteral("pdfinfo");
    QString pdftoppmProgram = QStringLiteral("pdftoppm");
    std::chrono::milliseconds pageTimeLimit{20000};
    std::chrono::milliseconds pdfInfoTimeLimit{10000};
    qint64 rendererMemoryLimitBytes = 1024LL * 1024 * 1024;

    // By source type: text files through readResearchTextFile (GBK and Big5
    // recognised; "" when unreadable or of no recognised encoding), web
    // search and other files as UTF-8 text ("" when unreadable or not
    // UTF-8), PDFs by their text layer (no OCR),
    // pictures by OCR, web pages as the plain text of their HTML. Cut to
    // `characterLimit` characters; none keeps the whole text (a text file
    // still at most TextFile's 64 MiB).
    QString extractResearchTextLocally(const QString &path, ResearchSourceType type,
                                       std::optional<qsizetype> characterLimit = kResearchTextLimit) const;
    // The pages' text layers joined by a blank line; "" when unreadable.
    QString extractPDFTextLayer(const QString &path,
                                std::optional<qsizetype> characterLimit = kResearchTextLimit) const;
    // The pages recognized one by one, at most 80, each that holds text as
    // "## 第 N 页" and its text; a PDF of more pages ends with a note that
    // names both counts. "" when the PDF cannot be read.
    QString recognizePDFPagesWithVision(const QString &path) const;
    // "" when the file is no picture the recognizer reads or holds no text.
    QString recognizeImageFile(const QString &path) const;
    // The picture's text with the first language list that gives any (no cap).
    QString recognizeTextInImage(const QString &imagePath) const;
    // The same, but none when the recognizer is not installed, so that a
    // caller can tell that apart from a picture without text.
    std::optional<QString> recognizedTextOrUnavailable(const QString &imagePath) const;
    // The AI OCR inputs: one for a picture (its error passed on), the first
    // six pages of a PDF (a page that fails is left out), none for other types.
    Expected<QList<OpenAIResponsesClient::ImageInput>, JpegImageEncoder::Error>
    aiOCRImageInputs(const QString &path, ResearchSourceType type, const JpegImageEncoder &encoder) const;

    // The "本机 OCR" recognition of a research original: a PDF's own text
    // layer when it holds any text, else its pages recognized; a picture
    // recognized; "" for any other type or an unreadable file. None when the
    // recognizer is not installed and would have been needed.
    std::optional<QString> recognizeResearchTextLocally(const QString &path, ResearchSourceType type) const;

    // pdfinfo's page count; none when it cannot read the PDF.
    std::optional<int> pdfPageCount(const QString &path) const;
    // Page `page` (1-based) rendered `width` pixels wide as a PNG in `folder`;
    // its path, or none when it could not be rendered.
    std::optional<QString> renderPdfPage(const QString &path, int page, int width, const QString &folder) const;
};

// A research text file's text, cut to `characterLimit` characters (none:
// the whole file, at most TextFile's 64 MiB): UTF-8 or UTF-16 as it is, else
// GB18030 or Big5 as the old-manuscript import's encoding detection reads it
// (decodeTextDetectingEncoding). None when the file cannot be read or its
// encoding is not recognised.
std::optional<QString> readResearchTextFile(const QString &path,
                                            std::optional<qsizetype> characterLimit = kResearchTextLimit);

// The plain text of an HTML page: scripts, styles and the site's frame
// (nav, header, footer, aside, form) left out, one line per block (the
// title, a paragraph, heading, list item, table row or cell …), inline tags
// taken out, five
// entities decoded (numeric references stay), whitespace runs made one
// space, each line trimmed. Linear in the input; input past 8 MiB is cut first.
QString plainTextFromHTML(const QString &html);
// The page's title on one line; none when it has none or it is empty.
std::optional<QString> htmlTitle(const QString &html);
