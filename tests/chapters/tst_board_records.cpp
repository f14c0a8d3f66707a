/*
 * Checks how stored board records are read from and written to JSON, and how a few record values
 * turn into text. The JSON tests start from cardJson(), wrap items with storeOf() and decode the
 * result with json::fromJsonValue; the bad-item rows damage their input and expect the decode to
 * yield nothing. Other tests build an outliner store or record directly to check its defaults and
 * summary line, or look up enum values by their stored text. The tests share no state.
 */
#include <QTest>

#include "app/Json.h"
#include "chapters/BoardRecords.h"

using namespace Qt::StringLiterals;

namespace {

// The card has no chapterNumber key, so the same object serves as input for a card without a
// number and as the exact output expected after encoding.
QJsonObject cardJson()
{
    return QJsonObject{{u"title"_s, u"第3章 · 雨夜"_s},
                       {u"summary"_s, u"待从 Threadboard 同步摘要"_s},
                       {u"relativePath"_s, u"01_正文卷/第3章_雨夜.md"_s},
                       {u"draftRelativePath"_s, u"01_正文卷/第3章_雨夜.md"_s},
                       {u"outlineRelativePath"_s, QString()},
                       {u"handoffRelativePath"_s, QString()},
                       {u"wordCount"_s, 0},
                       {u"status"_s, u"正文"_s},
                       {u"updatedAt"_s, u"2025-03-01 09:42"_s},
                       {u"hasDraft"_s, true},
                       {u"hasOutline"_s, false},
                       {u"hasHandoff"_s, false},
                       {u"pov"_s, u"未标注"_s},
                       {u"coreEvent"_s, u"未标注"_s},
                       {u"theme"_s, u"未标注"_s},
                       {u"foreshadowing"_s, u"未标注"_s},
                       {u"aiReviewState"_s, u"未审阅"_s},
                       {u"projectionSource"_s, u"chapter_index"_s}};
}

QJsonObject storeOf(const QString &key, const QJsonArray &items)
{
    return QJsonObject{{u"schemaVersion"_s, 1}, {u"updatedAt"_s, QString()}, {u"source"_s, u"s"_s}, {key, items}};
}

} // namespace

class TestBoardRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cardWithoutNumberRoundTrips()
    {
        const auto store = json::fromJsonValue<ChapterCardProjectionStore>(storeOf(u"cards"_s, {cardJson()}));
        QVERIFY(store);
        QVERIFY(!store->cards.first().chapterNumber);
        // An unset number has to be left out on encoding. Writing it as null or 0 would add a key
        // that cardJson() lacks, and the comparison of whole objects would fail.
        const auto encoded = json::toJsonObject(store->cards.first());
        QVERIFY(encoded);
        QCOMPARE(*encoded, cardJson());
    }

    void oneBadItemFailsTheWholeFile_data()
    {
        QTest::addColumn<QJsonObject>("file");
        QJsonObject withoutSource = cardJson();
        withoutSource.remove(u"projectionSource"_s);
        // A valid card follows the damaged one, so a decoder that dropped bad items and kept the
        // rest would return a store with one card and fail this row.
        QTest::newRow("card without projectionSource") << storeOf(u"cards"_s, {withoutSource, cardJson()});
        QJsonObject numberAsText = cardJson();
        numberAsText.insert(u"chapterNumber"_s, u"3"_s);
        QTest::newRow("card number as text") << storeOf(u"cards"_s, {numberAsText});
        const QJsonObject member{
            {u"relativePath"_s, u"a.md"_s}, {u"title"_s, u"a"_s}, {u"status"_s, u"s"_s}, {u"wordCount"_s, 10}};
        const QJsonObject collection{
            {u"id"_s, u"next-writing"_s},      {u"title"_s, u"t"_s}, {u"summary"_s, u"s"_s},
            {u"kind"_s, u"smart_queue"_s},     {u"priority"_s, 1},   {u"suggestedPrompt"_s, u"p"_s},
            {u"members"_s, QJsonArray{member}}};
        QTest::newRow("member without reason") << storeOf(u"collections"_s, {collection});
        QTest::newRow("outliner store without actions")
            << QJsonObject{{u"schemaVersion"_s, 1}, {u"updatedAt"_s, QString()}, {u"source"_s, u"outliner"_s}};
    }

    void oneBadItemFailsTheWholeFile()
    {
        QFETCH(QJsonObject, file);
        // The item key picks the store type to decode. The outliner row has neither key and
        // reaches the last branch, so a row for a further store type needs its own branch here.
        if (file.contains(u"cards"_s))
            QVERIFY(!json::fromJsonValue<ChapterCardProjectionStore>(file));
        else if (file.contains(u"collections"_s))
            QVERIFY(!json::fromJsonValue<ChapterCollectionStore>(file));
        else
            QVERIFY(!json::fromJsonValue<OutlinerBatchActionStore>(file));
    }

    void emptyOutlinerStore()
    {
        const OutlinerBatchActionStore store;
        QCOMPARE(store.schemaVersion, 1);
        QCOMPARE(store.source, u"outliner"_s);
        QVERIFY(store.updatedAt.isEmpty() && store.actions.isEmpty());
    }

    void outlinerSummaryLine_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("line");
        QTest::newRow("blank filter, no digest")
            << u"   "_s << QString() << u"缺细纲清单 · 未记录筛选 · 3 章 · 摘要未生成"_s;
        // A filter of blanks counts as missing, but any other filter is printed untrimmed: its
        // leading space shows up as two spaces after the separator.
        QTest::newRow("filter and digest as stored")
            << u" 缺细纲"_s << u"00ff00ff00ff00ff"_s << u"缺细纲清单 ·  缺细纲 · 3 章 · 摘要 00ff00ff00ff00ff"_s;
        QTest::newRow("digest of blanks") << u"全部"_s << u"\n "_s << u"缺细纲清单 · 全部 · 3 章 · 摘要未生成"_s;
    }

    void outlinerSummaryLine()
    {
        QFETCH(QString, filter);
        QFETCH(QString, digest);
        QFETCH(QString, line);
        OutlinerBatchActionRecord record;
        record.summary = u"缺细纲清单"_s;
        record.filter = filter;
        record.targetCount = 3;
        record.promptDigest = digest;
        QCOMPARE(record.summaryLine(), line);
    }

    void boardFilterAndModeFromRawValues()
    {
        QCOMPARE(enumFromRawValue<ContainerChapterFilter>(u"Memory 缺口"), ContainerChapterFilter::memoryAttention);
        // The lookup minds letter case and takes the stored text, not the enumerator's name: 连读
        // gives scrivenings, while the word scrivenings gives nothing.
        QVERIFY(!enumFromRawValue<ContainerChapterFilter>(u"memory 缺口"));
        QCOMPARE(enumFromRawValue<ContainerWorkspaceMode>(u"连读"), ContainerWorkspaceMode::scrivenings);
        QVERIFY(!enumFromRawValue<ContainerWorkspaceMode>(u"scrivenings"));
    }
};

QTEST_GUILESS_MAIN(TestBoardRecords)
#include "tst_board_records.moc"
