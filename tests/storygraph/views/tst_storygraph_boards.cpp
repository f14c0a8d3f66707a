/*
 * Checks the Storygraph canvas and the character relation graph by building stores in memory,
 * turning them into workspace frames and handing those to the views. Clicks and drags then run
 * from the view through the harness's recorded actions into the topic, which holds the node
 * positions and writes the view state file in a temporary vault. Two tests do without a vault: one
 * compares shaped text with plainly drawn text pixel by pixel, the other measures the layout of a
 * single name. Expected coordinates are board units, while mouse events are sent in viewport
 * pixels, so tests that use the mouse depend on the zoom.
 */
#include <functional>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QGraphicsProxyWidget>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/views/StorygraphBoardView.h"
#include "storygraph/views/StorygraphCanvasView.h"
#include "storygraph/views/StorygraphComponentViews.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Relative to the vault root. Tests look for a file here to tell whether a position was saved, and
// one puts a folder here to make the save fail.
const QString kViews = u".norvelle/storygraph/storygraph_views.json"_s;

// An empty title falls back to the id, so a node made without one, such as chapter::0, still has
// text to show.
StorygraphNode nodeOf(const QString &id, StorygraphNodeKind kind, const QString &title = {})
{
    return StorygraphNode{.id = id, .kind = kind, .title = title.isEmpty() ? id : title};
}

// The project and `plots` plot nodes, each plot tied to the next.
StorygraphStore plotStore(int plots)
{
    // The project is node 0 and plot i is node i + 1, so plotStore(7) gives 8 nodes and 6 edges.
    // Tests count on this order when they compare positions by index.
    StorygraphStore store;
    store.projectName = u"长夜行"_s;
    store.nodes.append(nodeOf(u"project::长夜行"_s, StorygraphNodeKind::project, u"长夜行"_s));
    for (int i = 0; i < plots; ++i) {
        // The number is padded to three digits, so plot 7 is plot::007 and the ids sort as text in
        // the same order as by number. Tests look cards up by these padded ids.
        StorygraphNode node = nodeOf(u"plot::%1"_s.arg(i, 3, 10, QChar(u'0')), StorygraphNodeKind::plot,
                                     u"情节%1"_s.arg(i, 3, 10, QChar(u'0')));
        node.summary = u"第%1条情节线的摘要"_s.arg(i);
        store.nodes.append(node);
        // The first plot has no plot before it, and the project gets no edge. As the project takes
        // index 0, nodes[i] is the plot before this one: for i = 3 the edge runs from plot::002 to
        // plot::003.
        if (i > 0)
            store.edges.append(StorygraphEdge{.id = u"edge::%1"_s.arg(i),
                                              .kind = u"情节推进"_s,
                                              .fromNodeID = store.nodes[i].id,
                                              .toNodeID = node.id});
    }
    return store;
}

// Makes a cast whose relations are spread by arithmetic, so the same arguments give the same
// graph. With 60 people and 120 relations, i and i + 60 tie the same two people: the pairs repeat,
// but the edge ids stay distinct.
StorygraphStore characterStore(int people, int relations)
{
    StorygraphStore store;
    store.projectName = u"长夜行"_s;
    for (int i = 0; i < people; ++i)
        store.nodes.append(nodeOf(u"character::%1"_s.arg(i, 3, 10, QChar(u'0')), StorygraphNodeKind::character,
                                  u"人物%1"_s.arg(i, 3, 10, QChar(u'0'))));
    // With fewer than two people no relation is made, which also keeps the modulo from dividing by
    // zero. For an even number of people the two ends never meet: i and 7i + 1 always differ by an
    // odd number. With 10 people, i = 3 ties character::003 to character::002.
    for (int i = 0; i < relations && people > 1; ++i)
        store.edges.append(StorygraphEdge{.id = u"rel::%1"_s.arg(i),
                                          .kind = u"人物关系"_s,
                                          .fromNodeID = store.nodes[i % people].id,
                                          .toNodeID = store.nodes[(i * 7 + 1) % people].id,
                                          .label = i % 3 == 0 ? u"师徒"_s : QString()});
    return store;
}

// `people` characters named like a book's cast (one character up to a long
// name with a former name and an alias), each related to the next.
StorygraphStore castStore(int people)
{
    // The lengths are mixed on purpose for the overlap test: one character, four, six, and a long
    // name with brackets and a slash.
    static const QStringList names = {u"沈青衣"_s,   u"林"_s,           u"青衣客（旧名）/阿青"_s,
                                      u"司马无忌"_s, u"白鹿书院山长"_s, u"欧阳明月"_s,
                                      u"唐门掌柜"_s, u"小七"_s};
    StorygraphStore store;
    store.projectName = u"长夜行"_s;
    // From the ninth person on the names repeat with the index appended, so person 8 is 沈青衣8. The
    // titles stay distinct, and a failed check tells which two names met.
    for (int i = 0; i < people; ++i)
        store.nodes.append(nodeOf(u"character::%1"_s.arg(i, 3, 10, QChar(u'0')), StorygraphNodeKind::character,
                                  names[i % names.size()] + (i < names.size() ? QString() : QString::number(i))));
    // Each third person is tied to person 0, the others to the person before: 1 to 0, 2 to 1, 3 to
    // 0, 4 to 3. Person 0 so gathers more relations as the cast grows, while the rest form short
    // chains.
    for (int i = 1; i < people; ++i)
        store.edges.append(StorygraphEdge{.id = u"rel::%1"_s.arg(i),
                                          .kind = u"人物关系"_s,
                                          .fromNodeID = store.nodes[i].id,
                                          .toNodeID = store.nodes[i % 3 == 0 ? 0 : i - 1].id,
                                          .label = u"同门"_s});
    return store;
}

