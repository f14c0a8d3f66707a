/*
 * Puts one table of haystacks and needles through TextUnits::containsCaseInsensitive and through a
 * CaseInsensitiveNeedle, and asks both for the answer written in the row. The expected value is a
 * literal, so the two can't pass by being wrong in the same way. The prepared needle is asked
 * twice, bare and with the haystack's CaseFoldedUnits, and the unit set is then checked on its
 * own.
 */
#include <QTest>

#include "app/CaseInsensitiveNeedle.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

// A needle answers as TextUnits::containsCaseInsensitive does, whether it
// takes the plain search (no letter with case) or the folding one, and the
// unit sets never rule out a haystack that holds it.
class TestCaseInsensitiveNeedle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersAsTheFoldingSearch_data()
    {
        QTest::addColumn<QString>("haystack");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("found");
        QTest::newRow("Chinese") << u"张三和李四是什么关系"_s << u"李四"_s << true;
        QTest::newRow("Chinese absent") << u"张三和李四"_s << u"王五"_s << false;
        // An empty needle is found nowhere, unlike with QString::contains, which answers true for
        // one.
        QTest::newRow("empty needle") << u"张三"_s << QString() << false;
        QTest::newRow("needle longer") << u"张"_s << u"张三"_s << false;
        QTest::newRow("ASCII case") << u"The STORYGRAPH view"_s << u"Storygraph"_s << true;
        QTest::newRow("digits and punctuation") << u"第10章，雨夜"_s << u"10章，"_s << true;
        QTest::newRow("Kelvin sign folds to k") << u"\u212Aing"_s << u"king"_s << true;
        QTest::newRow("long s folds to s") << u"\u017Fword"_s << u"sword"_s << true;
        QTest::newRow("full-width capitals") << u"ＡＢＣ剑"_s << u"ａｂｃ"_s << true;
        QTest::newRow("Greek") << u"ΣΟΦΊΑ"_s << u"σοφία"_s << true;
        // Above U+FFFF a character takes two UTF-16 units, and the two cases of this letter differ
        // in the second: D801 DC00 against D801 DC28. Folding unit by unit would miss the match.
        QTest::newRow("Deseret (surrogates)") << u"\U00010400x"_s << u"\U00010428"_s << true;
        QTest::newRow("ideograph beyond the BMP") << u"\U00020000甲"_s << u"\U00020000"_s << true;
        QTest::newRow("no width folding") << u"ABC"_s << u"ａｂｃ"_s << false;
        QTest::newRow("line feed") << u"甲\n乙"_s << u"甲\n乙"_s << true;
    }
    void answersAsTheFoldingSearch()
    {
        QFETCH(QString, haystack);
        QFETCH(QString, needle);
        QFETCH(bool, found);
        QCOMPARE(TextUnits::containsCaseInsensitive(haystack, needle), found);
        const CaseInsensitiveNeedle prepared(needle);
        QCOMPARE(prepared.isIn(haystack), found);
        QCOMPARE(prepared.isIn(haystack, CaseFoldedUnits(haystack)), found);
        // Covering is asserted for the rows that match; a set keeps no order, so an absent needle
        // may be covered too.
        if (found) // a haystack of two parts covers what either holds
            QVERIFY(CaseFoldedUnits(QString(u"无关"_s + haystack)).covers(prepared.units()));
    }
};

QTEST_GUILESS_MAIN(TestCaseInsensitiveNeedle)
#include "tst_case_insensitive_needle.moc"
