/*
 * Checks how old manuscript text is split into chapters, how a chapter number is read from a
 * heading, and when a manuscript counts as large. Each table row feeds one text through
 * legacyChapterCandidates, and small helpers flatten the result into parallel lists, so titles,
 * numbers, ticks and bodies can be compared whole. Further cases call legacyDetectedChapterNumber
 * and legacyLargeManuscriptNote directly. The tests share no state; the only file written goes
 * into a temporary folder.
 */
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "bootstrap/LegacyChapterRecognition.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

// Skipped candidates are listed too, so index i means the same chapter in the titles, numbers,
// bodies and ticks.
QStringList titles(const LegacyChapterRecognition &result)
{
    QStringList list;
    for (const LegacyImportChapterCandidate &candidate : result.chapters)
        list.append(candidate.title);
    return list;
}

QStringList bodies(const LegacyChapterRecognition &result)
{
    QStringList list;
    for (const LegacyImportChapterCandidate &candidate : result.chapters)
        list.append(candidate.body);
    return list;
}

// The detected numbers, "-" for none.
QStringList numbers(const LegacyChapterRecognition &result)
{
    QStringList list;
    for (const LegacyImportChapterCandidate &candidate : result.chapters)
        list.append(candidate.detectedChapterNumber ? QString::number(*candidate.detectedChapterNumber) : u"-"_s);
    return list;
}

// "1" for a ticked candidate, "0" for an unticked one.
QString ticks(const LegacyChapterRecognition &result)
{
    QString text;
    for (const LegacyImportChapterCandidate &candidate : result.chapters)
        text += candidate.include ? u'1' : u'0';
    return text;
}

} // namespace

