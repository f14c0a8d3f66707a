/*
 * Checks how the execution record of a workflow action travels through JSON, above all what a
 * missing key means compared with an empty or unreadable value. Records come from the factory
 * `started`, are written by `json::toJsonObject`, and are read back from an object or from raw
 * bytes. A refused input gives an empty result, so each read is tested before it is dereferenced.
 * The slots share no state and can run in any order.
 */
#include <QJsonObject>
#include <QTest>

#include "ai/runs/AIWorkflowRecords.h"
#include "app/Clock.h"

using namespace Qt::StringLiterals;

// The execution record of a workflow action as the run store writes and reads it.
class TestWorkflowActionExecution : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validationChecksStayAbsentUntilValidationRan()
    {
        const AIWorkflowActionExecution fresh = AIWorkflowActionExecution::started(u"2025-05-01 08:09"_s);
        const QJsonObject object = *json::toJsonObject(fresh);
        QVERIFY(!object.contains(u"validationChecks"_s));
        // Pins the whole key set of a fresh record: ten keys are written while the optional one is
        // left out, so another key that is written unconditionally fails here.
        QCOMPARE(object.size(), 10);
        const auto read = json::fromJsonValue<AIWorkflowActionExecution>(object);
        QVERIFY(read);
        QVERIFY(!read->validationChecks.has_value());
        QCOMPARE(*read, fresh);

        // Validation that found nothing is kept apart from validation that never ran.
        AIWorkflowActionExecution validated = fresh;
        validated.validationChecks = QList<AISupervisorContractCheck>{};
        const QJsonObject written = *json::toJsonObject(validated);
        QVERIFY(written.contains(u"validationChecks"_s));
        const auto reread = json::fromJsonValue<AIWorkflowActionExecution>(written);
        QVERIFY(reread && reread->validationChecks && reread->validationChecks->isEmpty());
    }

    void onlyPhaseReadsTheDefaults()
    {
        // The stamp of a record that has none comes from the clock at reading time, so the
        // override must stand before the read. The 30 seconds show the cut to minutes: 08:09:30
        // has to equal a record started at 08:09.
        Clock::Override clock(QDateTime::fromString(u"2025-05-01T08:09:30"_s, Qt::ISODate));
        const auto read = json::fromJsonBytes<AIWorkflowActionExecution>(R"({"phase": "产物校验"})");
        QVERIFY(read);
        AIWorkflowActionExecution expected = AIWorkflowActionExecution::started(u"2025-05-01 08:09"_s);
        expected.phase = AIWorkflowExecutorPhase::validating;
        QCOMPARE(*read, expected);
    }

    void phases_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<AIWorkflowExecutorPhase>("phase");
        QTest::newRow("no phase") << QByteArray(R"({"statusLine": "等待"})") << true
                                  << AIWorkflowExecutorPhase::planned;
        QTest::newRow("executing") << QByteArray(R"({"phase": "执行中"})") << true
                                   << AIWorkflowExecutorPhase::executing;
        // A missing phase falls back to planned, but a present and unknown one refuses the whole
        // record. The enumerator's own name counts as unknown too. In the refused rows the phase
        // column is filler that phases() does not compare.
        QTest::newRow("case name") << QByteArray(R"({"phase": "executing"})") << false
                                   << AIWorkflowExecutorPhase::planned;
        QTest::newRow("unknown word") << QByteArray(R"({"phase": "进行中"})") << false
                                      << AIWorkflowExecutorPhase::planned;
    }

    void phases()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QFETCH(AIWorkflowExecutorPhase, phase);
        const auto read = json::fromJsonBytes<AIWorkflowActionExecution>(json);
        QCOMPARE(bool(read), reads);
        if (read)
            QCOMPARE(read->phase, phase);
    }

    void phaseIsWrittenByItsChineseWord()
    {
        AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(u"2025-05-01 08:09"_s);
        execution.phase = AIWorkflowExecutorPhase::executing;
        QCOMPARE(json::toJsonObject(execution)->value(u"phase"_s).toString(), u"执行中"_s);
    }
};

QTEST_GUILESS_MAIN(TestWorkflowActionExecution)
#include "tst_workflow_action_execution.moc"
