/*
 * Checks how usage estimates become a summary with a cost tier, and how a history record without
 * such a summary is read from and written to JSON. The summary is optional in both: it may be
 * absent, and then stays absent.
 */
#include <QTest>

#include "prompts/PromptHistoryRecords.h"

using namespace Qt::StringLiterals;

class TestPromptHistoryRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void costTiers_data()
    {
        QTest::addColumn<qint64>("request");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("tier");
        // The tiers change at 1200 and at 5000, and each limit belongs to the upper tier.
        QTest::newRow("just below 1200") << qint64(700) << qint64(499) << qint64(1199) << u"轻"_s;
        QTest::newRow("1200") << qint64(700) << qint64(500) << qint64(1200) << u"中"_s;
        QTest::newRow("4999") << qint64(4000) << qint64(999) << qint64(4999) << u"中"_s;
        QTest::newRow("5000") << qint64(4000) << qint64(1000) << qint64(5000) << u"高"_s;
    }

    void costTiers()
    {
        QFETCH(qint64, request);
        QFETCH(qint64, output);
        QFETCH(qint64, total);
        QFETCH(QString, tier);
        // The first argument stays out of the total: 700 + 499 gives 1199, not 1299, with 100
        // passed here.
        const auto summary = PromptHistoryUsageSummary::fromEstimates(100, request, output);
        QVERIFY(summary);
        QCOMPARE(summary->totalTokenEstimate, total);
        QCOMPARE(summary->costTier, tier);
    }

    void noEstimatesNoSummary() { QVERIFY(!PromptHistoryUsageSummary::fromEstimates(0, 0, 0)); }

    void lineWithoutUsageSummary()
    {
        const QByteArray line =
            R"({"id":"A","date":"2026-12-16 10:00","action":"续写","filePath":"未打开文件",)"
            R"("model":"m","status":"成功","durationMS":12,"prompt":"p","input":"i","output":"o","error":""})";
        auto entry = json::fromJsonBytes<PromptHistoryEntry>(line);
        QVERIFY(entry.hasValue());
        QVERIFY(!entry->usageSummary);
        // An absent summary leaves its key out altogether, rather than writing null.
        QVERIFY(!json::toJsonObject(*entry)->contains(u"usageSummary"_s));
        QByteArray wrong = line;
        // Turns the number into a string. Reading is strict about types and must refuse the
        // record, not convert "12".
        wrong.replace("\"durationMS\":12", "\"durationMS\":\"12\"");
        QVERIFY(!json::fromJsonBytes<PromptHistoryEntry>(wrong).hasValue());
    }
};

QTEST_GUILESS_MAIN(TestPromptHistoryRecords)
#include "tst_prompt_history_records.moc"
