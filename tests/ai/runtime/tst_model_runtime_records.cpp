/*
 * Decodes small JSON texts into request records and states, and writes a filled state to disk and
 * back, to fix what the stored form means. A missing or null key takes a default, whereas a value
 * of the wrong type or an unknown enum text makes the whole read fail. Some defaults are derived
 * from fields decoded earlier, such as the priority from the purpose and the background flag, so
 * the decoding order matters. The last test covers the one-line text that a record produces for
 * display.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(AIModelRuntimeHealthStatus)

namespace {

// The 30 seconds are there to be dropped: timestamps are stored to the minute, so the expected
// text is "2025-05-01 12:00".
const QDateTime kNow = QDateTime::fromString(u"2025-05-01T12:00:30"_s, Qt::ISODate);

// Keeps the field comparisons short. If decoding fails, the error is logged and a default record
// comes back, so the test goes on to its comparisons; look for the warning first when one of them
// fails unexpectedly.
AIModelRuntimeRequestRecord recordFrom(const QByteArray &json)
{
    auto decoded = json::fromJsonBytes<AIModelRuntimeRequestRecord>(json);
    if (!decoded)
        qWarning() << decoded.error().message;
    return decoded ? decoded.value() : AIModelRuntimeRequestRecord{};
}

} // namespace

// The JSON form of ai_runtime.json: what a missing key reads as, what makes
// the file unreadable, and what is written.
class TestModelRuntimeRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEmptyRecordReadsWithItsDefaults()
    {
        // Has to be in place before decoding, because a missing createdAt is filled from the clock
        // at that moment.
        Clock::Override clock(kNow);
        auto decoded = json::fromJsonBytes<AIModelRuntimeRequestRecord>("{}");
        QVERIFY(decoded);
        const AIModelRuntimeRequestRecord &record = decoded.value();
        // A missing id is replaced by a freshly generated UUID in upper case, not left empty.
        QVERIFY(!QUuid::fromString(record.id).isNull());
        QCOMPARE(record.id, record.id.toUpper());
        QCOMPARE(record.purpose, AIModelRuntimePurpose::defaultGeneration);
        QCOMPARE(record.title, u"defaultGeneration"_s);
        QCOMPARE(record.status, AIModelRuntimeRequestStatus::queued);
        QCOMPARE(record.lane, AIModelRuntimeLane::chat);
        // 35 is the foreground priority of defaultGeneration, taken from the purpose table.
        QCOMPARE(record.priority, 35);
        QCOMPARE(record.isBackground, false);
        // Unlike lane and priority, this default does not come from the purpose:
        // defaultQueuePolicy gives reject for defaultGeneration, yet a record without the key
        // reads as recordOnly.
        QCOMPARE(record.queuePolicy, AIModelRuntimeQueuePolicy::recordOnly);
        QCOMPARE(record.healthStatus, AIModelRuntimeHealthStatus::waiting);
        QCOMPARE(record.createdAt, u"2025-05-01 12:00"_s);
        QCOMPARE(record.updatedAt, record.createdAt);
        for (const QString *text : {&record.reason, &record.taskCenterID, &record.workflowRunID, &record.model,
                                    &record.startedAt, &record.finishedAt, &record.lastHeartbeatAt})
            QVERIFY(text->isEmpty());
        QCOMPARE(record.maxOutputTokens, 0);
        QCOMPARE(record.heartbeatCount, 0);
        for (double number : {record.startedAtEpoch, record.lastHeartbeatEpoch, record.stallAfterSeconds,
                              record.hardTimeoutSeconds, record.expiresAtEpoch, record.cooldownUntilEpoch})
            QCOMPARE(number, 0.0);
        QVERIFY(!record.timeoutSeconds);
        // Two empty records are two requests.
        QVERIFY(recordFrom("{}").id != recordFrom("{}").id);
    }

    // Lane, title and priority depend on the purpose, the priority also on isBackground, and
    // updatedAt on createdAt. For researchDigest the flag makes the difference between 85 and 65.
    // Decoding one of these before the field it depends on would give it the wrong default.
    void defaultsFollowTheFieldsReadBefore()
    {
        const AIModelRuntimeRequestRecord digest =
            recordFrom(R"({"purpose":"researchDigest","isBackground":true,"createdAt":"2025-04-30 08:15"})");
        QCOMPARE(digest.lane, AIModelRuntimeLane::retrieval);
        QCOMPARE(digest.priority, 85);
        QCOMPARE(digest.title, u"researchDigest"_s);
        QCOMPARE(digest.updatedAt, u"2025-04-30 08:15"_s);
        QCOMPARE(recordFrom(R"({"purpose":"researchDigest","isBackground":false})").priority, 65);
        // A stored value wins over the default.
        const AIModelRuntimeRequestRecord stored =
            recordFrom(R"({"purpose":"researchDigest","lane":"chat","priority":7,"title":""})");
        QCOMPARE(stored.lane, AIModelRuntimeLane::chat);
        QCOMPARE(stored.priority, 7);
        // An empty title that is present in the file stays empty; the fallback to the purpose's
        // name happens in displayTitle and leaves the field alone.
        QCOMPARE(stored.title, QString());
        QCOMPARE(stored.displayTitle(), u"researchDigest"_s);
    }

    // Without a stored health value, the status decides it. The inputs are the raw values as they
    // stand in the file, so changing one of these texts would make existing files unreadable.
    void healthFollowsTheStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<AIModelRuntimeHealthStatus>("health");
        QTest::newRow("admitted") << u"已接纳"_s << AIModelRuntimeHealthStatus::running;
        QTest::newRow("queued") << u"已排队"_s << AIModelRuntimeHealthStatus::waiting;
        QTest::newRow("rejected") << u"已拒绝"_s << AIModelRuntimeHealthStatus::blocked;
        QTest::newRow("cooling down") << u"冷却中"_s << AIModelRuntimeHealthStatus::waiting;
        QTest::newRow("expired") << u"已过期"_s << AIModelRuntimeHealthStatus::expired;
        QTest::newRow("completed") << u"已完成"_s << AIModelRuntimeHealthStatus::finished;
        QTest::newRow("failed") << u"失败"_s << AIModelRuntimeHealthStatus::finished;
        QTest::newRow("cancelled") << u"已取消"_s << AIModelRuntimeHealthStatus::finished;
    }
    void healthFollowsTheStatus()
    {
        QFETCH(QString, status);
        QFETCH(AIModelRuntimeHealthStatus, health);
        QCOMPARE(recordFrom(QJsonDocument(QJsonObject{{u"status"_s, status}}).toJson()).healthStatus, health);
    }

    // A state without a version reads as version 1, while a newly constructed one carries 3. The
    // two defaults must stay apart, or a file that lacks the key would pass for a current one.
    void anEmptyStateReadsAsTheFirstVersion()
    {
        auto decoded = json::fromJsonBytes<AIModelRuntimeState>("{}");
        QVERIFY(decoded);
        AIModelRuntimeState expected;
        expected.schemaVersion = 1;
        QCOMPARE(decoded.value(), expected);
        QCOMPARE(AIModelRuntimeState{}.schemaVersion, 3);
    }

    // A damaged file yields no state at all: what it would read as cannot be trusted.
    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        // The file holds the raw value 已接纳, so the name of the enum case is as unknown as any
        // other text.
        QTest::newRow("a status by its case name") << QByteArray(R"({"recent":[{"status":"admitted"}]})");
        QTest::newRow("an unknown health") << QByteArray(R"({"queue":[{"healthStatus":"正常"}]})");
        QTest::newRow("an unknown purpose") << QByteArray(R"({"recent":[{"purpose":"summary"}]})");
        QTest::newRow("an unknown active purpose") << QByteArray(R"({"activePurpose":"chat"})");
        QTest::newRow("a count as text") << QByteArray(R"({"activeRequests":[{"heartbeatCount":"1"}]})");
        // The number is not truncated to 1: a count has to be whole.
        QTest::newRow("a fractional count") << QByteArray(R"({"recent":[{"heartbeatCount":1.5}]})");
        // No conversion from 1 to true takes place; a flag has to be a JSON boolean.
        QTest::newRow("a flag as a number") << QByteArray(R"({"recent":[{"isBackground":1}]})");
        QTest::newRow("a list as an object") << QByteArray(R"({"recent":{}})");
        QTest::newRow("a cooldown as text") << QByteArray(R"({"cooldownUntilEpochByLane":{"chat":"soon"}})");
        QTest::newRow("a version as text") << QByteArray(R"({"schemaVersion":"3"})");
    }
    void unreadableFiles()
    {
        QFETCH(QByteArray, json);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"ai_runtime.json"_s);
        writeTestFile(path, json);
        const StoreRead<AIModelRuntimeState> read = readJsonStore<AIModelRuntimeState>(path);
        // The read reports a state of its own for a damaged file, along with a message, so callers
        // can tell it from a file that loaded.
        QVERIFY(read.unreadable());
        QVERIFY(!read.error.message.isEmpty());
    }

    // An explicit null counts as a missing key, in the state as well as inside a listed record.
    // That sets it apart from a wrong type, which fails the whole read.
    void nullKeysTakeTheirDefaults()
    {
        auto decoded = json::fromJsonBytes<AIModelRuntimeState>(
            R"({"schemaVersion":null,"activePurpose":null,"maxChatConcurrency":null,"recent":[{"status":null}]})");
        QVERIFY(decoded);
        QCOMPARE(decoded->schemaVersion, 1);
        QVERIFY(!decoded->activePurpose);
        QCOMPARE(decoded->maxChatConcurrency, 1);
        QCOMPARE(decoded->recent.constFirst().status, AIModelRuntimeRequestStatus::queued);
    }

    // What is written reads back equal, with the Chinese raw values as text.
    void theFileRoundTrips()
    {
        AIModelRuntimeRequestRecord running;
        running.purpose = AIModelRuntimePurpose::quickChat;
        running.title = u"AI 对话"_s;
        running.status = AIModelRuntimeRequestStatus::admitted;
        running.healthStatus = AIModelRuntimeHealthStatus::stalled;
        running.reason = u"短问答直达，优先快速回答，不读取未授权正文。"_s;
        running.timeoutSeconds = 90;
        // Fractions such as .25 and .5 are exact in binary, so the equality check after reading
        // back depends on the fraction being written in full and not on rounding luck.
        running.startedAtEpoch = 1746072030.25;
        running.stallAfterSeconds = 40.5;
        running.hardTimeoutSeconds = 90;
        AIModelRuntimeRequestRecord refused = running;
        // The copy carries the id of running, so it needs one of its own to be a separate request.
        refused.id = newUpperUuidString();
        refused.status = AIModelRuntimeRequestStatus::coolingDown;
        refused.healthStatus = AIModelRuntimeHealthStatus::waiting;
        refused.timeoutSeconds.reset();

        AIModelRuntimeState state;
        state.activeRequestID = running.id;
        state.activePurpose = AIModelRuntimePurpose::quickChat;
        state.activeTitle = running.title;
        state.cooldownUntilEpoch = 1746072065.5;
        state.cooldownUntilEpochByLane.insert(u"chat"_s, 1746072065.5);
        state.activeRequests = {running};
        state.queue = {refused};
        state.recent = {refused, running};

        QTemporaryDir folder;
        // The temporary folder starts out empty, so the write also has to create the .norvelle
        // folder.
        const QString path = folder.filePath(u".norvelle/ai_runtime.json"_s);
        QVERIFY(writeJSONFile(state, path));
        const QByteArray bytes = readTestFile(path);
        for (const QString &raw : {u"已接纳"_s, u"疑似停滞"_s, u"冷却中"_s, u"等待中"_s, u"AI 对话"_s})
            QVERIFY2(bytes.contains(raw.toUtf8()), qPrintable(raw));
        // Escaped characters would read back equal too; this keeps the Chinese text legible in the
        // file itself.
        QVERIFY(!bytes.contains("\\u"));
        const StoreRead<AIModelRuntimeState> read = readJsonStore<AIModelRuntimeState>(path);
        QVERIFY(read.loaded());
        QCOMPARE(read.value, state);

        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        // Counts the keys so that a field added to or dropped from the stored form is noticed. The
        // record counted next is running, whose time-out is set; for refused the key is left out,
        // giving one key fewer.
        QCOMPARE(object.keys().size(), 13);
        QCOMPARE(object.value(u"recent"_s).toArray().at(1).toObject().keys().size(), 27);
        // A refusal has no time-out of its own, and without an active request there is no purpose.
        QVERIFY(!object.value(u"queue"_s).toArray().at(0).toObject().contains(u"timeoutSeconds"_s));
        AIModelRuntimeState idle;
        const QJsonObject idleObject = json::toJsonObject(idle).value();
        QVERIFY(!idleObject.contains(u"activePurpose"_s));
        QCOMPARE(idleObject.value(u"schemaVersion"_s).toInt(), 3);
    }

    // The model stored in the record wins over the argument, which is used when the record has
    // none. Parts without a value are left out: the second record shows no token limit, time-out,
    // heartbeat, stall or hard limit and no reason.
    void summaryLineOfAFreshQuickChat()
    {
        AIModelRuntimeRequestRecord record;
        record.purpose = AIModelRuntimePurpose::quickChat;
        record.status = AIModelRuntimeRequestStatus::admitted;
        record.healthStatus = AIModelRuntimeHealthStatus::running;
        record.priority = 18;
        record.queuePolicy = AIModelRuntimeQueuePolicy::reject;
        record.model = u"gpt-5.2"_s;
        record.maxOutputTokens = 900;
        record.timeoutSeconds = 90;
        record.heartbeatCount = 1;
        record.stallAfterSeconds = 40.5;
        record.hardTimeoutSeconds = 90;
        record.reason = u"短问答直达，优先快速回答，不读取未授权正文。"_s;
        QCOMPARE(record.summaryLine(u"other-model"_s),
                 u"quickChat · lane chat · 前台 · 优先级 18 · 策略 reject · 健康 运行中 · gpt-5.2 · 900 token 上限 · "
                 "超时 90 秒 · heartbeat 1 · 停滞阈值 40.5 秒 · 硬超时 90 秒 · "
                 "短问答直达，优先快速回答，不读取未授权正文。"_s);
        // A refusal: no budget, no limits, the current model.
        AIModelRuntimeRequestRecord refused;
        refused.purpose = AIModelRuntimePurpose::researchDigest;
        refused.lane = AIModelRuntimeLane::retrieval;
        refused.isBackground = true;
        refused.priority = 85;
        QCOMPARE(refused.summaryLine(u"gpt-5.2"_s),
                 u"researchDigest · lane retrieval · 后台 · 优先级 85 · 策略 record-only · 健康 等待中 · gpt-5.2"_s);
    }
};

QTEST_GUILESS_MAIN(TestModelRuntimeRecords)
#include "tst_model_runtime_records.moc"
