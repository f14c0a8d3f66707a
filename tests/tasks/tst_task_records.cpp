/*
 * Decodes small JSON literals into task records and log entries, and encodes records and an empty
 * store back, with no vault or file involved. A decode result tests false on failure, so each test
 * checks it before reading through it. Two rules run through the cases: an absent key of a task
 * usually takes a default, while a present key with an invalid value fails the whole record.
 */
#include <QJsonDocument>
#include <QTest>

#include "app/Clock.h"
#include "tasks/TaskRecords.h"

using namespace Qt::StringLiterals;

namespace {

// Malformed text gives a null document and so an empty object, not an error. A typo in a literal
// would therefore decode as a record made of defaults.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// The JSON form of the task records: what absent keys become, what fails.
class TestTaskRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void absentTaskKeysTakeTheirDefaults()
    {
        const QDateTime now = QDateTime::fromString(u"2025-03-04T10:20:00"_s, Qt::ISODate);
        // Pinned before decoding because an absent createdAt is filled from the clock, cut to the
        // minute: 10:20:00 becomes "2025-03-04 10:20".
        Clock::Override clock(now);
        auto task = json::fromJsonValue<NORVELLETaskRecord>(object(R"({"id": "T1", "title": "导出"})"));
        QVERIFY(task);
        QCOMPARE(task->id, u"T1"_s);
        QCOMPARE(task->kind, NORVELLETaskKind::other);
        QCOMPARE(task->status, NORVELLETaskStatus::queued);
        QCOMPARE(task->title, u"导出"_s);
        QCOMPARE(task->createdAt, u"2025-03-04 10:20"_s);
        QCOMPARE(task->updatedAt, task->createdAt);
        QVERIFY(task->payload.isEmpty());
        QVERIFY(task->logs.isEmpty() && task->checkpoints.isEmpty());
        QVERIFY(!task->failureCategory);
    }

    void derivedDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("updatedAt");
        // The title falls back to the text of the kind, and with no kind either to that of other,
        // "其他".
        QTest::newRow("no title: the kind's label")
            << QByteArray(R"({"kind": "OCR"})") << u"OCR"_s << u"2025-03-04 10:20"_s;
        QTest::newRow("no title, no kind") << QByteArray(R"({})") << u"其他"_s << u"2025-03-04 10:20"_s;
        // An explicit null counts as an absent title and does not fail the record.
        QTest::newRow("null title") << QByteArray(R"({"title": null, "kind": "烟测"})") << u"烟测"_s
                                    << u"2025-03-04 10:20"_s;
        // updatedAt follows the record's own createdAt, not the clock: the result is 2024-01-02
        // 03:04 although the clock stands in 2025.
        QTest::newRow("no updatedAt: the stored createdAt")
            << QByteArray(R"({"title": "x", "createdAt": "2024-01-02 03:04"})") << u"x"_s << u"2024-01-02 03:04"_s;
    }

    void derivedDefaults()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QFETCH(QString, updatedAt);
        Clock::Override clock(QDateTime::fromString(u"2025-03-04T10:20:00"_s, Qt::ISODate));
        auto task = json::fromJsonValue<NORVELLETaskRecord>(object(json));
        QVERIFY(task);
        QCOMPARE(task->title, title);
        QCOMPARE(task->updatedAt, updatedAt);
        // A missing id is generated, so only its presence can be checked.
        QVERIFY(!task->id.isEmpty());
    }

    // A log entry has its own defaults, and its generated id has the same upper-case, 36-character
    // form as a task's.
    void logEntryWithoutStage()
    {
        auto entry = json::fromJsonValue<NORVELLETaskLogEntry>(object(R"({"message": "写入中"})"));
        QVERIFY(entry);
        QCOMPARE(entry->stage, u"进度"_s);
        QCOMPARE(entry->level, NORVELLETaskLogLevel::info);
        QCOMPARE(entry->phase, NORVELLETaskEventPhase::execute);
        QCOMPARE(entry->id.size(), 36);
        QCOMPARE(entry->id, entry->id.toUpper());
    }

    void invalidValuesFail_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Stored values are the display texts, such as "运行中", so the enumerator's name is refused.
        QTest::newRow("status as its case name") << QByteArray(R"({"status": "running"})");
        QTest::newRow("unknown category") << QByteArray(R"({"failureCategory": "network"})");
        QTest::newRow("log level outside the table") << QByteArray(R"({"logs": [{"level": "debug"}]})");
        // Every other key is filled in, leaving the missing note as the one cause of failure:
        // within a checkpoint, that key has no default.
        QTest::newRow("checkpoint without note")
            << QByteArray(R"({"checkpoints": [{"id": "C", "label": "l", "stage": "s", "chapterLabel": "",
                              "artifactPath": "", "status": "已完成", "createdAt": "", "updatedAt": ""}]})");
        // A number is not converted to text; one such entry fails the whole record.
        QTest::newRow("payload value not text") << QByteArray(R"({"payload": {"format": 3}})");
    }

    void invalidValuesFail()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!json::fromJsonValue<NORVELLETaskRecord>(object(json)));
    }

    void writtenFormOmitsOnlyAnAbsentCategory()
    {
        NORVELLETaskRecord task;
        task.id = u"T"_s;
        auto encoded = json::toJsonObject(task);
        QVERIFY(encoded);
        QVERIFY(!encoded->contains(u"failureCategory"_s));
        // Empty fields are written too; only the unset category is left out. A field added to the
        // record changes this count.
        QCOMPARE(encoded->size(), 18);
        task.failureCategory = NORVELLETaskFailureCategory::auth;
        encoded = json::toJsonObject(task);
        QCOMPARE(encoded->value(u"failureCategory"_s).toString(), u"鉴权/额度"_s);
        // Decodes what was just encoded and compares whole records, so a field that is lost or
        // altered on the way shows up.
        auto decoded = json::fromJsonValue<NORVELLETaskRecord>(*encoded);
        QVERIFY(decoded);
        QCOMPARE(*decoded, task);

        // Compared as objects, so indentation and key order do not matter.
        const QByteArray empty = json::format(*json::toJsonValue(NORVELLETaskCenterStore{}));
        QCOMPARE(QJsonDocument::fromJson(empty).object(), object(R"({"schemaVersion": 1, "tasks": []})"));
    }
};

QTEST_GUILESS_MAIN(TestTaskRecords)
#include "tst_task_records.moc"
