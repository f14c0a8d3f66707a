#include <algorithm>

#include <QTest>

#include "app/NaturalOrder.h"

using namespace Qt::StringLiterals;

// The one natural order is a strict weak order, and the direct compare and
// the sort keys agree on it: every sort gives the same order on every run.
class TestNaturalOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compareAgreesWithTheSortKeys_data()
    {
        QTest::addColumn<QStringList>("names");
        // An ignorable character after a digit against non-ASCII digits:
        // the collator's own compare made these three a cycle.
        QTest::newRow("soft hyphen after a digit, Arabic-Indic digits")
            << QStringList{u"0\u00ADM"_s, u"0N"_s, u"0\u0661V"_s};
        QTest::newRow("chapters") << QStringList{u"第10章"_s, u"第2章"_s, u"第2章 "_s, u"第１章"_s, u"第02章"_s};
        QTest::newRow("case and ignorables")
            << QStringList{u"a\u200B1"_s, u"A1"_s, u"a01"_s, u"a\u00AD2"_s, u"a\u0662"_s, u"a10"_s};
    }

    void compareAgreesWithTheSortKeys()
    {
        QFETCH(QStringList, names);
        for (const QString &a : names) {
            QCOMPARE(NaturalOrder::compare(a, a), 0);
            for (const QString &b : names) {
                const int direct = NaturalOrder::compare(a, b);
                const bool keyed = NaturalOrder::keyLess(NaturalOrder::sortKey(a), NaturalOrder::sortKey(b));
                QCOMPARE(direct < 0, keyed);
                QCOMPARE(direct<0, NaturalOrder::compare(b, a)> 0);
                for (const QString &c : names) {
                    if (NaturalOrder::less(a, b) && NaturalOrder::less(b, c))
                        QVERIFY2(NaturalOrder::less(a, c), qPrintable(a + u" < " + b + u" < " + c));
                }
            }
        }
        // Every starting order sorts to the same list, with either comparator.
        QStringList expected = names;
        NaturalOrder::sort(expected);
        QStringList permutation = names;
        std::sort(permutation.begin(), permutation.end());
        do {
            QStringList direct = permutation;
            std::stable_sort(direct.begin(), direct.end(), NaturalOrder::less);
            QCOMPARE(direct, expected);
            QStringList keyed = permutation;
            NaturalOrder::sort(keyed);
            QCOMPARE(keyed, expected);
        } while (std::next_permutation(permutation.begin(), permutation.end()));
    }
};

QTEST_GUILESS_MAIN(TestNaturalOrder)
#include "tst_natural_order.moc"
