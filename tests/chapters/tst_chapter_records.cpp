/*
 * Checks the text that chapter records produce for prompts and labels, and how binder order,
 * identity and index records come out of the JSON helpers. The binder order store takes an empty
 * object or null keys and falls back to its defaults, while identity records and index entries are
 * refused once a required key is gone. An absent chapter number is accepted in both worlds and
 * stays absent when written back. Data functions feed the test of the same name, one row per run,
 * and no file is touched.
 */
#include <QTest>

#include "app/Json.h"
#include "chapters/ChapterRecords.h"

using namespace Qt::StringLiterals;

class TestChapterRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void specTargetLength()
    {
        // The length holds only a newline, spaces and an ideographic space, which must count as no
        // target; the summary's padding must be trimmed too.
        const ChapterSpec blank{3, u"雨夜"_s, u" \n 主角遇险 \n"_s, u" \n\u3000"_s};
        QVERIFY(!blank.hasTargetLength());
        QCOMPARE(blank.targetLengthPromptLine(),
                 u"本章字数/体量目标：总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。"_s);
        QCOMPARE(blank.targetLengthAndSummary(u"后备"_s), blank.targetLengthPromptLine() + u"\n主角遇险"_s);
        const ChapterSpec set{3, u"雨夜"_s, QString(), u" 1.8万 "_s};
        QCOMPARE(set.targetLengthPromptLine(), u"本章字数/体量目标：1.8万"_s);
        // The null summary makes the caller's fallback appear. The blank spec above has a summary
        // of its own, so there the same fallback is ignored.
        QCOMPARE(set.targetLengthAndSummary(u"后备"_s), u"本章字数/体量目标：1.8万\n后备"_s);
    }

    void contextLabel_data()
    {
        QTest::addColumn<std::optional<qint64>>("number");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::newRow("numbered") << std::optional<qint64>(12) << u"雨夜"_s << u"第12章 · 雨夜"_s;
        // A chapter 0 whose title already opens with 序章 is shown as it is; with another title, as
        // in the next row, 楔子 is put in front.
        QTest::newRow("prologue titled 序章") << std::optional<qint64>(0) << u"序章 · 开端"_s << u"序章 · 开端"_s;
        QTest::newRow("prologue") << std::optional<qint64>(0) << u"重逢"_s << u"楔子 · 重逢"_s;
        QTest::newRow("no number") << std::optional<qint64>() << u"番外"_s << u"番外"_s;
    }

    void contextLabel()
    {
        QFETCH(std::optional<qint64>, number);
        QFETCH(QString, title);
        QFETCH(QString, label);
        CurrentChapterContext context;
        context.chapterNumber = number;
        context.chapterTitle = title;
        QCOMPARE(context.chapterDisplayLabel(), label);
    }

    void binderOrderKeysAllHaveDefaults()
    {
        const auto empty = json::fromJsonBytes<BinderOrderStore>("{}");
        QVERIFY(empty);
        QCOMPARE(*empty, BinderOrderStore());
        // Comparing with a default-built store would still pass if a default changed, so the
        // values themselves are pinned as well.
        QCOMPARE(empty->schemaVersion, 1);
        QCOMPARE(empty->source, u"manual"_s);
        QCOMPARE(empty->operationSerial, 0);
        QVERIFY(!empty->lastOperation);

        // Null is treated like a missing key for a list and a string alike, instead of failing the
        // parse.
        const auto nullEntries = json::fromJsonBytes<BinderOrderStore>(R"({"entries": null, "source": null})");
        QVERIFY(nullEntries);
        QVERIFY(nullEntries->entries.isEmpty());
        QCOMPARE(nullEntries->source, u"manual"_s);
    }

    void binderOrderStillChecksTypesAndEntries_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("schema version as text") << QByteArray(R"({"schemaVersion": "1"})");
        // The leniency ends at the store's own keys: one entry without a title fails the whole
        // store. The absent chapterNumber is not the cause, since that key is optional.
        QTest::newRow("entry without title")
            << QByteArray(R"({"entries": [{"id": "a", "sortIndex": 10, "relativePath": "a.md", "role": "正文",
                              "parentRelativePath": ""}]})");
        QTest::newRow("operation without preview")
            << QByteArray(R"({"lastOperation": {"id": "x", "serial": 1, "kind": "k", "source": "s", "summary": "",
                              "createdAt": "", "movedRelativePath": "", "targetRelativePath": "", "direction": "",
                              "changedPositionCount": 0, "beforePreview": []}})");
    }

    void binderOrderStillChecksTypesAndEntries()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!json::fromJsonBytes<BinderOrderStore>(json));
    }

    void binderOrderRoundTrip()
    {
        BinderOrderStore store;
        // One entry has a chapter number and the other has none, so both shapes pass through the
        // encoder and back.
        store.entries.append(BinderOrderEntry{u"01_正文卷#chapter-3#role-正文"_s, 10, u"01_正文卷/第3章.md"_s,
                                              u"正文"_s, 3, u"雨夜"_s, u"01_正文卷"_s});
        store.entries.append(BinderOrderEntry{u"番外.md"_s, 20, u"番外.md"_s, u"正文"_s, std::nullopt, u"番外"_s, {}});
        BinderOrderOperation operation{u"binder-order-1-20250101-1000"_s, 1, u"threadboard-reorder"_s,
                                       u"threadboard-reorder"_s, u"上移"_s, u"2025-01-01 10:00"_s,
                                       u"番外.md"_s, u"01_正文卷/第3章.md"_s, u"上移"_s, 2,
                                       {u"a"_s}, {u"b"_s}};
        store.lastOperation = operation;
        store.recentOperations.append(operation);
        store.operationSerial = 1;
        const auto encoded = json::toJsonObject(store);
        QVERIFY(encoded);
        // An absent chapter number is left out, never written as null.
        QVERIFY(!encoded->value(u"entries"_s).toArray().at(1).toObject().contains(u"chapterNumber"_s));
        QCOMPARE(json::fromJsonValue<BinderOrderStore>(*encoded).value(), store);
    }

    void identityRecords()
    {
        // The record has no chapterNumber but every other key, so it parses; the checks below each
        // take away something that is required.
        const QByteArray record = R"({"id": "chapter-0123456789abcdef", "relativePath": "01_正文卷/第3章.md",
            "title": "雨夜", "role": "正文", "containerRelativePath": "01_正文卷", "relatedRelativePaths": [],
            "aliases": [], "contentDigest": "", "createdAt": "", "updatedAt": "", "lastSeenAt": "",
            "source": "chapter_index", "isPresent": true})";
        const auto store = json::fromJsonBytes<ChapterIdentityStore>(
            R"({"schemaVersion": 1, "updatedAt": "", "source": "chapter_index", "records": [)" + record + "]}");
        QVERIFY(store);
        QVERIFY(!store->records.first().chapterNumber);
        const auto encoded = json::toJsonObject(store->records.first());
        QVERIFY(encoded);
        QVERIFY(!encoded->contains(u"chapterNumber"_s));

        QByteArray withoutPresence = record;
        // The replaced text must match the record exactly, spaces included. Otherwise nothing is
        // removed, the record still parses and the next check fails.
        withoutPresence.replace(", \"isPresent\": true", "");
        QVERIFY(!json::fromJsonBytes<ChapterIdentityRecord>(withoutPresence));
        QVERIFY(!json::fromJsonBytes<ChapterIdentityStore>(R"({"schemaVersion": 1, "records": []})"));
    }

    void indexEntryNeedsEveryKey()
    {
        QVERIFY(json::fromJsonBytes<QList<ChapterIndexEntry>>(
            R"([{"number": 3, "title": "t", "role": "正文", "relativePath": "a.md", "updatedAt": "x"}])"));
        // Only updatedAt is missing here, and that one entry makes the whole list fail rather than
        // being skipped.
        QVERIFY(!json::fromJsonBytes<QList<ChapterIndexEntry>>(
            R"([{"number": 3, "title": "t", "role": "正文", "relativePath": "a.md"}])"));
    }
};

QTEST_GUILESS_MAIN(TestChapterRecords)
#include "tst_chapter_records.moc"
