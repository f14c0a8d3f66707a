#include <QTest>

#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

class TestTextUnits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void containsCaseInsensitive_data()
    {
        QTest::addColumn<QString>("haystack");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("contained");
        QTest::newRow("empty needle") << u"雨夜"_s << QString() << false;
        QTest::newRow("both empty") << QString() << QString() << false;
        QTest::newRow("Latin case") << u"Chapter ONE"_s << u"one"_s << true;
        QTest::newRow("CJK") << u"第3章 雨夜"_s << u"雨夜"_s << true;
        QTest::newRow("absent") << u"雨夜"_s << u"晴天"_s << false;
    }

    void containsCaseInsensitive()
    {
        QFETCH(QString, haystack);
        QFETCH(QString, needle);
        QFETCH(bool, contained);
        QCOMPARE(TextUnits::containsCaseInsensitive(haystack, needle), contained);
    }

    void codePointLess_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        // U+FF5C sorts before U+20000 by scalar value, after it in UTF-16.
        QTest::newRow("BMP before supplementary") << u"\uFF5C"_s << u"\U00020000"_s << true;
        QTest::newRow("supplementary after BMP") << u"\U00020000"_s << u"\uFF5C"_s << false;
        QTest::newRow("below surrogates") << u"\u4E00"_s << u"\U00020000"_s << true;
        QTest::newRow("prefix first") << u"本"_s << u"本书"_s << true;
        QTest::newRow("equal") << u"本书"_s << u"本书"_s << false;
        QTest::newRow("本书 before 本地") << u"System-1 本书记忆"_s << u"System-1 本地关键词"_s << true;
    }

    void codePointLess()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, less);
        QCOMPARE(TextUnits::codePointLess(a, b), less);
    }

    // Chapter lengths count scalars that are not blank, unlike the grapheme count.
    void nonBlankCharacterCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("nonBlank");
        QTest::addColumn<qsizetype>("graphemes");
        QTest::newRow("CJK with blanks") << u" 雨夜\n\u3000来客\t"_s << qsizetype(4) << qsizetype(4);
        QTest::newRow("emoji, one scalar") << u"👍"_s << qsizetype(1) << qsizetype(1);
        QTest::newRow("combining accent, two scalars") << u"e\u0301"_s << qsizetype(2) << qsizetype(1);
        QTest::newRow("line breaks of every kind") << u"甲\r\n乙\u2028丙\u00A0"_s << qsizetype(3) << qsizetype(3);
        QTest::newRow("empty") << QString() << qsizetype(0) << qsizetype(0);
    }

    void nonBlankCharacterCount()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, nonBlank);
        QFETCH(qsizetype, graphemes);
        QCOMPARE(TextUnits::nonBlankCharacterCount(text), nonBlank);
        QCOMPARE(TextUnits::nonWhitespaceCharacterCount(text), graphemes);
    }
};

QTEST_GUILESS_MAIN(TestTextUnits)
#include "tst_text_units.moc"