// A book's cast of 34, one evidence entry each: 林青 with 11 relations, 苏晚
// with 5, 顾长风 with 4, 温如玉 with 3, everyone else with one or two. The
// display order puts 阿蛮, 白芷, 曹七 and 陈九 first.
StorygraphStore bookCastStore()
{
    // The order here is the order of the nodes. 林青, who has the most relations, stands fourteenth,
    // so a graph that took its centres from the front of the list would fail the test that uses
    // this cast.
    static const QStringList names = {
        u"阿蛮"_s, u"白芷"_s, u"曹七"_s, u"陈九"_s, u"丁香"_s, u"方远"_s, u"高岚"_s,   u"顾长风"_s, u"韩冬"_s,
        u"何雨"_s, u"江离"_s, u"金铃"_s, u"孔明月"_s, u"林青"_s, u"柳絮"_s, u"陆沉"_s, u"孟秋"_s,   u"宁远"_s,
        u"潘玉"_s, u"秦霜"_s, u"沈落"_s, u"苏晚"_s, u"唐果"_s, u"王小六"_s, u"温如玉"_s, u"吴钩"_s, u"萧索"_s,
        u"许青"_s, u"杨柳"_s, u"叶舟"_s, u"于谦之"_s, u"张三"_s, u"赵四"_s, u"周五"_s};
    // Each entry is from, to and label, 27 in all. Both names must also stand in the list above,
    // as the edges find their nodes through ids built from the names.
    static const QList<std::tuple<QString, QString, QString>> relations = {
        {u"林青"_s, u"柳絮"_s, u"师徒"_s},   {u"林青"_s, u"陆沉"_s, u"同门"_s},   {u"林青"_s, u"孟秋"_s, u"旧识"_s},
        {u"林青"_s, u"宁远"_s, u"仇敌"_s},   {u"林青"_s, u"潘玉"_s, u"父子"_s},   {u"林青"_s, u"秦霜"_s, u"盟友"_s},
        {u"林青"_s, u"沈落"_s, u"属下"_s},   {u"林青"_s, u"唐果"_s, u"邻居"_s},   {u"林青"_s, u"王小六"_s, u"债主"_s},
        {u"林青"_s, u"吴钩"_s, u"对立"_s},   {u"林青"_s, u"萧索"_s, u"合作"_s},   {u"苏晚"_s, u"许青"_s, u"姐妹"_s},
        {u"苏晚"_s, u"杨柳"_s, u"同僚"_s},   {u"苏晚"_s, u"叶舟"_s, u"旧识"_s},   {u"苏晚"_s, u"于谦之"_s, u"师徒"_s},
        {u"苏晚"_s, u"张三"_s, u"上司"_s},   {u"顾长风"_s, u"赵四"_s, u"兄弟"_s}, {u"顾长风"_s, u"周五"_s, u"仇"_s},
        {u"顾长风"_s, u"韩冬"_s, u"同门"_s}, {u"顾长风"_s, u"何雨"_s, u"旧识"_s}, {u"温如玉"_s, u"江离"_s, u"夫妻"_s},
        {u"温如玉"_s, u"金铃"_s, u"主仆"_s}, {u"温如玉"_s, u"孔明月"_s, u"知己"_s}, {u"阿蛮"_s, u"白芷"_s, u"同乡"_s},
        {u"曹七"_s, u"陈九"_s, u"搭档"_s},   {u"丁香"_s, u"方远"_s, u"表亲"_s},   {u"高岚"_s, u"阿蛮"_s, u"旧识"_s}};
    StorygraphStore store;
    store.projectName = u"长夜行"_s;
    for (const QString &name : names) {
        StorygraphNode node = nodeOf(u"character::"_s + name, StorygraphNodeKind::character, name);
        node.evidenceRefs = {StorygraphEvidenceRef{
            .id = u"evidence::"_s + name, .kind = u"设定"_s, .relativePath = u"人物.md"_s, .label = name}};
        store.nodes.append(node);
    }
    for (const auto &[from, to, label] : relations)
        store.edges.append(StorygraphEdge{.id = u"rel::"_s + from + u"::"_s + to,
                                          .kind = u"人物关系"_s,
                                          .fromNodeID = u"character::"_s + from,
                                          .toNodeID = u"character::"_s + to,
                                          .label = label});
    return store;
}

// Builds the same kind of frame the views are given at work: the store is indexed, then joined
// with a view state that holds the chosen view and the saved positions. Nothing is read from or
// written to a vault, so a test can show positions that were never saved.
StorygraphWorkspaceFrame frameOf(const StorygraphStore &store, StorygraphViewKind view,
                                 const QMap<QString, StorygraphCanvasPoint> &positions = {},
                                 const QString &selected = {})
{
    StorygraphViewState state;
    state.selectedView = view;
    state.nodePositions = positions;
    return buildStorygraphWorkspaceFrame(buildStorygraphWorkspaceIndex(store), state, QString(), selected);
}

// Every file of the Storygraph folder but the view state, with its bytes.
QMap<QString, QByteArray> storygraphFilesBesideViews(const VaultFixture &vault)
{
    // The walk starts at .norvelle and goes into its subfolders, so a file added, removed or
    // changed outside the Storygraph folder also makes two of these maps differ. Comparing one
    // taken before a drag with one taken after shows that only the view state was written.
    QMap<QString, QByteArray> files;
    QDirIterator it(vault.path(u".norvelle"_s), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are absolute paths, while the vault reads by a path relative to its root, hence the
        // conversion.
        if (!path.endsWith(u"storygraph_views.json"_s))
            files.insert(path, vault.read(QDir(vault.root()).relativeFilePath(path)));
    }
    return files;
}

// A press at the item's centre, a move by `by` in scene units and the release.
void dragItem(StorygraphBoardView *view, QGraphicsItem *item, QPointF by)
{
    // Both points are worked out before the press, so a card that moves along with the mouse does
    // not shift the target. They are rounded to whole pixels: at zoom 0.48 a move of 9 units is
    // about 4 pixels, and the distance that arrives differs a little from the one asked for.
    const QPoint from = view->mapFromScene(item->scenePos());
    const QPoint to = view->mapFromScene(item->scenePos() + by);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    // The halfway move lets the item see a drag under way before the last point, as a real mouse
    // would.
    QTest::mouseMove(view->viewport(), (from + to) / 2);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
}

