/*
 * Runs the RTF and RTFD readers over sample files, small inline documents and damaged input, and
 * compares text, formats, pictures and errors with expected values. Most tests are table driven:
 * QtTest calls the function with the _data suffix first, then runs its partner once for each row,
 * which fetches the columns by name. Sample files go through readFixture, which ends the program
 * if they do not read, while inline bytes go straight to readRtf so that errors can be checked
 * too. The tests share no state, and those that need files on disk build them in a temporary
 * folder of their own.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "RtfTestSupport.h"
#include "platform/rtf/RichTextFiles.h"
#include "platform/rtf/RtfReader.h"

using namespace Qt::StringLiterals;
using namespace RichText;

namespace {

// A refused document comes back as text starting with "ERROR: ", so the comparison in the caller
// fails with the reader's message on show instead of touching a missing value.
QString plainOf(const QByteArray &rtf)
{
    auto text = readRtf(rtf, u"t.rtf"_s);
    return text ? plainTextReplacingAttachments(*text) : u"ERROR: "_s + text.error().message;
}

// The fields are filled by position, so this order has to match the member order of
// CharacterFormat; swapping two of the flags there would still compile.
CharacterFormat chars(const QString &family, double size, bool bold = false, bool italic = false,
                      bool underline = false)
{
    return CharacterFormat{family, size, bold, italic, underline};
}

// Rows name just the values that differ from zero. This too fills the struct by position.
ParagraphFormat para(Alignment alignment, double lineHeight = 0, double firstLine = 0, double head = 0)
{
    return ParagraphFormat{alignment, lineHeight, firstLine, head};
}

} // namespace

class TestRtfReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The plain text of files written by real peers, pictures as placeholders.
    void plainTextOfPeerFiles_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pandoc") << u"pandoc-chapter.rtf"_s
                                << u"第三章 雨夜\n"
                                   "雨下了一整夜，她没有睡。窗外的灯光在水洼里碎成一片。\n"
                                   "“Plain English” with a link and code, 50% off {braces} \\ backslash.\n"
                                   "她说：“明天再说吧。”\n"
                                   "1.\t第一项\n2.\t第二项\n"
                                   "人物\n身份\n林晚\n记者\n"
                                   "\n\n[图片：图片]\n\n"
                                   "A footnote here.\n"
                                   "最后一段，没有格式。\n"_s;
        QTest::newRow("word gbk") << u"word-gbk.rtf"_s
                                  << u"第一章\n雨下了一整夜，她没有睡。\n\n[图片：图片]\n\nEnglish 混合 text。\tend\n"_s;
        QTest::newRow("textedit uc0") << u"textedit-uc0.rtf"_s
                                      << u"雨夜\n她说：“明天”。\n\nCafé naïve underlined done."_s;
        QTest::newRow("unknown control words") << u"unknown-controls.rtf"_s
                                               << u"Alpha Beta Gamma Delta Epsilon Zeta\n"
                                                  "Eta AB Theta\n"
                                                  "Iota Kappa\u00A0{x}\\—•‘q’\n"
                                                  "nameLambda\n"
                                                  "Mu"_s;
        // A placeholder brings its own line break before and after. Three breaks between rain.png
        // and moon.png are therefore one from each placeholder plus a paragraph break, while the
        // two between moon.png and missing.png mean that both pictures share a paragraph. A
        // picture whose file is absent still keeps its place and name.
        QTest::newRow("rtfd package") << u"sample.rtfd"_s
                                      << u"第一幅图：\n\n[图片：rain.png]\n\n\n[图片：moon.png]\n\n[图片：missing.png]\n结束"_s;
    }

    void plainTextOfPeerFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, expected);
        QCOMPARE(plainTextReplacingAttachments(readFixture(fixture)), expected);
    }

    // Formatting the editor shows, as each peer writes it.
    void formatsOfPeerFiles_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<CharacterFormat>("character");
        QTest::addColumn<ParagraphFormat>("paragraph");
        // Sizes and indents are expected in points. RTF stores font sizes in half points and
        // indents in twentieths of a point, so 10.5 corresponds to \fs21 and 36 to 720.
        const QString helvetica = u"Helvetica"_s;
        QTest::newRow("pandoc heading") << u"pandoc-chapter.rtf"_s << u"雨夜"_s << chars(helvetica, 18, true)
                                        << para(Alignment::Left);
        QTest::newRow("pandoc bold") << u"pandoc-chapter.rtf"_s << u"一整夜"_s << chars(helvetica, 12, true)
                                     << para(Alignment::Left);
        QTest::newRow("pandoc italic") << u"pandoc-chapter.rtf"_s << u"没有"_s << chars(helvetica, 12, false, true)
                                       << para(Alignment::Left);
        QTest::newRow("pandoc link underlined") << u"pandoc-chapter.rtf"_s << u"link"_s
                                                << chars(helvetica, 12, false, false, true) << para(Alignment::Left);
        QTest::newRow("pandoc code font") << u"pandoc-chapter.rtf"_s << u"code"_s << chars(u"Courier"_s, 12)
                                          << para(Alignment::Left);
        QTest::newRow("pandoc block quote indent") << u"pandoc-chapter.rtf"_s << u"明天再说吧"_s
                                                   << chars(helvetica, 12) << para(Alignment::Left, 0, 36, 36);
        QTest::newRow("pandoc hanging list indent") << u"pandoc-chapter.rtf"_s << u"第二项"_s << chars(helvetica, 12)
                                                    << para(Alignment::Left, 0, 0, 18);
        const QString song = u"宋体"_s; // a GBK font name in the font table
        QTest::newRow("word centred heading") << u"word-gbk.rtf"_s << u"第一章"_s << chars(song, 16, true)
                                              << para(Alignment::Center);
        // RTF counts line multiples in 240ths of a line, so \sl360 with \slmult1 means 1.5 and
        // \sl288 means 1.2.
        QTest::newRow("word justified 1.5 lines") << u"word-gbk.rtf"_s << u"雨下了"_s << chars(song, 10.5)
                                                  << para(Alignment::Justified, 1.5, 21, 0);
        QTest::newRow("word unicode with fallback") << u"word-gbk.rtf"_s << u"一整夜"_s << chars(song, 10.5, true)
                                                    << para(Alignment::Justified, 1.5, 21, 0);
        QTest::newRow("word second font") << u"word-gbk.rtf"_s << u"混合"_s << chars(u"黑体"_s, 10.5)
                                          << para(Alignment::Left, 0, 21, 21);
        QTest::newRow("word underline") << u"word-gbk.rtf"_s << u"text"_s
                                        << chars(u"Times New Roman"_s, 10.5, false, false, true)
                                        << para(Alignment::Left, 0, 21, 21);
        QTest::newRow("textedit line height") << u"textedit-uc0.rtf"_s << u"雨夜"_s
                                              << chars(u"PingFangSC-Regular"_s, 14) << para(Alignment::Left, 1.2);
        QTest::newRow("textedit centred first-line indent")
            << u"textedit-uc0.rtf"_s << u"她说"_s << chars(u"PingFangSC-Regular"_s, 14)
            << para(Alignment::Center, 1.2, 28, 0);
        // The family keeps the full face name even though the bold flag is set as well.
        QTest::newRow("textedit bold face") << u"textedit-uc0.rtf"_s << u"明天"_s
                                            << chars(u"PingFangSC-Semibold"_s, 14, true)
                                            << para(Alignment::Center, 1.2, 28, 0);
        QTest::newRow("textedit underline off again") << u"textedit-uc0.rtf"_s << u"done"_s
                                                      << chars(u"Helvetica"_s, 14) << para(Alignment::Center, 1.2, 28, 0);
    }

    void formatsOfPeerFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, snippet);
        QFETCH(CharacterFormat, character);
        QFETCH(ParagraphFormat, paragraph);
        // This needs a name of its own, since findText returns pointers into it that are used
        // until the end of the test.
        const AttributedText text = readFixture(fixture);
        const auto [foundParagraph, run] = findText(text, snippet);
        // On a miss the whole document is dumped, which shows whether the snippet is gone or was
        // split between runs.
        QVERIFY2(run, qPrintable(describe(text)));
        QCOMPARE(run->format, character);
        QCOMPARE(foundParagraph->format, paragraph);
    }

    void picturesOfPeerFiles_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("dataFiles"); // fixture files with the expected bytes, "" for none
        QTest::addColumn<QList<double>>("sizes");    // width, height per picture
        // QStringList{QString()} is a list holding one empty name, not an empty list: the row
        // expects one picture that has no file name because its data is embedded. The length of
        // this list is also the expected number of pictures.
        QTest::newRow("pandoc png") << u"pandoc-chapter.rtf"_s << QStringList{QString()}
                                    << QStringList{u"rain.png"_s} << QList<double>{4, 3};
        // Word writes the PNG for new readers and a metafile for old ones: one picture.
        QTest::newRow("word shppict") << u"word-gbk.rtf"_s << QStringList{QString()} << QStringList{u"rain.png"_s}
                                      << QList<double>{2, 1.5};
        // The absent file has no bytes, yet its size is still expected, because it does not depend
        // on the picture data.
        QTest::newRow("rtfd files") << u"sample.rtfd"_s
                                    << QStringList{u"rain.png"_s, u"moon.png"_s, u"missing.png"_s}
                                    << QStringList{u"rain.png"_s, u"moon.png"_s, QString()}
                                    << QList<double>{80, 60, 40, 40, 40, 40};
    }

    void picturesOfPeerFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, names);
        QFETCH(QStringList, dataFiles);
        QFETCH(QList<double>, sizes);
        QList<Attachment> found;
        // The loop may run over a temporary because paragraphs is a data member, so binding to it
        // keeps the whole document alive. An accessor returning a reference would not do that. The
        // attachments are copied, since the document is gone after the loop.
        for (const Paragraph &paragraph : readFixture(fixture).paragraphs) {
            for (const Run &run : paragraph.runs) {
                if (run.attachment)
                    found.append(*run.attachment);
            }
        }
        // QCOMPARE leaves the function on a mismatch, so the index i below stays within names.
        QCOMPARE(found.size(), names.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            QCOMPARE(found[i].fileName, names[i]);
            QCOMPARE(found[i].data, dataFiles[i].isEmpty() ? QByteArray() : fixtureBytes(dataFiles[i]));
            // Sizes lie flat as width and height pairs: picture 1 uses entries 2 and 3.
            QCOMPARE(found[i].width, sizes[2 * i]);
            QCOMPARE(found[i].height, sizes[2 * i + 1]);
        }
    }

    // Text bytes are decoded in the code page of their font or document.
    void codePagesAndUnicode_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("expected");
        // Charset 0 does not force a western code page: the bytes C4 E3 and BA C3 still follow the
        // document's 936 and give two characters. In the next row the font's charset 134 wins over
        // the document's 1252.
        QTest::newRow("ansicpg936 with a western font") << "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset0 Arial;}}"
                                                           "\\f0 \\'c4\\'e3\\'ba\\'c3}"_ba
                                                        << u"你好"_s;
        QTest::newRow("font charset 134 in a 1252 document")
            << "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f1\\fcharset134 SimSun;}}\\f1 \\'c4\\'e3}"_ba << u"你"_s;
        // The code page has to follow each font switch: after \f0 the byte E9 is read as 1252
        // again and gives é.
        QTest::newRow("western font beside a chinese one")
            << "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset134 SimSun;}}"
               "\\f1 \\'c4\\'e3\\f0 Caf\\'e9}"_ba
            << u"你Caf\u00E9"_s;
        QTest::newRow("shift-jis font") << "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \\'82\\'a0}"_ba
                                        << u"\u3042"_s;
        QTest::newRow("cyrillic code page") << "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}"_ba << u"При"_s;
        QTest::newRow("mac roman") << "{\\rtf1\\mac \\'8e}"_ba << u"é"_s;
        QTest::newRow("uc2 skips two fallback bytes") << "{\\rtf1\\uc2 \\u20320\\'c4\\'e3X}"_ba << u"你X"_s;
        QTest::newRow("uc0 skips nothing") << "{\\rtf1\\uc0\\u20320 X}"_ba << u"你X"_s;
        QTest::newRow("uc is scoped to its group") << "{\\rtf1{\\uc0\\u20320 X}\\u22909?Y}"_ba << u"你X好Y"_s;
        // Three units are due to be skipped, but the opening brace ends the skip after the letter
        // a, so b and c survive.
        QTest::newRow("fallback ends at a group") << "{\\rtf1\\uc3\\u20320 a{b}c}"_ba << u"你bc"_s;
        // RTF parameters are signed 16-bit, so larger code units are written as negative numbers:
        // -248 + 65536 = 65288, which is U+FF08.
        QTest::newRow("negative code unit") << "{\\rtf1\\u-248?}"_ba << u"\uFF08"_s;
        // The two halves arrive in separate control words, D83D and DE00 after adding 65536, and
        // must be joined into U+1F600 even with a fallback character between them.
        QTest::newRow("surrogate pair") << "{\\rtf1\\u-10179?\\u-8704?}"_ba << u"😀"_s;
        QTest::newRow("lone surrogate replaced") << "{\\rtf1 a\\u-10179?b}"_ba << u"a\uFFFDb"_s;
        QTest::newRow("gbk name in the font table")
            << "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\f0 x}"_ba
            << u"x"_s;
        // \line becomes U+2028 and stays inside its paragraph; a newline in the plain text stands
        // for a paragraph break.
        QTest::newRow("line break and tab") << "{\\rtf1 a\\line b\\tab c}"_ba << u"a\u2028b\tc"_s;
        QTest::newRow("backslash newline is a paragraph") << "{\\rtf1 a\\\nb}"_ba << u"a\nb"_s;
        QTest::newRow("raw line breaks are not text") << "{\\rtf1 a\r\nb\nc}"_ba << u"abc"_s;
        // The three bytes after the delimiting space are an opening brace, a closing brace and a
        // backslash. They must be passed over unparsed, otherwise the group would close early or
        // \b would be taken for bold instead of the letter b.
        QTest::newRow("bin data skipped") << "{\\rtf1 a\\bin3 {}\\b}"_ba << u"ab"_s;
        // \* marks a skippable destination at the start of a group. In the middle of one it must
        // not swallow the text that follows.
        QTest::newRow("stray star in a group") << "{\\rtf1 a \\*\\zz b}"_ba << u"a b"_s;
        QTest::newRow("utf-8 bom and leading space") << "\xEF\xBB\xBF \r\n{\\rtf1 ok}"_ba << u"ok"_s;
    }

    void codePagesAndUnicode()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, expected);
        QCOMPARE(plainOf(rtf), expected);
    }

    void fontTableNamesDecoded()
    {
        auto text = readRtf("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}"
                            "{\\f1\\fnil \\u40657?\\u20307?;}}\\f0 a\\f1 b}"_ba,
                            u"t.rtf"_s);
        QVERIFY(text);
        QCOMPARE(findText(*text, u"a"_s).second->format.fontFamily, u"宋体"_s);
        QCOMPARE(findText(*text, u"b"_s).second->format.fontFamily, u"黑体"_s);
    }

    void notRtfIsAnError_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("plain text") << "你好，世界"_ba;
        QTest::newRow("png") << fixtureBytes(u"rain.png"_s);
        // The length is given because the literal contains zero bytes, at which the one-argument
        // constructor would stop.
        QTest::newRow("utf-16 rtf") << QByteArray("{\0\\\0r\0t\0f\0", 10);
        QTest::newRow("brace only") << "{rtf1}"_ba;
    }

    void notRtfIsAnError()
    {
        QFETCH(QByteArray, bytes);
        auto text = readRtf(bytes, u"稿.rtf"_s);
        QVERIFY(!text);
        QCOMPARE(text.error().code, AppError::Code::Decode);
        // The message quotes the name passed to readRtf, which is used for wording only, as no
        // such file exists.
        QCOMPARE(text.error().message, u"“稿.rtf”不是有效的 RTF 文稿"_s);
    }

    void packageErrors()
    {
        // An existing path that is not a usable package gives one and the same message, whether
        // the folder is empty, the path is a plain file or TXT.rtf holds something else. A path
        // that does not exist is reported as NotFound instead.
        QTemporaryDir dir;
        const QString empty = dir.filePath(u"空.rtfd"_s);
        QVERIFY(QDir().mkpath(empty));
        auto missingText = readRtfdPackage(empty);
        QVERIFY(!missingText);
        QCOMPARE(missingText.error().message, u"“空.rtfd”不是有效的 RTFD 文稿包"_s);

        const QString flat = dir.filePath(u"平.rtfd"_s);
        QFile file(flat);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\\rtf1 not a folder}");
        // Closing flushes the buffered bytes, so the reader sees the complete file.
        file.close();
        QCOMPARE(readRtfdPackage(flat).error().message, u"“平.rtfd”不是有效的 RTFD 文稿包"_s);

        const QString garbage = dir.filePath(u"乱.rtfd"_s);
        QVERIFY(QDir().mkpath(garbage));
        QFile text(garbage + u"/TXT.rtf"_s);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("\x89PNG garbage");
        text.close();
        // The error names the package folder, not the TXT.rtf inside it that failed to parse.
        QCOMPARE(readRtfdPackage(garbage).error().message, u"“乱.rtfd”不是有效的 RTFD 文稿包"_s);

        QCOMPARE(readRtfdPackage(dir.filePath(u"无.rtfd"_s)).error().code, AppError::Code::NotFound);
        QCOMPARE(readRtfFile(dir.filePath(u"无.rtf"_s)).error().code, AppError::Code::NotFound);
    }

    // A package names its pictures; a name that climbs out of the folder or a
    // link that points elsewhere must not read a file outside the package.
    void packageNeverReadsOutsideItself()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(u"secret.png"_s);
        QFile secretFile(secret);
        QVERIFY(secretFile.open(QIODevice::WriteOnly));
        secretFile.write("outside the package");
        secretFile.close();
        const QString package = dir.filePath(u"p.rtfd"_s);
        QVERIFY(QDir().mkpath(package));
        QVERIFY(QFile::link(secret, package + u"/link.png"_s));
        QFile text(package + u"/TXT.rtf"_s);
        QVERIFY(text.open(QIODevice::WriteOnly));
        // Three ways out are tried: a relative path with .., a link inside the package and an
        // absolute path. The byte AC after each inner group is the character that stands in for
        // the picture.
        text.write("{\\rtf1 {{\\NeXTGraphic ../secret.png}\xAC}{{\\NeXTGraphic link.png}\xAC}"
                   "{{\\NeXTGraphic " +
                   secret.toUtf8() + "}\xAC}}");
        text.close();
        auto read = readRtfdPackage(package);
        QVERIFY(read);
        QCOMPARE(read->attachmentCount(), 3);
        for (const Run &run : read->paragraphs.first().runs)
            QVERIFY(run.attachment && run.attachment->data.isEmpty());
    }

    // Damaged and hostile files end in a value or an error, never a crash or a hang.
    void hostileInputs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // plain text, or "ERROR" for any error
        // Groups still open at the end of the input count as closed, and the text read so far is
        // kept.
        QTest::newRow("truncated in a group") << "{\\rtf1 Hello {\\b world"_ba << u"Hello world"_s;
        QTest::newRow("truncated in a control word") << "{\\rtf1 Hello\\pa"_ba << u"Hello"_s;
        QTest::newRow("truncated after backslash") << "{\\rtf1 Hello\\"_ba << u"Hello"_s;
        QTest::newRow("truncated hex escape") << "{\\rtf1 Hello\\'4"_ba << u"Hello"_s;
        // Only the \' is dropped when no hex digits follow; the characters after it remain text.
        QTest::newRow("bad hex escape") << "{\\rtf1 a\\'zzb}"_ba << u"azzb"_s;
        // A picture is added when its group closes, so a cut-off one leaves nothing, while the
        // closed one in the next row counts in spite of its odd digit.
        QTest::newRow("truncated picture") << "{\\rtf1 a{\\pict\\pngblip 89504e47"_ba << u"a"_s;
        QTest::newRow("odd hex digits") << "{\\rtf1 {\\pict\\pngblip 895}}"_ba << u"\n[图片：图片]\n"_s;
        QTest::newRow("text after the document") << "{\\rtf1 a}b}{c"_ba << u"a"_s;
        QTest::newRow("unclosed font table") << "{\\rtf1{\\fonttbl{\\f0 Arial"_ba << u""_s;
        // A length beyond the end takes everything that is left, including the closing brace. A
        // negative one, in the next row, takes nothing.
        QTest::newRow("huge bin length") << "{\\rtf1 a\\bin99999999999999 xyz}"_ba << u"a"_s;
        QTest::newRow("negative bin length") << "{\\rtf1 a\\bin-5 b}"_ba << u"ab"_s;
        QTest::newRow("huge unicode skip") << "{\\rtf1\\uc2147483647\\u20320 abc}"_ba << u"你"_s;
        // Only the survival of the text is checked here, not the values that the oversized numbers
        // end up with.
        QTest::newRow("huge parameters") << "{\\rtf1\\fs99999999999\\fi-99999999999\\f99999999999 a}"_ba << u"a"_s;
        QTest::newRow("endless control word") << "{\\rtf1 \\" + QByteArray(100000, 'a') + " b}" << u"b"_s;
        QTest::newRow("endless parameter") << "{\\rtf1\\b" + QByteArray(100000, '9') + " b}" << u"b"_s;
        // The explicit length keeps the leading zero byte. Control bytes are dropped, while FF and
        // FE decode as western text.
        QTest::newRow("binary garbage") << "{\\rtf1 " + QByteArray("\x00\x01\x02\xff\xfe\x1b", 6) + "}"
                                        << u"\u00FF\u00FE"_s;
        // The outer brace counts as one level, so kMaxGroupDepth - 1 more reach the limit exactly
        // and must still read.
        QTest::newRow("nesting at the limit") << "{\\rtf1" + QByteArray(kMaxGroupDepth - 1, '{') + "deep" << u"deep"_s;
        QTest::newRow("nesting past the limit") << "{\\rtf1" + QByteArray(200000, '{') << u"ERROR"_s;
        QTest::newRow("many closing braces") << "{\\rtf1 a" + QByteArray(100000, '}') << u"a"_s;
        QTest::newRow("attachment without group end") << "{\\rtf1{\\NeXTGraphic a.png"_ba << u""_s;
        QTest::newRow("picture in the font table") << "{\\rtf1{\\fonttbl{\\pict 00}}x}"_ba << u"x"_s;
    }

    void hostileInputs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        auto text = readRtf(bytes, u"t.rtf"_s);
        if (expected == u"ERROR") {
            QVERIFY(!text);
            QVERIFY(!text.error().message.isEmpty());
        } else {
            // The message argument may be evaluated even when the check passes, so error() is
            // asked only when there is no value.
            QVERIFY2(text, qPrintable(text ? QString() : text.error().message));
            QCOMPARE(plainTextReplacingAttachments(*text), expected);
        }
    }

    // Thousands of damaged versions of the peer files: each one reads (or is
    // refused) quickly, and no run of text ever holds a paragraph break.
    void mutatedPeerFiles()
    {
        // The fixed seed repeats the same edits in every run, so a failure can be reproduced.
        QRandomGenerator random(20240501);
        const QStringList fixtures{u"pandoc-chapter.rtf"_s, u"word-gbk.rtf"_s, u"textedit-uc0.rtf"_s,
                                   u"unknown-controls.rtf"_s};
        // Mostly RTF syntax, digits and letters of control words, so that edits hit the parser's
        // decisions more often than random bytes would.
        const QByteArray alphabet = "{}\\'*;0123456789abcdefuxbinpictfonttbl \r\n\x80\xff"_ba;
        QElapsedTimer timer;
        timer.start();
        for (const QString &fixture : fixtures) {
            const QByteArray original = fixtureBytes(fixture);
            for (int round = 0; round < 600; ++round) {
                QByteArray bytes = original;
                const int edits = 1 + random.bounded(8);
                // Truncating at position 0 empties the data, and the next edit would then have no
                // position to draw from.
                for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                    const qsizetype at = random.bounded(int(bytes.size()));
                    switch (random.bounded(4)) {
                    case 0:
                        bytes[at] = alphabet[random.bounded(int(alphabet.size()))];
                        break;
                    case 1:
                        bytes.remove(at, 1 + random.bounded(16));
                        break;
                    case 2:
                        // Copies a piece of the file to another place, which can duplicate braces,
                        // half a control word or picture data.
                        bytes.insert(at, bytes.mid(random.bounded(int(bytes.size())), 1 + random.bounded(32)));
                        break;
                    default:
                        bytes.truncate(at);
                        break;
                    }
                }
                auto text = readRtf(bytes, fixture);
                if (!text)
                    continue;
                for (const Paragraph &paragraph : text->paragraphs) {
                    for (const Run &run : paragraph.runs) {
                        // Paragraph breaks must exist only as separate Paragraph entries. U+2028
                        // is not checked, because \line puts it into runs on purpose.
                        QVERIFY(!run.text.contains(u'\n'));
                        QVERIFY(!run.text.contains(QChar::ParagraphSeparator));
                    }
                }
            }
        }
        // A generous limit for 4 × 600 = 2400 reads, meant to catch runaway slowness and not small
        // differences between machines. It is checked after the loop, so it cannot interrupt a
        // read that never returns.
        QVERIFY2(timer.elapsed() < 60000, "reading damaged files took far too long");
    }
};

// Creates a QCoreApplication, so the tests run without a display. The moc file is included after
// it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestRtfReader)
#include "tst_rtf_reader.moc"
