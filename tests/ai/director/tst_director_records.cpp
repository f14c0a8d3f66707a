// The director's three stores as their files hold them: what a missing key
// reads as, what makes a file unreadable, and that what is written reads
// back the same.

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/DirectorRuntimeRecords.h"
#include "ai/director/StoryRuntimeContractRecords.h"
#include "app/Clock.h"

using namespace Qt::StringLiterals;

namespace {

// Picks the decode and write pair that readAndWrite runs. It is also a column type in both data
// tables, so one test body serves the three stores.
enum class Store { director, contracts, commits };

// The bytes read as `store` and written back; the failure's text otherwise.
Result<QJsonValue> readAndWrite(Store store, const QByteArray &bytes)
{
    // Filled by the case that runs. A failed decode returns before any writing, so a caller gets
    // either the reader's error or JSON that came out of the writer.
    QByteArray written;
    switch (store) {
    case Store::director: {
        // The three decoders return different store types, so each case has its own braces and its
        // own `read`.
        auto read = decodeDirectorRuntimeStore(bytes);
        if (!read)
            return failure(read.error());
        written = directorRuntimeStoreBytes(*read);
        break;
    }
    case Store::contracts: {
        auto read = decodeStoryRuntimeContractStore(bytes);
        if (!read)
            return failure(read.error());
        written = storyRuntimeContractStoreBytes(*read);
        break;
    }
    case Store::commits: {
        auto read = decodeChapterCommitStore(bytes);
        if (!read)
            return failure(read.error());
        written = chapterCommitStoreBytes(*read);
        break;
    }
    }
    // Parsing the written bytes again means the tests look at what the writer produced, not at the
    // input. A key filled in while reading can be seen this way even though the input lacked it.
    return json::parse(written);
}

QByteArray bytesOf(const QJsonObject &object)
{
    return json::format(object);
}

// A value at "runs.0.checkpoints.0" of a JSON value.
QJsonValue valueAt(QJsonValue value, const QString &path)
{
    // Skipping empty parts makes an empty path take no steps, so the whole value comes back. Rows
    // that check the store itself rely on this.
    for (const QString &part : path.split(u'.', Qt::SkipEmptyParts)) {
        bool isIndex = false;
        const int index = part.toInt(&isIndex);
        // A part that reads as a number indexes a list, any other part looks up a key: "runs.0"
        // takes the key "runs", then element 0. A wrong turn does not crash. A value of another
        // type converts to an empty list or object, and looking in that gives an undefined value.
        value = isIndex ? value.toArray().at(index) : value.toObject().value(part);
    }
    return value;
}

// Anchored at both ends and limited to capital hex digits, so a lower-case UUID or one in braces
// does not pass. It checks the shape alone, not the UUID's version digits.
const QRegularExpression kFreshId(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);

// Whether `actual` holds every key of `expected` with its value, "<id>"
// standing for a fresh upper-case UUID; the first difference otherwise.
QString differenceFrom(const QJsonValue &actual, const QJsonValue &expected, const QString &where = {})
{
    // Has to come before the plain comparison at the end, which would look for the literal text
    // "<id>". A value that is no string converts to an empty one and fails the pattern.
    if (expected.isString() && expected.toString() == u"<id>") {
        return kFreshId.match(actual.toString()).hasMatch() ? QString()
                                                            : where + u": not a fresh id: "_s + actual.toString();
    }
    if (expected.isObject()) {
        if (!actual.isObject())
            return where + u": not an object"_s;
        const QJsonObject want = expected.toObject();
        const QJsonObject have = actual.toObject();
        for (auto it = want.begin(); it != want.end(); ++it) {
            // Asked separately so that a key left out is reported as such and not as a wrong
            // value.
            if (!have.contains(it.key()))
                return where + u"."_s + it.key() + u": not written"_s;
            const QString difference = differenceFrom(have.value(it.key()), it.value(), where + u"."_s + it.key());
            if (!difference.isEmpty())
                return difference;
        }
        return {};
    }
    if (expected.isArray()) {
        const QJsonArray want = expected.toArray();
        const QJsonArray have = actual.toArray();
        // Lists are compared position by position, so the sizes must agree first. An expected []
        // therefore demands an empty list, whereas an expected {} accepts any object.
        if (!actual.isArray() || have.size() != want.size())
            return where + u": another list"_s;
        for (qsizetype i = 0; i < want.size(); ++i) {
            const QString difference =
                differenceFrom(have.at(i), want.at(i), where + u"["_s + QString::number(i) + u"]"_s);
            if (!difference.isEmpty())
                return difference;
        }
        return {};
    }
    // Compares type as well as value, so 7 and "7" differ. The actual value is wrapped in a list
    // for the message because a QJsonDocument holds an object or an array at its top, not a bare
    // value.
    return actual == expected
               ? QString()
               : where + u": "_s + QString::fromUtf8(QJsonDocument(QJsonArray{actual}).toJson(QJsonDocument::Compact));
}

QJsonObject object(const char *text)
{
    // Text that does not parse, or is not an object, gives an empty object without an error. A
    // typing slip in a literal then looks like a record with no keys.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Complete records of the strict kinds, every key present.
QJsonObject validSession()
{
    // The Chinese texts are the spellings the files store, so they must stay exactly as they are.
    // Strictness rows start from this record and change one key at a time.
    return object(
        R"({"id": "S1", "role": "Writer", "status": "运行中", "chapterNumbers": [3], "currentChapterNumber": 3,
        "focus": "f", "lastDecision": "", "handoffSummary": "", "retryPolicy": "r", "workflowRunID": "",
        "taskCenterID": "", "lastCheckpointKind": "审校", "lastArtifactID": "", "createdAt": "2026-01-05 09:30",
        "updatedAt": "2026-01-05 09:30"})");
}

QJsonObject validFamily()
{
    QJsonObject family = object(R"({"id": "F1", "schemaVersion": 1, "goal": "g", "status": "待命",
        "plannedChapterNumbers": [3, 4], "summary": "s", "createdAt": "2026-01-05 09:30", "updatedAt": "2026-01-05 09:30"})");
    // The session is taken from validSession, so a key that becomes required there needs adding in
    // one place.
    family.insert(u"sessions"_s, QJsonArray{validSession()});
    return family;
}