// Holds the vault and records what the views ask for. The actions keep a pointer to the harness
// and a reference to its topic, so it has to outlive the view that uses them; the tests declare it
// first, and the view is then destroyed before it.
struct Harness {
    VaultFixture vault;
    QList<QString> selected;
    QList<QString> opened;
    int commits = 0;
    // Read at the time of each commit. When set, the commit is still counted but never reaches the
    // topic, as if the position had been refused.
    bool dropCommits = false;

    StorygraphBoardActions actions()
    {
        StorygraphTopic &topic = vault.model().storygraph();
        // Starts from the actions made for the topic and then puts recorders in for open and
        // commit. A commit still goes on to the topic by default, so positions are stored and
        // saved.
        StorygraphBoardActions actions =
            storygraphBoardActions(topic, [this](const StorygraphNode &node) { selected.append(node.id); });
        actions.open = [this](const StorygraphNode &node) { opened.append(node.id); };
        actions.commit = [this, &topic](const QString &id, StorygraphCanvasPoint point) {
            ++commits;
            if (!dropCommits)
                commitStorygraphNodePosition(topic, id, point);
        };
        return actions;
    }
};

} // namespace

// Apart from the tables fed by the _data slots, the tests share no state: each builds its own
// views or items, and its own harness where a vault is needed, so they can run alone or in any
// order.
class TestStorygraphBoards : public QObject
{
    Q_OBJECT

private slots:
    void theCanvasLaysTheGridOutAndDrawsTheLinesBetweenIt()
    {
        Harness harness;
        StorygraphCanvasView canvas(harness.actions());
        const StorygraphStore store = plotStore(7);
        canvas.setFrame(frameOf(store, StorygraphViewKind::plot), {});
        // The project stands alone at the top, yet it uses up slot 0 of the grid. Slot n lies in
        // column n % 5 and row n / 5, at x = 180 + 330 × column and y = 260 + 170 × row. The first
        // plot is slot 1 and so lies at (510, 260), and slot 5 starts the second row at (180,
        // 430).
        const QList<QPointF> expected = {{900, 120},  {510, 260}, {840, 260}, {1170, 260},
                                         {1500, 260}, {180, 430}, {510, 430}, {840, 430}};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(canvas.card(store.nodes[i].id)->pos(), expected[i]);
        QCOMPARE(canvas.lines()->lines().size(), 6);
        QCOMPARE(canvas.lines()->lines()[0].from, QPointF(510, 260));
        QCOMPARE(canvas.lines()->lines()[0].to, QPointF(840, 260));
        // 1.4 is the width without a selected node; the next test covers the wider one.
        QCOMPARE(canvas.lines()->lineWidth(canvas.lines()->lines()[0]), 1.4);
        QVERIFY(canvas.noticeText().startsWith(u"只读投影：拖拽结束才保存展示位置； 事实修改请回到正文"_s));
    }

    void aFocusWidensTheLinesItTouches()
    {
        Harness harness;
        StorygraphCanvasView canvas(harness.actions());
        const StorygraphStore store = plotStore(7);
        // plot::003 lies inside the chain, so two edges touch it, the ones from plot::002 and to
        // plot::004.
        canvas.setFrame(frameOf(store, StorygraphViewKind::plot, {}, u"plot::003"_s), {});
        int wide = 0;
        for (const StorygraphBoardLines::Line &line : canvas.lines()->lines()) {
            const double width = canvas.lines()->lineWidth(line);
            QVERIFY(width == 2.2 || width == 1.4);
            wide += width == 2.2 ? 1 : 0;
        }
        // At least those two lines are wide, but not all six: a focus that widened everything
        // would single out nothing.
        QVERIFY(wide >= 2);
        QVERIFY(wide < canvas.lines()->lines().size());
        QVERIFY(canvas.card(u"plot::003"_s)->isSelected());
    }

    void thirtySixCardsLieApartOnATallerBoard()
    {
        Harness harness;
        StorygraphCanvasView canvas(harness.actions());
        const StorygraphStore store = plotStore(35);
        canvas.setFrame(frameOf(store, StorygraphViewKind::plot), {});
        const StorygraphCanvasBoard &board = canvas.board();
        // 36 cards fill slots 0 to 35. The last one is in row 7 at y = 260 + 7 × 170 = 1450, and
        // the board ends 100 below it. The width stays at 1800, so a larger graph makes the board
        // grow downwards only.
        QCOMPARE(board.height, 1550.0);
        QCOMPARE(board.cards[25].point, QPointF(180, 1110));
        QCOMPARE(board.cards[30].point, QPointF(180, 1280));
        QCOMPARE(canvas.boardView()->boardSize(), QSizeF(1800, 1550));
    }

    void theHiddenCountsReachTheNotice()
    {
        Harness harness;
        StorygraphCanvasView canvas(harness.actions());
        // The project, 100 plots and 20 chapters make 121 nodes. The board shows at most 72 cards
        // here, which leaves the 49 the notice has to name.
        StorygraphStore store = plotStore(100);
        for (int i = 0; i < 20; ++i)
            store.nodes.append(nodeOf(u"chapter::%1"_s.arg(i), StorygraphNodeKind::chapter));
        canvas.setFrame(frameOf(store, StorygraphViewKind::plot), {});
        QCOMPARE(canvas.board().cards.size(), 72);
        QVERIFY2(canvas.noticeText().contains(u"当前为流畅展示隐藏 49 个节点、"_s), qPrintable(canvas.noticeText()));
    }

