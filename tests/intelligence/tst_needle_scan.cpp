/*
 * Checks the counting of many needles in one text, each with its own limit, against a plain
 * reference built from QString::indexOf. Every case runs the scan and the reference on the same
 * input and compares both the counts and the offset of each needle's first match. A hand-written
 * table also states the expected counts, so a mistake shared by both sides would still show, while
 * a seeded random case brings in a thousand needles. Needles, limits, counts and offsets are
 * parallel vectors: index k means the same needle in all of them.
 */
#include <QRandomGenerator>
#include <QTest>

#include "intelligence/NeedleScan.h"

using namespace Qt::StringLiterals;

namespace {

using Counts = std::vector<int>;
using Offsets = std::vector<qsizetype>;

// What the scan stands for: each needle looked for on its own with repeated
// indexOf calls, going on where its previous match ended.
void countOneByOne(const QString &text, const std::vector<QString> &needles, const Counts &limits, Counts &counts,
                   Offsets &firstAt)
{
    counts.assign(needles.size(), 0);
    firstAt.assign(needles.size(), -1);
    for (size_t k = 0; k < needles.size(); ++k) {
        // indexOf finds an empty needle at the position it starts from, and adding a size of 0
        // would never move on, so the loop would count one place up to the limit. Skipping leaves
        // count 0 and offset -1.
        if (needles[k].isEmpty())
            continue;
        // With "aa" in "aaaaa" the matches are at 0 and 2; the search from 4 finds nothing, so the
        // count is 2. A limit of 0 keeps the body from running at all, and the first offset stays
        // -1 even if the needle occurs.
        for (qsizetype at = text.indexOf(needles[k]); at >= 0 && counts[k] < limits[k];
             at = text.indexOf(needles[k], at + needles[k].size())) {
            if (counts[k]++ == 0)
                firstAt[k] = at;
        }
    }
}

} // namespace

class TestNeedleScan : public QObject
{
    Q_OBJECT

private slots:
    void countsAsIndexOfWould_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("needles");
        QTest::addColumn<QList<int>>("limits");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("overlapping repeats count apart") << u"aaaaa"_s << QStringList{u"aa"_s} << QList<int>{9}
                                                         << QList<int>{2};
        QTest::newRow("needles of one first unit, a prefix of another")
            << u"雨夜雨夜旧城雨"_s << QStringList{u"雨夜旧"_s, u"雨"_s, u"雨夜"_s} << QList<int>{9, 9, 9}
            << QList<int>{1, 3, 2};
        QTest::newRow("one unit at the very end") << u"旧城雨"_s << QStringList{u"雨"_s, u"城雨夜"_s}
                                                  << QList<int>{9, 9} << QList<int>{1, 0};
        QTest::newRow("a pair cut by the end") << u"旧城雨"_s << QStringList{u"雨夜"_s} << QList<int>{9}
                                               << QList<int>{0};
        QTest::newRow("limits stop each needle alone")
            << u"林舟林舟林舟林"_s << QStringList{u"林舟"_s, u"林"_s} << QList<int>{2, 0} << QList<int>{2, 0};
        QTest::newRow("empty needle counts none") << u"abc"_s << QStringList{QString(), u"b"_s}
                                                  << QList<int>{9, 9} << QList<int>{0, 1};
        // Both characters begin with the same high surrogate and differ only in the low one, so a
        // scan by UTF-16 units must compare past the first unit to tell them apart.
        QTest::newRow("Extension B ideographs, surrogate pairs")
            << u"𠀀𠀁𠀀𠀁"_s << QStringList{u"𠀀𠀁"_s, u"𠀁"_s} << QList<int>{9, 9} << QList<int>{2, 2};
        QTest::newRow("empty text") << QString() << QStringList{u"a"_s} << QList<int>{9} << QList<int>{0};
    }

    void countsAsIndexOfWould()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, needles);
        QFETCH(QList<int>, limits);
        QFETCH(QList<int>, expected);
        const std::vector<QString> list(needles.cbegin(), needles.cend());
        const Counts limitList(limits.cbegin(), limits.cend());
        Counts counts;
        Offsets firstAt;
        NeedleScan(list).count(text, limitList, counts, &firstAt);
        QCOMPARE(counts, Counts(expected.cbegin(), expected.cend()));
        Counts reference;
        Offsets referenceFirst;
        countOneByOne(text, list, limitList, reference, referenceFirst);
        QCOMPARE(counts, reference);
        QCOMPARE(firstAt, referenceFirst);
    }

    // A chat query's thousand ideograph pairs over a text of the same few
    // characters, so pairs share first units and hashed pairs collide.
    void aThousandNeedlesAsOneByOne()
    {
        // The fixed seed makes every run draw the same needles, text and limits, so a failure can
        // be repeated.
        QRandomGenerator random(68);
        const QString alphabet = u"林舟雨夜旧城钟表匠的女儿岚灯塔潮汐信封"_s;
        const auto randomText = [&](int length) {
            QString text;
            for (int i = 0; i < length; ++i)
                text.append(alphabet[random.bounded(int(alphabet.size()))]);
            return text;
        };
        std::vector<QString> needles;
        // Lengths run from 1 to 3. About a third of the needles are single characters drawn from
        // only 19, so equal needles are to be expected, and each still needs its own count under
        // its own limit.
        for (int i = 0; i < 1000; ++i)
            needles.push_back(randomText(1 + random.bounded(3)));
        const QString text = randomText(20000);
        Counts limits;
        // Limits run from 1 to 79. A single character is expected about 1050 times in the text and
        // reaches its limit, a pair about 55 times and may or may not, and three characters about
        // 3 times and mostly do not.
        for (size_t k = 0; k < needles.size(); ++k)
            limits.push_back(random.bounded(1, 80));
        Counts counts;
        Offsets firstAt;
        NeedleScan(needles).count(text, limits, counts, &firstAt);
        Counts reference;
        Offsets referenceFirst;
        countOneByOne(text, needles, limits, reference, referenceFirst);
        QCOMPARE(counts, reference);
        QCOMPARE(firstAt, referenceFirst);
    }
};

QTEST_GUILESS_MAIN(TestNeedleScan)
#include "tst_needle_scan.moc"
