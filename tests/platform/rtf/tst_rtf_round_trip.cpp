/*
 * Sends rich text models through the RTF and RTFD writers, reads the result back and compares it
 * with the starting model. Models come from peer fixtures or are built by textOf, textRun and
 * pictureRun. Flat RTF comes back through reread, in memory; package tests write into a fresh
 * temporary folder, and several also compare its listing, so a forgotten temporary entry fails
 * them. Failed writes, placeholder text for pictures and the splitting of plain text are checked
 * beside the round trips.
 */
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "RtfTestSupport.h"
#include "platform/rtf/RichTextFiles.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"

using namespace Qt::StringLiterals;
using namespace RichText;

namespace {

// A read error ends the whole program through qFatal: QVERIFY leaves a function without a value,
// so it cannot be used in a helper that has to return the text.
AttributedText reread(const QByteArray &rtf)
{
    auto text = readRtf(rtf, u"t.rtf"_s);
    if (!text)
        qFatal("written RTF did not read: %s", qPrintable(text.error().message));
    return *text;
}

// Shares its default format with pictureRun, so text and a picture side by side differ only in
// content.
Run textRun(const QString &text, const CharacterFormat &format = {u"Songti SC"_s, 14})
{
    return Run{text, format, std::nullopt};
}

Run pictureRun(const QString &name, const QByteArray &data, double width = 0, double height = 0)
{
    return Run{QString(), CharacterFormat{u"Songti SC"_s, 14}, Attachment{name, data, width, height}};
}

// The paragraphs are taken by value because their runs are moved out. Every paragraph gets the
// same format, including those without runs.
AttributedText textOf(QList<QList<Run>> paragraphs, const ParagraphFormat &format = {})
{
    AttributedText text;
    // A default AttributedText already holds one paragraph, which would otherwise stand before the
    // given ones.
    text.paragraphs.clear();
    for (QList<Run> &runs : paragraphs)
        text.paragraphs.append(Paragraph{format, std::move(runs)});
    return text;
}

// Hidden and system entries are listed too, so a leftover dot folder shows up. The sort goes by
// code unit, and expected lists must follow it: "TXT.rtf" comes before "moon.png" because capitals
// precede small letters.
QStringList entriesOf(const QString &folder)
{
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

// Gives 0 when stat fails, so two equal results mean the same folder only where the path is known
// to exist. packageReplacement reads the package before it asks.
ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

// A slot with a _data partner runs once for each row. QVERIFY and QCOMPARE leave the slot when
// they fail, so checking a read result before dereferencing it is enough to guard the lines below.
class TestRtfRoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Peer files survive read → write → read with their text, formats and pictures.
    void peerFilesSurviveRtf_data()
    {
        QTest::addColumn<QString>("fixture");
        for (const char *name : {"pandoc-chapter.rtf", "word-gbk.rtf", "textedit-uc0.rtf", "unknown-controls.rtf"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // The second reading is compared with the first, not the written bytes with the fixture: the
    // writer may phrase the RTF differently as long as it means the same.
    void peerFilesSurviveRtf()
    {
        QFETCH(QString, fixture);
        const AttributedText original = readFixture(fixture);
        const QByteArray written = writeRtf(original);
        QCOMPARE(reread(written), original);
        // The cast matters where char is signed: a byte such as 0xE4 would be negative there and
        // pass the comparison with 0x80.
        for (const char byte : written)
            QVERIFY2(uchar(byte) < 0x80, "the writer must write ASCII only");
    }

    void packageSurvivesRtfd()
    {
        const AttributedText original = readFixture(u"sample.rtfd"_s);
        QTemporaryDir dir;
        // The folder 卷一 does not exist yet, so the writer has to create it. Its listing below must
        // then show the package alone, with no temporary copy beside it.
        const QString target = dir.filePath(u"卷一/副本.rtfd"_s);
        QVERIFY(writeRtfdPackage(target, original));
        QCOMPARE(entriesOf(target), (QStringList{u"TXT.rtf"_s, u"missing.png"_s, u"moon.png"_s, u"rain.png"_s}));
        QCOMPARE(entriesOf(dir.filePath(u"卷一"_s)), QStringList{u"副本.rtfd"_s});
        auto again = readRtfdPackage(target);
        QVERIFY(again);
        QCOMPARE(*again, original);
        QCOMPARE(plainTextReplacingAttachments(*again), plainTextReplacingAttachments(original));
    }

    // What the editor can hold comes back the same through RTF and RTFD.
    void modelsSurvive_data()
    {
        QTest::addColumn<AttributedText>("text");
        const QByteArray png = fixtureBytes(u"rain.png"_s);
        QTest::newRow("empty") << AttributedText{};
        QTest::newRow("escapes and spaces")
            << textOf({{textRun(u"  \\{反斜杠}\\ 和 {大括号} ? 3 "_s)}, {textRun(u"\t制表\u2028换行"_s)}});
        // RTF writes a character outside ASCII as a decimal number with a fallback after it. 第 is
        // 31532, so a 3 directly behind it could be read as 315323, and a literal ? could be
        // swallowed as the fallback.
        QTest::newRow("digits and marks after chinese") << textOf({{textRun(u"第3章?1;2"_s)}});
        // Each of these characters takes two UTF-16 units, and RTF numbers are signed 16-bit
        // values. 😀 is D83D DE00, which makes -10179 and -8704; both halves must join again on
        // reading.
        QTest::newRow("astral characters") << textOf({{textRun(u"雨😀𠀀"_s)}});
        QTest::newRow("empty paragraphs") << textOf({{}, {textRun(u"中"_s)}, {}});
        // The last paragraph has no run, so its format has to survive without any text to carry
        // it.
        QTest::newRow("formatted empty last paragraph")
            << textOf({{textRun(u"中"_s)}, {}}, ParagraphFormat{Alignment::Justified, 1.5, 28, 0});
        // The three flags are set one at a time and then together, so a flag that leaks into the
        // next run is noticed. RTF counts font sizes in half points, which lets 10.5 fit exactly
        // as 21.
        QTest::newRow("every character format")
            << textOf({{textRun(u"宋"_s, {u"宋体"_s, 10.5}), textRun(u"粗"_s, {u"宋体"_s, 10.5, true}),
                        textRun(u"斜"_s, {u"宋体"_s, 10.5, false, true}),
                        textRun(u"线"_s, {u"宋体"_s, 10.5, false, false, true}),
                        textRun(u"全"_s, {u"Noto Serif CJK SC"_s, 36, true, true, true}),
                        textRun(u"默认"_s, {QString(), 12})}});
        for (const Alignment alignment :
             {Alignment::Left, Alignment::Center, Alignment::Right, Alignment::Justified}) {
            QTest::addRow("alignment %d", int(alignment))
                << textOf({{textRun(u"段"_s)}}, ParagraphFormat{alignment, 1.8, 28, 10});
        }
        QTest::newRow("hanging indent") << textOf({{textRun(u"1. 项"_s)}}, ParagraphFormat{Alignment::Left, 0, 0, 18});
        // Covers a named picture with a size, one with neither name nor size between text, and one
        // alone in its paragraph.
        QTest::newRow("pictures") << textOf({{textRun(u"前"_s), pictureRun(u"雨.png"_s, png, 720, 450),
                                              pictureRun(QString(), png), textRun(u"后"_s)},
                                             {pictureRun(u"b.png"_s, png, 36, 27)}});
    }

    void modelsSurvive()
    {
        QFETCH(AttributedText, text);
        // Only the expected side is normalised; what the readers return is compared as it comes.
        // The same model then goes through both formats.
        text.normalize();
        QCOMPARE(reread(writeRtf(text)), text);
        QTemporaryDir dir;
        const QString target = dir.filePath(u"t.rtfd"_s);
        QVERIFY(writeRtfdPackage(target, text));
        auto package = readRtfdPackage(target);
        QVERIFY(package);
        QCOMPARE(*package, text);
    }

    // Plain RTF cannot hold a GIF: its place and name stay, its bytes don't;
    // an RTFD package keeps it as a file.
    void pictureFormatsRtfCannotHold()
    {
        // The _ba literal keeps all 14 bytes. Built from a plain char pointer, the array would end
        // at the first zero byte, after 7.
        const QByteArray gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;"_ba;
        const AttributedText text = textOf({{textRun(u"看"_s), pictureRun(u"动图.gif"_s, gif)}});
        const AttributedText fromRtf = reread(writeRtf(text));
        QCOMPARE(plainTextReplacingAttachments(fromRtf), u"看\n[图片：动图.gif]\n"_s);
        QVERIFY(fromRtf.paragraphs.first().runs.last().attachment->data.isEmpty());

        QTemporaryDir dir;
        QVERIFY(writeRtfdPackage(dir.filePath(u"g.rtfd"_s), text));
        QCOMPARE(*readRtfdPackage(dir.filePath(u"g.rtfd"_s)), text);
    }

    // Package files are named after the pictures; two different pictures of
    // one name get two files, the same picture twice gets one.
    void packageFileNames()
    {
        const QByteArray rain = fixtureBytes(u"rain.png"_s);
        const QByteArray moon = fixtureBytes(u"moon.png"_s);
        // Six pictures give four picture files. The second 图.png has other bytes and becomes "图
        // 2.png", the third shares the first file, TXT.rtf would clash with the package's text and
        // gets an underscore, and the slash in the fourth name is replaced so the file stays
        // inside the package. The unnamed one gets no file, yet its bytes come back.
        const AttributedText text = textOf({{pictureRun(u"图.png"_s, rain), pictureRun(u"图.png"_s, moon),
                                             pictureRun(u"图.png"_s, rain), pictureRun(u"TXT.rtf"_s, moon),
                                             pictureRun(u"../上级.png"_s, moon), pictureRun(QString(), rain)}});
        QTemporaryDir dir;
        const QString target = dir.filePath(u"n.rtfd"_s);
        QVERIFY(writeRtfdPackage(target, text));
        QCOMPARE(entriesOf(target),
                 (QStringList{u".._上级.png"_s, u"TXT.rtf"_s, u"_TXT.rtf"_s, u"图 2.png"_s, u"图.png"_s}));
        auto back = readRtfdPackage(target);
        QVERIFY(back);
        // Pictures come back under their file names, so the model no longer equals the one
        // written; names and bytes are compared separately.
        QCOMPARE(plainTextReplacingAttachments(*back),
                 u"\n[图片：图.png]\n\n[图片：图 2.png]\n\n[图片：图.png]\n\n[图片：_TXT.rtf]\n"
                 "\n[图片：.._上级.png]\n\n[图片：图片]\n"_s);
        QList<QByteArray> data;
        for (const Run &run : back->paragraphs.first().runs)
            data.append(run.attachment->data);
        // The order of the bytes proves that each reference leads to its own file: moon must come
        // from "图 2.png", not from 图.png.
        QCOMPARE(data, (QList<QByteArray>{rain, moon, rain, moon, moon, rain}));
    }

    // Replacing a package leaves the new one whole and nothing hidden behind.
    void packageReplacement()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"稿.rtfd"_s);
        const QByteArray rain = fixtureBytes(u"rain.png"_s);
        QVERIFY(writeRtfdPackage(target, textOf({{textRun(u"旧"_s), pictureRun(u"old.png"_s, rain)}})));
        const AttributedText next = textOf({{textRun(u"新"_s), pictureRun(u"new.png"_s, rain)}});
        QVERIFY(writeRtfdPackage(target, next));
        QCOMPARE(entriesOf(dir.path()), QStringList{u"稿.rtfd"_s});
        // The absence of old.png shows that the package was replaced as a whole and not merged
        // with the earlier one.
        QCOMPARE(entriesOf(target), (QStringList{u"TXT.rtf"_s, u"new.png"_s}));
        QCOMPARE(*readRtfdPackage(target), next);

        // The same content again leaves the package as it is.
        const ino_t before = inodeOf(target);
        QVERIFY(writeRtfdPackage(target, next));
        // A new folder built beside the old one and moved into place would have another inode, as
        // both exist at the same time.
        QCOMPARE(inodeOf(target), before);

        // A flat file where the package goes is replaced too.
        const QString flat = dir.filePath(u"平.rtfd"_s);
        QFile file(flat);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();
        QVERIFY(writeRtfdPackage(flat, next));
        QCOMPARE(*readRtfdPackage(flat), next);
        QCOMPARE(entriesOf(dir.path()), (QStringList{u"平.rtfd"_s, u"稿.rtfd"_s}));
    }

    void writeFailuresAreReportedAndLeaveNothing()
    {
        QTemporaryDir dir;
        // A regular file stands where a parent folder is needed. Creating anything below it fails
        // for every user, root included, which permission bits would not ensure.
        const QString blocker = dir.filePath(u"文件"_s);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const AttributedText text = textOf({{textRun(u"字"_s)}});
        const Status underFile = writeRtfdPackage(blocker + u"/稿.rtfd"_s, text);
        QVERIFY(!underFile);
        QVERIFY(underFile.error().message.contains(u"失败"_s));
        QCOMPARE(entriesOf(dir.path()), QStringList{u"文件"_s});

        const Status rtfUnderFile = writeRtfFile(blocker + u"/稿.rtf"_s, text);
        QVERIFY(!rtfUnderFile);
        QVERIFY(rtfUnderFile.error().message.contains(u"失败"_s));
    }

    void rtfFileRoundTrip()
    {
        QTemporaryDir dir;
        // The folder 章 is missing at first, so this also covers creating the parent of a flat
        // file.
        const QString path = dir.filePath(u"章/第一章.rtf"_s);
        const AttributedText text = readFixture(u"word-gbk.rtf"_s);
        QVERIFY(writeRtfFile(path, text));
        auto back = readRtfFile(path);
        QVERIFY(back);
        QCOMPARE(*back, text);
    }

    // Each picture becomes a line break, its label and another line break, and paragraphs are
    // joined by one more. In "own paragraph" that puts two breaks on either side of the label. A
    // picture without bytes still gets its label, one without a name is called 图片, and U+2028
    // stays as it is.
    void placeholdersForAttachments_data()
    {
        QTest::addColumn<AttributedText>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no attachments") << AttributedText::fromPlainText(u"一\n\n二\u2028三"_s)
                                        << u"一\n\n二\u2028三"_s;
        QTest::newRow("between words") << textOf({{textRun(u"前"_s), pictureRun(u"a.png"_s, {}), textRun(u"后"_s)}})
                                       << u"前\n[图片：a.png]\n后"_s;
        QTest::newRow("two adjacent") << textOf({{pictureRun(u"a.png"_s, {}), pictureRun(u"b.png"_s, {})}})
                                      << u"\n[图片：a.png]\n\n[图片：b.png]\n"_s;
        QTest::newRow("unnamed") << textOf({{pictureRun(QString(), "x"_ba)}}) << u"\n[图片：图片]\n"_s;
        QTest::newRow("own paragraph") << textOf({{textRun(u"甲"_s)}, {pictureRun(u"p.png"_s, {})}, {textRun(u"乙"_s)}})
                                       << u"甲\n\n[图片：p.png]\n\n乙"_s;
    }

    void placeholdersForAttachments()
    {
        QFETCH(AttributedText, text);
        QFETCH(QString, expected);
        QCOMPARE(RichText::plainTextReplacingAttachments(text), expected);
    }

    // The breaks are \r\n, \r, \n and \n. The pair counts once, so four breaks make five
    // paragraphs, the last two empty, and those carry the given format as well.
    void fromPlainTextSplitsEveryLineBreak()
    {
        const ParagraphFormat format{Alignment::Justified, 1.5, 28, 0};
        const AttributedText text = AttributedText::fromPlainText(u"甲\r\n乙\r丙\n\n"_s, {u"宋体"_s, 16}, format);
        QCOMPARE(text.paragraphs.size(), 5);
        QCOMPARE(RichText::plainTextReplacingAttachments(text), u"甲\n乙\n丙\n\n"_s);
        for (const Paragraph &paragraph : text.paragraphs)
            QCOMPARE(paragraph.format, format);
        QCOMPARE(text.paragraphs.first().runs.first().format, (CharacterFormat{u"宋体"_s, 16}));
    }
};

QTEST_GUILESS_MAIN(TestRtfRoundTrip)
#include "tst_rtf_round_trip.moc"