    void zoomScalesTheBoardAndItsScrollableSize()
    {
        Harness harness;
        StorygraphCanvasView canvas(harness.actions());
        canvas.resize(1440, 860);
        canvas.setFrame(frameOf(plotStore(7), StorygraphViewKind::plot), {});
        canvas.setZoom(0.48);
        StorygraphBoardView *view = canvas.boardView();
        // The board is 1800 × 1180, which at 0.48 is 864 × 566.4 pixels. The 48 added to each side
        // length is not scaled, so the space around the board looks the same at every zoom.
        QCOMPARE(view->scrollableSize(), QSizeF(864 + 48, 566.4 + 48));
        // The scene rectangle has to agree with that size, or the scroll bars would reach too far
        // or not far enough. A margin of 48 pixels at 0.48 is 100 scene units, so the rectangle is
        // 1900 units wide and maps to 912 pixels.
        const QRectF scaled = view->transform().mapRect(view->sceneRect());
        QVERIFY(qAbs(scaled.width() - 912) < 1e-6);
        QVERIFY(qAbs(scaled.height() - 614.4) < 1e-6);
        // The card keeps its board point.
        QCOMPARE(canvas.card(u"plot::000"_s)->pos(), QPointF(510, 260));
        // A zoom from a hand-edited file is held within the range.
        canvas.setZoom(40);
        QCOMPARE(view->zoom(), 1.6);
    }

    void zoomStepsScaleTheSharpFrameUntilTheGestureSettles()
    {
        Harness harness;
        StorygraphCanvasView canvas(harness.actions());
        canvas.resize(1440, 860);
        canvas.setFrame(frameOf(plotStore(7), StorygraphViewKind::plot), {});
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        StorygraphBoardView *view = canvas.boardView();
        StorygraphNodeCard *card = canvas.card(u"plot::000"_s);
        // The first sharp frame has to exist before the zoom steps start, since they scale that
        // frame. Pending events are then handled, so a late paint cannot raise the count after it
        // was taken as the baseline.
        view->viewport()->repaint();
        QTRY_VERIFY(card->paintCount() > 0);
        QCoreApplication::processEvents();
        const int sharp = card->paintCount();

        // Each step of the gesture shows the last sharp frame scaled: the
        // card is not drawn again at any of the steps' scales.
        for (const double zoom : {0.96, 1.04, 1.12, 1.04}) {
            canvas.setZoom(zoom);
            // The frame counter shows that the repaint did happen. Without it an unchanged card
            // count could also mean that nothing was painted at all.
            const int frames = view->paintedFrames();
            view->viewport()->repaint();
            QVERIFY(view->paintedFrames() > frames);
            QVERIFY(view->isShowingZoomPreview());
            QCOMPARE(card->paintCount(), sharp);
        }
        // Once the steps stop, the board is drawn sharp once at the last
        // scale, and a further repaint copies the card's new picture.
        QTRY_VERIFY(!view->isShowingZoomPreview());
        // Exactly one more paint is expected for the whole gesture, not one for each of its four
        // steps. Both checks wait, as the sharp drawing comes some time after the last step.
        QTRY_COMPARE(card->paintCount(), sharp + 1);
        view->viewport()->repaint();
        QCOMPARE(card->paintCount(), sharp + 1);
        QCOMPARE(view->zoom(), 1.04);

        // A press during a gesture lands on the sharp board at once.
        canvas.setZoom(0.88);
        // The preview must be on before the press, otherwise its absence afterwards would prove
        // nothing. No waiting check is used after the press, because the switch has to be
        // immediate.
        QVERIFY(view->isShowingZoomPreview());
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(!view->isShowingZoomPreview());
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    }

    void clicksAndDragsOnTheCanvas_data()
    {
        // The smallest and the largest zoom stand beside 1, because the limit between a click and
        // a drag and the stored point must come out in board units at any scale.
        QTest::addColumn<double>("zoom");
        QTest::newRow("zoom 1") << 1.0;
        QTest::newRow("zoom 0.48") << 0.48;
        QTest::newRow("zoom 1.6") << 1.6;
    }
    void clicksAndDragsOnTheCanvas()
    {
        QFETCH(double, zoom);
        Harness harness;
        StorygraphCanvasView canvas(harness.actions());
        canvas.resize(1440, 860);
        canvas.show();
        const StorygraphStore store = plotStore(7);
        canvas.setFrame(frameOf(store, StorygraphViewKind::plot), {});
        canvas.setZoom(zoom);
        StorygraphBoardView *view = canvas.boardView();
        // At zoom 1.6 the board is 2880 pixels wide and the window only 1440. The card is centred
        // so that the mouse events reach it inside the viewport.
        view->centerOn(QPointF(510, 260));
        const QMap<QString, QByteArray> before = storygraphFilesBesideViews(harness.vault);

        StorygraphNodeCard *card = canvas.card(u"plot::000"_s);
        // Nine units still count as a click at each zoom, though that is about 4 pixels at 0.48
        // and 14 at 1.6. The node is selected, nothing is committed, no file appears, and the card
        // is back at its grid point.
        dragItem(view, card, {9, 0});
        QCOMPARE(harness.commits, 0);
        QCOMPARE(harness.selected, QList<QString>{u"plot::000"_s});
        QVERIFY(!QFileInfo::exists(harness.vault.path(kViews)));
        QCOMPARE(card->pos(), QPointF(510, 260));

        // This move is 50 units long and counts as a drag. It commits once, on release, and does
        // not select, so the list still holds only the click from before.
        dragItem(view, card, {40, 30});
        QCOMPARE(harness.commits, 1);
        QCOMPARE(harness.selected.size(), 1);
        const auto stored = harness.vault.model().storygraph().storygraphViewState().nodePositions;
        // Only the dragged card gets a stored point. The others keep following the grid, which
        // still may change when nodes are added.
        QCOMPARE(stored.size(), 1);
        const QPointF moved(stored.value(u"plot::000"_s).x, stored.value(u"plot::000"_s).y);
        // The press and the release are rounded to whole pixels, and one pixel is 1 / zoom units.
        // The allowance is two pixels: about 4.2 units at 0.48 and 1.25 at 1.6.
        QVERIFY2(qAbs(moved.x() - 550) <= 2 / zoom && qAbs(moved.y() - 290) <= 2 / zoom,
                 qPrintable(u"%1, %2"_s.arg(moved.x()).arg(moved.y())));
        QVERIFY(QFileInfo::exists(harness.vault.path(kViews)));
        // The card and the line's end must match the stored point exactly, with no new frame set
        // by the test in between.
        QCOMPARE(card->pos(), moved);
        QCOMPARE(canvas.lines()->lines()[0].from, moved);

        // The open button opens the source and selects nothing.
        const QPointF button = card->mapToScene(card->openButtonRect().center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(button));
        QCOMPARE(harness.opened, QList<QString>{u"plot::000"_s});
        QCOMPARE(harness.selected.size(), 1);

        QCOMPARE(storygraphFilesBesideViews(harness.vault), before);
    }