QJsonObject validStrandTarget()
{
    return object(R"({"id": "T1", "strand": "主线 Quest", "weight": 5, "evidence": "e"})");
}

QJsonObject validContract()
{
    // 21 keys here and strandTargets below make 22, the number roundTrip counts in a written
    // contract. A key added to the contract has to be added here too, or the rows that expect a
    // complete contract to read will fail.
    QJsonObject contract = object(R"({"id": "C1", "schemaVersion": 1, "workflowRunID": "", "taskCenterID": "",
        "chapterLabel": "第3章", "chapterNumber": 3, "chapterTitle": "雨夜", "targetLength": "3000", "userPrompt": "",
        "targetFilePath": "01_正文卷/第3章.md", "outlinePath": "", "handoffPath": "", "mustCoverNodes": ["相遇"],
        "forbiddenZones": [], "storygraphImpactHints": [], "memoryInputs": ["m"], "canonSnapshotHash": "a",
        "styleSnapshotHash": "b", "storyBibleSnapshotHash": "c", "createdAt": "2026-01-05 09:30",
        "updatedAt": "2026-01-05 09:30"})");
    contract.insert(u"strandTargets"_s, QJsonArray{validStrandTarget()});
    return contract;
}

QJsonObject validProjection()
{
    // The five states are five different texts, so the row that reads this record covers each of
    // those spellings at once.
    return object(R"({"draft": "已投影", "handoff": "待投影", "memory": "跳过", "storygraph": "已阻止",
        "aiWorkflow": "失败", "note": "n"})");
}

QJsonObject directorStoreWith(const QJsonObject &run)
{
    // The store holds a single record, which is why the failure paths in strictness_data start at
    // element [0].
    return QJsonObject{{u"schemaVersion"_s, 1}, {u"runs"_s, QJsonArray{run}}};
}

QJsonObject contractStoreWith(const QJsonObject &contract)
{
    // The version is given because a contract store without one does not read; the commit store is
    // the same. The director store would do without it.
    return QJsonObject{{u"schemaVersion"_s, 1}, {u"contracts"_s, QJsonArray{contract}}};
}

QJsonObject commitStoreWith(const QJsonObject &commit)
{
    return QJsonObject{{u"schemaVersion"_s, 1}, {u"commits"_s, QJsonArray{commit}}};
}

QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    // `object` is a copy, so the caller's record stays as it was. Insert replaces a key that is
    // already there, and passing QJsonValue::Null stores an explicit null, which is a different
    // case from a missing key.
    object.insert(key, value);
    return object;
}

QJsonObject without(QJsonObject object, const QString &key)
{
    // Removing a key that is not there changes nothing, so a misspelt key would leave a complete
    // record behind.
    object.remove(key);
    return object;
}

QJsonObject runWithFamily(const QJsonObject &family)
{
    // The rest of the run can stay out because missing run keys have defaults. A family that is
    // present gets none, so it has to be complete.
    return QJsonObject{{u"sessionFamily"_s, family}};
}

QJsonObject runWithSession(const QJsonObject &session)
{
    // Replaces the valid session of the complete family, which leaves the given session as the one
    // possible cause of a failure.
    return runWithFamily(with(validFamily(), u"sessions"_s, QJsonArray{session}));
}

// The same minute that readingDefaults sets on the clock. Tests that pass the time in themselves
// use this text and need no clock override.
const QString kNow = u"2026-01-05 09:30"_s;

} // namespace

// Registers the enum as a metatype for the data columns. The macro has to stand at global scope,
// after the enum is defined, hence its place outside the namespace.
Q_DECLARE_METATYPE(Store)

class TestDirectorRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What a record whose keys are missing reads as (now is 2026-01-05 09:30),
    // seen through what is written back; `absent` keys are not written.
    void readingDefaults_data()
    {
        // Each row streams its values in the order of these columns and with exactly these types,
        // hence the explicit QByteArray, QString() and QStringList{} in the rows. `expected` lists
        // the keys that matter; further keys in the record are not an error.
        QTest::addColumn<Store>("store");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("absent");

        // The expected text names 22 keys, the number roundTrip counts in a written run, so no
        // default goes unchecked. The run and its family each get an id of their own.
        QTest::newRow("empty run") << Store::director << QByteArray(R"({"runs": [{}]})") << u"runs.0"_s
                                   << QByteArray(R"({"id": "<id>", "schemaVersion": 1, "goal": "",
            "targetFilePath": "", "targetFileHash": "", "chapterNumber": 0, "chapterLabel": "", "targetChapterNumber": 0,
            "plannedChapterNumbers": [], "completedChapterNumbers": [], "blockedChapterNumbers": [], "status": "待命",
            "workflowRunID": "", "taskCenterID": "", "currentCheckpoint": "写前检查", "checkpoints": [],
            "sessionFamily": {"id": "<id>", "schemaVersion": 1, "goal": "", "status": "待命",
                "plannedChapterNumbers": [], "sessions": [],
                "summary": "跨章 Agent Session Family：不新增按钮，只让 AI 总管在底层维护长期角色状态。",
                "createdAt": "2026-01-05 09:30", "updatedAt": "2026-01-05 09:30"},
            "requiredArtifacts": ["提案差异", "章节提交", "Memory Delta", "Storygraph Delta"], "nextSafeAction": "",
            "writeBoundary": "Director Runtime 只能推进检查点、产出候选和提案差异；不能直接写正文、Memory、Story Bible 或 Storygraph canon。",
            "createdAt": "2026-01-05 09:30", "updatedAt": "2026-01-05 09:30"})")
                                   << QStringList{};
        QTest::newRow("empty store") << Store::director << QByteArray("{}") << QString()
                                     << QByteArray(R"({"schemaVersion": 1, "runs": []})") << QStringList{};
        // Holds for the store and for the run. The strict kinds differ: a null family summary or
        // contract title makes the file unreadable, as strictness_data shows.
        QTest::newRow("null counts as missing")
            << Store::director
            << QByteArray(R"({"schemaVersion": null, "runs": [{"goal": null, "chapterNumber": null}]})") << QString()
            << QByteArray(R"({"schemaVersion": 1, "runs": [{"goal": "", "chapterNumber": 0}]})") << QStringList{};
        // A missing targetChapterNumber falls back on chapterNumber, here 7, and not on 0. The
        // next row gives both, 7 and 9, to show that the fallback does not overwrite a given
        // value.
        QTest::newRow("target chapter is the chapter")
            << Store::director << QByteArray(R"({"runs": [{"chapterNumber": 7}]})") << u"runs.0"_s
            << QByteArray(R"({"chapterNumber": 7, "targetChapterNumber": 7})") << QStringList{};
        QTest::newRow("a given target chapter stays")
            << Store::director << QByteArray(R"({"runs": [{"chapterNumber": 7, "targetChapterNumber": 9}]})")
            << u"runs.0"_s << QByteArray(R"({"chapterNumber": 7, "targetChapterNumber": 9})") << QStringList{};
        // A run without a family gets one that takes over its goal, status and planned chapters.
        // This applies when the whole key is missing; a family that is there but incomplete is an
        // error.
        QTest::newRow("family made from the run")
            << Store::director
            << QByteArray(R"({"runs": [{"goal": "写完第三卷", "status": "运行中", "plannedChapterNumbers": [3, 4]}]})")
            << u"runs.0.sessionFamily"_s
            << QByteArray(R"({"id": "<id>", "goal": "写完第三卷", "status": "运行中", "plannedChapterNumbers": [3, 4],
                "sessions": [], "createdAt": "2026-01-05 09:30", "updatedAt": "2026-01-05 09:30"})")
            << QStringList{};
        // A missing updatedAt takes the record's createdAt before it takes the clock's time. The
        // date lies in the year before the fixed clock, so the two sources cannot be confused.
        QTest::newRow("updated is created")
            << Store::director << QByteArray(R"({"runs": [{"createdAt": "2025-12-31 23:59"}]})") << u"runs.0"_s
            << QByteArray(R"({"createdAt": "2025-12-31 23:59", "updatedAt": "2025-12-31 23:59"})") << QStringList{};
        // The label falls back on the text of the kind. The artifact kind has no default, so its
        // key is left out when there is no value.
        QTest::newRow("checkpoint of a kind")
            << Store::director << QByteArray(R"({"runs": [{"checkpoints": [{"kind": "审校"}]}]})")
            << u"runs.0.checkpoints.0"_s
            << QByteArray(R"({"id": "<id>", "kind": "审校", "status": "待处理", "label": "审校", "summary": "",
                "targetFilePath": "", "createdAt": "2026-01-05 09:30", "updatedAt": "2026-01-05 09:30"})")
            << QStringList{u"artifactKind"_s};
        // A given label wins over the text of the kind, and updatedAt again follows createdAt, as
        // it does for a run.
        QTest::newRow("checkpoint's label and times kept")
            << Store::director
            << QByteArray(
                   R"({"runs": [{"checkpoints": [{"kind": "审校", "label": "二审", "createdAt": "2025-01-01 08:00",
                "artifactKind": "章节提交"}]}]})")
            << u"runs.0.checkpoints.0"_s
            << QByteArray(R"({"label": "二审", "createdAt": "2025-01-01 08:00", "updatedAt": "2025-01-01 08:00",
                "artifactKind": "章节提交"})")
            << QStringList{};
        // The store's version 3 is kept while the commit inside defaults to 1, so the two versions
        // are independent. Of the projection states, aiWorkflow alone starts as projected; the
        // other four start as pending.
        QTest::newRow("empty commit")
            << Store::commits << QByteArray(R"({"schemaVersion": 3, "commits": [{}]})") << QString()
            << QByteArray(R"({"schemaVersion": 3, "commits": [{"id": "<id>", "schemaVersion": 1, "chapterNumber": 0,
                "status": "待审", "reviewSummary": "", "chapterSummary": "", "factDeltas": [], "producedArtifacts": [],
                "projectionStatus": {"draft": "待投影", "handoff": "待投影", "memory": "待投影", "storygraph": "待投影",
                    "aiWorkflow": "已投影", "note": ""},
                "createdAt": "2026-01-05 09:30", "updatedAt": "2026-01-05 09:30"}]})")
            << QStringList{};
        // The fallback from chapterSummary to reviewSummary happens on reading, so the written
        // record carries both. No verdict was given, so gatePassed must not turn up as false.
        QTest::newRow("chapter summary is the review summary")
            << Store::commits << QByteArray(R"({"schemaVersion": 1, "commits": [{"reviewSummary": "过审"}]})")
            << u"commits.0"_s << QByteArray(R"({"reviewSummary": "过审", "chapterSummary": "过审"})")
            << QStringList{u"gatePassed"_s};
        QTest::newRow("both summaries kept")
            << Store::commits
            << QByteArray(R"({"schemaVersion": 1, "commits": [{"reviewSummary": "过审", "chapterSummary": "雨夜"}]})")
            << u"commits.0"_s << QByteArray(R"({"reviewSummary": "过审", "chapterSummary": "雨夜"})") << QStringList{};
        // A writer that left out false values would turn a failed gate into one with no verdict
        // yet.
        QTest::newRow("verdict false written")
            << Store::commits << QByteArray(R"({"schemaVersion": 1, "commits": [{"gatePassed": false}]})")
            << u"commits.0"_s << QByteArray(R"({"gatePassed": false})") << QStringList{};
        // The expected {} asks nothing of the record. What this row checks is in its list of
        // absent keys.
        QTest::newRow("verdict null is none")
            << Store::commits << QByteArray(R"({"schemaVersion": 1, "commits": [{"gatePassed": null}]})")
            << u"commits.0"_s << QByteArray("{}") << QStringList{u"gatePassed"_s};
    }
    void readingDefaults()
    {
        QFETCH(Store, store);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, path);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, absent);
        // Set before reading, because missing times are filled in while decoding. The 42 seconds
        // show that times are kept to the minute: 09:30:42 becomes "09:30".
        const Clock::Override clock(QDateTime(QDate(2026, 1, 5), QTime(9, 30, 42)));
        const Result<QJsonValue> written = readAndWrite(store, bytes);
        // The message may be evaluated even when the check holds, so the error is asked for only
        // when there is one.
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
        const QJsonValue record = valueAt(*written, path);
        const QJsonValue want = QJsonDocument::fromJson(expected).object();
        // Guards the table itself. A literal that does not parse becomes an empty object, which
        // differenceFrom would accept for any record, and the row would pass without checking a
        // thing. The row that really expects nothing is let through by its exact text.
        QVERIFY2(!want.toObject().isEmpty() || expected == "{}", "the expected text is no JSON object");
        const QString difference = differenceFrom(record, want);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // differenceFrom ignores keys it was not told about, so keys that must not be written need
        // a check of their own.
        for (const QString &key : absent)
            QVERIFY2(!record.toObject().contains(key), qPrintable(key));
    }

    // Two readings of the same keyless record make fresh ids each time.
    void missingIdsAreFresh()
    {
        // Two runs that are alike, each with one checkpoint and no ids. Each run yields three ids:
        // its own, its family's and its checkpoint's.
        const QByteArray bytes = R"({"runs": [{"checkpoints": [{}]}, {"checkpoints": [{}]}]})";
        const AIDirectorRuntimeStore store = decodeDirectorRuntimeStore(bytes).value();
        QSet<QString> ids;
        for (const AIDirectorRuntimeRun &run : store.runs)
            ids << run.id << run.sessionFamily.id << run.checkpoints.first().id;
        // The set drops duplicates, so 2 × 3 = 6 holds only if no two records share an id.
        QCOMPARE(ids.size(), 6);
    }

    void verdictsDiffer()
    {
        ChapterCommitRecord none;
        // Copied from `none` so that everything but the verdict is equal, and a difference can
        // come from gatePassed alone.
        ChapterCommitRecord no = none;
        no.gatePassed = false;
        ChapterCommitRecord yes = none;
        yes.gatePassed = true;
        QVERIFY(none != no);
        QVERIFY(no != yes);
        QVERIFY(none != yes);
        // Four records go in and the copy of `no` must merge with it, which leaves 3. That needs
        // equal records to have equal hashes, and the comparison to keep the three verdicts apart.
        QCOMPARE(QSet<ChapterCommitRecord>({none, no, yes, ChapterCommitRecord(no)}).size(), 3);
    }

    // Which files read at all; an unreadable one names where it failed.
    void strictness_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<QByteArray>("bytes");
        // Written the way the readers name a place, with a list position as a bracketed part of
        // its own: "runs.[0].goal". valueAt takes the other form, "runs.0.goal".
        QTest::addColumn<QString>("failsAt"); // empty: reads

        const auto director = [](const QJsonObject &run) { return bytesOf(directorStoreWith(run)); };
        const auto contracts = [](const QJsonObject &contract) { return bytesOf(contractStoreWith(contract)); };
        const auto commits = [](const QJsonObject &commit) { return bytesOf(commitStoreWith(commit)); };

        // The base for the rows that follow. Since the complete family reads, a failure below
        // comes from the one key that was changed.
        QTest::newRow("complete family") << Store::director << director(runWithFamily(validFamily())) << QString();
        QTest::newRow("family without summary")
            << Store::director << director(runWithFamily(without(validFamily(), u"summary"_s)))
            << u"runs.[0].sessionFamily.summary"_s;
        // For a strict record null is no better than a missing key, while a run reads null as its
        // default.
        QTest::newRow("family summary null")
            << Store::director << director(runWithFamily(with(validFamily(), u"summary"_s, QJsonValue::Null)))
            << u"runs.[0].sessionFamily.summary"_s;
        QTest::newRow("session without focus")
            << Store::director << director(runWithSession(without(validSession(), u"focus"_s)))
            << u"runs.[0].sessionFamily.sessions.[0].focus"_s;
        // Runs and sessions spell "blocked" differently: 已阻止 for a run, 已阻塞 for a session. This
        // row and the two about blocked states below show that neither accepts the other's text.
        QTest::newRow("session blocked as a run is")
            << Store::director << director(runWithSession(with(validSession(), u"status"_s, u"已阻止"_s)))
            << u"runs.[0].sessionFamily.sessions.[0].status"_s;
        // 进行中 is a checkpoint status. It is refused for sessions and runs and accepted for a
        // checkpoint in a later row, so the three status lists must not be merged.
        QTest::newRow("session status of a task step")
            << Store::director << director(runWithSession(with(validSession(), u"status"_s, u"进行中"_s)))
            << u"runs.[0].sessionFamily.sessions.[0].status"_s;
        QTest::newRow("session blocked") << Store::director
                                         << director(runWithSession(with(validSession(), u"status"_s, u"已阻塞"_s)))
                                         << QString();
        QTest::newRow("run blocked as a session is")
            << Store::director << director(QJsonObject{{u"status"_s, u"已阻塞"_s}}) << u"runs.[0].status"_s;
        QTest::newRow("run status of a task step")
            << Store::director << director(QJsonObject{{u"status"_s, u"进行中"_s}}) << u"runs.[0].status"_s;
        QTest::newRow("checkpoint status of a task step")
            << Store::director << director(object(R"({"checkpoints": [{"status": "进行中"}]})")) << QString();
        // The key may be missing, but a value that is given has to be a known one; it is not
        // quietly dropped.
        QTest::newRow("checkpoint artifact kind unknown")
            << Store::director << director(object(R"({"checkpoints": [{"artifactKind": "proposal"}]})"))
            << u"runs.[0].checkpoints.[0].artifactKind"_s;
        // One unknown entry makes the whole file unreadable, and the path names that entry: "提案差异"
        // at [0] is known, "x" at [1] is not.
        QTest::newRow("required artifact unknown")
            << Store::director << director(object(R"({"requiredArtifacts": ["提案差异", "x"]})"))
            << u"runs.[0].requiredArtifacts.[1]"_s;
        QTest::newRow("goal of the wrong type")
            << Store::director << director(object(R"({"goal": 3})")) << u"runs.[0].goal"_s;
        // Chapter numbers must be whole. 7.5 is refused, not cut to 7, and the next row shows that
        // a number in quotes is not converted either.
        QTest::newRow("chapter 7.5") << Store::director << director(object(R"({"chapterNumber": 7.5})"))
                                     << u"runs.[0].chapterNumber"_s;
        QTest::newRow("chapter \"7\"") << Store::director << director(object(R"({"chapterNumber": "7"})"))
                                       << u"runs.[0].chapterNumber"_s;
        // Given as raw text so that the digits reach the reader as they stand. The value is too
        // large for a 64-bit integer and must fail, not wrap round or be clamped.
        QTest::newRow("chapter 2^64") << Store::director
                                      << QByteArray(R"({"runs": [{"chapterNumber": 18446744073709551616}]})")
                                      << u"runs.[0].chapterNumber"_s;
        QTest::newRow("planned chapter as text")
            << Store::director << director(object(R"({"plannedChapterNumbers": [3, "4"]})"))
            << u"runs.[0].plannedChapterNumbers.[1]"_s;
        // Unknown keys are tried at three levels: store, run and checkpoint.
        QTest::newRow("unknown keys ignored")
            << Store::director << QByteArray(R"({"extra": true, "runs": [{"extra": [1], "checkpoints": [{"x": 1}]}]})")
            << QString();
        QTest::newRow("director store empty") << Store::director << QByteArray("{}") << QString();
        // Missing runs read as an empty list, but runs of another type are an error.
        QTest::newRow("runs not a list") << Store::director << QByteArray(R"({"runs": {}})") << u"runs"_s;

        QTest::newRow("contract complete") << Store::contracts << contracts(validContract()) << QString();
        QTest::newRow("contract without memory inputs")
            << Store::contracts << contracts(without(validContract(), u"memoryInputs"_s))
            << u"contracts.[0].memoryInputs"_s;
        // The key is required, its content is not. Together with the row above this separates an
        // empty list from a missing one.
        QTest::newRow("contract memory inputs empty")
            << Store::contracts << contracts(with(validContract(), u"memoryInputs"_s, QJsonArray{})) << QString();
        QTest::newRow("contract title null")
            << Store::contracts << contracts(with(validContract(), u"chapterTitle"_s, QJsonValue::Null))
            << u"contracts.[0].chapterTitle"_s;
        // The files hold the text "主线 Quest", not the enum's name, so "quest" is unknown.
        QTest::newRow("strand by case name")
            << Store::contracts
            << contracts(with(validContract(), u"strandTargets"_s,
                              QJsonArray{with(validStrandTarget(), u"strand"_s, u"quest"_s)}))
            << u"contracts.[0].strandTargets.[0].strand"_s;
        QTest::newRow("strand without weight") << Store::contracts
                                               << contracts(with(validContract(), u"strandTargets"_s,
                                                                 QJsonArray{without(validStrandTarget(), u"weight"_s)}))
                                               << u"contracts.[0].strandTargets.[0].weight"_s;
        QTest::newRow("contract extra key")
            << Store::contracts << contracts(with(validContract(), u"x"_s, 1)) << QString();
        // Both keys are missing and the version is the one reported. The next row supplies it so
        // that the missing contracts come to light.
        QTest::newRow("contract store empty") << Store::contracts << QByteArray("{}") << u"schemaVersion"_s;
        QTest::newRow("contract store without contracts")
            << Store::contracts << QByteArray(R"({"schemaVersion": 1})") << u"contracts"_s;

        QTest::newRow("commit store empty") << Store::commits << QByteArray("{}") << u"schemaVersion"_s;
        QTest::newRow("commit store without commits")
            << Store::commits << QByteArray(R"({"schemaVersion": 1})") << u"commits"_s;
        // Commits mix the two manners: the store needs its version and its list, while a commit
        // inside may be empty.
        QTest::newRow("commit empty") << Store::commits << commits(QJsonObject{}) << QString();
        QTest::newRow("projection complete")
            << Store::commits << commits(QJsonObject{{u"projectionStatus"_s, validProjection()}}) << QString();
        // The projection works like a run's family: left out it gets defaults, present it must be
        // complete, even down to its note.
        QTest::newRow("projection without note")
            << Store::commits << commits(QJsonObject{{u"projectionStatus"_s, without(validProjection(), u"note"_s)}})
            << u"commits.[0].projectionStatus.note"_s;
        QTest::newRow("projection state unknown")
            << Store::commits
            << commits(QJsonObject{{u"projectionStatus"_s, with(validProjection(), u"memory"_s, u"done"_s)}})
            << u"commits.[0].projectionStatus.memory"_s;
        QTest::newRow("commit status by case name")
            << Store::commits << commits(QJsonObject{{u"status"_s, u"applied"_s}}) << u"commits.[0].status"_s;
        QTest::newRow("commit status applied")
            << Store::commits << commits(QJsonObject{{u"status"_s, u"已应用"_s}}) << QString();
        // The text "true" is not taken for the boolean, so a verdict is either a real true or
        // false, or there is none.
        QTest::newRow("verdict as text") << Store::commits << commits(QJsonObject{{u"gatePassed"_s, u"true"_s}})
                                         << u"commits.[0].gatePassed"_s;
        QTest::newRow("commit chapter 7.5")
            << Store::commits << commits(object(R"({"chapterNumber": 7.5})")) << u"commits.[0].chapterNumber"_s;
        QTest::newRow("memory deltas not texts")
            << Store::commits << commits(object(R"({"memoryDeltas": [1]})")) << u"commits.[0].memoryDeltas.[0]"_s;
    }
    void strictness()
    {
        QFETCH(Store, store);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failsAt);
        const Result<QJsonValue> read = readAndWrite(store, bytes);
        // A row with an empty failsAt must read and any other must fail. A mismatch ends the test
        // here, before the message is looked at.
        QCOMPARE(bool(read), failsAt.isEmpty());
        // The quotation marks around the path make the match exact. With failsAt "runs", a message
        // about “runs.[0].goal” does not pass.
        if (!read)
            QVERIFY2(read.error().message.contains(u"字段“"_s + failsAt + u"”"_s), qPrintable(read.error().message));
    }

    // Every field written, empty ones as empty values; a store with every
    // field set reads back equal and writes the same bytes.
    void roundTrip()
    {
        AIDirectorAgentSession session = makeAgentSession(
            AIDirectorAgentRole::reviewer, AIDirectorAgentSessionStatus::blocked, {3, 4}, 4, u""_s, kNow);
        session.lastDecision = u"退回"_s;
        session.handoffSummary = u"交给 Memory Curator"_s;
        session.workflowRunID = u"W1"_s;
        session.taskCenterID = u"T1"_s;
        session.lastCheckpointKind = AIDirectorCheckpointKind::proposalReview;
        session.lastArtifactID = u"A1"_s;
        // Values are chosen to differ from what a reader would fill in. The target chapter is 5
        // and the chapter 3, so a fallback that ran by mistake would give 3 and show up as a
        // difference.
        AIDirectorRuntimeRun run;
        run.id = u"R1"_s;
        run.schemaVersion = 2;
        run.goal = u"写完第三卷"_s;
        run.targetFilePath = u"01_正文卷/第3章.md"_s;
        run.targetFileHash = u"ab"_s;
        run.chapterNumber = 3;
        run.chapterLabel = u"第3章"_s;
        run.targetChapterNumber = 5;
        run.plannedChapterNumbers = {3, 4, 5};
        run.completedChapterNumbers = {3};
        run.blockedChapterNumbers = {4};
        run.status = AIDirectorRuntimeStatus::cancelled;
        run.workflowRunID = u"W1"_s;
        run.taskCenterID = u"T1"_s;
        run.currentCheckpoint = AIDirectorCheckpointKind::recovery;
        AIDirectorRuntimeCheckpoint checkpoint;
        checkpoint.id = u"K1"_s;
        checkpoint.kind = AIDirectorCheckpointKind::memoryDelta;
        checkpoint.status = NORVELLETaskCheckpointStatus::skipped;
        checkpoint.label = u"Memory Delta"_s;
        checkpoint.summary = u"跳过"_s;
        checkpoint.recoveryHint = u"重试"_s;
        checkpoint.workflowRunID = u"W1"_s;
        checkpoint.taskCenterID = u"T1"_s;
        checkpoint.artifactID = u"A1"_s;
        checkpoint.artifactKind = AIWorkflowArtifactKind::memoryDelta;
        checkpoint.targetFilePath = u"01_正文卷/第3章.md"_s;
        checkpoint.createdAt = kNow;
        // Later than createdAt, so that a reader which always copied the creation time would be
        // caught.
        checkpoint.updatedAt = u"2026-01-05 10:00"_s;
        // The second checkpoint is default-constructed and has no artifact kind, which the key
        // counts below depend on.
        run.checkpoints = {checkpoint, AIDirectorRuntimeCheckpoint{}};
        // The family is built from the run as it stands here, so fields set further down cannot
        // influence it. Its sessions are then replaced by the one prepared above.
        run.sessionFamily = makeSessionFamilyForRun(run, kNow);
        run.sessionFamily.sessions = {session};
        run.requiredArtifacts = {AIWorkflowArtifactKind::handoff};
        run.nextSafeAction = u"确认提案差异"_s;
        run.createdAt = kNow;
        run.updatedAt = u"2026-01-05 10:00"_s;
        // A full run next to a default-constructed one. The second has empty texts and must read
        // back with them: defaults are for missing keys, not for empty values.
        const AIDirectorRuntimeStore director{3, {run, AIDirectorRuntimeRun{}}};
        const QByteArray directorBytes = directorRuntimeStoreBytes(director);
        const AIDirectorRuntimeStore directorRead = decodeDirectorRuntimeStore(directorBytes).value();
        QCOMPARE(directorRead, director);
        // Equal bytes on the second writing mean that reading and saving a store again leaves the
        // file as it was.
        QCOMPARE(directorRuntimeStoreBytes(directorRead), directorBytes);
        const QJsonObject emptyRun = valueAt(json::parse(directorBytes).value(), u"runs.1"_s).toObject();
        QCOMPARE(emptyRun.size(), 22);
        QCOMPARE(emptyRun.value(u"plannedChapterNumbers"_s), QJsonValue(QJsonArray{}));
        // The id was written as an empty text, so the key is present and no fresh id may take its
        // place on reading.
        QCOMPARE(emptyRun.value(u"id"_s), QJsonValue(u""_s));
        // 12 keys without an artifact kind and 13 with one, as the next line shows. It is the one
        // optional key of a checkpoint.
        QCOMPARE(valueAt(json::parse(directorBytes).value(), u"runs.0.checkpoints.1"_s).toObject().size(), 12);
        QCOMPARE(valueAt(json::parse(directorBytes).value(), u"runs.0.checkpoints.0"_s).toObject().size(), 13);

        StoryRuntimeContract contract;
        contract.id = u"C1"_s;
        contract.workflowRunID = u"W1"_s;
        contract.taskCenterID = u"T1"_s;
        contract.chapterLabel = u"第3章"_s;
        contract.chapterNumber = 3;
        contract.chapterTitle = u"雨夜"_s;
        contract.targetLength = u"3000"_s;
        contract.userPrompt = u"写雨夜"_s;
        contract.targetFilePath = u"01_正文卷/第3章.md"_s;
        contract.outlinePath = u"o"_s;
        contract.handoffPath = u"h"_s;
        contract.mustCoverNodes = {u"相遇"_s};
        contract.forbiddenZones = {u"结局"_s};
        // The weight is negative to show that the sign survives and that the reader sets no lower
        // limit at zero.
        contract.strandTargets = {StoryRuntimeStrandTarget{u"T1"_s, StoryRuntimeStrand::constellation, -2, u"e"_s}};
        contract.storygraphImpactHints = {u"关系升温"_s};
        contract.memoryInputs = {u"m"_s};
        contract.canonSnapshotHash = u"a"_s;
        contract.styleSnapshotHash = u"b"_s;
        contract.storyBibleSnapshotHash = u"c"_s;
        contract.createdAt = kNow;
        contract.updatedAt = kNow;
        // The default contract matters here because contracts are read strictly. Had the writer
        // left out an empty field, decoding the store would fail.
        const StoryRuntimeContractStore contracts{1, {contract, StoryRuntimeContract{}}};
        const QByteArray contractBytes = storyRuntimeContractStoreBytes(contracts);
        const StoryRuntimeContractStore contractsRead = decodeStoryRuntimeContractStore(contractBytes).value();
        QCOMPARE(contractsRead, contracts);
        QCOMPARE(storyRuntimeContractStoreBytes(contractsRead), contractBytes);
        const QJsonObject emptyContract = valueAt(json::parse(contractBytes).value(), u"contracts.1"_s).toObject();
        QCOMPARE(emptyContract.size(), 22);
        QCOMPARE(emptyContract.value(u"memoryInputs"_s), QJsonValue(QJsonArray{}));
        // Checks the stored spelling itself. A round trip alone would also pass if writer and
        // reader agreed on some other text.
        QCOMPARE(valueAt(json::parse(contractBytes).value(), u"contracts.0.strandTargets.0.strand"_s),
                 QJsonValue(u"世界观 Constellation"_s));

        ChapterCommitRecord commit;
        commit.id = u"M1"_s;
        commit.schemaVersion = 2;
        commit.workflowRunID = u"W1"_s;
        commit.taskCenterID = u"T1"_s;
        commit.storyRuntimeContractID = u"C1"_s;
        commit.editingSessionID = u"E1"_s;
        commit.chapterNumber = 3;
        commit.chapterLabel = u"第3章"_s;
        commit.chapterTitle = u"雨夜"_s;
        commit.status = ChapterCommitStatus::rejected;
        commit.targetFilePath = u"01_正文卷/第3章.md"_s;
        commit.baseDocumentHash = u"b"_s;
        commit.appliedVariantID = u"V1"_s;
        // Set to false, not true, because false is the value most easily lost as "not set".
        commit.gatePassed = false;
        commit.reviewSummary = u"r"_s;
        commit.proseHash = u"p"_s;
        commit.chapterSummary = u"s"_s;
        // Nine list fields get the same two entries. The second is empty, so a writer or reader
        // that drops empty texts would shorten the lists and break the comparison.
        for (QStringList *list : {&commit.factDeltas, &commit.memoryDeltas, &commit.storygraphDeltas,
                                  &commit.unresolvedPromises, &commit.nextConstraints, &commit.gateChecks,
                                  &commit.missedNodes, &commit.blockingIssues, &commit.producedArtifacts})
            *list = {u"一"_s, u""_s};
        // Five different states, so two projections that changed places on the way would not
        // compare equal.
        commit.projectionStatus =
            ChapterCommitProjectionStatus{ChapterCommitProjectionState::done,    ChapterCommitProjectionState::skipped,
                                          ChapterCommitProjectionState::blocked, ChapterCommitProjectionState::failed,
                                          ChapterCommitProjectionState::pending, u"note"_s};
        commit.createdAt = kNow;
        commit.updatedAt = kNow;
        const ChapterCommitStore commits{5, {commit, ChapterCommitRecord{}}};
        const QByteArray commitBytes = chapterCommitStoreBytes(commits);
        const ChapterCommitStore commitsRead = decodeChapterCommitStore(commitBytes).value();
        QCOMPARE(commitsRead, commits);
        QCOMPARE(chapterCommitStoreBytes(commitsRead), commitBytes);
        const QJsonObject emptyCommit = valueAt(json::parse(commitBytes).value(), u"commits.1"_s).toObject();
        QCOMPARE(emptyCommit.size(), 28); // all but the absent verdict
        QCOMPARE(emptyCommit.value(u"memoryDeltas"_s), QJsonValue(QJsonArray{}));
        // The commit with a verdict has 29 keys, one more than the 28 of the empty commit. That
        // one is gatePassed.
        QCOMPARE(valueAt(json::parse(commitBytes).value(), u"commits.0"_s).toObject().size(), 29);
    }

    void creatingRecords()
    {
        // No chapters and a null focus. The focus then comes from the role, which is the text the
        // next check expects for the memory curator.
        const AIDirectorAgentSession defaulted = makeAgentSession(
            AIDirectorAgentRole::memoryCurator, AIDirectorAgentSessionStatus::idle, {}, 0, QString(), kNow);
        QCOMPARE(defaulted.focus, u"在定稿交接后抽取 Memory Delta；确认前不写 canon。"_s);
        QCOMPARE(defaulted.retryPolicy,
                 u"失败时回到对应检查点重试；不得绕过提案差异、Memory Delta 或 Storygraph Delta。"_s);
        QVERIFY(kFreshId.match(defaulted.id).hasMatch());
        QCOMPARE(defaulted.createdAt, kNow);
        QCOMPARE(defaulted.updatedAt, kNow);
        // Two blanks count as a given focus: they are neither trimmed nor replaced by the role's
        // text.
        const AIDirectorAgentSession blanks =
            makeAgentSession(AIDirectorAgentRole::writer, AIDirectorAgentSessionStatus::idle, {}, 0, u"  "_s, kNow);
        QCOMPARE(blanks.focus, u"  "_s);
        // The number of roles and the order of the cases are fixed by these checks, so adding a
        // role or moving a case has to be matched here.
        QCOMPARE(allCases<AIDirectorAgentRole>().size(), 5);
        QCOMPARE(allCases<AIDirectorCheckpointKind>().first(), AIDirectorCheckpointKind::preflight);
        QCOMPARE(allCases<AIDirectorCheckpointKind>().last(), AIDirectorCheckpointKind::recovery);
        QCOMPARE(allCases<StoryRuntimeStrand>(),
                 (QList<StoryRuntimeStrand>{StoryRuntimeStrand::quest, StoryRuntimeStrand::fire,
                                            StoryRuntimeStrand::constellation}));
        // The label is a text apart from the enum's name, which is `fire` here.
        QCOMPARE(storyRuntimeStrandLabel(StoryRuntimeStrand::fire), u"关系"_s);
    }
};

// The tests touch no widgets or windows, so a main without a GUI application is enough and they
// run without a display.
QTEST_GUILESS_MAIN(TestDirectorRecords)
#include "tst_director_records.moc"
