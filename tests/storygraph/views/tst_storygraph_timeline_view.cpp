/*
 * Tests the timeline view without window, vault or workspace: a generated store of events goes
 * through the same index and data builders the view's input comes from, and the result is handed
 * to setTimeline(). The tests then read rows, sizes and texts back, and one clicks a row on the
 * shown view. Selection goes round through the caller: a tap only reports the node, and the
 * selected look arrives with the next setTimeline().
 */
#include <QTest>

#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/StorygraphWorkspaceMatrixData.h"
#include "storygraph/StorygraphWorkspaceTimelineData.h"
#include "storygraph/views/StorygraphBoardView.h"
#include "storygraph/views/StorygraphComponentViews.h"
#include "storygraph/views/StorygraphTimelineView.h"

using namespace Qt::StringLiterals;

namespace {

// Ids are padded to two digits, so up to 99 their text order equals their number order; titles are
// not padded. Chapter labels start at one: i = 2 gives event::02, 事件2 and 第3章.
StorygraphStore eventStore(int events)
{
    StorygraphStore store;
    for (int i = 0; i < events; ++i) {
        StorygraphNode node{.id = u"event::%1"_s.arg(i, 2, 10, QChar(u'0')),
                            .kind = StorygraphNodeKind::event,
                            .title = u"事件%1"_s.arg(i)};
        node.chapterLabel = u"第%1章"_s.arg(i + 1);
        store.nodes.append(node);
    }
    return store;
}

// Builds the data as one frame would. Ids in `focus` are moved to the front, which also changes
// the side a row falls on.
StorygraphTimelineData timelineOf(const StorygraphStore &store, const QSet<QString> &focus = {})
{
    const auto index = buildStorygraphWorkspaceIndex(store);
    return buildStorygraphTimelineData(*index, matrixChapterNodes(*index), focus);
}

} // namespace

class TestStorygraphTimelineView : public QObject
{
    Q_OBJECT

private slots:
    void threeEventsAlternateAroundTheAxis()
    {
        StorygraphTimelineView timeline({});
        timeline.setTimeline(timelineOf(eventStore(3)), {});
        const QList<StorygraphTimelineRow *> rows = timeline.rows();
        QCOMPARE(rows.size(), 3);
        // The side depends on the position in the list: even positions lie left of the axis, odd
        // ones right. 450 is the middle of the 900 wide board.
        QVERIFY(rows[0]->isLeft() && !rows[1]->isLeft() && rows[2]->isLeft());
        QVERIFY(rows[0]->cardRect().right() < 450 && rows[1]->cardRect().left() > 450);
        QCOMPARE(rows[0]->dateLine(), u"第1章"_s);
        // Rows are 148 apart, so three rows need two steps more than the empty board of the later
        // test: 220 + 2 × 148 = 516. The axis grows alike, 162 + 296 = 458.
        QCOMPARE(timeline.boardView()->boardSize(), QSizeF(900, 516));
        QCOMPARE(timeline.axisRect().height(), 458.0);
        QCOMPARE(timeline.countText(), u"3 个时间节点"_s);
        QVERIFY(!timeline.isCapLineShown());
        QVERIFY(!timeline.isEmptyStateShown());
        QVERIFY(rows[1]->y() - rows[0]->y() == 148);
    }

    void eightyEventsShowTheCapLine()
    {
        StorygraphTimelineView timeline({});
        timeline.setTimeline(timelineOf(eventStore(80)), {});
        // 80 events are cut to 56 rows, and 80 - 56 = 24 are named as hidden. The count text gives
        // the rows shown, not the total.
        QCOMPARE(timeline.rows().size(), 56);
        QCOMPARE(timeline.countText(), u"56 个时间节点"_s);
        QVERIFY(timeline.isCapLineShown());
        QCOMPARE(timeline.capLineText(),
                 u"为保持流畅，本次展示前 56 个时间节点，隐藏 24 个。可让右侧 AI 缩小到某卷、某人物线或某伏笔线。"_s);
    }

    void anEmptyTimelineShowsItsEmptyState()
    {
        StorygraphTimelineView timeline({});
        timeline.setTimeline(timelineOf(StorygraphStore()), {});
        QVERIFY(timeline.isEmptyStateShown());
        QCOMPARE(timeline.countText(), u"0 个时间节点"_s);
        QCOMPARE(timeline.boardView()->boardSize(), QSizeF(900, 220));
        QCOMPARE(timeline.axisRect().height(), 162.0);
    }

    void aRowTapSelectsAndTheFocusReordersTheSides()
    {
        QList<QString> selected;
        StorygraphTimelineView timeline([&](const StorygraphNode &node) { selected.append(node.id); });
        // The click goes to a viewport position, so the view needs a real size and has to be
        // shown.
        timeline.resize(1200, 900);
        timeline.show();
        const StorygraphStore store = eventStore(3);
        timeline.setTimeline(timelineOf(store), {});
        StorygraphTimelineRow *third = timeline.row(u"event::02"_s);
        const QPointF centre = third->mapToScene(third->cardRect().center());
        // Scrolling comes before mapFromScene, as it changes where the scene point lies in the
        // viewport.
        timeline.boardView()->centerOn(centre);
        QTest::mouseClick(timeline.boardView()->viewport(), Qt::LeftButton, {},
                          timeline.boardView()->mapFromScene(centre));
        QCOMPARE(selected, QList<QString>{u"event::02"_s});
        // The workspace's next frame: the selected event first, on the left.
        timeline.setTimeline(timelineOf(store, {u"event::02"_s}), u"event::02"_s);
        // The same row object must be kept for an id across updates; it is moved to its new place,
        // not rebuilt.
        QCOMPARE(timeline.rows().first(), third);
        QVERIFY(third->isLeft() && third->isSelected());
        // event::00 was first and on the left; pushed to position 1, it changes sides.
        QVERIFY(!timeline.row(u"event::00"_s)->isLeft());
    }

    void zoomScalesTheBoardHeight()
    {
        StorygraphTimelineView timeline({});
        timeline.setTimeline(timelineOf(eventStore(3)), {});
        timeline.setZoom(0.48);
        // The margin of 48 is not scaled: 900 × 0.48 + 48 = 480 and 516 × 0.48 + 48 = 295.68.
        QCOMPARE(timeline.boardView()->scrollableSize(), QSizeF(900 * 0.48 + 48, 516 * 0.48 + 48));
    }
};

QTEST_MAIN(TestStorygraphTimelineView)
#include "tst_storygraph_timeline_view.moc"
