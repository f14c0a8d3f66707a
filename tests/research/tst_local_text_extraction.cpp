/*
 * Exercises text extraction on the local machine: picture recognition, scanned PDFs, HTML, text
 * files and the choice of a source type by file extension. Recognition tests swap the OCR engine
 * for a recognizer that hands out prepared replies and logs the requested languages, and the PDF
 * tests put shell scripts in the place of pdfinfo and pdftoppm. The extractor under test refers to
 * these fakes by pointer and path, so the recognizer and the temporary folder are declared before
 * it and outlive it. One test runs the installed tools instead and skips itself when one of them
 * is missing.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/PdfFixture.h"
#include "support/TimeBound.h"
#include "research/LocalTextExtraction.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Answers each call with the next scripted reply ("" when the script ran
// out) and remembers the languages it was asked for.
class ScriptedRecognizer final : public TextRecognizer
{
public:
    // The first list element answers the first call, so a test must list its replies in the order
    // in which the extractor will ask.
    explicit ScriptedRecognizer(QList<Result<QString>> replies)
        : m_replies(std::move(replies))
    {}

    Result<QString> recognize(const QString &imagePath, const QString &languages) const override
    {
        // Held to the end of the function, so that the logged language and the reply taken for it
        // stay a pair even with calls from several threads.
        QMutexLocker lock(&m_mutex);
        m_languages.append(languages);
        m_pictures.append(imagePath);
        // A script that ran out answers with a successful empty text, not a failure. The extractor
        // treats that as "nothing read" and goes on to its next language list, which the rows
        // without replies rely on.
        return m_replies.isEmpty() ? Result<QString>(QString()) : m_replies.takeFirst();
    }

    // Takes no lock, so read it after the extraction call has returned.
    QStringList languages() const { return m_languages; }
    qsizetype calls() const { return m_languages.size(); }

private:
    // recognize() is const in the interface, so the lock, the replies and the logs it changes have
    // to be mutable.
    mutable QMutex m_mutex;
    mutable QList<Result<QString>> m_replies;
    mutable QStringList m_languages;
    mutable QStringList m_pictures;
};

// Creates the parent folders and replaces a file that is already there, which lets a test swap one
// fake program for another. A failing QVERIFY leaves only this helper: the test is marked as
// failed, but its body carries on.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Closed before anyone runs it: the bytes must be on their way out of the buffer, and Linux
    // refuses to execute a file that is still open for writing.
    file.close();
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The PNG signature without any image data behind it. That is enough here, because the extractor
// looks at the head of the file and the scripted recognizer never opens it.
const QByteArray kPngHead("\x89PNG\r\n\x1a\n", 8);

// A fake pdfinfo that reports `pages` pages and a fake pdftoppm that writes a
// PNG head where it was asked to.
LocalTextExtractor scriptedPdfTools(const QTemporaryDir &folder, int pages, const TextRecognizer &recognizer)
{
    LocalTextExtractor extractor;
    // Only the address is kept. The caller's recognizer must outlive the returned extractor, and
    // so must the folder that holds the two scripts.
    extractor.recognizer = &recognizer;
    extractor.pdfinfoProgram = folder.filePath(u"pdfinfo"_s);
    extractor.pdftoppmProgram = folder.filePath(u"pdftoppm"_s);
    // The Title line and the run of spaces imitate real pdfinfo output, so the page count has to
    // be picked from the right line and trimmed. The script ignores its arguments.
    writeFile(extractor.pdfinfoProgram, "#!/bin/sh\necho 'Title: x'\necho 'Pages:          " + QByteArray::number(pages) + "'\n",
              true);
    // The empty loop leaves the last argument in $last, which pdftoppm takes as the output prefix:
    // for a last argument /tmp/x the script writes /tmp/x.png. The backslashes are doubled so that
    // the octal escapes reach the shell's printf and not the C++ compiler.
    writeFile(extractor.pdftoppmProgram,
              "#!/bin/sh\nfor last; do :; done\nprintf '\\211PNG\\r\\n\\032\\n' > \"$last.png\"\n", true);
    return extractor;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. The names and types given to QFETCH must match those given to addColumn, or
// the test aborts.
class TestLocalTextExtraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void languageListsAreTriedInOrder_data()
    {
        QTest::addColumn<QList<Result<QString>>>("replies");
        // The enum travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("script");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("calls");
        const int simplified = int(ChineseScript::simplified);
        const int traditional = int(ChineseScript::traditional);
        QTest::newRow("first list reads") << QList<Result<QString>>{u"资料 2024\n\n"_s} << simplified << u"资料 2024"_s
                                          << 1;
        // Spaces, line feeds and form feeds alone count as no text, so the second list is asked
        // and its reply wins.
        QTest::newRow("blank, then text") << QList<Result<QString>>{u" \n\f"_s, u"第二次"_s} << simplified
                                          << u"第二次"_s << 2;
        // A failure with code Other and an empty reply are both passed over: the third call
        // supplies the text.
        QTest::newRow("a failing list moves on")
            << QList<Result<QString>>{failure(AppError::Code::Other, u"缺语言"_s), QString(), u"English"_s}
            << simplified << u"English"_s << 3;
        QTest::newRow("no text after three lists") << QList<Result<QString>>{} << simplified << QString() << 3;
        QTest::newRow("a Traditional book, no text") << QList<Result<QString>>{} << traditional << QString() << 3;
        // NotFound means that the engine itself is absent, so other languages cannot help. The
        // second reply is there to show up in the text if the extractor asked again.
        QTest::newRow("not installed stops at once")
            << QList<Result<QString>>{failure(AppError::Code::NotFound, u"tesseract 启动失败"_s), u"不会用到"_s}
            << simplified << QString() << 1;
    }

    void languageListsAreTriedInOrder()
    {
        QFETCH(QList<Result<QString>>, replies);
        QFETCH(int, script);
        QFETCH(QString, text);
        QFETCH(int, calls);
        QTemporaryDir folder;
        const QString picture = folder.filePath(u"图.png"_s);
        writeFile(picture, kPngHead);
        const ScriptedRecognizer recognizer(replies);
        LocalTextExtractor extractor;
        extractor.recognizer = &recognizer;
        extractor.script = ChineseScript(script);
        QCOMPARE(extractor.recognizeImageFile(picture), text);
        // The book's own script first, alone with English: read together,
        // Tesseract gives the Traditional forms of a Simplified picture.
        const QStringList lists = ChineseScript(script) == ChineseScript::simplified
                                      ? QStringList{u"chi_sim+eng"_s, u"chi_tra+eng"_s, u"eng"_s}
                                      : QStringList{u"chi_tra+eng"_s, u"chi_sim+eng"_s, u"eng"_s};
        // Checks number and order in one comparison. For a Simplified book and 2 calls the log
        // must be exactly chi_sim+eng, then chi_tra+eng.
        QCOMPARE(recognizer.languages(), lists.first(calls));
    }

    void chineseScriptOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("script"); // -1: none
        // This row and the next differ in one character, 书 against 書. The other characters are
        // written alike in both scripts and must not count.
        QTest::newRow("Simplified") << u"书在水下，人在岸上。"_s << int(ChineseScript::simplified);
        QTest::newRow("Traditional") << u"書在水下，人在岸上。"_s << int(ChineseScript::traditional);
        // Four Traditional forms (這, 裡, 說, 書) outvote one Simplified form (这).
        QTest::newRow("mostly Traditional") << u"這裡說的書，这"_s << int(ChineseScript::traditional);
        QTest::newRow("the same in both") << u"雨夜，人在岸上。"_s << -1;
        // One against one is a tie, and a tie gives no script rather than a default.
        QTest::newRow("as many of each") << u"书書"_s << -1;
        QTest::newRow("no Chinese") << u"Rain, 2024"_s << -1;
    }
    void chineseScriptOfText()
    {
        QFETCH(QString, text);
        QFETCH(int, script);
        // The leading :: is needed: inside the class the plain name finds the test slot, not the
        // function under test.
        const std::optional<ChineseScript> found = ::chineseScriptOfText(text);
        QCOMPARE(found ? int(*found) : -1, script);
    }

    void onlyPicturesReachTheRecognizer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("handedOn");
        QTest::newRow("PNG") << kPngHead << true;
        QTest::newRow("JPEG") << QByteArray("\xFF\xD8\xFF\xE0", 4) << true;
        // The length is spelled out because of the four zero bytes: 4 for RIFF, 4 for the size, 4
        // for WEBP and 4 for the chunk name make 16. Without it the array would end after RIFF.
        QTest::newRow("WebP") << QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16) << true;
        // Tesseract reads a text file as a list of further pictures (or URLs) to read.
        QTest::newRow("a list of other files") << QByteArray("/etc/shadow\nhttp://example.invalid/a.png\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void onlyPicturesReachTheRecognizer()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, handedOn);
        QTemporaryDir folder;
        const QString picture = folder.filePath(u"图.png"_s);
        writeFile(picture, bytes);
        // The same reply waits for each row, so an empty result can only come from the extractor
        // turning the file away.
        const ScriptedRecognizer recognizer({u"字"_s});
        LocalTextExtractor extractor;
        extractor.recognizer = &recognizer;
        QCOMPARE(extractor.recognizeImageFile(picture).isEmpty(), !handedOn);
        // The text alone would not show whether the recognizer was started and its answer thrown
        // away. The call count does.
        QCOMPARE(recognizer.calls() > 0, handedOn);
    }

    void recognizedTextIsCleaned_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        // A run of two spaces between Chinese characters goes as completely as a single one.
        QTest::newRow("spaces between Chinese characters") << u"资 料 库  很 好"_s << u"资料库很好"_s;
        // A space stays as soon as one neighbour is a Latin letter or a digit, so 2024 年 keeps its
        // gap.
        QTest::newRow("spaces beside Latin and digits stay") << u"资料 2024 年 Qt 6"_s << u"资料 2024 年 Qt 6"_s;
        QTest::newRow("Chinese punctuation") << u"你 好 ， 世 界 。"_s << u"你好，世界。"_s;
        QTest::newRow("lines trimmed, blank ones dropped, form feed gone")
            << u"  第一行 \n\n\t第二行\n\f"_s << u"第一行\n第二行"_s;
    }

    void recognizedTextIsCleaned()
    {
        QFETCH(QString, raw);
        QTEST(cleanedRecognizedText(raw), "clean");
    }

    void scannedPdfPagesGetHeadingsAndTheLongPdfNote_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("recognized");
        QTest::addColumn<bool>("note");
        QTest::newRow("3 pages") << 3 << 3 << false;
        // Exactly 80 pages is the upper edge without a note. With 100 pages the recognizer still
        // sees 80, and the note reports the total of 100.
        QTest::newRow("80 pages") << 80 << 80 << false;
        QTest::newRow("100 pages") << 100 << 80 << true;
    }

    void scannedPdfPagesGetHeadingsAndTheLongPdfNote()
    {
        QFETCH(int, pages);
        QFETCH(int, recognized);
        QFETCH(bool, note);
        QTemporaryDir folder;
        const QString pdf = folder.filePath(u"扫描.pdf"_s);
        writeFile(pdf, "%PDF-1.4\n");
        // Replies are used up in page order. A page with text takes one, while blank page 2 takes
        // three, one for each language list. For 3 pages the script is therefore page 1, three
        // blanks, page 3, and a missing blank would shift the later pages.
        QList<Result<QString>> replies;
        QStringList expected;
        for (int page = 1; page <= recognized; ++page) {
            // Page 2 holds only whitespace with every list: it gets no heading.
            if (page == 2) {
                replies << u" "_s << u"\n"_s << QString();
                continue;
            }
            replies << u"第 %1 页的字"_s.arg(page);
            // One arg() call fills both places marked %1, the heading and the page's text.
            expected << u"## 第 %1 页\n\n第 %1 页的字"_s.arg(page);
        }
        const ScriptedRecognizer recognizer(replies);
        const LocalTextExtractor extractor = scriptedPdfTools(folder, pages, recognizer);
        QString want = expected.join(u"\n\n"_s);
        if (note)
            want += u"\n\n> 本机 OCR 已识别前 80 页，共 %1 页。超长 PDF 建议拆分后分批导入。"_s.arg(pages);
        QCOMPARE(extractor.recognizePDFPagesWithVision(pdf), want);
    }

    void pdfRecognitionStopsAtTheTextCap()
    {
        QTemporaryDir folder;
        const QString pdf = folder.filePath(u"长.pdf"_s);
        writeFile(pdf, "%PDF-1.4\n");
        // Two pages give 100,000 characters, still below the limit of 120,000, and the third
        // passes it. Five replies are scripted so that a fourth call would be noticed in the
        // count.
        const QString page(50000, u'字');
        const ScriptedRecognizer recognizer({page, page, page, page, page});
        const LocalTextExtractor extractor = scriptedPdfTools(folder, 100, recognizer);
        const QString text = extractor.recognizePDFPagesWithVision(pdf);
        QCOMPARE(recognizer.calls(), 3);
        const QString noteText = u"\n\n> 本机 OCR 已识别前 80 页，共 100 页。超长 PDF 建议拆分后分批导入。"_s;
        QVERIFY(text.endsWith(noteText));
        // The note comes on top of the limit: without it, the text has exactly the permitted
        // length.
        QCOMPARE(text.size() - noteText.size(), kResearchTextLimit);
    }

    void stalledPdfToolCostsOnlyItsLimit()
    {
        QTemporaryDir folder;
        const QString pdf = folder.filePath(u"坏.pdf"_s);
        writeFile(pdf, "%PDF-1.4\n");
        const ScriptedRecognizer recognizer({});
        LocalTextExtractor extractor = scriptedPdfTools(folder, 5, recognizer);
        // Replaces the working pdfinfo with one that sleeps for 30 seconds. The 5-second bound
        // below lies far from both that and the 300 ms limit, so a slow test machine does not blur
        // the result.
        writeFile(extractor.pdfinfoProgram, "#!/bin/sh\nsleep 30\n", true);
        extractor.pdfInfoTimeLimit = 300ms;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(extractor.recognizePDFPagesWithVision(pdf), QString());
        QVERIFY(clock.elapsed() < 5000);
        // Without a page count no page is rendered, so nothing reaches the recognizer.
        QCOMPARE(recognizer.calls(), 0);
    }

    void localExtractionBySourceType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ResearchSourceType>("type");
        QTest::addColumn<QString>("text");
        // The three leading bytes are the UTF-8 byte order mark. It is dropped, while the final
        // line feed is kept.
        QTest::newRow("text") << u"a.md"_s << QByteArray("\xEF\xBB\xBF# 标题\n") << ResearchSourceType::text
                              << u"# 标题\n"_s;
        // 0xB0 cannot start a UTF-8 sequence. The extractor returns an empty text instead of
        // replacement characters.
        QTest::newRow("text that is not UTF-8") << u"a.txt"_s << QByteArray("\xB0\xA1") << ResearchSourceType::text
                                                << QString();
        QTest::newRow("web page") << u"a.html"_s << QByteArray("<p>山&amp;海</p><script>x</script>")
                                  << ResearchSourceType::webpage << u"山&海"_s;
        QTest::newRow("web page that is not UTF-8")
            << u"a.htm"_s << QByteArray("<p>\xB0\xA1</p>") << ResearchSourceType::webpage << QString();
        // An empty name tells the test to skip writing the file, so the path it passes on does not
        // exist.
        QTest::newRow("missing file") << QString() << QByteArray() << ResearchSourceType::file << QString();
    }

    void localExtractionBySourceType()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(ResearchSourceType, type);
        QTemporaryDir folder;
        const QString path = folder.filePath(name.isEmpty() ? u"missing"_s : name);
        if (!name.isEmpty())
            writeFile(path, bytes);
        QTEST(LocalTextExtractor().extractResearchTextLocally(path, type), "text");
    }

    void sourceTypeByExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<ResearchSourceType>("type");
        QTest::newRow("PDF upper-case") << u"/a/资料.PDF"_s << ResearchSourceType::pdf;
        QTest::newRow("heic") << u"a.heic"_s << ResearchSourceType::image;
        QTest::newRow("html is a web page, not text") << u"a.html"_s << ResearchSourceType::webpage;
        QTest::newRow("json") << u"a.json"_s << ResearchSourceType::text;
        QTest::newRow("tsv") << u"a.tsv"_s << ResearchSourceType::text;
        QTest::newRow("docx") << u"a.docx"_s << ResearchSourceType::file;
        QTest::newRow("no extension") << u"/a/README"_s << ResearchSourceType::file;
        // A name that merely starts with a dot has no extension, so .pdf is not taken for a PDF.
        QTest::newRow("a dot file") << u"/a/.pdf"_s << ResearchSourceType::file;
    }

    void sourceTypeByExtension()
    {
        QFETCH(QString, path);
        QTEST(researchSourceType(path), "type");
    }

    void plainTextFromHTML_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        // The quoted <p> inside the script must not survive, and the closing tag matches although
        // its case differs from the opening one.
        QTest::newRow("scripts and styles go, across lines and cases")
            << u"<p>前</p><SCRIPT type=x>\nvar a = '<p>';\n</Script><style>p{}</style>后"_s << u"前\n后"_s;
        // Decoding &amp; first turns this into &lt;b&gt;, and decoding the rest gives <b>. Tags
        // must already be stripped by then, or the result would vanish as a tag.
        QTest::newRow("doubly escaped tag ends as a tag") << u"<p>&amp;lt;b&amp;gt;</p>"_s << u"<b>"_s;
        QTest::newRow("numeric references stay") << u"&#20013;&nbsp;&quot;文&quot;"_s << u"&#20013; \"文\""_s;
        QTest::newRow("whitespace runs, also ideographic") << u"甲 \n\t\u3000乙"_s << u"甲 乙"_s;
        QTest::newRow("a lone < stays") << u"1 < 2"_s << u"1 < 2"_s;
        QTest::newRow("<> stays") << u"a <> b"_s << u"a <> b"_s;
        // The first < runs to the nearest >, so "< 2 <>" is removed as one tag and the two spaces
        // left over collapse into one. The rows above stay whole because one has no > and the
        // other has nothing between its brackets.
        QTest::newRow("a tag reaches the next >") << u"1 < 2 <> 3"_s << u"1 3"_s;
        // Without a closing tag only the <script> tag itself goes, and it still separates the text
        // on its two sides.
        QTest::newRow("unclosed script keeps the rest") << u"<p>正文</p><script>坏"_s << u"正文\n坏"_s;
        // The header, nav, aside, form and footer go with their contents, while the title stays. A
        // line feed inside a paragraph becomes a space, <b> leaves no gap, and <br> starts a new
        // line.
        QTest::newRow("a page keeps its blocks, not its frame")
            << u"<html><head><title>随笔</title></head><body><header><h1>示例站点</h1></header>"
               u"<nav><a href=/>首页</a> | <a>随笔</a> | <a>关于</a></nav><main><h2>雨夜</h2>"
               u"<p>雨下了\n一夜。</p><p>她收起<b>伞</b>。<br>天亮了。</p><ul><li>甲</li><li>乙</li></ul></main>"
               u"<aside>广告</aside><form><input></form><footer>版权所有 © 示例站点</footer></body></html>"_s
            << u"随笔\n雨夜\n雨下了 一夜。\n她收起伞。\n天亮了。\n甲\n乙"_s;
        QTest::newRow("a header tag is no head, a navigation no nav")
            << u"<navigation>留下</navigation> <headline>也留下</headline>"_s << u"留下 也留下"_s;
        // No > follows any of these, so the input must come back unchanged. The row is here for
        // its running time: searching to the end again for each start would take quadratic time.
        const QString unclosed = QString(u"<script"_s).repeated(10000);
        QTest::newRow("10,000 unclosed scripts") << u"正文"_s + unclosed << u"正文"_s + unclosed;
    }

    void plainTextFromHTML()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::plainTextFromHTML(html), text);
        QVERIFY(clock.elapsed() < timeBound(1000));
    }

    // A block or table tag separates the text around it; an inline one joins it.
    void htmlTagsSeparateOrJoin_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("title before the body") << u"<html><head><title>T</title></head><body>文文</body></html>"_s
                                               << u"T\n文文"_s;
        // Several tags in a row, such as </td></tr><tr><th>, still give a single line break.
        QTest::newRow("table cells") << u"<table><tr><td>甲</td><td>乙</td></tr><tr><th>丙</th></tr></table>"_s
                                     << u"甲\n乙\n丙"_s;
        QTest::newRow("upper-case cells with attributes") << u"<TD class=a>甲</TD><Td>乙"_s << u"甲\n乙"_s;
        for (const QString &tag :
             {u"title"_s, u"td"_s, u"th"_s, u"tr"_s, u"li"_s, u"dt"_s, u"dd"_s, u"figcaption"_s, u"caption"_s,
              u"summary"_s, u"details"_s, u"figure"_s, u"address"_s, u"legend"_s, u"option"_s, u"thead"_s,
              u"tbody"_s, u"dl"_s, u"body"_s, u"head"_s, u"p"_s, u"h3"_s, u"blockquote"_s})
            QTest::addRow("block %s", qPrintable(tag))
                << u"<%1>甲</%1><%1>乙</%1>"_s.arg(tag) << u"甲\n乙"_s;
        // The last three names begin like td, th and title. They join their text, which shows that
        // the whole tag name is compared and not its beginning.
        for (const QString &tag : {u"b"_s, u"i"_s, u"em"_s, u"strong"_s, u"span"_s, u"a"_s, u"code"_s, u"small"_s,
                                   u"sub"_s, u"sup"_s, u"mark"_s, u"u"_s, u"s"_s, u"abbr"_s, u"font"_s, u"time"_s,
                                   u"ruby"_s, u"tdx"_s, u"thx"_s, u"titles"_s})
            QTest::addRow("inline %s", qPrintable(tag))
                << u"<%1>甲</%1><%1>乙</%1>"_s.arg(tag) << u"甲乙"_s;
    }
    void htmlTagsSeparateOrJoin()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(::plainTextFromHTML(html), text);
    }

    void htmlTitle_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::newRow("three lines") << u"<head><TITLE lang=zh>\n  山海\n  资料   库\n</title>"_s
                                     << std::optional<QString>(u"山海 资料 库"_s);
        // A title of nothing but whitespace counts as no title, so callers never receive an empty
        // string in its place.
        QTest::newRow("blank") << u"<title> \n </title>"_s << std::optional<QString>();
        QTest::newRow("unclosed") << u"<title>山海"_s << std::optional<QString>();
        QTest::newRow("none") << u"<p>山海</p>"_s << std::optional<QString>();
    }

    void htmlTitle()
    {
        QFETCH(QString, html);
        QTEST(::htmlTitle(html), "title");
    }

    void realTesseractAndPdftoppmReadARenderedPage()
    {
        if (QStandardPaths::findExecutable(u"tesseract"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"pdfinfo"_s).isEmpty())
            QSKIP("tesseract or poppler-utils is not installed (the set-up installs them)");
        QTemporaryDir folder;
        const QString pdf = folder.filePath(u"扫描.pdf"_s);
        // The second page is given no text, to check below that a blank page gets no heading.
        writeFile(pdf, pdfWithPages({u"Chapter 2024"_s, QString()}));
        const QString text = LocalTextExtractor().recognizePDFPagesWithVision(pdf);
        // Looks for the heading and the digits only, since what real OCR makes of the rest may
        // vary.
        QVERIFY2(text.startsWith(u"## 第 1 页\n\n"_s) && text.contains(u"2024"_s), qPrintable(text));
        QVERIFY2(!text.contains(u"第 2 页"_s), qPrintable(text));
    }

    void missingRecognizerIsNotNoText()
    {
        QTemporaryDir folder;
        const QString picture = folder.filePath(u"图.png"_s);
        writeFile(picture, kPngHead);
        TesseractRecognizer missing;
        missing.program = folder.filePath(u"no-such-tesseract"_s);
        const auto result = missing.recognize(picture, u"eng"_s);
        QVERIFY(!result);
        QCOMPARE(result.error().code, AppError::Code::NotFound);
        LocalTextExtractor extractor;
        extractor.recognizer = &missing;
        // An absent engine gives nullopt, which callers can tell from the empty text of a picture
        // without writing.
        QCOMPARE(extractor.recognizedTextOrUnavailable(picture), std::nullopt);
    }
};

// Runs with a QCoreApplication and therefore without a display. The .moc include after it is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLocalTextExtraction)
#include "tst_local_text_extraction.moc"
