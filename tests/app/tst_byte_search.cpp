#include <QTest>

#include "app/ByteSearch.h"

namespace {

bool naiveContains(const QByteArray &haystack, const QByteArray &needle)
{
    return haystack.indexOf(needle) >= 0;
}

} // namespace

// The byte look of the keyword search: the same answer as a plain search
// wherever the needle lies against the sixteen-byte blocks.
class TestByteSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersAsAPlainSearch_data()
    {
        QTest::addColumn<QByteArray>("needle");
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("two bytes") << QByteArray("xy");
        QTest::newRow("three bytes, first equals last") << QByteArray("xyx");
        QTest::newRow("one ideograph pair") << QByteArray("叫量");
        QTest::newRow("longer than a block") << QByteArray("叫量月叫量月叫量月");
    }
    void answersAsAPlainSearch()
    {
        QFETCH(QByteArray, needle);
        // Filler of the needle's own bytes in another order, so that partial
        // matches (first or last byte alone, both with a wrong middle) are
        // everywhere.
        QByteArray filler;
        for (qsizetype k = needle.size() - 1; k >= 0; --k)
            filler += needle.at(k);
        filler += "a";
        for (int length = 0; length <= 70; ++length) {
            QByteArray haystack;
            while (haystack.size() < length)
                haystack += filler;
            haystack.truncate(length);
            QCOMPARE(containsBytes(haystack, needle), naiveContains(haystack, needle));
            for (int at = 0; at + needle.size() <= length; ++at) {
                QByteArray planted = haystack;
                planted.replace(at, needle.size(), needle);
                QVERIFY2(containsBytes(planted, needle), qPrintable(QStringLiteral("length %1, at %2").arg(length).arg(at)));
                // The needle cut short by one byte at the end is not found
                // unless the filler completes it.
                QByteArray cut = planted.left(at + needle.size() - 1);
                QCOMPARE(containsBytes(cut, needle), naiveContains(cut, needle));
            }
        }
    }

    void emptyNeedleAndShortHaystack()
    {
        QVERIFY(containsBytes(QByteArrayView(), QByteArrayView()));
        QVERIFY(containsBytes("abc", QByteArrayView()));
        QVERIFY(!containsBytes("ab", "abc"));
        QVERIFY(!containsBytes(QByteArrayView(), "a"));
    }
};

QTEST_GUILESS_MAIN(TestByteSearch)
#include "tst_byte_search.moc"