    void aDragPastTheEdgeStopsOnTheInsetRectangle_data()
    {
        QTest::addColumn<QPointF>("by");
        QTest::addColumn<QPointF>("committed");
        // Only the axis that went too far is held: far left gives x = 120 and keeps y = 260, far
        // up gives y = 80 and keeps x = 510.
        QTest::newRow("far left") << QPointF(-3000, 0) << QPointF(120, 260);
        QTest::newRow("far up") << QPointF(0, -3000) << QPointF(510, 80);
    }
    void aDragPastTheEdgeStopsOnTheInsetRectangle()
    {
        QFETCH(QPointF, by);
        QFETCH(QPointF, committed);
        Harness harness;
        StorygraphCanvasView canvas(harness.actions());
        canvas.resize(1440, 860);
        canvas.show();
        canvas.setFrame(frameOf(plotStore(3), StorygraphViewKind::plot), {});
        canvas.setZoom(0.48); // the whole board and far beyond it on screen
        StorygraphNodeCard *card = canvas.card(u"plot::000"_s);
        // The position object is driven directly with board points. No pixel rounding comes in, so
        // the results can be compared exactly, and the target may lie far outside the window.
        card->position().press({510, 260});
        QVERIFY(card->position().move(QPointF(510, 260) + by));
        // The limit already holds while the card is being dragged, so the card does not jump when
        // it is let go. The release then commits that same point, not the one under the mouse.
        QCOMPARE(card->position().shownPoint(), committed);
        card->position().release(QPointF(510, 260) + by);
        const StorygraphCanvasPoint point =
            harness.vault.model().storygraph().storygraphViewState().nodePositions.value(u"plot::000"_s);
        QCOMPARE(QPointF(point.x, point.y), committed);
    }

    void aSavedPointOffTheBoardShowsTheCardOnTheEdge()
    {
        Harness harness;
        StorygraphCanvasView canvas(harness.actions());
        const QMap<QString, StorygraphCanvasPoint> positions = {{u"plot::001"_s, {-5000, 99999}}};
        canvas.setFrame(frameOf(plotStore(3), StorygraphViewKind::plot, positions), positions);
        // The board is 1800 × 1180 and cards stay 120 from its sides and 80 from its top and
        // bottom, so (-5000, 99999) is shown at (120, 1180 - 80).
        QCOMPARE(canvas.card(u"plot::001"_s)->pos(), QPointF(120, 1100));
        // The line still ends at the saved point.
        QCOMPARE(canvas.lines()->lines()[0].to, QPointF(-5000, 99999));
    }

    void aDroppedCommitPutsTheCardBack()
    {
        Harness harness;
        harness.dropCommits = true;
        StorygraphCanvasView canvas(harness.actions());
        canvas.resize(1440, 860);
        canvas.show();
        canvas.setFrame(frameOf(plotStore(3), StorygraphViewKind::plot), {});
        StorygraphNodeCard *card = canvas.card(u"plot::000"_s);
        dragItem(canvas.boardView(), card, {60, 40});
        // The commit was asked for once, but the topic stored nothing. The card has to go by what
        // is stored, so it returns to its grid point and does not stay where it was dropped.
        QCOMPARE(harness.commits, 1);
        QCOMPARE(card->pos(), QPointF(510, 260));
        QVERIFY(harness.vault.model().storygraph().storygraphViewState().nodePositions.isEmpty());
    }

    void aDraggedPointOutlivesTheSession()
    {
        Harness harness;
        StorygraphTopic &topic = harness.vault.model().storygraph();
        commitStorygraphNodePosition(topic, u"plot::002"_s, {700, 500});
        // With the state emptied, the point compared below can only come from the file the commit
        // wrote. The load signature and the root are cleared too, so that the load starts without
        // traces of the earlier session.
        topic.storygraphViewState = StorygraphViewState();
        topic.storygraphViewStateLoadSignature.clear();
        topic.storygraphViewStateRoot.clear();
        topic.loadStorygraphViewState();
        const StorygraphCanvasPoint point = topic.storygraphViewState().nodePositions.value(u"plot::002"_s);
        QCOMPARE(QPointF(point.x, point.y), QPointF(700, 500));
        StorygraphCanvasView canvas(harness.actions());
        canvas.setFrame(frameOf(plotStore(3), StorygraphViewKind::plot, topic.storygraphViewState().nodePositions),
                        topic.storygraphViewState().nodePositions);
        QCOMPARE(canvas.card(u"plot::002"_s)->pos(), QPointF(700, 500));
    }

    void aFailedSaveKeepsTheDraggedPointInMemory()
    {
        Harness harness;
        // A folder where the view state file goes: the write fails.
        harness.vault.makeFolder(kViews);
        StorygraphCanvasView canvas(harness.actions());
        canvas.resize(1440, 860);
        canvas.show();
        canvas.setFrame(frameOf(plotStore(3), StorygraphViewKind::plot), {});
        StorygraphNodeCard *card = canvas.card(u"plot::000"_s);
        dragItem(canvas.boardView(), card, {60, 40});
        StorygraphTopic &topic = harness.vault.model().storygraph();
        QVERIFY2(topic.storygraphStatus().startsWith(u"Storygraph 视图状态保存失败："_s),
                 qPrintable(topic.storygraphStatus()));
        // Unlike a dropped commit, a failed write leaves the point in the topic. The card stays
        // where it was put, and the status line tells that it was not saved.
        QVERIFY(topic.storygraphViewState().nodePositions.contains(u"plot::000"_s));
        QVERIFY(card->pos() != QPointF(510, 260));
    }

