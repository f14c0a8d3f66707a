/*
 * Checks how a store's nodes and edges become timeline entries and chapter matrix rows. Each test
 * fills a StorygraphStore by hand, and the helpers build an index from it, take the chapter list
 * from that index and pass both to the timeline or matrix builder, with an optional focus set.
 * Stores are often filled against the expected order, so a result in the right order proves that
 * sorting took place. The remaining tests call the line, sort key and tint functions directly on
 * single nodes.
 */
#include <QTest>

#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/StorygraphWorkspaceMatrixData.h"
#include "storygraph/StorygraphWorkspaceTimelineData.h"

using namespace Qt::StringLiterals;

namespace {

// An empty title falls back to the id, so nodes made without one sort by their id text.
StorygraphNode nodeOf(const QString &id, StorygraphNodeKind kind, const QString &title = {})
{
    return StorygraphNode{.id = id, .kind = kind, .title = title.isEmpty() ? id : title};
}

// The result is the same for the same number, so a test can build a chapter again and search for
// it by value. Title and label differ (章3 and 第3章), which shows which of them a line was taken
// from.
StorygraphNode chapterOf(int number)
{
    StorygraphNode node = nodeOf(u"chapter::%1"_s.arg(number), StorygraphNodeKind::chapter, u"章%1"_s.arg(number));
    node.subtitle = u"第%1章"_s.arg(number);
    node.chapterLabel = u"第%1章"_s.arg(number);
    node.relativePath = u"正文/第%1章.md"_s.arg(number);
    return node;
}

std::shared_ptr<const StorygraphWorkspaceIndex> indexOf(const StorygraphStore &store)
{
    return buildStorygraphWorkspaceIndex(store);
}

StorygraphTimelineData timelineOf(const StorygraphStore &store, const QSet<QString> &focus = {})
{
    // The local shared pointer keeps the index alive while the chapter list and the builder use it
    // by reference.
    const auto index = indexOf(store);
    return buildStorygraphTimelineData(*index, matrixChapterNodes(*index), focus);
}

StorygraphMatrixData matrixOf(const StorygraphStore &store, const QSet<QString> &focus = {})
{
    const auto index = indexOf(store);
    return buildStorygraphMatrixData(*index, matrixChapterNodes(*index), focus);
}

QStringList idsOf(const QList<StorygraphTimelineEntry> &entries)
{
    QStringList ids;
    for (const StorygraphTimelineEntry &entry : entries)
        ids.append(entry.node.id);
    return ids;
}

} // namespace

class TestStorygraphWorkspaceTimelineMatrix : public QObject
{
    Q_OBJECT

private slots:
    void dateLines_data()
    {
        QTest::addColumn<StorygraphNode>("node");
        QTest::addColumn<bool>("isFallback");
        QTest::addColumn<QString>("dateLine");
        QTest::addColumn<QString>("detailLine");
        StorygraphNode projected = nodeOf(u"e"_s, StorygraphNodeKind::event);
        projected.chapterLabel = u"从正文自动投影"_s;
        projected.subtitle = u" 天启三年 "_s;
        // The label 从正文自动投影 says how the node arose, not when it happens, so it is skipped and the
        // trimmed subtitle serves as the date.
        QTest::newRow("projected label, dated subtitle") << projected << false << u"天启三年"_s << u"天启三年"_s;
        StorygraphNode blank = nodeOf(u"e"_s, StorygraphNodeKind::event);
        blank.status = u"自动投影"_s;
        // A status of 自动投影 is no date either. The date line then gets a placeholder, while the
        // detail line stays empty.
        QTest::newRow("nothing usable") << blank << false << u"未标注时间"_s << QString();
        StorygraphNode chapter = chapterOf(3);
        chapter.subtitle.clear();
        // As a fallback entry the chapter dates itself by its label. The detail line ends at the
        // path, since subtitle and summary are empty.
        QTest::newRow("fallback without subtitle or summary") << chapter << true << u"第3章"_s << u"正文/第3章.md"_s;
        StorygraphNode summary = chapterOf(4);
        summary.summary = u"\n 城破 \n"_s;
        // This chapter still has its subtitle 第4章, yet the detail line takes the summary, trimmed
        // of its line breaks.
        QTest::newRow("fallback with summary") << summary << true << u"第4章"_s << u"城破"_s;
    }
    void dateLines()
    {
        QFETCH(StorygraphNode, node);
        QFETCH(bool, isFallback);
        QFETCH(QString, dateLine);
        QFETCH(QString, detailLine);
        QCOMPARE(timelineDateLine(node, isFallback), dateLine);
        QCOMPARE(timelineDetailLine(node, isFallback), detailLine);
    }

    void theBlankSortKey()
    {
        const StorygraphNode node = nodeOf(u"e"_s, StorygraphNodeKind::event, u"夜袭"_s);
        // The key joins its fields with U+001F, a control character unlikely in typed text, so
        // that one field does not run into the next. The undated event has the placeholder first,
        // an empty middle field and its title last.
        QCOMPARE(timelineSortKey(node), u"未标注时间\u001F\u001F夜袭"_s);
    }