// Qt Test runs each _data slot before the slot of the same name and then calls that slot once per
// row, so the two names must stay paired.
class TestLegacyChapterRecognition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recognition_data()
    {
        // Rows stream their values in this column order. Several columns share a type, so swapped
        // values still compile and only show up as a failed comparison. A null pattern selects the
        // built-in heading patterns.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("ticks");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QStringList>("warnings");

        // The warning counts 前言 as 2, without its line break. A plain heading line gains "## " and
        // one blank line before its text.
        QTest::newRow("preface is left out with a warning")
            << u"前言\n第一章 开端\n正文一\n第二章：归来\n正文二"_s << QString() << QStringList{u"开端"_s, u"归来"_s}
            << QStringList{u"1"_s, u"2"_s} << u"11"_s
            << QStringList{u"## 第一章 开端\n\n正文一"_s, u"## 第二章：归来\n\n正文二"_s}
            << QStringList{u"第一个章节标题之前有 2 字未归入任何章节（书名页或前言）"_s};
        // The heading already has a marker, so its single # is kept and no "## " is added.
        QTest::newRow("markdown heading found through its cleaned form")
            << u"# 第3章 风起\n风起云涌\r\n"_s << QString() << QStringList{u"风起"_s} << QStringList{u"3"_s} << u"1"_s
            << QStringList{u"# 第3章 风起\n\n风起云涌"_s} << QStringList();
        // The title's 1 is the chapter's position, not its number: "## 12" comes first, giving
        // 导入章节1 with detected number 12.
        QTest::newRow("markdown bare number is a heading, a bare line is not")
            << u"## 12\n正文\n12\n更多"_s << QString() << QStringList{u"导入章节1"_s} << QStringList{u"12"_s} << u"1"_s
            << QStringList{u"## 12\n\n正文\n12\n更多"_s} << QStringList();
        // Roman numerals yield no detected number, hence "-", though the lines still count as
        // headings and the title is what follows the colon.
        QTest::newRow("chapter word in any case")
            << u"CHAPTER IV: The Storm\nrain\nchapter v: Calm\nsun"_s << QString()
            << QStringList{u"The Storm"_s, u"Calm"_s} << QStringList{u"-"_s, u"-"_s} << u"11"_s
            << QStringList{u"## CHAPTER IV: The Storm\n\nrain"_s, u"## chapter v: Calm\n\nsun"_s} << QStringList();
        // A heading of 第…章 alone has no title: it keeps its own number form, never "一".
        QTest::newRow("chapter words alone")
            << u"第一章\n内容"_s << QString() << QStringList{u"第一章"_s} << QStringList{u"1"_s} << u"1"_s
            << QStringList{u"## 第一章\n\n内容"_s} << QStringList();
        // The indent before the heading is dropped while the spaces inside it survive in the body.
        // The numeral is still read as 12, and the paragraph keeps its own indent.
        QTest::newRow("full-width spaces inside the heading")
            << u"\u3000\u3000第\u3000十二\u3000章\u3000重逢\n\u3000\u3000正文"_s << QString() << QStringList{u"重逢"_s}
            << QStringList{u"12"_s} << u"1"_s << QStringList{u"## 第\u3000十二\u3000章\u3000重逢\n\n\u3000\u3000正文"_s}
            << QStringList();
        // 甲 has nothing at all before the next heading, so it is unticked with an empty body and a
        // warning. 丙 has blank lines after it, which is enough to stay ticked without a warning,
        // with the heading alone as its body.
        QTest::newRow("two headings in a row, then one with blank lines only")
            << u"第一章 甲\n第二章 乙\n正文\n第三章 丙\n\n  \n第四章 丁\n尾"_s << QString()
            << QStringList{u"甲"_s, u"乙"_s, u"丙"_s, u"丁"_s} << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}
            << u"0111"_s << QStringList{QString(), u"## 第二章 乙\n\n正文"_s, u"## 第三章 丙"_s, u"## 第四章 丁\n\n尾"_s}
            << QStringList{u"“第一章 甲” 没有正文内容，导入时默认跳过。"_s};
        // Blank lines around the text go, but the U+3000 indent must stay. QString::trimmed()
        // would remove it, since it counts as white space.
        QTest::newRow("the first paragraph keeps its indent after blank lines")
            << u"第一章 甲\n\n\u3000\u3000第一段\n\u3000\u3000第二段\n\n"_s << QString() << QStringList{u"甲"_s}
            << QStringList{u"1"_s} << u"1"_s << QStringList{u"## 第一章 甲\n\n\u3000\u3000第一段\n\u3000\u3000第二段"_s}
            << QStringList();
        QTest::newRow("heading on the last line has no body")
            << u"第一章 甲\n正文\n第二章 乙"_s << QString() << QStringList{u"甲"_s, u"乙"_s}
            << QStringList{u"1"_s, u"2"_s} << u"10"_s << QStringList{u"## 第一章 甲\n\n正文"_s, QString()}
            << QStringList{u"“第二章 乙” 没有正文内容，导入时默认跳过。"_s};
        // The space and 79 characters make 80 after the dot, the longest accepted. The next row
        // has 80 characters plus the space, 81, and is refused.
        QTest::newRow("numbered line of 80 characters is a heading")
            << (u"7. "_s + QString(79, u'风') + u"\n正文"_s) << QString() << QStringList{u"7. "_s + QString(79, u'风')}
            << QStringList{u"7"_s} << u"1"_s << QStringList{u"## 7. "_s + QString(79, u'风') + u"\n\n正文"_s}
            << QStringList();
        QTest::newRow("81 characters after the digits, digits before 年: no heading")
            << (u"7. "_s + QString(80, u'风') + u"\n2024年的春天\n正文"_s) << QString() << QStringList{u"旧稿"_s}
            << QStringList{u"-"_s} << u"1"_s << QStringList{u"7. "_s + QString(80, u'风') + u"\n2024年的春天\n正文"_s}
            << QStringList{u"未识别章节标题，已按单章导入。"_s};
        // The pattern arrives padded with spaces and works only once trimmed, as ^ cannot match
        // after them. 第一章 then becomes body text, the whole matched line is the title, and 卷一
        // gives no number.
        QTest::newRow("manual pattern replaces the built-in ones")
            << u"卷一 起\n第一章 开端\n正文\n卷二 承\n尾"_s << u"  ^卷  "_s << QStringList{u"卷一 起"_s, u"卷二 承"_s}
            << QStringList{u"-"_s, u"-"_s} << u"11"_s
            << QStringList{u"## 卷一 起\n\n第一章 开端\n正文"_s, u"## 卷二 承\n\n尾"_s} << QStringList();
        // CRLF and a lone CR both become LF. Unlike a recognised chapter's body, the fallback
        // keeps its trailing line break and gets no heading.
        QTest::newRow("no heading: the whole normalised text")
            << u"只是一段\r\n文字\r没有标题\n"_s << QString() << QStringList{u"旧稿"_s} << QStringList{u"-"_s} << u"1"_s
            << QStringList{u"只是一段\n文字\n没有标题\n"_s} << QStringList{u"未识别章节标题，已按单章导入。"_s};
        // Numbered lines count as headings only when no 第…章 heading is found; otherwise each list
        // item here would cut the chapter.
        QTest::newRow("numbered list inside 第…章 chapters stays body")
            << u"第一章 出门\n1、带上钥匙\n2. 关好门\n第二章 回家\n到家了"_s << QString()
            << QStringList{u"出门"_s, u"回家"_s} << QStringList{u"1"_s, u"2"_s} << u"11"_s
            << QStringList{u"## 第一章 出门\n\n1、带上钥匙\n2. 关好门"_s, u"## 第二章 回家\n\n到家了"_s} << QStringList();
        QTest::newRow("only numbered headings: the third pattern is used")
            << u"1. 开端\n正文一\n2、归来\n正文二"_s << QString() << QStringList{u"1. 开端"_s, u"2、归来"_s}
            << QStringList{u"1"_s, u"2"_s} << u"11"_s
            << QStringList{u"## 1. 开端\n\n正文一"_s, u"## 2、归来\n\n正文二"_s} << QStringList();
        QTest::newRow("bare markdown number stays a heading beside 第…章")
            << u"第一章 甲\n正文\n## 2\n正文二"_s << QString() << QStringList{u"甲"_s, u"导入章节2"_s}
            << QStringList{u"1"_s, u"2"_s} << u"11"_s << QStringList{u"## 第一章 甲\n\n正文"_s, u"## 2\n\n正文二"_s}
            << QStringList();
        // The = is skipped when reading title and number, but it is no Markdown marker, so "## "
        // still goes in front of it.
        QTest::newRow("typst heading") << u"= 第2章 夜\n正文"_s << QString() << QStringList{u"夜"_s}
                                       << QStringList{u"2"_s} << u"1"_s << QStringList{u"## = 第2章 夜\n\n正文"_s}
                                       << QStringList();
    }
    void recognition()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        const LegacyChapterRecognition result = legacyChapterCandidates(text, pattern, u"旧稿.txt"_s);
        QTEST(titles(result), "titles");
        QTEST(numbers(result), "numbers");
        QTEST(ticks(result), "ticks");
        QTEST(bodies(result), "bodies");
        QTEST(result.warnings, "warnings");
        // Ids are upper-case version 4 UUIDs without braces: the third group starts with 4 and the
        // fourth with 8, 9, A or B.
        const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"_s);
        // originalOrder counts from zero without gaps, and unticked chapters take a place too.
        for (qsizetype i = 0; i < result.chapters.size(); ++i) {
            QCOMPARE(result.chapters[i].originalOrder, i);
            QVERIFY(uuid.match(result.chapters[i].id).hasMatch());
        }
    }

    void fallbackTitleFollowsTheDisplayName_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("title");
        // Only the last suffix goes, so the inner dot survives. Without a name the fallback title
        // carries no position number.
        QTest::newRow("extension removed") << u"我的.旧稿.md"_s << u"我的.旧稿"_s;
        QTest::newRow("no display name") << QString() << u"导入章节"_s;
    }
    void fallbackTitleFollowsTheDisplayName()
    {
        QFETCH(QString, displayName);
        const LegacyChapterRecognition result = legacyChapterCandidates(u"无标题"_s, QString(), displayName);
        // QCOMPARE returns from the slot on failure, so this guards the chapters[0] accesses
        // below.
        QCOMPARE(result.chapters.size(), 1);
        QTEST(result.chapters[0].title, "title");
        QCOMPARE(result.chapters[0].sourceHeading, u"未识别章节标题"_s);
    }

    void manualPatternThatDoesNotCompileIsReported()
    {
        const LegacyChapterRecognition result = legacyChapterCandidates(u"第一章 甲\n正文\n## 3\n尾"_s, u"(["_s, {});
        // The pattern error comes first, then the skipped text. Its 6 is 第一章甲 (4) plus 正文 (2),
        // with the space and line breaks left out.
        QCOMPARE(result.warnings.size(), 2);
        QVERIFY2(result.warnings[0].startsWith(u"手动分章正则无法解析："_s), qPrintable(result.warnings[0]));
        // Only the presence of some detail after the prefix is checked, not its wording.
        QVERIFY(result.warnings[0].size() > u"手动分章正则无法解析："_s.size());
        // The built-in patterns are not used in its place; "## 3" still is a
        // heading, and what stands before it is left out with a warning.
        QCOMPARE(result.warnings[1], u"第一个章节标题之前有 6 字未归入任何章节（书名页或前言）"_s);
        QCOMPARE(titles(result), QStringList{u"导入章节1"_s});
        QCOMPARE(bodies(result), QStringList{u"## 3\n\n尾"_s});
    }

    void detectedNumber_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<qint64>("number"); // -1: none
        // All ASCII digits in the heading are joined before conversion, so 3 and 5 give 35 rather
        // than 3.
        QTest::newRow("digits of two numbers joined") << u"第3章 第5节"_s << qint64(35);
        QTest::newRow("chinese numeral") << u"## 第一百零五章 远行"_s << qint64(105);
        QTest::newRow("full-width digits are no ASCII number") << u"第１２章"_s << qint64(-1);
        // Thirty nines exceed qint64, which holds at most 19 digits, so the digits are given up
        // and 二 gives 2.
        QTest::newRow("overflowing digits fall to the numeral") << (u"第二章 "_s + QString(30, u'9')) << qint64(2);
        QTest::newRow("no number") << u"楔子"_s << qint64(-1);
    }
    void detectedNumber()
    {
        QFETCH(QString, heading);
        QFETCH(qint64, number);
        QCOMPARE(legacyDetectedChapterNumber(heading), number < 0 ? std::nullopt : std::optional<qint64>(number));
    }

    void largeManuscriptNote_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qsizetype>("characters");
        QTest::addColumn<bool>("noted");
        // The limit is exclusive: 2 × 1024 × 1024 = 2097152 bytes gives no note. Either measure
        // alone is enough to trigger it.
        QTest::newRow("exactly 2 MiB") << qint64(2097152) << qsizetype(10) << false;
        QTest::newRow("one byte over 2 MiB") << qint64(2097153) << qsizetype(10) << true;
        QTest::newRow("small file, long text") << qint64(10) << qsizetype(300001) << true;
        QTest::newRow("small file, 300000 characters") << qint64(10) << qsizetype(300000) << false;
        QTest::newRow("no file, long text") << qint64(-1) << qsizetype(300001) << true;
    }
    void largeManuscriptNote()
    {
        QFETCH(qint64, bytes);
        QFETCH(qsizetype, characters);
        QFETCH(bool, noted);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"旧稿.txt"_s);
        // A negative size writes nothing, so the path names a missing file and the text length
        // alone must decide.
        if (bytes >= 0)
            writeTestFile(path, QByteArray(bytes, 'a'));
        // Each "文" with a combining mark is one character of two UTF-16 units.
        QString text;
        // With 300000 characters the text holds 600000 UTF-16 units, so a limit checked against
        // QString::size() would wrongly produce the note.
        for (qsizetype i = 0; i < characters; ++i)
            text += u"文\u0301"_s;
        const QString note = legacyLargeManuscriptNote(path, text);
        QCOMPARE(note.isEmpty(), !noted);
        if (noted)
            QCOMPARE(note, u"大稿模式：会先拆章进入标准正文文件，避免单个超大 Markdown 被项目扫描跳过"_s);
    }
};

// The GUI-less main creates a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLegacyChapterRecognition)
#include "tst_legacy_chapter_recognition.moc"
