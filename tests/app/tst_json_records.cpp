#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "app/SessionRecords.h"
#include "app/SharedRecords.h"

using namespace Qt::StringLiterals;

class TestJsonRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void smoke()
    {
        DeAIQualityReport report;
        report.fixedIssues.append(DeAIIssueReport{});
        auto encoded = json::toJsonObject(report);
        QVERIFY(encoded.hasValue());
        auto decoded = json::fromJsonValue<DeAIQualityReport>(*encoded);
        QVERIFY(decoded.hasValue());
        QCOMPARE(*decoded, report);
        auto session = json::fromJsonBytes<EditorSessionState>("{}");
        QVERIFY(session.hasValue());
        QCOMPARE(session->schemaVersion, 1);
        QCOMPARE(session->rightPanelMode, u"工作流"_s);
    }
};

QTEST_GUILESS_MAIN(TestJsonRecords)
#include "tst_json_records.moc"