    void eventsRunInStoryTimeOrder()
    {
        StorygraphStore store;
        StorygraphNode tenth = nodeOf(u"e10"_s, StorygraphNodeKind::event);
        tenth.chapterLabel = u"第10章"_s;
        StorygraphNode second = nodeOf(u"e2"_s, StorygraphNodeKind::event);
        second.chapterLabel = u"第2章"_s;
        store.nodes = {tenth, second, chapterOf(1)};
        const StorygraphTimelineData data = timelineOf(store);
        // The numbers are compared as numbers: by plain text 第10章 would come before 第2章. The
        // chapter in the store does not appear, because chapters step in when there are no events.
        QCOMPARE(idsOf(data.entries), (QStringList{u"e2"_s, u"e10"_s}));
        QVERIFY(!data.entries[0].isFallback);
        QCOMPARE(data.entries[1].index, 1);
        // Sides alternate with the index, starting on the left.
        QVERIFY(data.entries[0].isLeft() && !data.entries[1].isLeft());
    }

    void sixtyChaptersWithoutEventsFallBack()
    {
        StorygraphStore store;
        // Titles that run against the chapter order, so the display order differs.
        for (int i = 60; i >= 1; --i) {
            StorygraphNode chapter = chapterOf(i);
            // Titles count down while chapters count up: chapter 60 is called 卷1 and chapter 1 is
            // called 卷60.
            chapter.title = u"卷%1"_s.arg(61 - i);
            store.nodes.append(chapter);
        }
        const StorygraphTimelineData data = timelineOf(store);
        QCOMPARE(data.entries.size(), 56);
        // 60 chapters less the 56 shown leave 4 hidden. Chapters 57 to 60 are the ones cut, as the
        // entries run by chapter number.
        QCOMPARE(data.hiddenCount, 4);
        for (int i = 0; i < 56; ++i) {
            QCOMPARE(data.entries[i].index, i);
            QVERIFY(data.entries[i].isFallback);
            QCOMPARE(data.entries[i].node.id, u"chapter::%1"_s.arg(i + 1));
        }
        QVERIFY(data.capLine().contains(u"前 56 个时间节点，隐藏 4 个。"_s));

        // A focus on no chapter: the display order, the same hidden count.
        const StorygraphTimelineData focused = timelineOf(store, {u"character::nobody"_s});
        QCOMPARE(focused.hiddenCount, 4);
        QStringList displayOrder;
        for (const StorygraphNode &node : limitedNodes(matrixChapterNodes(*indexOf(store)), 56))
            displayOrder.append(node.id);
        QCOMPARE(idsOf(focused.entries), displayOrder);
        // Guards the test itself: if both orders were the same, the comparison above would prove
        // nothing.
        QVERIFY(idsOf(focused.entries) != idsOf(data.entries));
    }

