/*
 * Checks the chapter scan, the numeral parser and the slug, digest and list helpers, mostly
 * through Qt Test data tables. Qt Test runs a slot once per row of its matching _data slot, and
 * QFETCH pulls the current row's cells. The chapter scan is compared twice per row, with the
 * listed numbers and with a regular expression kept here, so a change to the accepted forms has to
 * be made in both. Longer hashes are computed while the test runs instead of being written out.
 */
#include <QRegularExpression>
#include <QTest>

#include "app/Hashing.h"
#include "app/Regex.h"
#include "memory/HierarchyIds.h"
#include "memory/MemoryGrowthStore.h"

using namespace Qt::StringLiterals;

namespace {

// The numbers the expression the chapter scan stands for would give.
QList<qint64> referencesByExpression(const QString &text)
{
    // Compiled once, on first use. Group 1 holds the Chinese form and group 2 the English one. The
    // first class has no 零, 〇, 两 or 千, so those break a match even where parseChapterNumeral alone
    // could read them.
    static const QRegularExpression pattern =
        Regex::compile(u"第\\s*([0-9０-９一二三四五六七八九十百]+)\\s*章|chapter\\s*([0-9]+)"_s, true);
    QList<qint64> numbers;
    for (auto matches = pattern.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        for (int group = 1; group <= 2; ++group) {
            // Just one alternative takes part in a match; the group of the other has start -1.
            if (match.capturedStart(group) < 0)
                continue;
            if (const auto number = parseChapterNumeral(match.captured(group))) {
                // A repeated number keeps its first place: 第十二章, 第12章, 第 3 章 gives 12, 3.
                if (!numbers.contains(*number))
                    numbers.append(*number);
                break;
            }
        }
    }
    return numbers;
}

} // namespace