    void anEmptyCharacterGraphShowsItsEmptyState()
    {
        Harness harness;
        CharacterRelationGraphView graph(harness.actions());
        graph.setFrame(frameOf(StorygraphStore(), StorygraphViewKind::characters), {});
        QCOMPARE(graph.countText(), u"0 人 · 0 条关系"_s);
        QVERIFY(graph.isEmptyStateShown());
        QCOMPARE(graph.emptyState()->sceneBoundingRect().center(), QPointF(260, 150));
        // An empty graph still has a full-size board, so the hint has a place to stand on.
        QCOMPARE(graph.boardView()->boardSize(), QSizeF(1800, 1180));
        QVERIFY(graph.footnoteText().startsWith(u"人物关系图是只读谱系图；默认只标出 0 个关键关系。"_s));
    }

    void theCharacterGraphShowsTheCappedNamesAndTheNotice()
    {
        Harness harness;
        CharacterRelationGraphView graph(harness.actions());
        graph.setFrame(frameOf(characterStore(60, 120), StorygraphViewKind::characters), {});
        QVERIFY2(graph.countText().startsWith(u"48 人 · "_s), qPrintable(graph.countText()));
        // 60 people are cut to 48, four of them centres. Labels have an upper limit of 12, and the
        // check for at least one keeps that limit from being met by showing none.
        QCOMPARE(graph.board().names.size(), 48);
        QCOMPARE(graph.board().hubIDs.size(), 4);
        QVERIFY(graph.labels().size() <= 12);
        QVERIFY(!graph.labels().isEmpty());
        QVERIFY(!graph.isEmptyStateShown());
        QVERIFY2(graph.footnoteText().startsWith(u"为保持流畅，人物图展示 48 人、"_s),
                 qPrintable(graph.footnoteText()));
        for (CharacterRelationLabel *label : graph.labels())
            QCOMPARE(label->acceptedMouseButtons(), Qt::NoButton);
    }

