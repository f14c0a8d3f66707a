/*
 * Pins the numbers behind the canvas board and the character relation graph, from card grid and
 * drag clamp to hubs, rings, labels, colours and arrows. Small helpers build nodes, edges and a
 * layout input whose callbacks answer from copied lists, so the tests need no store. Character
 * tests hand that input to characterLayout and read points back by id; the label tests then pass
 * input and layout on together. Saved positions travel apart from computed points, and several
 * tests check which of the two counts. The test object holds no state, so its slots do not depend
 * on their order.
 */
#include <cmath>
#include <numbers>

#include <QTest>

#include "storygraph/StorygraphWorkspaceCharacterLayout.h"
#include "storygraph/StorygraphWorkspaceLayout.h"

using namespace Qt::StringLiterals;

namespace {

// The title repeats the id, so any rule that sorts or breaks ties by title sees the id text here.
StorygraphNode nodeOf(const QString &id, StorygraphNodeKind kind = StorygraphNodeKind::plot)
{
    return StorygraphNode{.id = id, .kind = kind, .title = id};
}

// With the project in front, plot::0 sits at list index 1, without it at index 0. The grid tests
// depend on this shift, because a card's place follows its index in the whole list.
QList<StorygraphNode> plotNodes(int count, bool withProject)
{
    QList<StorygraphNode> nodes;
    if (withProject)
        nodes.append(nodeOf(u"project::书"_s, StorygraphNodeKind::project));
    for (int i = 0; i < count; ++i)
        nodes.append(nodeOf(u"plot::%1"_s.arg(i)));
    return nodes;
}

// Node i has the id character::i, so the tests can use a list index and the number in an id
// interchangeably.
QList<StorygraphNode> characters(int count)
{
    QList<StorygraphNode> nodes;
    for (int i = 0; i < count; ++i)
        nodes.append(nodeOf(u"character::%1"_s.arg(i), StorygraphNodeKind::character));
    return nodes;
}

// The label comes before the kind in the parameters, so a call that sets a kind alone has to pass
// {} for the label first.
StorygraphEdge edgeOf(const QString &id, const QString &from, const QString &to, const QString &label = {},
                      const QString &kind = {})
{
    return StorygraphEdge{.id = id, .kind = kind, .fromNodeID = from, .toNodeID = to, .label = label};
}

// The layout input of `nodes` and `edges`, the edges by node in list order.
StorygraphCharacterLayoutInput layoutInput(const QList<StorygraphNode> &nodes, const QList<StorygraphEdge> &edges,
                                           const QHash<QString, int> &degrees = {})
{
    StorygraphCharacterLayoutInput input;
    input.visibleNodes = nodes;
    input.visibleEdges = edges;
    // The list is captured by copy, so the callback stays valid after the arguments of layoutInput
    // are gone. A self-loop is returned once, since one test covers both ends. List order is kept,
    // and the choice of a member's hub depends on it.
    input.edgesOfNode = [edges](const QString &id) {
        QList<StorygraphEdge> found;
        for (const StorygraphEdge &edge : edges) {
            if (edge.fromNodeID == id || edge.toNodeID == id)
                found.append(edge);
        }
        return found;
    };
    // An id missing from the hash has degree 0, so tests that pass no degrees get rings without
    // any bonus.
    input.degreeOf = [degrees](const QString &id) { return degrees.value(id); };
    return input;
}

// Relations between node indexes; references by node index.
using Pairs = QList<QPair<int, int>>;
using Counts = QHash<int, int>;

// Points that pass through cos and sin can differ in their last digits, hence an absolute
// tolerance on each axis instead of a plain comparison.
bool near(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. QFETCH finds a column by name and type,
// so both slots of a pair have to change together.
class TestStorygraphWorkspaceLayout : public QObject
{
    Q_OBJECT

private slots:
    void theProjectAndSevenPlotCardsTakeTheGrid()
    {
        // The project has its own place at (900, 120), yet still uses up index 0 of the grid. A
        // plot at index i lands at x = 180 + 330 * (i mod 5) and y = 260 + 170 * (i / 5): index 1
        // gives (510, 260), index 5 wraps to (180, 430) and index 7 gives (840, 430).
        const QList<StorygraphNode> nodes = plotNodes(7, true);
        const StorygraphCanvasBoard board = buildStorygraphCanvasBoard(nodes, {}, {}, {}, {}, {});
        const QList<QPointF> expected = {{900, 120},  {510, 260}, {840, 260}, {1170, 260},
                                         {1500, 260}, {180, 430}, {510, 430}, {840, 430}};
        QCOMPARE(board.cards.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(board.cards[i].point, expected[i]);
        // The last row, at 430, needs far less room than this, so 1180 acts as the least height of
        // a board.
        QCOMPARE(board.height, 1180.0);
    }

    void rowsPastTheFifthGoOnDownwardsOnATallerBoard()
    {
        const QList<StorygraphNode> nodes = plotNodes(35, true);
        const StorygraphCanvasBoard board = buildStorygraphCanvasBoard(nodes, {}, {}, {}, {}, {});
        // Index 24 closes the fifth row: column 4, row 4, so y = 260 + 4 * 170 = 940. Index 25
        // opens the sixth at 1110.
        QCOMPARE(board.cards[24].point, QPointF(1500, 940));
        QCOMPARE(board.cards[25].point, QPointF(180, 1110));
        QCOMPARE(board.cards[30].point, QPointF(180, 1280));
        QCOMPARE(board.cards[35].point, QPointF(180, 1450));
        // The last card stands at y = 1450 and the board ends 100 below it.
        QCOMPARE(board.height, 1550.0);
        // No two cards share a point.
        QSet<QPair<double, double>> points;
        // Equal points collapse in the set, so a clash would leave it smaller than the card list.
        // The grid yields whole numbers, which makes exact equality of doubles dependable here.
        for (const auto &card : board.cards)
            points.insert({card.point.x(), card.point.y()});
        QCOMPARE(points.size(), board.cards.size());
    }

    void aSavedPointWinsAndIsKeptAsSaved()
    {
        const QList<StorygraphNode> nodes = plotNodes(3, false);
        const QMap<QString, StorygraphCanvasPoint> positions = {{u"plot::1"_s, {-5000, 99999}}};
        const StorygraphCanvasBoard board = buildStorygraphCanvasBoard(nodes, {}, positions, {}, {}, {});
        // The saved point lies far off the board and still comes back unchanged: building the
        // board does not clamp, the clamp is a separate call made for a drag.
        QCOMPARE(board.cards[1].point, QPointF(-5000, 99999));
        // Card 2 keeps the slot of its own index. A card with a saved point leaves its grid slot
        // empty and does not pull the later cards forward.
        QCOMPARE(board.cards[2].point, QPointF(840, 260));
        QCOMPARE(clampedDragPoint(board.cards[1].point, 1800, 1180, 120, 80), QPointF(120, 1100));
    }

    void canvasEdgeColours_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<StorygraphLineTint>("tint");
        // This kind contains both 关系 and 伏笔, and green must win, so the test for 关系 has to come
        // before the one for 伏笔. Swapping the two would turn this row red.
        QTest::newRow("关系 and 伏笔") << u"伏笔关系"_s << StorygraphLineTint(StorygraphTint::green);
        QTest::newRow("伏笔") << u"埋下伏笔"_s << StorygraphLineTint(StorygraphTint::red);
        QTest::newRow("埋点") << u"埋点"_s << StorygraphLineTint(StorygraphTint::red);
        QTest::newRow("时间") << u"时间顺序"_s << StorygraphLineTint(StorygraphTint::purple);
        QTest::newRow("事件") << u"事件"_s << StorygraphLineTint(StorygraphTint::purple);
        // A default StorygraphLineTint stands for a line without a tint of its own; an empty kind
        // and a kind with no known word both give it.
        QTest::newRow("empty") << QString() << StorygraphLineTint();
        QTest::newRow("other") << u"包含章节"_s << StorygraphLineTint();
    }
    void canvasEdgeColours()
    {
        QFETCH(QString, kind);
        QFETCH(StorygraphLineTint, tint);
        QCOMPARE(canvasEdgeColor(edgeOf(u"e"_s, u"a"_s, u"b"_s, {}, kind)), tint);
    }

    void linesNeedBothEndsAndAFocus()
    {
        const QList<StorygraphNode> nodes = plotNodes(3, false);
        const QList<StorygraphEdge> edges = {edgeOf(u"e1"_s, u"plot::0"_s, u"plot::1"_s),
                                             edgeOf(u"e2"_s, u"plot::1"_s, u"plot::2"_s),
                                             edgeOf(u"e3"_s, u"plot::2"_s, u"gone"_s)};
        const StorygraphCanvasBoard plain = buildStorygraphCanvasBoard(nodes, edges, {}, {}, {}, {});
        // e3 ends at an id that no node has and is dropped, so two lines remain and keep the order
        // of the edges.
        QCOMPARE(plain.lines.size(), 2);
        QVERIFY(!plain.lines[0].isHighlighted && !plain.lines[1].isHighlighted);
        const StorygraphCanvasBoard focused =
            buildStorygraphCanvasBoard(nodes, edges, {}, {u"plot::0"_s}, u"plot::0"_s, {});
        // The focus is plot::0. e1 touches it and lights up; e2 joins plot::1 and plot::2 and
        // stays plain, so the highlight does not spread along a chain of edges.
        QVERIFY(focused.lines[0].isHighlighted);
        QVERIFY(!focused.lines[1].isHighlighted);
        QVERIFY(focused.cards[0].isSelected && focused.cards[0].isFocused);
    }

    void theDragClamp_data()
    {
        QTest::addColumn<QPointF>("candidate");
        QTest::addColumn<double>("horizontalInset");
        QTest::addColumn<double>("verticalInset");
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("shown");
        // Each axis is held between the inset and the board size less the inset. On a width of
        // 1800 with inset 90 that is 90 to 1710, on the height of 1180 with inset 60 it is 60 to
        // 1120.
        QTest::newRow("canvas far left") << QPointF(-900, 500) << 120.0 << 80.0 << 1800.0 << QPointF(120, 500);
        QTest::newRow("names far left") << QPointF(-900, 500) << 90.0 << 60.0 << 1800.0 << QPointF(90, 500);
        QTest::newRow("names far right") << QPointF(9000, 500) << 90.0 << 60.0 << 1800.0 << QPointF(1710, 500);
        QTest::newRow("names far up") << QPointF(500, -40) << 90.0 << 60.0 << 1800.0 << QPointF(500, 60);
        QTest::newRow("names far down") << QPointF(500, 4000) << 90.0 << 60.0 << 1800.0 << QPointF(500, 1120);
        // With width 200 and inset 120 the bounds cross: the lower is 120, the upper 80. Raising
        // 10 to 120 first and lowering it to 80 after gives the expected 80, so the order of the
        // two steps matters. std::clamp must not be called with crossed bounds.
        QTest::newRow("narrow board: upper bound wins")
            << QPointF(10, 500) << 120.0 << 80.0 << 200.0 << QPointF(80, 500);
    }
    void theDragClamp()
    {
        QFETCH(QPointF, candidate);
        QFETCH(double, horizontalInset);
        QFETCH(double, verticalInset);
        QFETCH(double, width);
        QFETCH(QPointF, shown);
        QCOMPARE(clampedDragPoint(candidate, width, 1180, horizontalInset, verticalInset), shown);
    }

    void hubCountsAndCentres_data()
    {
        QTest::addColumn<int>("visible");
        QTest::addColumn<QList<QPointF>>("centres");
        QTest::addColumn<QList<int>>("byRank"); // the centre of the best hub, the next, …
        // The rows fit one hub per full eight characters, held between one and four: 7 and 15 give
        // 1, 16 gives 2, 24 gives 3, 32 and 48 give 4.
        QTest::newRow("7") << 7 << QList<QPointF>{{540, 332}} << QList<int>{0};
        QTest::newRow("15") << 15 << QList<QPointF>{{540, 332}} << QList<int>{0};
        QTest::newRow("16") << 16 << QList<QPointF>{{425, 332}, {655, 388}} << QList<int>{0, 1};
        // Centres are 230 apart around x = 540, and y alternates between 332 and 388 by slot. For
        // three hubs that gives 310, 540 and 770. byRank fills the slots from the middle outwards,
        // the left one first when two are equally far, hence 1, 0, 2.
        QTest::newRow("24") << 24 << QList<QPointF>{{310, 332}, {540, 388}, {770, 332}} << QList<int>{1, 0, 2};
        QTest::newRow("32") << 32 << QList<QPointF>{{195, 332}, {425, 388}, {655, 332}, {885, 388}}
                            << QList<int>{1, 2, 0, 3};
        QTest::newRow("48") << 48 << QList<QPointF>{{195, 332}, {425, 388}, {655, 332}, {885, 388}}
                            << QList<int>{1, 2, 0, 3};
    }
    void hubCountsAndCentres()
    {
        QFETCH(int, visible);
        QFETCH(QList<QPointF>, centres);
        QFETCH(QList<int>, byRank);
        QCOMPARE(characterHubCount(visible), int(centres.size()));
        const StorygraphCharacterLayout layout = characterLayout(layoutInput(characters(visible), {}));
        QCOMPARE(layout.hubIDs.size(), centres.size());
        for (int k = 0; k < centres.size(); ++k) {
            QCOMPARE(characterHubCenter(k, int(centres.size())), centres[k]);
            // Rank and slot are different numberings: hubIDs runs from the best hub down, the
            // centres run from left to right. characterHubSlot translates between them, so of
            // three hubs the best has rank 0 and slot 1, at (540, 388).
            QCOMPARE(characterHubSlot(k, int(centres.size())), byRank[k]);
            QCOMPARE(characterLayoutPoint(layout, layout.hubIDs[k]), centres[byRank[k]]);
        }
    }

    // The hubs are the characters with the most relations between the shown
    // characters, then the most evidence, then the list's (title) order,
    // whatever order the list gives them.
    void hubsAreTheBestRelatedCharacters_data()
    {
        QTest::addColumn<int>("visible");
        QTest::addColumn<Pairs>("relations"); // between node indexes
        QTest::addColumn<Counts>("evidence");          // node index → references
        QTest::addColumn<QList<int>>("hubs");                   // best first
        // Eight characters give one hub. Node 7 has three relations and wins, although it is last
        // in the list and node 0 holds three pieces of evidence: evidence counts among equal
        // relations and does not outweigh them.
        QTest::newRow("the most relations, however far down the list")
            << 8 << Pairs{{7, 1}, {7, 2}, {7, 3}, {4, 5}} << Counts{{0, 3}}
            << QList<int>{7};
        // Nodes 1 to 4 have one relation each, so evidence decides: node 4 has two references,
        // node 2 has one, the others none.
        QTest::newRow("evidence among equal relations")
            << 8 << Pairs{{1, 2}, {3, 4}} << Counts{{4, 2}, {2, 1}} << QList<int>{4};
        QTest::newRow("the list's order among equals") << 8 << Pairs{{5, 6}, {2, 3}}
                                                       << Counts{} << QList<int>{2};
        // Node 6 appears in three relations, but two lead back to itself and one leads to an id
        // that is not shown. That leaves it at zero, and node 3 wins over node 4 by list order.
        QTest::newRow("a self-loop and a relation out of sight count for nothing")
            << 8 << Pairs{{6, 6}, {6, 6}, {6, 99}, {3, 4}} << Counts{} << QList<int>{3};
        // Nodes 31, 30 and 29 have four, three and two relations. The fourth place is a tie among
        // nodes with one relation, which the single reference on node 21 settles.
        QTest::newRow("four hubs of 32")
            << 32
            << Pairs{{31, 1},  {31, 2},  {31, 3},  {31, 4},  {30, 5},  {30, 6},
                                      {30, 7},  {29, 8},  {29, 9},  {20, 21}, {22, 23}, {24, 25}}
            << Counts{{21, 1}} << QList<int>{31, 30, 29, 21};
    }
    void hubsAreTheBestRelatedCharacters()
    {
        QFETCH(int, visible);
        QFETCH(Pairs, relations);
        QFETCH(Counts, evidence);
        QFETCH(QList<int>, hubs);
        QList<StorygraphNode> nodes = characters(visible);
        // A list of n default-constructed references is enough, because the ranking uses their
        // number.
        for (auto it = evidence.cbegin(); it != evidence.cend(); ++it)
            nodes[it.key()].evidenceRefs = QList<StorygraphEvidenceRef>(it.value());
        QList<StorygraphEdge> edges;
        // The size is read before the append, so ids run e0, e1, e2 and so on. A pair such as {6,
        // 99} produces an id that no node has, which is how a relation out of sight is made.
        for (const auto &[from, to] : relations)
            edges.append(edgeOf(u"e%1"_s.arg(edges.size()), u"character::%1"_s.arg(from), u"character::%1"_s.arg(to)));
        const StorygraphCharacterLayout layout = characterLayout(layoutInput(nodes, edges));
        QStringList expected;
        for (const int hub : hubs)
            expected.append(nodes[hub].id);
        QCOMPARE(layout.hubIDs, expected);
        // The best-related hub stands nearest the middle of the hub row.
        const int count = characterHubCount(visible);
        QCOMPARE(characterLayoutPoint(layout, expected.first()), characterHubCenter(characterHubSlot(0, count), count));
    }

    void oneAndTwoCharacters()
    {
        const StorygraphCharacterLayout one = characterLayout(layoutInput(characters(1), {}));
        // A lone character stands at (540, 360), not at the hub centre of (540, 332), and an id
        // unknown to the layout yields the same point.
        QCOMPARE(characterLayoutPoint(one, u"character::0"_s), QPointF(540, 360));
        QCOMPARE(characterLayoutPoint(one, u"character::none"_s), QPointF(540, 360));

        const StorygraphCharacterLayout two = characterLayout(layoutInput(characters(2), {}));
        QCOMPARE(characterLayoutPoint(two, u"character::0"_s), QPointF(540, 332));
        // The second character is member j = 0 of a group of one. A quarter of the full step is
        // about 1.57, so the offset is cut to 0.35, and an even j takes it as negative. With
        // radius 170 and the vertical squeeze of 0.72 the point is about (699.7, 290.0).
        const double theta = -0.35;
        QVERIFY(near(characterLayoutPoint(two, u"character::1"_s),
                     QPointF(540 + 170 * std::cos(theta), 332 + 0.72 * 170 * std::sin(theta))));
    }

    void ringsAndTheDegreeBonus()
    {
        // 14 characters, one hub: member j is node j + 1; j = 12 is node 13.
        // Names of a point each: no name is moved off its ring point.
        QHash<QString, int> degrees = {{u"character::13"_s, 2}, {u"character::2"_s, 9}};
        StorygraphCharacterLayoutInput input = layoutInput(characters(14), {}, degrees);
        input.nameSize = [](const StorygraphNode &, bool, int) { return QSizeF(1, 1); };
        const StorygraphCharacterLayout layout = characterLayout(input);
        // The alternating offset is at most a quarter of the step between members.
        const auto pointOf = [](int j, int g, double radius) {
            // For the 13 members a quarter step is about 0.121, below the 0.35 limit. j = 1
            // therefore sits at 0.483 + 0.121 = 0.604 radians. Limiting the offset to a quarter
            // step on either side keeps neighbours from being pushed onto the same angle.
            const double jitter = std::min(0.35, 2 * std::numbers::pi / g / 4);
            double theta = 2 * std::numbers::pi * j / g + (j % 2 == 1 ? jitter : -jitter);
            return QPointF(540 + radius * std::cos(theta), 332 + 0.72 * radius * std::sin(theta));
        };
        // Member 12 is on a ring 72 further out than member 1, but its angle still divides the
        // circle by all 13 members, not by those on its own ring.
        QVERIFY(near(characterLayoutPoint(layout, u"character::13"_s), pointOf(12, 13, 170 + 72 + 24)));
        QVERIFY(near(characterLayoutPoint(layout, u"character::2"_s), pointOf(1, 13, 170 + 48)));
    }

    void aMemberHangsOnTheHubItsFirstEdgeReaches()
    {
        QList<StorygraphNode> nodes = characters(24); // three hubs: 0, 2 and 1, the best related
        const QList<StorygraphEdge> edges = {edgeOf(u"e1"_s, u"character::20"_s, u"character::2"_s),
                                             edgeOf(u"e2"_s, u"character::0"_s, u"character::20"_s),
                                             edgeOf(u"e3"_s, u"character::9"_s, u"character::5"_s),
                                             edgeOf(u"h1"_s, u"character::0"_s, u"character::1"_s),
                                             edgeOf(u"h2"_s, u"character::1"_s, u"character::2"_s),
                                             edgeOf(u"h3"_s, u"character::2"_s, u"character::0"_s)};
        const StorygraphCharacterLayout layout = characterLayout(layoutInput(nodes, edges));
        // Characters 0 and 2 have three relations each and rank by list order. Characters 1 and 20
        // both have two, and the earlier one takes the third hub, which leaves 20 as a member.
        QCOMPARE(layout.hubIDs, (QStringList{u"character::0"_s, u"character::2"_s, u"character::1"_s}));
        // Character 20 is tied to hubs 2 and 0. Its edge to 2 comes first in the list, and the
        // direction of the edge makes no difference, as it starts at 20 in e1 and ends there in
        // e2.
        QCOMPARE(layout.hubOf.value(u"character::20"_s), u"character::2"_s);
        // No edge to a hub (only to another member): hub number 9 mod 3.
        QCOMPARE(layout.hubOf.value(u"character::9"_s), u"character::0"_s);
        const StorygraphCharacterLayout sixteen = characterLayout(layoutInput(characters(16), {}));
        // Sixteen characters have two hubs, and 9 mod 2 = 1 selects the second of them.
        QCOMPARE(sixteen.hubOf.value(u"character::9"_s), u"character::1"_s);
    }

    void computedPointsStayInsideTheMargins()
    {
        // 40 members around one hub of four: the outer rings reach the margins.
        QHash<QString, int> degrees;
        // Degree 9 gives each character the full radius bonus, which pushes the points as far out
        // as degrees can.
        for (int i = 0; i < 48; ++i)
            degrees.insert(u"character::%1"_s.arg(i), 9);
        const StorygraphCharacterLayout layout = characterLayout(layoutInput(characters(48), {}, degrees));
        for (const QPointF &point : layout.layoutPoints) {
            QVERIFY(point.x() >= 105 && point.x() <= 1800 - 105);
            QVERIFY(point.y() >= 70 && point.y() <= 1180 - 70);
        }
        const QMap<QString, StorygraphCanvasPoint> positions = {{u"character::5"_s, {-30, 5000}}};
        // The margins bind computed points. A saved point is handed out as it is, even outside the
        // board, and can be looked up against a layout that was built without it.
        QCOMPARE(characterNodePosition(layout, positions, u"character::5"_s), QPointF(-30, 5000));
    }

    void computedNamesNeverCoverOneAnother_data()
    {
        QTest::addColumn<int>("visible");
        QTest::addColumn<int>("degree");
        // The counts straddle the steps at which another hub appears, such as 15 and 16, 23 and
        // 24, 31 and 32. The two degrees set members on different radii.
        for (const int visible : {2, 3, 5, 7, 8, 12, 15, 16, 23, 24, 31, 32, 40})
            for (const int degree : {0, 4})
                QTest::addRow("%d names, degree %d", visible, degree) << visible << degree;
    }
    void computedNamesNeverCoverOneAnother()
    {
        QFETCH(int, visible);
        QFETCH(int, degree);
        // Every member on the first hub (each tied to it), names as wide as
        // a long CJK name: the crowd the rings alone lay on top of each other.
        QList<StorygraphNode> nodes = characters(visible);
        QList<StorygraphEdge> edges;
        QHash<QString, int> degrees;
        for (int i = 1; i < visible; ++i) {
            edges.append(edgeOf(u"e%1"_s.arg(i), nodes[i].id, nodes[0].id));
            degrees.insert(nodes[i].id, degree);
        }
        StorygraphCharacterLayoutInput input = layoutInput(nodes, edges, degrees);
        // The prefix character:: has 11 letters, so single-digit ids have an even length of 12 and
        // are 150 wide, while two-digit ids are 96 wide. Mixed widths make the spacing depend on
        // the names themselves.
        input.nameSize = [](const StorygraphNode &node, bool isHub, int) {
            return isHub ? QSizeF(196, 52) : QSizeF(node.id.size() % 2 == 0 ? 150 : 96, 44);
        };
        const StorygraphCharacterLayout layout = characterLayout(input);
        QList<QRectF> rects;
        for (int i = 0; i < visible; ++i) {
            const QPointF point = characterLayoutPoint(layout, nodes[i].id);
            // The hub flag has to match what the layout passed, because hub names are larger. The
            // last argument is ignored by this callback, so 0 will do.
            const QSizeF size = input.nameSize(nodes[i], layout.hubIDs.contains(nodes[i].id), 0);
            rects.append(QRectF(point.x() - size.width() / 2, point.y() - size.height() / 2, size.width(),
                                size.height()));
            QVERIFY(point.x() >= 105 && point.x() <= 1800 - 105);
            QVERIFY(point.y() >= 70 && point.y() <= 1180 - 70);
        }
        // Each pair is checked once. QRectF::intersects is false for rectangles that merely share
        // an edge, so touching names pass.
        for (int a = 0; a < rects.size(); ++a)
            for (int b = a + 1; b < rects.size(); ++b)
                QVERIFY2(!rects[a].intersects(rects[b]), qPrintable(u"%1 meets %2"_s.arg(a).arg(b)));
        // The hubs keep their centres.
        const int hubs = characterHubCount(visible);
        // Clearing the crowd has to move members alone; a hub pushed aside to make room would fail
        // here.
        for (int k = 0; k < hubs; ++k)
            QCOMPARE(characterLayoutPoint(layout, layout.hubIDs[k]), characterHubCenter(characterHubSlot(k, hubs), hubs));
    }

    void computedNamesKeepClearOfADraggedName()
    {
        // A name dropped on another's ring point: that one moves off it.
        QList<StorygraphNode> nodes = characters(6);
        // Without a nameSize callback the layout falls back on its own name size, and the
        // distances checked below rest on that.
        StorygraphCharacterLayoutInput input = layoutInput(nodes, {});
        const StorygraphCharacterLayout before = characterLayout(input);
        const QPointF taken = characterLayoutPoint(before, u"character::3"_s);
        input.positions.insert(u"character::5"_s, StorygraphCanvasPoint{taken.x(), taken.y()});
        const StorygraphCharacterLayout after = characterLayout(input);
        const QPointF moved = characterLayoutPoint(after, u"character::3"_s);
        // Two names are apart as soon as one axis separates them, so 92 across or 42 down is
        // enough: a name's extent of 82 or 32 plus a gap of 10.
        QVERIFY(std::abs(moved.x() - taken.x()) >= 82 + 10 || std::abs(moved.y() - taken.y()) >= 32 + 10);
        QCOMPARE(characterNodePosition(after, input.positions, u"character::5"_s), taken);
    }

    void relationScores_data()
    {
        QTest::addColumn<StorygraphEdge>("edge");
        QTest::addColumn<int>("score");
        StorygraphEdge evidence = edgeOf(u"e"_s, u"a"_s, u"b"_s);
        evidence.evidenceRefs = QList<StorygraphEvidenceRef>(9);
        // The ends have degrees 2 and 3, which makes the base 5. Nine references add 6 at most, a
        // label of its own adds 4, and an emphasis word adds 8 whether it stands in label, kind or
        // status. For 父亲 that is 5 + 4 + 8 = 17, for the kind 同门 without a label 5 + 8 = 13.
        QTest::newRow("empty: 关系, no bonus") << edgeOf(u"e"_s, u"a"_s, u"b"_s) << 5;
        QTest::newRow("evidence capped at 6") << evidence << 11;
        QTest::newRow("label bonus") << edgeOf(u"e"_s, u"a"_s, u"b"_s, u"朋友"_s) << 9;
        QTest::newRow("emphasis in the label") << edgeOf(u"e"_s, u"a"_s, u"b"_s, u"父亲"_s) << 17;
        QTest::newRow("emphasis in the kind") << edgeOf(u"e"_s, u"a"_s, u"b"_s, {}, u"同门"_s) << 13;
        StorygraphEdge status = edgeOf(u"e"_s, u"a"_s, u"b"_s, u"朋友"_s);
        status.status = u"核心"_s;
        QTest::newRow("emphasis in the status") << status << 17;
    }
    void relationScores()
    {
        QFETCH(StorygraphEdge, edge);
        QFETCH(int, score);
        const QHash<QString, int> degrees = {{u"a"_s, 2}, {u"b"_s, 3}};
        QCOMPARE(characterRelationScore(edge, [&](const QString &id) { return degrees.value(id); }), score);
    }

    void labelTextWidthAndLane()
    {
        // The text is the trimmed label, then the trimmed kind, then 关系. A label of blanks counts
        // as empty.
        QCOMPARE(characterRelationLabelText(edgeOf(u"e"_s, u"a"_s, u"b"_s, u"\n 师徒 "_s, u"盟友"_s)), u"师徒"_s);
        QCOMPARE(characterRelationLabelText(edgeOf(u"e"_s, u"a"_s, u"b"_s, u"  "_s, u" 盟友"_s)), u"盟友"_s);
        QCOMPARE(characterRelationLabelText(edgeOf(u"e"_s, u"a"_s, u"b"_s)), u"关系"_s);
        // Widths are held between 50 and 150: one character gets the minimum, twenty the maximum.
        // The box adds 16 to either.
        QCOMPARE(characterRelationLabelWidth(u"父"_s), 50.0);
        QCOMPARE(characterRelationLabelBox({0, 0}, u"父"_s).width(), 66.0);
        QCOMPARE(characterRelationLabelWidth(QString(20, u'仇')), 150.0);
        QCOMPARE(characterRelationLabelBox({0, 0}, QString(20, u'仇')).width(), 166.0);
        // The lane is a hash of the id, h = h * 31 + code unit, taken mod 5. For ab that is 3105
        // mod 5 = 0. The id thus fixes the lane, and a label does not jump between repaints.
        QCOMPARE(relationLabelLane(u"a"_s), 97 % 5);
        QCOMPARE(relationLabelLane(u"ab"_s), (97 * 31 + 98) % 5);
        QCOMPARE(relationLabelLane(QString()), 0);
        // A long id wraps around 64 bits without failing.
        const int lane = relationLabelLane(QString(400, u'龍'));
        // The lower bound matters because % on a negative signed value gives a negative remainder
        // in C++, which would be a lane that does not exist.
        QVERIFY(lane >= 0 && lane < 5);
        const StorygraphEdge edge = edgeOf(u"a"_s, u"x"_s, u"y"_s); // lane 2: offset 0
        QCOMPARE(characterRelationLabelPoint(edge, {0, 0}, {100, 0}), QPointF(50, 0));
        const StorygraphEdge lane0 = edgeOf(u"ab"_s, u"x"_s, u"y"_s); // offset −16
        // The label starts from the middle of the two ends, (50, 0), and its lane moves it: lane 2
        // by nothing, lane 0 by 16 upwards.
        QCOMPARE(characterRelationLabelPoint(lane0, {0, 0}, {100, 0}), QPointF(50, -16));
    }

    void boxesSharingABorderDoNotIntersect()
    {
        QVERIFY(!characterRelationLabelBoxesIntersect(QRectF(0, 0, 10, 10), QRectF(10, 0, 10, 10)));
        QVERIFY(!characterRelationLabelBoxesIntersect(QRectF(0, 0, 10, 10), QRectF(0, 10, 10, 10)));
        // An overlap of half a unit on both axes already counts as a meeting.
        QVERIFY(characterRelationLabelBoxesIntersect(QRectF(0, 0, 10, 10), QRectF(9.5, 9.5, 10, 10)));
    }

    void theTwelveBestRelationsAreLabelled()
    {
        // 60 characters: 30 pairs spread so that no two label boxes meet and
        // no label meets a name.
        QList<StorygraphNode> nodes = characters(60);
        QList<StorygraphEdge> edges;
        QMap<QString, StorygraphCanvasPoint> positions;
        for (int i = 0; i < 30; ++i) {
            const QString from = u"character::%1"_s.arg(2 * i);
            const QString to = u"character::%1"_s.arg(2 * i + 1);
            // Each block holds one pair, 180 wide, with 250 between block centres and 200 between
            // rows. Neighbouring names such as 270 and 340 stay apart, so score alone decides the
            // selection.
            const double x = 180 + 250 * (i % 6);
            const double y = 100 + 200 * (i / 6);
            positions.insert(from, {x - 90, y});
            positions.insert(to, {x + 90, y});
            StorygraphEdge edge = edgeOf(u"r%1"_s.arg(i, 2, 10, QChar(u'0')), from, to, u"友"_s);
            // Scores differ by evidence alone, 0 to 6, which stays within the cap. Of the 30
            // relations exactly twelve have four or more references (i mod 7 of 4, 5 or 6, four
            // each), so the cut falls cleanly between scores.
            edge.evidenceRefs = QList<StorygraphEvidenceRef>(i % 7);
            edges.append(edge);
        }
        StorygraphCharacterLayoutInput input = layoutInput(nodes, edges);
        input.positions = positions;
        const StorygraphCharacterLayout layout = characterLayout(input);
        const QList<StorygraphEdge> chosen = characterRelationLabelEdges(input, layout);
        QCOMPARE(chosen.size(), 12);
        for (const StorygraphEdge &edge : chosen)
            QVERIFY2(edge.evidenceRefs.size() >= 4, qPrintable(edge.id));
        // Highest first, equal scores by label then store order.
        QCOMPARE(chosen.first().id, u"r06"_s);

        // Two relations of one pair whose boxes meet: the better one keeps
        // its label; the lowest-scored relation, clear of every box, still
        // gets one while fewer than twelve were chosen.
        QList<StorygraphEdge> stacked = {edges[0], edges[1], edges[2], edges[7]};
        // Sharing both ends gives the two labels the same midpoint, so just their lanes, 16 apart,
        // separate them.
        stacked[1].fromNodeID = edges[0].fromNodeID;
        stacked[1].toNodeID = edges[0].toNodeID;
        stacked[1].id = u"a"_s; // lane 2, over r00's lane 0: the boxes overlap
        StorygraphCharacterLayoutInput small = layoutInput(nodes, stacked);
        small.positions = positions;
        const QList<StorygraphEdge> few = characterRelationLabelEdges(small, characterLayout(small));
        // The references are 0, 1, 2 and 0 in list order. stacked[2] and stacked[1] come first;
        // stacked[0] then meets the box of stacked[1] and is passed over. The search goes on after
        // a refusal, so stacked[3] still gets its label.
        QCOMPARE(few, (QList<StorygraphEdge>{stacked[2], stacked[1], stacked[3]}));
    }

    void relationColours_data()
    {
        QTest::addColumn<StorygraphEdge>("edge");
        QTest::addColumn<StorygraphLineTint>("tint");
        // 父仇 shares 父 with the green 师父, so the test for 仇 has to come first.
        QTest::newRow("父仇 red") << edgeOf(u"e"_s, u"a"_s, u"b"_s, u"父仇"_s)
                                  << StorygraphLineTint(StorygraphTint::red);
        QTest::newRow("师父 green") << edgeOf(u"e"_s, u"a"_s, u"b"_s, u"师父"_s)
                                    << StorygraphLineTint(StorygraphTint::green);
        QTest::newRow("kind 合作 blue") << edgeOf(u"e"_s, u"a"_s, u"b"_s, {}, u"合作"_s)
                                        << StorygraphLineTint(StorygraphTint::blue);
        QTest::newRow("属下 purple") << edgeOf(u"e"_s, u"a"_s, u"b"_s, u"属下"_s)
                                     << StorygraphLineTint(StorygraphTint::purple);
        QTest::newRow("none") << edgeOf(u"e"_s, u"a"_s, u"b"_s, u"邻居"_s) << StorygraphLineTint();
    }
    void relationColours()
    {
        QFETCH(StorygraphEdge, edge);
        QFETCH(StorygraphLineTint, tint);
        QCOMPARE(characterRelationColor(edge), tint);
    }

    void arrowsCurveOnlyWhenFarApart()
    {
        const CharacterRelationArrow near300 = characterRelationArrow({0, 0}, {300, 0});
        QVERIFY(!near300.control);
        // The line leaves 44 after the first point and stops 48 before the second, 300 - 48 = 252.
        // The head reaches 8 back from the tip and 4.8 to each side.
        QCOMPARE(near300.start, QPointF(44, 0));
        QCOMPARE(near300.end, QPointF(252, 0));
        QCOMPARE(near300.headLeft, QPointF(244, 4.8));
        QCOMPARE(near300.headRight, QPointF(244, -4.8));
        const CharacterRelationArrow far400 = characterRelationArrow({0, 0}, {400, 0});
        QVERIFY(far400.control);
        // The shortened line runs from 44 to 352 with its middle at 198; the control point lies 24
        // to the side of it. QVERIFY leaves the slot on failure, so an empty control is not
        // dereferenced.
        QCOMPARE(*far400.control, QPointF(198, 24));
    }

    void characterNotices_data()
    {
        QTest::addColumn<int>("people");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("relations");
        QTest::addColumn<int>("drawn");
        QTest::addColumn<int>("labelled");
        QTest::addColumn<QString>("notice");
        // The hidden figures are differences: 60 - 48 = 12 people, 120 - 96 = 24 relations and 96
        // - 12 = 84 labels.
        QTest::newRow("60 people, 120 relations")
            << 60 << 48 << 120 << 96 << 12
            << u"为保持流畅，人物图展示 48 人、96 条关系，隐藏 12 人、24 条关系、84 个低优先级标签。让右侧 AI 聚焦某人物或某卷会更清楚。"_s;
        // Three drawn relations have no label here, yet the notice remains the plain one: missing
        // labels by themselves do not count as a cut.
        QTest::newRow("everything fits")
            << 10 << 10 << 8 << 8 << 5
            << u"人物关系图是只读谱系图；默认只标出 5 个关键关系。要改人物事实，请回到正文、交接记录、Memory Delta 或 Story Bible 提案。"_s;
        QTest::newRow("no characters")
            << 0 << 0 << 0 << 0 << 0
            << u"人物关系图是只读谱系图；默认只标出 0 个关键关系。要改人物事实，请回到正文、交接记录、Memory Delta 或 Story Bible 提案。"_s;
    }
    void characterNotices()
    {
        QFETCH(int, people);
        QFETCH(int, shown);
        QFETCH(int, relations);
        QFETCH(int, drawn);
        QFETCH(int, labelled);
        QFETCH(QString, notice);
        QCOMPARE(characterCapNotice(people, shown, relations, drawn, labelled), notice);
    }

    void theCharacterBoardSkipsRelationsOutsideTheShownNames()
    {
        const QList<StorygraphNode> nodes = characters(3);
        const QList<StorygraphEdge> edges = {edgeOf(u"e1"_s, u"character::0"_s, u"character::1"_s, u"师徒"_s),
                                             edgeOf(u"e2"_s, u"character::2"_s, u"character::99"_s, u"仇"_s)};
        const StorygraphCharacterBoard board =
            buildStorygraphCharacterBoard(layoutInput(nodes, edges), {u"character::1"_s}, u"character::1"_s);
        QCOMPARE(board.names.size(), 3);
        // e2 leads to an id that is not among the names, so it gets neither a line nor a label.
        // Its character 2 still has a name on the board.
        QCOMPARE(board.relations.size(), 1);
        QVERIFY(board.relations[0].isHighlighted);
        QCOMPARE(board.labels.size(), 1);
        QCOMPARE(board.labels[0].text, u"师徒"_s);
        // Characters 0 and 1 have one relation each, and list order makes 0 the hub. Selecting
        // character 1 does not change that.
        QVERIFY(board.names[0].isHub);
        QVERIFY(board.names[1].isSelected);
    }
};

// This main starts a QCoreApplication without a GUI, so no fonts are at hand and name sizes come
// in as plain numbers. The moc include below is needed because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestStorygraphWorkspaceLayout)
#include "tst_storygraph_workspace_layout.moc"