// Identifiers of the hierarchical memory: cleaned lists, slugs, hashes and
// the chapters a text names.
class TestHierarchyIds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizedListsKeepTheFirstOfEachCase()
    {
        // Strings are trimmed before they are compared, so " 灯 " and 灯 are one entry, and the null
        // string and the lone U+3000 drop out as empty. LAMP wins over lamp because it comes
        // first.
        QCOMPARE(normalizedUniqueStrings({u" 灯 "_s, u"灯"_s, QString(), u"LAMP"_s, u"lamp"_s, u"\u3000"_s}),
                 (QStringList{u"灯"_s, u"LAMP"_s}));
    }

    void slugs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("slug");
        QTest::newRow("chinese stays") << u"人物"_s << u"人物"_s;
        QTest::newRow("slash") << u"地点/组织"_s << u"地点-组织"_s;
        QTest::newRow("underscore") << u"01_正文卷"_s << u"01-正文卷"_s;
        // The comma and the two spaces collapse into one hyphen, and the hyphens at both ends go.
        QTest::newRow("runs and ends") << u" --Hello,  World!-- "_s << u"hello-world"_s;
        QTest::newRow("two spaces") << u"  "_s << u"empty"_s;
        // Blank text has a fixed slug, but text that only loses its characters to cleaning falls
        // back to 20 hex digits of its hash, so different punctuation still gets different slugs.
        QTest::newRow("punctuation only") << u"——"_s << Hashing::sha256Hex(u"——"_s).left(20);
        QTest::newRow("48 graphemes") << QString(48, u'章') << QString(48, u'章');
        // One grapheme over the limit of 48 switches to the hash; the slug is not cut short.
        QTest::newRow("49 graphemes") << QString(49, u'章') << Hashing::sha256Hex(QString(49, u'章')).left(20);
        // The digest is over the trimmed text before lower-casing.
        QTest::newRow("49 with case") << u" "_s + QString(49, u'A') << Hashing::sha256Hex(QString(49, u'A')).left(20);
        // A combining mark is part of its letter: 48 characters, 96 code points.
        const QString marked = QString(u"e\u0301"_s).repeated(48);
        QTest::newRow("marks count with their letter") << marked << marked;
    }

    void slugs()
    {
        QFETCH(QString, text);
        QFETCH(QString, slug);
        QCOMPARE(hierarchySlug(text), slug);
    }

    void shortHashAndDigest()
    {
        // A null QString is hashed as empty input, and both functions agree on the first 16
        // digits.
        QCOMPARE(hierarchyShortHash(QString()), u"e3b0c44298fc1c14"_s);
        QCOMPARE(memoryGrowthDigest(QString(), 16), u"e3b0c44298fc1c14"_s);
        QCOMPARE(memoryGrowthDigest(u"灯"_s, 64), Hashing::sha256Hex(u"灯"_s));
        // A SHA-256 digest has 64 hex digits, so a request for 100 returns those 64 without
        // padding.
        QCOMPARE(memoryGrowthDigest(u"灯"_s, 100), Hashing::sha256Hex(u"灯"_s));
    }

    void chapterReferences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("numbers");
        QTest::newRow("full-width digits") << u"第１２章"_s << QList<qint64>{12};
        QTest::newRow("chinese") << u"第十二章"_s << QList<qint64>{12};
        QTest::newRow("once in order") << u"见第十二章，又见第12章与第 3 章"_s << QList<qint64>{12, 3};
        QTest::newRow("english any case") << u"CHAPTER 7 and chapter7"_s << QList<qint64>{7};
        QTest::newRow("ten") << u"第十章"_s << QList<qint64>{10};
        QTest::newRow("twenty-five") << u"第二十五章"_s << QList<qint64>{25};
        // The scan stops at 零 and finds no 章 after 百. The parser itself reads 一百零五 as 105, as
        // numerals_data shows.
        QTest::newRow("hundred and five") << u"第一百零五章"_s << QList<qint64>{};
        QTest::newRow("zero word") << u"第零章"_s << QList<qint64>{};
        QTest::newRow("zero digit") << u"第0章"_s << QList<qint64>{0};
        // Digits without 十 or 百 are not read by position: 二三 gives 3, not 23.
        QTest::newRow("digit run") << u"第二三章"_s << QList<qint64>{3};
        QTest::newRow("no thousand") << u"第一千二百章"_s << QList<qint64>{};
        QTest::newRow("ideographic space") << u"第\u3000八\u3000章"_s << QList<qint64>{8};
        // After 第12 fails on 节 the scan has to go on and still find 第3章.
        QTest::newRow("no closing") << u"第12节 第3章"_s << QList<qint64>{3};
    }

    void chapterReferences()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, numbers);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(::chapterReferences(text), numbers);
        // The scan gives what the expression it stands for gives.
        QCOMPARE(::chapterReferences(text), referencesByExpression(text));
        QCOMPARE(firstChapterReference(text), numbers.isEmpty() ? std::nullopt : std::optional(numbers.first()));
    }

    void numerals_data()
    {
        QTest::addColumn<QString>("numeral");
        QTest::addColumn<qint64>("value"); // -1: none
        QTest::newRow("十") << u"十"_s << qint64(10);
        QTest::newRow("十二") << u"十二"_s << qint64(12);
        QTest::newRow("二十五") << u"二十五"_s << qint64(25);
        QTest::newRow("一百零五") << u"一百零五"_s << qint64(105);
        QTest::newRow("两百") << u"两百"_s << qint64(200);
        // 〇 alone gives no number while a plain 0 gives 0, so callers must tell none from zero.
        QTest::newRow("〇") << u"〇"_s << qint64(-1);
        QTest::newRow("plain 0") << u"0"_s << qint64(0);
        QTest::newRow("full-width") << u"０７"_s << qint64(7);
        QTest::newRow("signed") << u"-3"_s << qint64(-3);
        // Thirty nines do not fit in qint64 and give none, not a wrapped value.
        QTest::newRow("overflow") << QString(30, u'9') << qint64(-1);
        QTest::newRow("foreign") << u"十x"_s << qint64(-1);
    }

    void numerals()
    {
        QFETCH(QString, numeral);
        QFETCH(qint64, value);
        const std::optional<qint64> parsed = parseChapterNumeral(numeral);
        QCOMPARE(parsed.value_or(-1), value);
        // value_or(-1) cannot tell a parsed -1 from no value, so presence is checked separately.
        QCOMPARE(parsed.has_value(), value != -1);
    }
};

// Runs under QCoreApplication, without a GUI. The moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestHierarchyIds)
#include "tst_hierarchy_ids.moc"