    // The centres are the best-related characters, the best of them nearest
    // the middle; neither the footnote nor a relation's label lies on a name,
    // at any zoom and wherever the board is scrolled.
    void theBestRelatedStandInTheMiddleAndNothingCoversAName_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("160 %") << 1.6;
    }
    void theBestRelatedStandInTheMiddleAndNothingCoversAName()
    {
        QFETCH(double, zoom);
        Harness harness;
        CharacterRelationGraphView graph(harness.actions());
        graph.resize(1120, 640); // the Storygraph's main area in a 1440 × 860 window
        graph.setFrame(frameOf(bookCastStore(), StorygraphViewKind::characters), {});
        graph.setZoom(zoom);
        graph.show();
        QVERIFY(QTest::qWaitForWindowExposed(&graph));
        QCOMPARE(graph.countText(), u"34 人 · 27 条关系"_s);

        // Ordered by their number of relations: 11, 5, 4 and 3. The order matters, as the first
        // one gets a place in the middle.
        const QStringList hubs = {u"character::林青"_s, u"character::苏晚"_s, u"character::顾长风"_s,
                                  u"character::温如玉"_s};
        QCOMPARE(graph.board().hubIDs, hubs);
        // Of the four hub centres (x 195, 425, 655, 885) one of the middle two.
        QCOMPARE(graph.name(hubs[0])->pos(), QPointF(425, 388));
        // 柳絮 has a single relation, the one to 林青, and so must be grouped around that centre.
        QCOMPARE(graph.board().hubOf.value(u"character::柳絮"_s), hubs[0]);
        for (const QString &name : {u"阿蛮"_s, u"白芷"_s, u"曹七"_s, u"陈九"_s})
            QVERIFY2(!graph.name(u"character::"_s + name)->isHub(), qPrintable(name));

        QList<CharacterRelationNameNode *> names;
        // The loop keeps the temporary store alive because it ranges over a member of it. The
        // store is the same on each call, so the ids match those in the graph.
        for (const StorygraphNode &node : bookCastStore().nodes)
            names.append(graph.name(node.id));
        // Without a minimum number of labels the overlap check below could pass on an empty list.
        QVERIFY(graph.labels().size() >= 6);
        for (CharacterRelationLabel *label : graph.labels()) {
            // One unit is taken off each side, so a label may touch the edge of a name but not
            // reach into it.
            const QRectF drawn = label->sceneBoundingRect().adjusted(1, 1, -1, -1);
            for (CharacterRelationNameNode *name : std::as_const(names))
                QVERIFY2(!drawn.intersects(name->contentRect().translated(name->pos())),
                         qPrintable(label->text() + u" lies on "_s + name->node().title));
        }

        StorygraphBoardView *view = graph.boardView();
        const QWidget *footnote = graph.findChild<QWidget *>(u"characterRelationFootnote"_s);
        QVERIFY(footnote && footnote->isVisible());
        // The footnote is a widget and the names are scene items. Both are mapped into the graph's
        // coordinates, the only ones they share, before they are compared.
        const QRect note(footnote->mapTo(&graph, QPoint(0, 0)), footnote->size());
        const QRect viewport(view->viewport()->mapTo(&graph, QPoint(0, 0)), view->viewport()->size());
        QScrollBar *vertical = view->verticalScrollBar();
        QScrollBar *horizontal = view->horizontalScrollBar();
        // Top, middle and bottom are tried with both horizontal ends, as a name could slide under
        // the footnote at one scroll position and be clear of it at another.
        for (const int v : {vertical->minimum(), (vertical->minimum() + vertical->maximum()) / 2, vertical->maximum()}) {
            for (const int h : {horizontal->minimum(), horizontal->maximum()}) {
                vertical->setValue(v);
                horizontal->setValue(h);
                for (CharacterRelationNameNode *name : std::as_const(names)) {
                    const QRectF scene = name->contentRect().translated(name->pos());
                    // The name's rectangle is cut to the viewport, since a part scrolled out of
                    // view cannot be covered. A name wholly outside gives an empty rectangle and
                    // passes.
                    const QRect shown =
                        QRect(view->viewport()->mapTo(&graph, view->mapFromScene(scene).boundingRect().topLeft()),
                              view->mapFromScene(scene).boundingRect().size()) &
                        viewport;
                    QVERIFY2(shown.isEmpty() || !shown.intersects(note),
                             qPrintable(u"the footnote covers "_s + name->node().title));
                }
            }
        }
    }

    void namesOnTheCharacterGraphNeverCoverOneAnother_data()
    {
        QTest::addColumn<int>("people");
        // All counts stay below the 48 people the graph shows at most, so each person has a name
        // node to be checked. They run from a single pair to a crowded board.
        for (const int people : {2, 3, 5, 8, 12, 16, 24, 32, 40})
            QTest::addRow("%d people", people) << people;
    }
    void namesOnTheCharacterGraphNeverCoverOneAnother()
    {
        QFETCH(int, people);
        Harness harness;
        CharacterRelationGraphView graph(harness.actions());
        const StorygraphStore store = castStore(people);
        graph.setFrame(frameOf(store, StorygraphViewKind::characters), {});
        QList<CharacterRelationNameNode *> names;
        for (const StorygraphNode &node : store.nodes)
            names.append(graph.name(node.id));
        QCOMPARE(names.size(), people);
        for (int a = 0; a < names.size(); ++a) {
            const QRectF first = names[a]->contentRect().translated(names[a]->pos());
            // Starting at a + 1 compares each pair once and never a name with itself.
            for (int b = a + 1; b < names.size(); ++b) {
                const QRectF second = names[b]->contentRect().translated(names[b]->pos());
                QVERIFY2(!first.intersects(second),
                         qPrintable(names[a]->node().title + u" meets "_s + names[b]->node().title));
            }
        }
        // A press on a name is that name's, whichever lies above.
        for (CharacterRelationNameNode *name : std::as_const(names)) {
            QGraphicsItem *top = nullptr;
            // The scene lists the items at a point from the topmost down. Lines and other items
            // are passed over, and the first name found must be the one whose centre was asked
            // for.
            for (QGraphicsItem *item : graph.boardView()->boardScene()->items(name->scenePos())) {
                if (dynamic_cast<CharacterRelationNameNode *>(item)) {
                    top = item;
                    break;
                }
            }
            QCOMPARE(top, name);
        }
    }

    void shapedLinesDrawAsTheirTextDrawn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<double>("scale");
        // Full-width punctuation and brackets are mixed in with the characters, so the wrapping
        // meets more than plain text.
        const QString summary = u"第38章《办候存克》劳里条布热保外几风收统国回列七响；见思认世；节步题织机"_s;
        QTest::newRow("Chinese, wrapped") << summary << 180.0 << 3 << 1.0;
        QTest::newRow("Chinese, cut and elided") << summary + summary + summary << 180.0 << 2 << 1.0;
        QTest::newRow("Chinese at the smallest zoom") << summary << 180.0 << 3 << 0.48;
        QTest::newRow("Chinese at the largest zoom") << summary + summary << 180.0 << 3 << 1.6;
        QTest::newRow("Latin words and Chinese")
            << u"Chapter twelve: 沈青衣 meets the innkeeper at dawn"_s << 120.0 << 3 << 1.2;
        QTest::newRow("spaces at a line's start") << u"一二三四五六七八九十   十一十二十三十四"_s << 110.0 << 3 << 1.0;
        QTest::newRow("one line") << u"内容线：办候存克"_s << 200.0 << 2 << 0.88;
    }
    void shapedLinesDrawAsTheirTextDrawn()
    {
        QFETCH(QString, text);
        QFETCH(double, width);
        QFETCH(int, maxLines);
        QFETCH(double, scale);
        QFont font = QApplication::font();
        font.setPixelSize(11);
        const StorygraphShapedLines lines = wrappedStorygraphLines(text, font, width, maxLines);
        QVERIFY(!lines.isEmpty() && lines.size() <= maxLines);
        // Measured with the same font the lines were shaped with. The 0.01 allows for rounding in
        // the sum of the advances.
        const QFontMetricsF metrics(font);
        for (const QString &line : lines.texts())
            QVERIFY2(metrics.horizontalAdvance(line) <= width + 0.01, qPrintable(line));
        // Text wider than all its lines together cannot fit and must end in an ellipsis: with
        // width 180 and two lines, the limit is 360. Shorter text must come through whole. Spaces
        // are left out of that comparison because a line break may swallow them.
        if (metrics.horizontalAdvance(text) > width * maxLines)
            QVERIFY(lines.texts().last().endsWith(u"…"_s));
        else
            QCOMPARE(lines.texts().join(QString()).remove(u' '), QString(text).remove(u' '));

        // The glyphs drawn are the pixels of each line's text drawn at its baseline.
        const QPointF topLeft(6.25, 4.5);
        // Paints on a fresh white image with the same hints, scale and pen each time, so two
        // pictures can differ only by what the callback draws. The size is rounded up: width 180
        // at scale 0.48 gives 96 × 39 pixels.
        const auto picture = [&](const std::function<void(QPainter &)> &paint) {
            QImage image(QSize(int(std::ceil((width + 20) * scale)), int(std::ceil(80 * scale))),
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            painter.scale(scale, scale);
            painter.setPen(QColor(40, 40, 40));
            paint(painter);
            return image;
        };
        // The reference picture. Drawing text at a point takes the baseline, while the shaped
        // lines are given their top left corner, so the ascent is added first and one line spacing
        // for each further line.
        const QImage drawn = picture([&](QPainter &painter) {
            painter.setFont(font);
            for (qsizetype i = 0; i < lines.size(); ++i)
                painter.drawText(
                    QPointF(topLeft.x(), topLeft.y() + metrics.ascent() + double(i) * metrics.lineSpacing()),
                    lines.texts()[i]);
        });
        // The reference must not be blank, or two empty pictures would count as equal below.
        QVERIFY(drawn != picture([](QPainter &) {}));
        // Drawn twice: the second draw is of the glyphs the first one kept.
        QCOMPARE(picture([&](QPainter &painter) { lines.draw(&painter, topLeft); }), drawn);
        QCOMPARE(picture([&](QPainter &painter) { lines.draw(&painter, topLeft); }), drawn);
    }

    void aNameIsPaintedWithinItsNode_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("hub");
        QTest::addColumn<int>("degree");
        // Tells whether the full title has to be found in the lines. Only the forty-character
        // title is expected to be cut; the long centre name must still fit.
        QTest::addColumn<bool>("whole");
        QTest::newRow("one character") << u"林"_s << false << 0 << true;
        QTest::newRow("three characters, degree") << u"沈青衣"_s << false << 3 << true;
        QTest::newRow("former name and alias") << u"青衣客（旧名）/阿青"_s << false << 2 << true;
        QTest::newRow("hub") << u"白鹿书院山长"_s << true << 5 << true;
        QTest::newRow("hub, long") << u"青衣客（旧名）/阿青与白鹿书院"_s << true << 12 << true;
        QTest::newRow("too long: cut after two lines")
            << u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"_s << false << 1
            << false;
        QTest::newRow("latin") << u"Alexander Hamilton-Smith"_s << false << 0 << true;
    }
    void aNameIsPaintedWithinItsNode()
    {
        QFETCH(QString, title);
        QFETCH(bool, hub);
        QFETCH(int, degree);
        QFETCH(bool, whole);
        CharacterRelationNameNode name;
        // The node is laid out without a scene or a view, as its size depends only on the title,
        // the degree and the flags passed here.
        name.setName(nodeOf(u"character::x"_s, StorygraphNodeKind::character, title), degree, hub, false, false);
        const CharacterNameLayout &layout = name.nameLayout();
        const QRectF box = name.contentRect();
        // Short names do not shrink the node below this size, so even a single character leaves
        // enough to press on. Centres have a larger minimum and a larger maximum.
        const QSizeF smallest = hub ? QSizeF(104, 44) : QSizeF(82, 32);
        QVERIFY(box.width() >= smallest.width() && box.height() >= smallest.height());
        QVERIFY(box.width() <= (hub ? CharacterNameLayout::kWidestHub : CharacterNameLayout::kWidest));
        const QFontMetricsF metrics(layout.nameFont);
        QVERIFY(!layout.nameLines.isEmpty() && layout.nameLines.size() <= 2);
        // The room for the name is checked against the real line height of the chosen font, so
        // neither of two lines is cut off at the top or bottom.
        QVERIFY2(
            layout.nameRect.height() >= layout.nameLines.size() * metrics.height(),
            qPrintable(
                u"%1 < %2 × %3"_s.arg(layout.nameRect.height()).arg(layout.nameLines.size()).arg(metrics.height())));
        QVERIFY(layout.lineStep >= metrics.height());
        for (const QString &line : layout.nameLines)
            QVERIFY2(metrics.horizontalAdvance(line) <= layout.nameRect.width() + 0.01, qPrintable(line));
        QVERIFY(box.contains(layout.nameRect));
        // A long name may be set smaller, but not below 72 % of the normal size: 10.8 pixels for a
        // centre with 15, 8.64 for others with 12. Past that it is cut.
        QVERIFY(layout.nameFont.pixelSize() >= (hub ? 15 : 12) * 0.72);
        QCOMPARE(layout.nameLines.join(QString()).remove(u' ') == QString(title).remove(u' '), whole);
        // The degree gets a line of its own below the name, tall enough for its font. With no
        // relations the rectangle is empty.
        if (degree >= 1) {
            QVERIFY(box.contains(layout.degreeRect));
            QVERIFY(layout.degreeRect.top() >= layout.nameRect.bottom());
            QVERIFY(layout.degreeRect.height() >= QFontMetricsF(layout.degreeFont).height());
        } else {
            QVERIFY(layout.degreeRect.isEmpty());
        }
    }

    void namesAreClickedAndDraggedWithinTheirInsets()
    {
        Harness harness;
        CharacterRelationGraphView graph(harness.actions());
        graph.resize(1440, 860);
        graph.show();
        const StorygraphStore store = characterStore(10, 8);
        graph.setFrame(frameOf(store, StorygraphViewKind::characters), {});
        graph.setZoom(0.48);
        CharacterRelationNameNode *name = graph.name(u"character::003"_s);
        const QPointF base = name->pos();
        // At 0.48 this is about two pixels on each axis, a click: the name is selected and nothing
        // is committed.
        dragItem(graph.boardView(), name, {4, 4});
        QCOMPARE(harness.selected, QList<QString>{u"character::003"_s});
        QCOMPARE(harness.commits, 0);
        // As with the cards, the position is driven directly so that the point can be compared
        // exactly. Names stop 90 from the left side where cards stop at 120, and the height does
        // not change.
        name->position().press(base);
        name->position().move(base + QPointF(-5000, 0));
        name->position().release(base + QPointF(-5000, 0));
        const StorygraphCanvasPoint point =
            harness.vault.model().storygraph().storygraphViewState().nodePositions.value(u"character::003"_s);
        QCOMPARE(point.x, 90.0);
        QCOMPARE(point.y, base.y());
        QCOMPARE(graph.name(u"character::003"_s)->pos(), QPointF(90, base.y()));
        QCOMPARE(harness.vault.model().storygraph().storygraphViewState().nodePositions.size(), 1);
    }
};

// Needs a full application, not the guiless one: the tests create widgets, measure fonts and
// paint.
QTEST_MAIN(TestStorygraphBoards)
#include "tst_storygraph_boards.moc"
