/*
 * Runs the manuscript exporters on small books held in memory or written to a temporary vault. The
 * render functions are compared as text, against golden files, inline fragments or byte fixtures;
 * writeManuscript and stageManuscript are checked by what they leave on disk, also when the disk
 * is full or read-only. The helpers in the unnamed namespace supply the books by name and read
 * results back, some of them through the command-line programs unzip, soffice and pdftotext, which
 * must be installed. The expected values state how Markdown headings, emphasis, indents and
 * control characters come out in each format, so a change to one writer usually touches several
 * rows here.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include "BuildPaths.h"
#include "app/Clock.h"
#include "manuscript/ManuscriptWriters.h"
#include "platform/ZipArchive.h"
#include "support/GoldenText.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "typst/TypstBookSource.h"
#include "typst/TypstBookSettings.h"

using namespace Qt::StringLiterals;
namespace PIS = ProjectIntelligenceService;

namespace {

// The braces fill a document in the order path, title, the label that plain text prints between 【
// and 】, and content. The content's first line repeats the title.
QList<ManuscriptDocument> oneDocument()
{
    return {{u"01_正文卷/第1章_正文.md"_s, u"雨夜"_s, u"正文"_s, u"# 雨夜\n风起。"_s}};
}

// A&B and tags in the texts, an apostrophe, an empty document, a CR LF line,
// a Markdown and a Typst heading, a line indented with full-width spaces and
// a content that ends in line feeds.
QList<ManuscriptDocument> threeDocuments()
{
    // The order of the documents matters: docxPackage overwrites the content of index 1, the empty
    // chapter, and counts the paragraphs that the third one yields. The "-->" in the last path is
    // the sequence that ends an HTML comment.
    return {
        {u"01_正文卷/第1章_正文.md"_s, u"雨夜 A&B"_s, u"正文"_s, u"# 雨夜 A&B\n他说：<b>别走</b>，It's \"late\"。"_s},
        {u"01_正文卷/第2章_正文.md"_s, u"空章"_s, u"正文"_s, QString()},
        {u"00_设定/人物-->.md"_s, u"人物"_s, u"设定/笔记"_s,
         u"= 序\r\n　　甲是主角。\n## 第一节\n#######七级\n#\n\n尾行。\n\n\n"_s},
    };
}

// A name other than "one" or "three" gives an empty book. The rows called "none" rely on this, so
// a new book needs its own branch here before a row can name it.
QList<ManuscriptDocument> documentsNamed(const QString &name)
{
    if (name == u"one")
        return oneDocument();
    if (name == u"three")
        return threeDocuments();
    return {};
}

// Ends in a slash because callers append the bare file name.
QString fixtureFolder()
{
    return QString::fromUtf8(NORVELLE_FIXTURES_DIR) + u"/manuscript_export/"_s;
}

// A fixture that cannot be opened reads as an empty array, which then fails the comparison with
// the non-empty bytes under test.
QByteArray fixtureBytes(const QString &name)
{
    QFile file(fixtureFolder() + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Runs a program to its end and returns what it wrote to standard output, decoded as UTF-8. The
// time limit is in milliseconds. A caller that passes no exitCode learns of a failure only through
// missing output.
QString runTool(const QString &program, const QStringList &arguments, int *exitCode = nullptr, int timeLimit = 60'000)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeLimit);
    // A program that did not start, ran out of time or crashed gives -1, so a check against 0
    // fails for these cases as well as for a non-zero exit.
    if (exitCode)
        *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The "-" makes pdftotext write to standard output. Line breaks in its output follow the page
// layout, so whitespace is removed and callers must search for text without spaces: the heading
// "第一章 It's" is looked up as "第一章It's".
QString pdfText(const QString &pdf)
{
    QString text = runTool(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s});
    text.remove(QRegularExpression(u"\\s+"_s));
    return text;
}

// Whether every element of `bytes` reads as well-formed XML.
QString xmlError(const QByteArray &bytes)
{
    // An empty result means well-formed. The loop has to reach the end, since the reader reports
    // an error only once it comes to the faulty place.
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

const QString kDocumentPart = QString::fromLatin1(PIS::kDocxDocumentEntry);

// The runs of each paragraph of document.xml after the document's Heading1,
// "|" between runs, a bold run "[b]…", an italic one "[i]…", both "[bi]…".
QStringList docxBodyRuns(const QByteArray &xml)
{
    // Walks the XML once, collecting the runs of the current paragraph and storing them at its end
    // tag. A parse error just ends the loop with what was gathered, so the caller checks xmlError
    // first.
    QStringList paragraphs;
    QXmlStreamReader reader(xml);
    bool afterHeading = false;
    QString style;
    QStringList runs;
    QString marks;
    while (!reader.atEnd()) {
        reader.readNext();
        // This is the local name without the "w:" prefix. It views the reader's own data, so it
        // must not be used after the reader moves on, as readElementText does below.
        const QStringView name = reader.name();
        if (reader.isStartElement() && name == u"p") {
            style.clear();
            runs.clear();
        } else if (reader.isStartElement() && name == u"pStyle") {
            style = reader.attributes().value(u"w:val"_s).toString();
        } else if (reader.isStartElement() && name == u"r") {
            // Marks belong to one run; without this reset a bold run would pass its "b" on to the
            // plain run after it.
            marks.clear();
        } else if (reader.isStartElement() && (name == u"b" || name == u"i")) {
            // The letters are added in document order, so the expected "[bi]" also requires w:b to
            // come before w:i in the run's properties.
            marks += name;
        } else if (reader.isStartElement() && name == u"t") {
            const QString text = reader.readElementText();
            runs.append(marks.isEmpty() ? text : u'[' + marks + u']' + text);
        } else if (reader.isEndElement() && name == u"p") {
            // The flag is tested before it is updated, which keeps the heading itself out of the
            // list. The book's title paragraph comes earlier and is skipped as well.
            if (afterHeading)
                paragraphs.append(runs.join(u'|'));
            afterHeading = afterHeading || style == u"Heading1";
        }
    }
    return paragraphs;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with "_data" adds. The
// names and types given to addColumn must match those in QFETCH, or the test stops at run time.
class TestManuscriptWriters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textFormatsGiveTheirExactText_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("documents");
        // Four formats times three books give twelve rows, tagged like "markdown none" or "html
        // three".
        for (const char *format : {"markdown", "markdown-markers", "text", "html"}) {
            for (const char *documents : {"none", "one", "three"})
                QTest::newRow(qPrintable(u"%1 %2"_s.arg(QLatin1String(format), QLatin1String(documents))))
                    << QString::fromLatin1(format) << QString::fromLatin1(documents);
        }
    }
    void textFormatsGiveTheirExactText()
    {
        QFETCH(QString, format);
        QFETCH(QString, documents);
        const QList<ManuscriptDocument> book = documentsNamed(documents);
        QString text;
        QString extension = u"md"_s;
        // The last argument of the Markdown renderer turns the source markers on; it is the sole
        // difference between the first two branches. A format name that none of the tests matches
        // is rendered as HTML.
        if (format == u"markdown") {
            text = PIS::renderMarkdownManuscript(u"书 A&B"_s, book, false);
        } else if (format == u"markdown-markers") {
            text = PIS::renderMarkdownManuscript(u"书 A&B"_s, book, true);
        } else if (format == u"text") {
            text = PIS::renderPlainTextManuscript(u"书 A&B"_s, book);
            extension = u"txt"_s;
        } else {
            text = PIS::renderHTMLManuscript(u"书 A&B"_s, book);
            extension = u"html"_s;
        }
        // The golden file's name comes from the row: "markdown-markers" with "three" is compared
        // with manuscript_export/markdown-markers-three.md.
        QCOMPARE_GOLDEN(text, u"manuscript_export/%1-%2.%3"_s.arg(format, documents, extension));
    }

    void htmlHeadingLines_data()
    {
        // Markdown headings go one level down, so "##" gives h3, and stop at h6: six marks would
        // be level seven and stay at h6. A Typst "=" heading is not shifted and gives h1.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("html");
        QTest::newRow("level 2") << u"## 第一节"_s << u"<h3>第一节</h3>"_s;
        QTest::newRow("six marks") << u"###### 六"_s << u"<h6>六</h6>"_s;
        // More lenient than CommonMark, which ends headings at six marks and wants a space after
        // them; the "#标签" row below is a heading here for the same reason.
        QTest::newRow("seven marks") << u"####### 七"_s << u"<h6>七</h6>"_s;
        QTest::newRow("typst") << u"= 序"_s << u"<h1>序</h1>"_s;
        QTest::newRow("tag") << u"#标签"_s << u"<h2>标签</h2>"_s;
        // Marks with no text after them are ordinary text, since a heading would come out empty.
        QTest::newRow("bare mark") << u"#"_s << u"<p>#</p>"_s;
        QTest::newRow("bare equals") << u"=="_s << u"<p>==</p>"_s;
        // Angle brackets are escaped but the apostrophe stays as typed, unlike in the DOCX, where
        // it becomes an entity.
        QTest::newRow("markup") << u"<b>It's</b>"_s << u"<p>&lt;b&gt;It's&lt;/b&gt;</p>"_s;
        // A full-width space counts as blank too, and a blank line gives no paragraph at all.
        QTest::newRow("blank") << u" \u3000 "_s << QString();
    }
    void htmlHeadingLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, html);
        QCOMPARE(PIS::renderHTMLLine(line), html);
    }

    // A chapter's content in each format's own structure: the headings that
    // only repeat the document's heading are left out, the rest of its
    // Markdown becomes headings, emphasis, quotes and list items, never marks.
    void chapterContentTakesEachFormatsStructure_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");        // the plain text after the document's heading line
        QTest::addColumn<QStringList>("html");    // in the document's section, in order
        QTest::addColumn<QStringList>("docx");    // in document.xml
        QTest::addColumn<QStringList>("neither"); // in neither the HTML nor the DOCX nor the text
        // Both headings count as repeats of the title: the second one matches although it writes
        // the number as 一 instead of 1 and has a space in place of the brackets. The blank lines
        // around them go too, so the text starts right at the indented line.
        QTest::newRow("the imported chapter's two headings")
            << u"第1章《雨夜》"_s << u"# 第1章《雨夜》\n\n## 第一章 雨夜\n\n\u3000\u3000雨下了一夜。"_s
            << u"\u3000\u3000雨下了一夜。"_s
            << QStringList{u"<h1>第1章《雨夜》</h1>\n<p class=\"indented\">\u3000\u3000雨下了一夜。</p>"_s}
            << QStringList{u"雨下了一夜。"_s} << QStringList{u"#"_s, u"第一章 雨夜"_s};
        // The chapter number without its name is still a repeat, and the missing space after "#"
        // does not hide it.
        QTest::newRow("the number alone") << u"第3章《归来》"_s << u"#第3章\n正文"_s << u"正文"_s
                                          << QStringList{u"<h1>第3章《归来》</h1>\n<p>正文</p>"_s}
                                          << QStringList{u"正文"_s} << QStringList{u"#"_s, u"第3章\n"_s};
        // The last line is a chapter heading too, but its number is 2 while the title's is 1, so
        // it stays and becomes h2.
        QTest::newRow("a heading of its own stays, one level down")
            << u"第1章《雨夜》"_s << u"# 第1章《雨夜》\n## 一、夜行\n正文\n# 第2章"_s << u"一、夜行\n正文\n第2章"_s
            << QStringList{u"<h3>一、夜行</h3>"_s, u"<p>正文</p>"_s, u"<h2>第2章</h2>"_s}
            << QStringList{u"<w:pStyle w:val=\"Heading3\"/></w:pPr><w:r><w:t xml:space=\"preserve\">一、夜行"_s,
                           u"<w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t xml:space=\"preserve\">第2章"_s}
            << QStringList{u"#"_s};
        // Each format has its own list mark: "· " in the text, a li element in the HTML and a
        // separate "• " run in the DOCX. Emphasis and quote marks vanish from all three.
        QTest::newRow("emphasis, a quote and a list")
            << u"人物"_s << u"**重要**的*话*\n> 引文\n- 甲\n- 乙\n尾"_s << u"重要的话\n引文\n· 甲\n· 乙\n尾"_s
            << QStringList{u"<p><strong>重要</strong>的<em>话</em></p>"_s, u"<blockquote><p>引文</p></blockquote>"_s,
                           u"<ul><li>甲</li>\n<li>乙</li>\n</ul>\n<p>尾</p>"_s}
            << QStringList{u"<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">重要</w:t></w:r>"_s,
                           u"<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">话</w:t></w:r>"_s,
                           u"<w:pStyle w:val=\"Quote\"/></w:pPr><w:r><w:t xml:space=\"preserve\">引文"_s,
                           u"<w:t xml:space=\"preserve\">• </w:t></w:r><w:r><w:t xml:space=\"preserve\">甲"_s}
            << QStringList{u"**"_s, u"> "_s, u"- 甲"_s};
        // Three or more equal marks, with or without spaces between or around them, make a break.
        // They have to be recognised before list items and emphasis, because "* * *" also begins
        // like a list item and "***" like emphasis. The text writes each form as "* * *", the DOCX
        // as a centred paragraph.
        QTest::newRow("scene breaks of every form, none a list item")
            << u"人物"_s << u"甲\n* * *\n乙\n***\n丙\n- - -\n丁\n  ___  \n戊\n*****"_s
            << u"甲\n* * *\n乙\n* * *\n丙\n* * *\n丁\n* * *\n戊\n* * *"_s
            << QStringList{u"<p>甲</p>\n<hr>\n<p>乙</p>\n<hr>\n<p>丙</p>\n<hr>\n<p>丁</p>\n<hr>\n<p>戊</p>\n<hr>"_s}
            << QStringList{u"<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t xml:space=\"preserve\">* * *</w:t>"_s}
            << QStringList{u"·"_s, u"<li>"_s, u"<em>"_s, u"•"_s, u"<w:i/>"_s, u"___"_s, u"- -"_s};
        // The "jc" among the unwanted strings is the element that centres a break in the DOCX, so
        // its absence shows that none was made.
        QTest::newRow("two marks or text after them are no break")
            << u"人物"_s << u"**\n-- 破折\n--- 三横之后有字"_s << u"**\n-- 破折\n--- 三横之后有字"_s
            << QStringList{u"<p>**</p>"_s, u"<p>-- 破折</p>"_s, u"<p>--- 三横之后有字</p>"_s}
            << QStringList{u"<w:t xml:space=\"preserve\">--- 三横之后有字"_s} << QStringList{u"<hr>"_s, u"jc"_s};
        // The DOCX puts the two full-width spaces into a run of their own, so the bold of the next
        // run does not cover them.
        QTest::newRow("the writer's indent kept, emphasis after it")
            << u"人物"_s << u"\u3000\u3000他来了。\n\u3000\u3000**雨**停了。\n不缩进"_s
            << u"\u3000\u3000他来了。\n\u3000\u3000雨停了。\n不缩进"_s
            << QStringList{u"<p class=\"indented\">\u3000\u3000他来了。</p>"_s,
                           u"<p class=\"indented\">\u3000\u3000<strong>雨</strong>停了。</p>"_s, u"<p>不缩进</p>"_s}
            << QStringList{u"<w:r><w:t xml:space=\"preserve\">\u3000\u3000</w:t></w:r><w:r><w:t xml:space=\"preserve\">他来了。"_s,
                           u"<w:t xml:space=\"preserve\">\u3000\u3000</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">雨"_s}
            << QStringList{u"**"_s};
        // The first star has text on both sides but no partner that could close it; the second has
        // a space on either side. Neither opens emphasis.
        QTest::newRow("a star the writer typed stays")
            << u"人物"_s << u"一*二，3 * 4"_s << u"一*二，3 * 4"_s << QStringList{u"<p>一*二，3 * 4</p>"_s}
            << QStringList{u"一*二，3 * 4"_s} << QStringList{u"<em>"_s, u"<w:i/>"_s};
        QTest::newRow("a heading of another chapter stays")
            << u"第1章《雨夜》"_s << u"# 第2章 风起\n正文"_s << u"第2章 风起\n正文"_s
            << QStringList{u"<h2>第2章 风起</h2>"_s} << QStringList{u"第2章 风起"_s} << QStringList{u"#"_s};
    }
    void chapterContentTakesEachFormatsStructure()
    {
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, text);
        QFETCH(QStringList, html);
        QFETCH(QStringList, docx);
        QFETCH(QStringList, neither);
        const QList<ManuscriptDocument> book{{u"01_正文卷/第1章.md"_s, title, u"正文"_s, content}};

        const QString plain = PIS::renderPlainTextManuscript(u"书"_s, book);
        // Checking the end of the text covers the whole content at once: the heading line, then
        // exactly the expected lines and one final line feed.
        QVERIFY2(plain.endsWith(u"【正文】"_s + title + u'\n' + text + u'\n'), qPrintable(plain));
        const QString page = PIS::renderHTMLManuscript(u"书"_s, book);
        const QString section = page.mid(page.indexOf(u"<section"_s));
        // Each fragment is searched from the end of the one before, so the HTML parts must appear
        // in the listed order without overlapping. The DOCX parts further down are checked for
        // presence alone.
        qsizetype at = 0;
        for (const QString &part : html) {
            const qsizetype found = section.indexOf(part, at);
            QVERIFY2(found >= 0, qPrintable(part + u"\n---\n"_s + section));
            at = found + part.size();
        }
        const QString document = QString::fromUtf8(PIS::renderDOCXDocumentXML(u"书"_s, book));
        // The XML must parse before its fragments mean anything, since a substring can match
        // inside a broken document.
        QCOMPARE(xmlError(document.toUtf8()), QString());
        for (const QString &part : docx)
            QVERIFY2(document.contains(part), qPrintable(part + u"\n---\n"_s + document));
        // "【正文】" is four characters long, so this skips the label and the title. What the title
        // contains is thereby not counted against the unwanted strings.
        const QString body = plain.mid(plain.indexOf(u"【正文】"_s) + 4 + title.size());
        // Starts where the text of the first Heading1 paragraph closes, which leaves out the
        // book's title and the document's heading.
        const QString docxBody =
            document.mid(document.indexOf(u"</w:t></w:r></w:p>"_s, document.indexOf(u"Heading1"_s)));
        for (const QString &mark : neither) {
            QVERIFY2(!body.contains(mark), qPrintable(u"text: "_s + mark));
            QVERIFY2(!section.mid(section.indexOf(u"</h1>"_s)).contains(mark), qPrintable(u"html: "_s + mark));
            QVERIFY2(!docxBody.contains(mark), qPrintable(u"docx: "_s + mark));
        }
    }

    // One line read one way by every writer: its emphasis, nested as
    // CommonMark nests it, and the writer's "　　" indent alone (the ASCII
    // spaces before it are Markdown's indentation, not the book's text).
    // The Markdown keeps the line as written.
    void everyWriterReadsALineOneWay_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");  // the plain text's line
        QTest::addColumn<QString>("html");  // the HTML paragraph
        QTest::addColumn<QString>("docx");  // the DOCX paragraph's runs
        QTest::addColumn<QString>("typst"); // the PDF's book source
        QTest::newRow("bold italic")
            << u"***灯在人在***"_s << u"灯在人在"_s << u"<p><strong><em>灯在人在</em></strong></p>"_s
            << u"[bi]灯在人在"_s << u"#strong[#emph[灯在人在]]"_s;
        // The HTML nests the elements as CommonMark does, with em outside here. The DOCX and the
        // Typst source instead treat the line as a row of flat runs, each with its own bold and
        // italic; a run that has both is always written with strong outside emph in Typst.
        QTest::newRow("bold italic, the italic going on")
            << u"***灯**在*，人在"_s << u"灯在，人在"_s << u"<p><em><strong>灯</strong>在</em>，人在</p>"_s
            << u"[bi]灯|[i]在|，人在"_s << u"#strong[#emph[灯]]#emph[在]，人在"_s;
        QTest::newRow("bold italic, the bold going on")
            << u"***灯*在**"_s << u"灯在"_s << u"<p><strong><em>灯</em>在</strong></p>"_s << u"[bi]灯|[b]在"_s
            << u"#strong[#emph[灯]]#strong[在]"_s;
        QTest::newRow("bold") << u"他说**别走**。"_s << u"他说别走。"_s << u"<p>他说<strong>别走</strong>。</p>"_s
                              << u"他说|[b]别走|。"_s << u"他说#strong[别走]。"_s;
        QTest::newRow("italic") << u"*轻声*道"_s << u"轻声道"_s << u"<p><em>轻声</em>道</p>"_s << u"[i]轻声|道"_s
                                << u"#emph[轻声]道"_s;
        QTest::newRow("italic in bold")
            << u"**他*轻声*说**"_s << u"他轻声说"_s << u"<p><strong>他<em>轻声</em>说</strong></p>"_s
            << u"[b]他|[bi]轻声|[b]说"_s << u"#strong[他]#strong[#emph[轻声]]#strong[说]"_s;
        QTest::newRow("bold in italic")
            << u"*她**真的**来了*"_s << u"她真的来了"_s << u"<p><em>她<strong>真的</strong>来了</em></p>"_s
            << u"[i]她|[bi]真的|[i]来了"_s << u"#emph[她]#strong[#emph[真的]]#emph[来了]"_s;
        // In Typst a star toggles strong text, so a star that remains text is escaped with a
        // backslash there and nowhere else.
        QTest::newRow("unmatched stars stay")
            << u"**未完，*也未完"_s << u"**未完，*也未完"_s << u"<p>**未完，*也未完</p>"_s << u"**未完，*也未完"_s
            << u"\\*\\*未完，\\*也未完"_s;
        QTest::newRow("a star beside a space stays")
            << u"3 * 4 ** 5"_s << u"3 * 4 ** 5"_s << u"<p>3 * 4 ** 5</p>"_s << u"3 * 4 ** 5"_s
            << u"3 \\* 4 \\*\\* 5"_s;
        // The code span loses its backquotes in every output but the Markdown. HTML alone marks
        // it, with a code element; the DOCX gives it a plain run of its own.
        QTest::newRow("stars in code are text")
            << u"见`*注*`"_s << u"见*注*"_s << u"<p>见<code>*注*</code></p>"_s << u"见|*注*"_s << u"见\\*注\\*"_s;
        // Four leading spaces would make an indented code block in CommonMark; here the line stays
        // an ordinary paragraph.
        QTest::newRow("leading ASCII spaces")
            << u"    他来了。"_s << u"他来了。"_s << u"<p>他来了。</p>"_s << u"他来了。"_s << u"他来了。"_s;
        // The Typst source carries no indent characters, while the other three outputs keep them.
        QTest::newRow("the writer's indent")
            << u"\u3000\u3000他来了。"_s << u"\u3000\u3000他来了。"_s
            << u"<p class=\"indented\">\u3000\u3000他来了。</p>"_s << u"\u3000\u3000|他来了。"_s << u"他来了。"_s;
        QTest::newRow("ASCII spaces, then the indent, then bold")
            << u"  \u3000\u3000**雨**停了。"_s << u"\u3000\u3000雨停了。"_s
            << u"<p class=\"indented\">\u3000\u3000<strong>雨</strong>停了。</p>"_s << u"\u3000\u3000|[b]雨|停了。"_s
            << u"#strong[雨]停了。"_s;
        // The tab and the ASCII space between the full-width spaces are dropped, which leaves
        // exactly two full-width spaces before the text.
        QTest::newRow("spaces and tabs inside the indent")
            << u"\t\u3000 \u3000*风*起"_s << u"\u3000\u3000风起"_s
            << u"<p class=\"indented\">\u3000\u3000<em>风</em>起</p>"_s << u"\u3000\u3000|[i]风|起"_s
            << u"#emph[风]起"_s;
    }
    void everyWriterReadsALineOneWay()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(QString, docx);
        QFETCH(QString, typst);
        const QString title = u"人物"_s;
        const QList<ManuscriptDocument> book{{u"01_正文卷/第1章.md"_s, title, u"正文"_s, line}};

        const QString plain = PIS::renderPlainTextManuscript(u"书"_s, book);
        // Skips the four characters of the label, the two of the title and the line feed after
        // them, seven in all, so the rest of the file must be exactly the one line.
        QCOMPARE(plain.mid(plain.indexOf(u"【正文】"_s) + 4 + title.size() + 1), text + u'\n');
        const QString page = PIS::renderHTMLManuscript(u"书"_s, book);
        // The 6 is the length of "</h1>" plus its line feed. The section's own closing line feed
        // is cut off below, so the paragraph is compared exactly, with nothing before or after it.
        const qsizetype body = page.indexOf(u"</h1>\n"_s, page.indexOf(u"<section"_s)) + 6;
        QCOMPARE(page.mid(body, page.indexOf(u"\n</section>"_s) - body), html);
        const QByteArray xml = PIS::renderDOCXDocumentXML(u"书"_s, book);
        QCOMPARE(xmlError(xml), QString());
        QCOMPARE(docxBodyRuns(xml), QStringList{docx});
        // The Typst conversion is called directly on the line, as no PDF is built here.
        QCOMPARE(markdownToTypstBody(line), typst);
        QVERIFY(PIS::renderMarkdownManuscript(u"书"_s, book, false).contains(u"\n\n"_s + line + u'\n'));
    }

    void jsonCarriesTheDocumentsAsData_data()
    {
        QTest::addColumn<QString>("documents");
        QTest::newRow("none") << u"none"_s;
        QTest::newRow("three") << u"three"_s;
    }
    void jsonCarriesTheDocumentsAsData()
    {
        QFETCH(QString, documents);
        // The export time is part of the JSON, so the clock is fixed for as long as this object
        // lives. It must exist before the rendering call, or the golden text would change every
        // minute.
        const Clock::Override pinned(QDateTime(QDate(2025, 3, 7), QTime(21, 5)));
        const auto text = PIS::renderJSONManuscript(u"书 A&B"_s, documentsNamed(documents));
        // The result may hold no text. QVERIFY leaves the test in that case, before the value is
        // dereferenced.
        QVERIFY(text);
        // Slashes as is, Chinese as itself.
        QVERIFY(text->contains(u"\"01_正文卷/第1章_正文.md\""_s) || documents == u"none");
        const QString golden = u"manuscript_export/json-%1.json"_s.arg(documents);
        QCOMPARE_GOLDEN(*text, golden);
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(text->toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(parsed[u"exportedAt"_s].toString(), u"2025-03-07 21:05"_s);
        // Parsing the text again shows that quotes and line breaks in the contents were escaped,
        // which the search for a path above cannot show.
        QCOMPARE(parsed[u"documents"_s].toArray().size(), documentsNamed(documents).size());
    }

    void docxFixedPartsAreByteExact_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("golden");
        // The size is written out as a number besides the fixture, so a changed part fails even if
        // the fixture file was regenerated along with it, unless the length happens to stay the
        // same.
        QTest::addColumn<int>("size");
        QTest::newRow("content types") << PIS::docxContentTypesXML() << u"content_types.xml"_s << 570;
        QTest::newRow("relationships") << PIS::docxRelationshipsXML() << u"rels.xml"_s << 302;
        QTest::newRow("styles") << PIS::docxStylesXML() << u"styles.xml"_s << 1177;
    }
    void docxFixedPartsAreByteExact()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, golden);
        QFETCH(int, size);
        QCOMPARE(bytes.size(), size);
        QCOMPARE(bytes, fixtureBytes(golden));
    }

    void docxParagraphs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("paragraph");
        // Title, Heading1 and Quote get a style element. Normal gets none, and neither does a
        // style the renderer has no case for, such as Subtitle below.
        QTest::newRow("title")
            << u"A&B"_s << u"Title"_s
            << uR"(<w:p><w:pPr><w:pStyle w:val="Title"/></w:pPr><w:r><w:t xml:space="preserve">A&amp;B</w:t></w:r></w:p>)"_s;
        QTest::newRow("apostrophe")
            << u"It's \"x\" <y>"_s << u"Heading1"_s
            << uR"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t xml:space="preserve">It&apos;s &quot;x&quot; &lt;y&gt;</w:t></w:r></w:p>)"_s;
        // The control characters are dropped and the entities on both sides of them survive, so
        // escaping and dropping must not disturb each other's positions.
        QTest::newRow("entities at both ends, controls between")
            << u"<甲&\u0001\u0001乙>"_s << u"Normal"_s
            << uR"(<w:p><w:r><w:t xml:space="preserve">&lt;甲&amp;乙&gt;</w:t></w:r></w:p>)"_s;
        // An empty text still gives a run with one space instead of an empty paragraph.
        QTest::newRow("empty") << QString() << u"Normal"_s
                               << uR"(<w:p><w:r><w:t xml:space="preserve"> </w:t></w:r></w:p>)"_s;
        QTest::newRow("quote")
            << u"甲"_s << u"Quote"_s
            << uR"(<w:p><w:pPr><w:pStyle w:val="Quote"/></w:pPr><w:r><w:t xml:space="preserve">甲</w:t></w:r></w:p>)"_s;
        QTest::newRow("other style") << u"甲"_s << u"Subtitle"_s
                                     << uR"(<w:p><w:r><w:t xml:space="preserve">甲</w:t></w:r></w:p>)"_s;
        // U+0001, U+001B and U+FFFF are not allowed in XML 1.0, not even as escapes. Once they are
        // gone nothing is left, so this ends like the empty text, and that check has to come after
        // the dropping.
        QTest::newRow("controls only") << u"\u0001\u001B\uFFFF"_s << u"Normal"_s
                                       << uR"(<w:p><w:r><w:t xml:space="preserve"> </w:t></w:r></w:p>)"_s;
    }
    void docxParagraphs()
    {
        QFETCH(QString, text);
        QFETCH(QString, style);
        QFETCH(QString, paragraph);
        QCOMPARE(PIS::renderDOCXParagraph(text, style), paragraph);
    }

    // Lines are trimmed (a line of spaces is the one-space run), CR LF leaves
    // an empty paragraph, control characters pasted in are dropped.
    void docxDocumentPart()
    {
        // The content falls into four lines, because CR and LF each end one: the spaces, an empty
        // line, the line with 甲 and 乙, and the trailing spaces. Three of them become the one-space
        // paragraph.
        const QList<ManuscriptDocument> documents{
            {u"a.md"_s, u"It's\u0001"_s, u"正文"_s, u"  \r\n甲\u001B乙\uFFFF\n   "_s}};
        const QByteArray xml = PIS::renderDOCXDocumentXML(u"书"_s, documents);
        QCOMPARE(xmlError(xml), QString());
        const QString text = QString::fromUtf8(xml);
        const QString space = uR"(<w:p><w:r><w:t xml:space="preserve"> </w:t></w:r></w:p>)"_s;
        const QString expected =
            uR"(    <w:p><w:pPr><w:pStyle w:val="Title"/></w:pPr><w:r><w:t xml:space="preserve">书</w:t></w:r></w:p>)"_s +
            u"\n"_s +
            uR"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t xml:space="preserve">It&apos;s</w:t></w:r></w:p>)"_s +
            u"\n"_s + space + u"\n"_s + space + u"\n"_s +
            uR"(<w:p><w:r><w:t xml:space="preserve">甲乙</w:t></w:r></w:p>)"_s + u"\n"_s + space +
            u"\n    <w:sectPr>"_s;
        // The expected part starts at the opening of the body and runs into the section
        // properties, so an extra paragraph at either end would fail.
        QVERIFY2(text.contains(u"  <w:body>\n"_s + expected), qPrintable(text));
        QVERIFY(text.startsWith(
            u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:wpc="_s));
        QVERIFY(text.endsWith(u"  </w:body>\n</w:document>"_s));
    }

    // The package: four entries in order, each well-formed, a valid ZIP to
    // unzip; no documents still give the Title paragraph.
    void docxPackage_data()
    {
        QTest::addColumn<QString>("documents");
        QTest::newRow("none") << u"none"_s;
        QTest::newRow("three") << u"three"_s;
    }
    void docxPackage()
    {
        QFETCH(QString, documents);
        QTemporaryDir dir;
        const QString output = dir.filePath(u"书.docx"_s);
        QList<ManuscriptDocument> book = documentsNamed(documents);
        // Index 1 is the empty chapter, which now gets one line of text with characters that XML
        // forbids. The empty book has no such index, hence the check.
        if (!book.isEmpty())
            book[1].content = u"控制\u0001字符\u001B与\uFFFF"_s;
        QVERIFY(PIS::writeDOCXManuscript(u"书 It's"_s, book, output));

        int exitCode = 0;
        runTool(u"unzip"_s, {u"-tq"_s, output}, &exitCode);
        QCOMPARE(exitCode, 0);
        // The list gives the order inside the archive, not a sorted one, with the content types
        // first. unzip -Z1 prints one name per line in that same order.
        const QStringList order{u"[Content_Types].xml"_s, u"_rels/.rels"_s, kDocumentPart, u"word/styles.xml"_s};
        QCOMPARE(runTool(u"unzip"_s, {u"-Z1"_s, output}).split(u'\n', Qt::SkipEmptyParts), order);
        for (const QString &entry : order) {
            const auto bytes = readZipEntry(output, entry);
            QVERIFY(bytes);
            QCOMPARE(xmlError(*bytes), QString());
        }
        // For the three documents the count expected below is 17: one title, three headings, one
        // line each from the first two documents and eleven from the third, whose "\r\n" counts as
        // two line ends. Searching for "<w:p>" with its bracket leaves out w:pPr and w:pStyle.
        const QString xml = QString::fromUtf8(*readZipEntry(output, kDocumentPart));
        // The title, then each document's heading and lines (the first
        // document's "# 雨夜 A&B" only repeats its heading and is left out).
        QCOMPARE(xml.count(u"<w:p>"_s), book.isEmpty() ? 1 : 17);
        QVERIFY(xml.contains(u">书 It&apos;s</w:t>"_s));
        // Hidden files are listed too, so a temporary file left beside the output would show.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"书.docx"_s});
    }

    // LibreOffice opens the DOCX without repair and finds every text in it.
    void libreOfficeReadsTheDocx()
    {
        QTemporaryDir dir;
        const QString docx = dir.filePath(u"book.docx"_s);
        const QList<ManuscriptDocument> documents{
            {u"a.md"_s, u"第一章 It's"_s, u"正文"_s, u"# 第一章\n开头一行。\n\n中间\u0001有\u001B控制\uFFFF字符。"_s},
            {u"b.md"_s, u"第二章"_s, u"正文"_s, u"甲 & 乙 <丙>\n   \n"_s},
            {u"c.md"_s, u"第三章"_s, u"正文"_s, u"最后一行。"_s},
        };
        QVERIFY(PIS::writeDOCXManuscript(u"雨夜之书"_s, documents, docx));
        int exitCode = -1;
        // The profile folder lies inside the temporary directory, which keeps the run apart from
        // the user's own LibreOffice profile and from an instance already open. The converter
        // names its output after the input, hence book.pdf below. Starting with a new profile is
        // slow, so the limit is three minutes.
        runTool(u"soffice"_s,
                {u"-env:UserInstallation=file://"_s + dir.filePath(u"profile"_s), u"--headless"_s, u"--convert-to"_s,
                 u"pdf"_s, u"--outdir"_s, dir.path(), docx},
                &exitCode, 180'000);
        QCOMPARE(exitCode, 0);
        const QString text = pdfText(dir.filePath(u"book.pdf"_s));
        QVERIFY2(text.contains(u"雨夜之书"_s), qPrintable(text));
        // The last string is the paragraph that had three control characters in it; it must come
        // out joined, with nothing in their place.
        for (const QString &title : {u"第一章It's"_s, u"第二章"_s, u"第三章"_s, u"中间有控制字符。"_s})
            QVERIFY2(text.contains(title), qPrintable(title));
        QVERIFY(text.endsWith(u"最后一行。"_s));
    }

    // Markdown and DOCX of the same documents count the same; missing
    // folders are made; the flag of source markers changes only Markdown.
    void theDispatchCountsTheDocumentsNotTheFormat()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起 rain falls。"_s);
        vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s);
        const TypstBookSettings settings = TypstBookSettings::defaults();
        QList<ManuscriptBuildResult> results;
        for (const ManuscriptExportFormat format :
             {ManuscriptExportFormat::markdown, ManuscriptExportFormat::docx, ManuscriptExportFormat::plainText,
              ManuscriptExportFormat::json, ManuscriptExportFormat::html}) {
            ManuscriptBuildOptions options;
            options.format = format;
            // The exports go into the same vault that the next round reads. The document count of
            // 2 therefore also shows that the earlier outputs, such as the Markdown file of the
            // first round, are not taken for chapters.
            const QString output = vault.path(u"导出/新/深/书."_s + fileExtension(format));
            auto written = PIS::writeManuscript(vault.root(), options, output, settings, std::nullopt);
            // The error is read only after a failed write, because a successful result holds a
            // value and no error.
            QVERIFY2(written, qPrintable(written ? QString() : written.error().error.message));
            QVERIFY(QFileInfo(output).isFile());
            QCOMPARE(written->outputURL, output);
            QCOMPARE(written->format, format);
            results.append(*written);
        }
        for (const ManuscriptBuildResult &result : results) {
            QCOMPARE(result.documentCount, 2);
            // Comparing with the first result ties the counts to the chapters' text: tags, JSON
            // keys or a heading's "#" must not add to them in one format and not in another.
            QCOMPARE(result.wordCount, results.first().wordCount);
            QCOMPARE(result.characterCount, results.first().characterCount);
        }
        QVERIFY(results.first().wordCount > 0);

        ManuscriptBuildOptions unmarked;
        unmarked.format = ManuscriptExportFormat::plainText;
        unmarked.includeSourceMarkers = false;
        // Has to be read before the next export, which writes to the same path.
        const QByteArray marked = vault.read(u"导出/新/深/书.txt"_s);
        QVERIFY(
            PIS::writeManuscript(vault.root(), unmarked, vault.path(u"导出/新/深/书.txt"_s), settings, std::nullopt));
        QCOMPARE(vault.read(u"导出/新/深/书.txt"_s), marked);
    }

    void noDocumentsStillGiveAFile()
    {
        VaultFixture vault;
        ManuscriptBuildOptions options;
        options.format = ManuscriptExportFormat::markdown;
        auto written = PIS::writeManuscript(vault.root(), options, vault.path(u"导出/空.md"_s),
                                            TypstBookSettings::defaults(), std::nullopt);
        QVERIFY(written);
        QCOMPARE(written->documentCount, 0);
        QCOMPARE(written->wordCount, 0);
        QCOMPARE(written->characterCount, 0);
        // The start and the end are checked as bytes. The book's name between them comes from the
        // vault and is left open.
        QVERIFY(vault.read(u"导出/空.md"_s).startsWith("# "));
        QVERIFY(vault.read(u"导出/空.md"_s).endsWith(" 手稿\n"));
    }

    // The output folder cannot be made: its error, no writer runs.
    void aFolderThatCannotBeMadeStopsTheExport()
    {
        ScratchFileSystem scratch;
        // Making the mount read-only is tried only if there is a mount; if either fails, the test
        // is skipped and not failed.
        if (!scratch.isMounted() || !scratch.remountReadOnly())
            QSKIP("needs a mounted scratch file system");
        // This overload takes a book that is already gathered, so nothing has to be read from or
        // written to the read-only file system first.
        const PIS::ManuscriptBook book{scratch.path(), u"书"_s, oneDocument()};
        ManuscriptBuildOptions options;
        options.format = ManuscriptExportFormat::docx;
        auto written = PIS::writeManuscript(book, options, scratch.path() + u"/导出/书.docx"_s,
                                            TypstBookSettings::defaults(), std::nullopt);
        QVERIFY(!written);
        QCOMPARE(written.error().error.code, AppError::Code::ReadOnly);
        QVERIFY(!written.error().error.message.isEmpty());
    }

    // A full disk: the error, the earlier file byte-identical, no sibling left.
    void aFailedWriteKeepsTheEarlierFile_data()
    {
        // The format travels as an int and is cast back in the test, since this file does not
        // register the enum as a meta-type.
        QTest::addColumn<int>("format");
        QTest::newRow("markdown") << int(ManuscriptExportFormat::markdown);
        QTest::newRow("docx") << int(ManuscriptExportFormat::docx);
        QTest::newRow("json") << int(ManuscriptExportFormat::json);
    }
    void aFailedWriteKeepsTheEarlierFile()
    {
        QFETCH(int, format);
        // The book below has 40 chapters of 20,000 Chinese characters at three bytes each in
        // UTF-8, about 2.4 million bytes. As plain text it would not fit these 512 KiB even
        // without the filler.
        ScratchFileSystem scratch(512 * 1024);
        if (!scratch.isMounted())
            QSKIP("needs a mounted scratch file system");
        const QString output = scratch.path() + u"/书.out"_s;
        // The earlier file must be written before the file system is filled, as there is no room
        // for it afterwards.
        QFile earlier(output);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier delivery");
        earlier.close();
        QVERIFY(scratch.fill());
        QList<ManuscriptDocument> big;
        // Each chapter repeats one character of its own, from U+4E00 upwards.
        for (int i = 0; i < 40; ++i)
            big.append({u"c%1.md"_s.arg(i), u"章"_s, u"正文"_s, QString(20'000, QChar(0x4E00 + i))});
        ManuscriptBuildOptions options;
        options.format = ManuscriptExportFormat(format);
        auto written = PIS::writeManuscript(PIS::ManuscriptBook{scratch.path(), u"书"_s, big}, options, output,
                                            TypstBookSettings::defaults(), std::nullopt);
        QVERIFY(!written);
        QVERIFY(!written.error().error.message.isEmpty());
        QFile kept(output);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("earlier delivery"));
        // The filler and the earlier file, no temporary sibling.
        QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{u".filler"_s, u"书.out"_s}));
    }

    // A staged output changes nothing at the path until it is committed.
    void aStagedOutputWaitsForItsCommit()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath(u"书.md"_s);
        QFile earlier(output);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        const PIS::ManuscriptBook book{dir.path(), u"书"_s, oneDocument()};
        {
            // Leaving the block destroys the staged output without a commit, which must also
            // remove its temporary file.
            auto staged = PIS::stageManuscript(book, {}, output, TypstBookSettings::defaults(), std::nullopt);
            QVERIFY(staged);
            // The 7 is the length of "earlier". The size is read by path, so it shows what another
            // program would see while the new text is still staged.
            QCOMPARE(QFile(output).size(), 7);
        }
        // Dropped without a commit: the earlier file and no sibling.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"书.md"_s});
        // Staging the same path again must work after the first attempt was dropped.
        auto staged = PIS::stageManuscript(book, {}, output, TypstBookSettings::defaults(), std::nullopt);
        QVERIFY(staged);
        QVERIFY(staged->staged.commit());
        // The new manuscript is longer than seven bytes, so a larger size means that the commit
        // replaced the file.
        QVERIFY(QFile(output).size() > 7);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"书.md"_s});
    }
};

QTEST_GUILESS_MAIN(TestManuscriptWriters)
#include "tst_manuscript_writers.moc"