    void tints_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<StorygraphTint>("tint");
        // 敌 inside 无敌 is enough for red, as words are matched anywhere in the title.
        QTest::newRow("无敌 red") << u"天下无敌"_s << StorygraphTint::red;
        // The title holds both 核心 and 会议, and 会议 has to decide, although it comes second in the
        // text.
        QTest::newRow("会议 with 核心 blue") << u"核心会议"_s << StorygraphTint::blue;
        QTest::newRow("降临 purple") << u"神明降临"_s << StorygraphTint::purple;
        QTest::newRow("none cyan") << u"春游"_s << StorygraphTint::cyan;
    }
    void tints()
    {
        QFETCH(QString, title);
        QFETCH(StorygraphTint, tint);
        QCOMPARE(timelineTint(nodeOf(u"e"_s, StorygraphNodeKind::event, title)), tint);
    }

    void anEmptyStoreHasNoEntriesOnABoardOfOneRow()
    {
        const StorygraphTimelineData data = timelineOf(StorygraphStore());
        QVERIFY(data.entries.isEmpty());
        QCOMPARE(data.hiddenCount, 0);
        // With no entries the height does not drop to zero but stays at 220.
        QCOMPARE(data.boardHeight(), 220.0);
        QVERIFY(data.capLine().isEmpty());
    }

    void matrixCaps_data()
    {
        QTest::addColumn<int>("chapters");
        QTest::addColumn<int>("elements");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("hidden");
        QTest::newRow("10 × 30") << 10 << 30 << 10 << 30 << 0;
        QTest::newRow("49 chapters") << 49 << 3 << 48 << 3 << 1;
        // Hidden items are counted over both axes: 50 - 48 = 2 chapters and 80 - 72 = 8 elements
        // make 10.
        QTest::newRow("50 × 80") << 50 << 80 << 48 << 72 << 10;
        QTest::newRow("no chapters") << 0 << 80 << 0 << 72 << 8;
    }
    void matrixCaps()
    {
        QFETCH(int, chapters);
        QFETCH(int, elements);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, hidden);
        StorygraphStore store;
        // Chapters go in from last to first, so finding 第1章 in the first column shows that the
        // columns were sorted.
        for (int i = chapters; i >= 1; --i)
            store.nodes.append(chapterOf(i));
        for (int i = 0; i < elements; ++i)
            store.nodes.append(nodeOf(u"character::%1"_s.arg(i), StorygraphNodeKind::character));
        const StorygraphMatrixData data = matrixOf(store);
        QCOMPARE(data.columns.size(), columns);
        QCOMPARE(data.rows.size(), rows);
        QCOMPARE(data.hiddenCount, hidden);
        if (chapters > 0)
            QCOMPARE(data.columns.first().subtitle, u"第1章"_s);
        // The cap applies after sorting, so the highest chapter is the one left out. contains
        // compares the whole node, not just its id.
        if (chapters == 49)
            QVERIFY(!data.columns.contains(chapterOf(49)));
        if (hidden == 0)
            QVERIFY(data.notice().isEmpty());
        if (chapters == 50)
            QCOMPARE(
                data.notice(),
                u"章节矩阵已启用轻量展示：前 48 章 × 前 72 个元素，隐藏 10 项。让右侧 AI 指定人物线、伏笔线或卷范围后再聚焦查看。"_s);
    }

    void matrixLinksAndRows()
    {
        StorygraphStore store;
        for (int i = 1; i <= 49; ++i)
            store.nodes.append(chapterOf(i));
        store.nodes.append(nodeOf(u"character::乙"_s, StorygraphNodeKind::character, u"乙"_s));
        store.nodes.append(nodeOf(u"character::甲"_s, StorygraphNodeKind::character, u"甲"_s));
        store.nodes.append(nodeOf(u"plot::甲"_s, StorygraphNodeKind::plot, u"甲"_s));
        store.nodes.append(nodeOf(u"relationship::甲乙"_s, StorygraphNodeKind::relationship, u"甲乙"_s));
        store.nodes.append(nodeOf(u"project::书"_s, StorygraphNodeKind::project, u"书"_s));
        // Edges 1 and 2 join the same pair in opposite directions and must count as one link. Edge
        // 3 aims at chapter 49, one past the cap of 48. Edges 4 and 5 start at kinds that get no
        // row.
        store.edges = {
            {.id = u"1"_s, .fromNodeID = u"character::甲"_s, .toNodeID = u"chapter::3"_s},
            {.id = u"2"_s, .fromNodeID = u"chapter::3"_s, .toNodeID = u"character::甲"_s},
            {.id = u"3"_s, .fromNodeID = u"character::乙"_s, .toNodeID = u"chapter::49"_s},
            {.id = u"4"_s, .fromNodeID = u"relationship::甲乙"_s, .toNodeID = u"chapter::3"_s},
            {.id = u"5"_s, .fromNodeID = u"project::书"_s, .toNodeID = u"chapter::3"_s},
            {.id = u"6"_s, .fromNodeID = u"plot::甲"_s, .toNodeID = u"chapter::7"_s},
        };
        const StorygraphMatrixData data = matrixOf(store);
        QCOMPARE(data.rows.size(), 3);
        // Title order, two of one title in store order; no relationship or project row.
        QCOMPARE(data.rows[0].node.id, u"character::甲"_s);
        QCOMPARE(data.rows[1].node.id, u"plot::甲"_s);
        QCOMPARE(data.rows[2].node.id, u"character::乙"_s);
        QCOMPARE(data.rows[0].chapterNodeIDs, QSet<QString>{u"chapter::3"_s});
        // An edge to the chapter beyond the cap links nothing.
        QVERIFY(data.rows[2].chapterNodeIDs.isEmpty());

        // Focus-related rows first: 乙 by its id, 甲's plot by its chapter.
        const StorygraphMatrixData focused = matrixOf(store, {u"character::乙"_s, u"chapter::7"_s});
        // Two rows relate to the focus and keep title order between themselves, so 甲's plot
        // precedes 乙. The character 甲 is linked to chapter 3, which is not in focus, and falls to
        // the end.
        QCOMPARE(focused.rows[0].node.id, u"plot::甲"_s);
        QCOMPARE(focused.rows[1].node.id, u"character::乙"_s);
        QCOMPARE(focused.rows[2].node.id, u"character::甲"_s);
    }

    void theFocusedRowsAreNeverCut()
    {
        StorygraphStore store;
        // The numbers are padded to two digits, so title order equals number order and character
        // 79 comes last.
        for (int i = 0; i < 80; ++i)
            store.nodes.append(nodeOf(u"character::%1"_s.arg(i, 2, 10, QChar(u'0')), StorygraphNodeKind::character));
        const StorygraphMatrixData data = matrixOf(store, {u"character::79"_s});
        QCOMPARE(data.rows.size(), 72);
        // In title order row 79 would fall beyond the 72 kept, so moving focused rows to the front
        // has to happen before the cut.
        QCOMPARE(data.rows.first().node.id, u"character::79"_s);
    }
};

QTEST_GUILESS_MAIN(TestStorygraphWorkspaceTimelineMatrix)
#include "tst_storygraph_workspace_timeline_matrix.moc"
