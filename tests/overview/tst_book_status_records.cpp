/*
 * Checks the book status records as plain values: the texts a fresh overview starts with, the JSON
 * form of overviews and metrics, and the one-line summary of a chapter order alignment. The
 * table-driven tests pair a data slot with a test slot of the same name, and the alignment rows
 * are built by one positional helper. No vault or widget takes part, so a main without a GUI is
 * enough.
 */
#include <QTest>

#include "app/Clock.h"
#include "app/Json.h"
#include "overview/BookStatusRecords.h"

using namespace Qt::StringLiterals;

namespace {

// Arguments are passed on by position, so their order must follow the field order of the record.
// The alignment starts active; a row for the inactive case has to switch isActive off itself.
BinderOrderAlignment alignment(qint64 entries, qint64 missing, qint64 stale, qint64 duplicates, qint64 mismatches,
                               const QString &label = {}, const QString &pair = {}, const QString &latest = {})
{
    return BinderOrderAlignment{true, entries, missing, stale, duplicates, mismatches, label, pair, 1, latest};
}

} // namespace

class TestBookStatusRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newOverviewCarriesTheDefaults()
    {
        // Must stand before the overview is constructed, because generatedAt is filled in at
        // construction. The seconds are dropped, not rounded: 09:42:31 becomes 09:42.
        Clock::Override clock(QDateTime(QDate(2025, 3, 1), QTime(9, 42, 31)));
        const BookStatusOverview overview;
        QCOMPARE(overview.generatedAt, u"2025-03-01 09:42"_s);
        QCOMPARE(overview.progressLine, u"尚未建立书稿状态。"_s);
        QCOMPARE(overview.nextActionLine, u"先打开项目总览并刷新章节索引。"_s);
        QVERIFY(overview.metrics.isEmpty());
    }

    void overviewJsonNeedsEveryKey()
    {
        BookStatusOverview overview;
        overview.metrics.append(
            BookStatusMetric{BookStatusMetricKind::compile, BookStatusTrustLevel::good, u"3/3"_s, u"d"_s, u"a"_s});
        const auto encoded = json::toJsonObject(overview);
        QVERIFY(encoded);
        QCOMPARE(encoded->value(u"metrics"_s).toArray().first().toObject().value(u"level"_s), u"稳定"_s);
        QCOMPARE(json::fromJsonValue<BookStatusOverview>(*encoded).value(), overview);
        // One key taken out of an otherwise complete object: decoding then fails as a whole
        // instead of falling back to the default line.
        QJsonObject withoutTrustLine = *encoded;
        withoutTrustLine.remove(u"memoryTrustLine"_s);
        QVERIFY(!json::fromJsonValue<BookStatusOverview>(withoutTrustLine));
    }

    void metricLevelByRawValue_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("reads");
        QTest::newRow("label 稳定") << u"稳定"_s << true;
        QTest::newRow("case name good") << u"good"_s << false;
    }

    void metricLevelByRawValue()
    {
        QFETCH(QString, level);
        QFETCH(bool, reads);
        // The other keys are all there, with empty strings for the texts, so the result of
        // decoding depends on level alone.
        const QJsonObject metric{{u"kind"_s, u"authorSovereignty"_s},
                                 {u"level"_s, level},
                                 {u"value"_s, QString()},
                                 {u"detail"_s, QString()},
                                 {u"action"_s, QString()}};
        const auto decoded = json::fromJsonValue<BookStatusMetric>(metric);
        QCOMPARE(bool(decoded), reads);
        if (reads)
            QCOMPARE(decoded->level, BookStatusTrustLevel::good);
        QCOMPARE(bookStatusMetricTitle(BookStatusMetricKind::authorSovereignty), u"AI 主权"_s);
    }

    void binderAlignmentLine_data()
    {
        QTest::addColumn<BinderOrderAlignment>("value");
        QTest::addColumn<QString>("line");
        // With isActive false, the counts 12, 3, 1, 0 and 2 leave no trace in the line.
        BinderOrderAlignment inactive = alignment(12, 3, 1, 0, 2);
        inactive.isActive = false;
        QTest::newRow("nothing stored") << inactive << u"未写入 Binder Order"_s;
        QTest::newRow("all in order") << alignment(12, 0, 0, 0, 0) << u"已排序 12"_s;
        QTest::newRow("with latest operation")
            << alignment(12, 0, 0, 0, 0, {}, {}, u"第3章上移"_s) << u"已排序 12 · 最近 第3章上移"_s;
        QTest::newRow("missing chapters") << alignment(12, 2, 0, 0, 0) << u"已排序 12 · 缺序 2 · 陈旧 0 · 重复 0"_s;
        // A single mismatch is enough to bring out the three zero counts, which the all-in-order
        // row leaves out. The blank and the newline around the pair are trimmed.
        QTest::newRow("numeric difference only")
            << alignment(12, 0, 0, 0, 1, u"第5章排在第3章前"_s, u" a.md -> b.md\n"_s)
            << u"已排序 12 · 缺序 0 · 陈旧 0 · 重复 0 · 章号差异 1：第5章排在第3章前 · 第一处 a.md -> b.md · 手动顺序优先"_s;
        QTest::newRow("numeric difference and a duplicate")
            << alignment(12, 0, 0, 1, 1, u"第5章排在第3章前"_s, u"a.md -> b.md"_s, u"锁定顺序"_s)
            << u"已排序 12 · 缺序 0 · 陈旧 0 · 重复 1 · 章号差异 1：第5章排在第3章前 · 第一处 a.md -> b.md · 最近 锁定顺序"_s;
        // A pair that is blank after trimming loses its whole part, but the label goes in
        // untrimmed: its one blank plus the blank that opens the separator give the two blanks
        // after the colon.
        QTest::newRow("blank pair, blank label")
            << alignment(12, 0, 0, 0, 1, u" "_s, u"  "_s)
            << u"已排序 12 · 缺序 0 · 陈旧 0 · 重复 0 · 章号差异 1：  · 手动顺序优先"_s; // the label is one blank
    }

    void binderAlignmentLine()
    {
        QFETCH(BinderOrderAlignment, value);
        QFETCH(QString, line);
        QCOMPARE(value.binderOrderAlignmentSummary(), line);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestBookStatusRecords)
#include "tst_book_status_records.moc"
