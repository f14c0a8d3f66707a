/*
 * Builds small story graphs in memory and compares what the workspace index and frame select from
 * them, mostly as ordered lists of ids. The helpers turn nodes and edges into a store,
 * buildStorygraphWorkspaceIndex ranks and groups that store, and buildStorygraphWorkspaceFrame
 * applies a view, a query and a selected id to the index. A slot ending in _data supplies the rows
 * for the slot of the same name without the suffix. The tests share no state, since each builds
 * its own store, so they can run in any order.
 */
#include <QTest>

#include "GeneratedStorygraph.h"
#include "app/KeptSortKeys.h"
#include "storygraph/StorygraphWorkspaceData.h"

using namespace Qt::StringLiterals;

namespace {

using K = StorygraphNodeKind;
using V = StorygraphViewKind;

// Reference i gets the node id followed by i as both id and label, so node h3 with evidence 3
// carries h30, h31 and h32. They differ from one another, which keeps them countable as separate
// evidence.
StorygraphNode node(const QString &id, K kind, const QString &title, int evidence = 0)
{
    StorygraphNode n{.id = id, .kind = kind, .title = title};
    for (int i = 0; i < evidence; ++i)
        n.evidenceRefs.append(StorygraphEvidenceRef{.id = id + QString::number(i), .label = id + QString::number(i)});
    return n;
}

// The label comes before the kind in the parameters, so a test wanting a kind without a label
// passes an empty string first. The body lists kind earlier because designated initializers must
// follow the members' declaration order.
StorygraphEdge edge(const QString &id, const QString &from, const QString &to, const QString &label = {},
                    const QString &kind = {})
{
    return StorygraphEdge{.id = id, .kind = kind, .fromNodeID = from, .toNodeID = to, .label = label};
}

StorygraphStore storeOf(const QList<StorygraphNode> &nodes, const QList<StorygraphEdge> &edges = {})
{
    StorygraphStore store;
    store.nodes = nodes;
    store.edges = edges;
    return store;
}

// The index is a temporary here, yet tests read frame.index after the return, so the frame has to
// keep it alive. Leaving out query and selected gives a frame without focus.
StorygraphWorkspaceFrame frameOf(const StorygraphStore &store, V view, const QString &query = {},
                                 const QString &selected = {})
{
    StorygraphViewState state;
    state.selectedView = view;
    return buildStorygraphWorkspaceFrame(buildStorygraphWorkspaceIndex(store), state, query, selected);
}

// Comparing ids as a QStringList checks membership and order in one step, and a failing QCOMPARE
// names the first index that differs.
QStringList idsOf(const QList<StorygraphNode> &nodes)
{
    QStringList ids;
    for (const StorygraphNode &n : nodes)
        ids.append(n.id);
    return ids;
}

QStringList idsOf(const QList<StorygraphEdge> &edges)
{
    QStringList ids;
    for (const StorygraphEdge &e : edges)
        ids.append(e.id);
    return ids;
}

} // namespace

// The per-view selections, the focus and the metrics of the Storygraph workspace.
class TestStorygraphWorkspaceData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theDisplayOrderRanksKindThenEvidenceThenTitle_data()
    {
        // QFETCH looks columns up by name and type at run time, so renaming one here without
        // changing the matching QFETCH still compiles and only fails when the test runs.
        QTest::addColumn<QList<StorygraphNode>>("nodes");
        QTest::addColumn<QStringList>("order");
        // The titles A, B, C, D follow the input order, so sorting by title would leave the list
        // as r, c, p, ch. Only the kind rank can produce p, c, ch, r.
        QTest::newRow("project first, relationship last")
            << QList<StorygraphNode>{node(u"r"_s, K::relationship, u"A"_s), node(u"c"_s, K::character, u"B"_s),
                                     node(u"p"_s, K::project, u"C"_s), node(u"ch"_s, K::chapter, u"D"_s)}
            << QStringList{u"p"_s, u"c"_s, u"ch"_s, u"r"_s};
        // The node with one reference goes in first, so keeping the input order would fail this
        // row.
        QTest::newRow("more evidence first under one title")
            << QList<StorygraphNode>{node(u"h1"_s, K::hook, u"伏笔"_s, 1), node(u"h3"_s, K::hook, u"伏笔"_s, 3)}
            << QStringList{u"h3"_s, u"h1"_s};
        // Compared character by character, 角色10 would come first because 1 sorts before 2. The row
        // requires the digits to be read as the numbers 10 and 2.
        QTest::newRow("numbers by value")
            << QList<StorygraphNode>{node(u"a10"_s, K::character, u"角色10"_s), node(u"a2"_s, K::character, u"角色2"_s)}
            << QStringList{u"a2"_s, u"a10"_s};
        // Kind, evidence and title are all equal here, so the sort must be stable: an unstable one
        // could swap x and y.
        QTest::newRow("equal keys keep their order")
            << QList<StorygraphNode>{node(u"x"_s, K::plot, u"线"_s), node(u"y"_s, K::plot, u"线"_s)}
            << QStringList{u"x"_s, u"y"_s};
    }
    void theDisplayOrderRanksKindThenEvidenceThenTitle()
    {
        QFETCH(QList<StorygraphNode>, nodes);
        QFETCH(QStringList, order);
        // The limit of 72 is far above the row sizes, so nothing is cut and only the order is
        // tested.
        QCOMPARE(idsOf(limitedNodes(nodes, 72)), order);
        // The overview's canvas is the same order over the whole store.
        QCOMPARE(idsOf(frameOf(storeOf(nodes), V::overview).visibleCanvasNodes), order);
    }

    void focusNarrowingPutsFocusedNodesFirst_data()
    {
        QTest::addColumn<QStringList>("focus");
        QTest::addColumn<QStringList>("result");
        QTest::newRow("no focus") << QStringList{} << QStringList{u"h1"_s, u"h2"_s, u"h3"_s};
        QTest::newRow("no hit") << QStringList{u"zz"_s} << QStringList{u"h1"_s, u"h2"_s, u"h3"_s};
        // Four hits compete for three places. They are taken in base order and not in the order of
        // the focus list, so h2, h3 and h4 stay and h5 drops out.
        QTest::newRow("more hits than the limit")
            << QStringList{u"h5"_s, u"h4"_s, u"h3"_s, u"h2"_s} << QStringList{u"h2"_s, u"h3"_s, u"h4"_s};
        // h5 lies beyond the first three nodes but is pulled in because it is focused. The hits h2
        // and h5 come first, then h1 fills the remaining place as the first unfocused node of the
        // base.
        QTest::newRow("a hit already capped")
            << QStringList{u"h5"_s, u"h2"_s} << QStringList{u"h2"_s, u"h5"_s, u"h1"_s};
    }
    void focusNarrowingPutsFocusedNodesFirst()
    {
        QFETCH(QStringList, focus);
        QFETCH(QStringList, result);
        QList<StorygraphNode> base;
        for (int i = 1; i <= 5; ++i)
            base.append(node(u"h%1"_s.arg(i), K::hook, u"伏笔%1"_s.arg(i)));
        const QSet<QString> set(focus.begin(), focus.end());
        QCOMPARE(idsOf(focusNarrowedNodes(base, 3, set)), result);
    }

    void eachViewDrawsItsKinds_data()
    {
        QTest::addColumn<V>("view");
        QTest::addColumn<QStringList>("ids");
        // Display order: project, character, hook, plot, event, world, chapter, relationship.
        QTest::newRow("overview") << V::overview
                                  << QStringList{u"project"_s, u"character"_s, u"hook"_s,    u"plot"_s,
                                                 u"event"_s,   u"world"_s,     u"chapter"_s, u"relationship"_s};
        QTest::newRow("characters") << V::characters << QStringList{u"project"_s, u"character"_s};
        QTest::newRow("plot") << V::plot << QStringList{u"project"_s, u"plot"_s, u"chapter"_s};
        QTest::newRow("hooks") << V::hooks << QStringList{u"project"_s, u"hook"_s, u"chapter"_s};
        QTest::newRow("timeline") << V::timeline << QStringList{u"project"_s, u"event"_s, u"chapter"_s};
        QTest::newRow("world") << V::world << QStringList{u"project"_s, u"character"_s, u"world"_s};
        // The other views all draw the project node; this one puts nothing on the canvas, not even
        // that.
        QTest::newRow("chapter matrix") << V::chapterMatrix << QStringList{};
    }
    void eachViewDrawsItsKinds()
    {
        QFETCH(V, view);
        QFETCH(QStringList, ids);
        QList<StorygraphNode> nodes;
        // Every node has the same title and no evidence, so the expected order rests on kind
        // alone.
        for (const K kind : allCases<K>())
            nodes.append(node(rawValue(kind) == u"作品"_s ? u"project"_s : QString(), kind, u"同名"_s));
        // Ids are assigned by position, so this list must follow the order in which allCases
        // yields the kinds. A new or moved kind needs the same change here, or nodes get the wrong
        // id or the index runs past the end.
        const QStringList names{u"project"_s, u"chapter"_s, u"character"_s, u"relationship"_s,
                                u"plot"_s,    u"hook"_s,    u"event"_s,     u"world"_s};
        for (qsizetype i = 0; i < nodes.size(); ++i)
            nodes[i].id = names[i];
        const StorygraphWorkspaceFrame frame = frameOf(storeOf(nodes), view);
        QCOMPARE(idsOf(frame.visibleCanvasNodes), ids);
        QCOMPARE(frame.canvasCandidateNodeCount, ids.size());
    }

    void canvasEdgesAreTheFirstWithinTheCap()
    {
        QList<StorygraphEdge> edges;
        for (int i = 0; i < 200; ++i)
            edges.append(edge(u"e%1"_s.arg(i), u"a"_s, u"b"_s));
        // This edge ends at an id without a node and sits well inside the first 132. If it took up
        // a place, the last visible edge would be e130 instead of e131, and the candidate count
        // would be 201.
        edges.insert(7, edge(u"out"_s, u"a"_s, u"hidden"_s));
        const StorygraphWorkspaceFrame frame =
            frameOf(storeOf({node(u"a"_s, K::plot, u"甲"_s), node(u"b"_s, K::plot, u"乙"_s)}, edges), V::plot);
        QCOMPARE(frame.visibleCanvasEdges.size(), 132);
        QCOMPARE(frame.visibleCanvasEdges.first().id, u"e0"_s);
        QCOMPARE(frame.visibleCanvasEdges.last().id, u"e131"_s);
        QCOMPARE(frame.canvasCandidateEdgeCount, 200);
        QCOMPARE(frame.hiddenCanvasEdgeCount(), 68);
    }

    void charactersByDegreeAndRelationsByWeight()
    {
        const QList<StorygraphNode> nodes{node(u"c10"_s, K::character, u"角色10"_s),
                                          node(u"c2"_s, K::character, u"角色2"_s),
                                          node(u"hub"_s, K::character, u"中心"_s), node(u"ev"_s, K::event, u"事件"_s)};
        const QList<StorygraphEdge> edges{edge(u"loop"_s, u"c2"_s, u"c2"_s),
                                          edge(u"ally"_s, u"hub"_s, u"c10"_s, u"盟友"_s),
                                          edge(u"mentor"_s, u"hub"_s, u"c2"_s, QString(), u"师徒"_s),
                                          edge(u"toEvent"_s, u"hub"_s, u"ev"_s), edge(u"c10ev"_s, u"c10"_s, u"ev"_s)};
        const auto index = buildStorygraphWorkspaceIndex(storeOf(nodes, edges));
        // Degrees: hub 3, c2 3 (the self-loop counts twice), c10 2.
        QCOMPARE(index->degree(u"c2"_s), 3);
        // The self-loop is listed once for each of its ends, and mentor adds the third entry, so
        // the list length agrees with the degree.
        QCOMPARE(index->storygraphEdgesByNode.value(u"c2"_s).size(), 3);
        QCOMPARE(idsOf(index->nodesAt(index->characterNodes)), (QStringList{u"c2"_s, u"hub"_s, u"c10"_s}));
        // Weights: ally 3+2, mentor 3+3; the self-loop and the event edge are no relations.
        QCOMPARE(idsOf(index->edgesAt(index->characterRelationEdges)), (QStringList{u"mentor"_s, u"ally"_s}));
        // Equal weight: 盟友 against the kind 师徒 standing in for the missing label.
        const QList<StorygraphEdge> tied{edge(u"m"_s, u"a"_s, u"b"_s, QString(), u"师徒"_s),
                                         edge(u"y"_s, u"a"_s, u"b"_s, u"盟友"_s)};
        const auto pair = buildStorygraphWorkspaceIndex(
            storeOf({node(u"a"_s, K::character, u"甲"_s), node(u"b"_s, K::character, u"乙"_s)}, tied));
        QStringList texts;
        for (const StorygraphEdge &e : pair->edgesAt(pair->characterRelationEdges))
            texts.append(edgeDisplayLabel(e));
        // The expected order comes from NaturalOrder itself, so the test does not fix how the two
        // Chinese labels collate. It works only because both edges join the same pair and so have
        // equal weight.
        QStringList sorted = texts;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString &a, const QString &b) { return NaturalOrder::less(a, b); });
        QCOMPARE(texts, sorted);
        // Label and kind are both blank once trimmed, so neither can be shown and the general word
        // 关系 is used.
        QCOMPARE(edgeDisplayLabel(edge(u"x"_s, u"a"_s, u"b"_s, u" \n"_s, u" "_s)), u"关系"_s);
    }

    void aSelfLoopOnTheSelectedNode()
    {
        const StorygraphStore store =
            storeOf({node(u"a"_s, K::character, u"甲"_s), node(u"b"_s, K::chapter, u"第1章"_s)},
                    {edge(u"self"_s, u"a"_s, u"a"_s, u"自省"_s), edge(u"in"_s, u"a"_s, u"b"_s, u"出场"_s),
                     edge(u"gone"_s, u"a"_s, u"missing"_s, u"旧"_s)});
        const StorygraphWorkspaceFrame frame = frameOf(store, V::characters, {}, u"a"_s);
        // The store holds self, in, gone, so this is not the store's order. The self-loop appears
        // twice because both of its ends touch the selected node.
        QCOMPARE(idsOf(frame.selectedNodeIncidentEdges), (QStringList{u"in"_s, u"gone"_s, u"self"_s, u"self"_s}));
        // Neighbours are nodes and not edge ends: a is listed once despite the doubled loop, and
        // missing is left out because no node has that id.
        QCOMPARE(idsOf(frame.selectedNodeNeighbours), (QStringList{u"b"_s, u"a"_s}));
        QCOMPARE(idsOf(frame.chapterReferences), QStringList{u"b"_s});
        QVERIFY(frame.focusedStorygraphNodeIDs.contains(u"a"_s));
        // An end that names no node still enters the focus set.
        QVERIFY(frame.focusedStorygraphNodeIDs.contains(u"missing"_s));
        // Entry 1 is the edge gone, whose far end has no node, so callers must be ready for a null
        // result.
        QVERIFY(!frame.otherEndpointNode(frame.selectedNodeIncidentEdges[1], u"a"_s));
    }

    void searchRanksAndCounts_data()
    {
        QTest::addColumn<QList<StorygraphNode>>("nodes");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("hits");
        StorygraphNode summary = node(u"s"_s, K::project, u"甲"_s);
        summary.summary = u"雪夜"_s;
        // The project kind would rank s first, so this row shows that a title match outweighs
        // kind. The query's outer blanks must be trimmed for either node to match.
        QTest::newRow("title before summary")
            << QList<StorygraphNode>{summary, node(u"t"_s, K::relationship, u"雪夜同行"_s)} << u" 雪夜\n"_s
            << QStringList{u"t"_s, u"s"_s};
        QList<StorygraphNode> paths{node(u"c"_s, K::chapter, u"章"_s), node(u"p"_s, K::plot, u"线"_s),
                                    node(u"h10"_s, K::hook, u"钩10"_s), node(u"h2"_s, K::hook, u"钩2"_s)};
        for (StorygraphNode &n : paths)
            n.relativePath = u"卷一/雪.md"_s;
        QTest::newRow("path-only hits by kind, then title")
            << paths << u"卷一"_s << QStringList{u"h2"_s, u"h10"_s, u"p"_s, u"c"_s};
        // The titles of x and z are empty, so they are found through 人物, the label of their kind,
        // and keep their store order.
        QTest::newRow("kind label") << QList<StorygraphNode>{node(u"x"_s, K::character, QString()),
                                                             node(u"y"_s, K::plot, u"线"_s),
                                                             node(u"z"_s, K::character, QString())}
                                    << u"人物"_s << QStringList{u"x"_s, u"z"_s};
        // A query of blanks trims to nothing, which must mean no search and not a match with every
        // node.
        QTest::newRow("blanks") << QList<StorygraphNode>{node(u"x"_s, K::character, u" "_s)} << u"  "_s
                                << QStringList{};
        QTest::newRow("case") << QList<StorygraphNode>{node(u"x"_s, K::world, u"Zeta城"_s)} << u"zeta"_s
                              << QStringList{u"x"_s};
    }
    void searchRanksAndCounts()
    {
        QFETCH(QList<StorygraphNode>, nodes);
        QFETCH(QString, query);
        QFETCH(QStringList, hits);
        const StorygraphWorkspaceFrame frame = frameOf(storeOf(nodes), V::overview, query);
        QCOMPARE(idsOf(frame.index->nodesAt(frame.searchHitPositions)), hits);
        // No node is selected in these rows, so focus can come only from the query.
        QCOMPARE(frame.hasStorygraphFocus(), !query.trimmed().isEmpty());
    }

    void twentyHitsGiveEightChipsAndTwelveSeeds()
    {
        QList<StorygraphNode> nodes;
        QList<StorygraphEdge> edges;
        for (int i = 1; i <= 20; ++i) {
            nodes.append(node(u"h%1"_s.arg(i), K::hook, u"雪%1"_s.arg(i)));
            nodes.append(node(u"n%1"_s.arg(i), K::chapter, u"章%1"_s.arg(i)));
            edges.append(edge(u"e%1"_s.arg(i), u"h%1"_s.arg(i), u"n%1"_s.arg(i)));
        }
        const StorygraphWorkspaceFrame frame = frameOf(storeOf(nodes, edges), V::hooks, u"雪"_s);
        QCOMPARE(frame.searchHitCount(), 20);
        QCOMPARE(frame.hitChipNodes.size(), 8);
        QCOMPARE(frame.hitChipNodes.first().id, u"h1"_s);
        // The first 12 hits and their 12 neighbours.
        QCOMPARE(frame.focusedStorygraphNodeIDs.size(), 24);
        QVERIFY(frame.focusedStorygraphNodeIDs.contains(u"n12"_s));
        // Hits are ranked with numbers by value, so the seeds are 雪1 to 雪12. Ranked character by
        // character, 雪13 would come fifth and be a seed.
        QVERIFY(!frame.focusedStorygraphNodeIDs.contains(u"h13"_s));
    }

    void capNoticesAndMetrics()
    {
        QList<StorygraphNode> nodes{node(u"p"_s, K::project, u"书"_s)};
        for (int i = 0; i < 100; ++i)
            nodes.append(node(u"plot%1"_s.arg(i), K::plot, u"线%1"_s.arg(i)));
        for (int i = 0; i < 20; ++i)
            nodes.append(node(u"ch%1"_s.arg(i), K::chapter, u"第%1章"_s.arg(i)));
        const StorygraphWorkspaceFrame big = frameOf(storeOf(nodes), V::plot, u"线9"_s);
        // One project, 100 plots and 20 chapters make 121 candidates. With 72 drawn, 49 are
        // hidden, the number in the notice below. The search for 线9 changes neither count.
        QCOMPARE(big.canvasCandidateNodeCount, 121);
        QCOMPARE(big.visibleCanvasNodes.size(), 72);
        const QString prefix = u"只读投影：拖拽结束才保存展示位置；"_s;
        QCOMPARE(big.canvasCapNotice(prefix),
                 prefix + u" 当前为流畅展示隐藏 49 个节点、0 条关系；让右侧 AI 按卷、人物线或伏笔线聚焦可查看更多。"_s);

        QList<StorygraphEdge> edges;
        for (int i = 0; i < 150; ++i)
            edges.append(edge(u"e%1"_s.arg(i), u"p"_s, u"plot%1"_s.arg(i % 3)));
        // The first four nodes are the project and plot0 to plot2, the only ends the edges use.
        // All 150 edges are therefore candidates, and the cap of 132 hides 18.
        const StorygraphWorkspaceFrame dense = frameOf(storeOf(nodes.mid(0, 4), edges), V::plot);
        QCOMPARE(dense.hiddenCanvasNodeCount(), 0);
        QCOMPARE(dense.hiddenCanvasEdgeCount(), 18);
        const StorygraphWorkspaceFrame calm = frameOf(storeOf(nodes.mid(0, 4)), V::plot);
        QCOMPARE(calm.canvasCapNotice(prefix),
                 prefix + u" 事实修改请回到正文、交接记录、Memory Delta 或 Story Bible 提案。"_s);
        QCOMPARE(frameOf(storeOf(nodes), V::chapterMatrix).canvasCandidateNodeCount, 0);

        StorygraphDeltaProposalStore proposal;
        proposal.operations = QList<StorygraphDeltaOperation>(3);
        // Three operations alone are not enough: the count is shown only when the proposal is
        // pending review and has operations. The next two checks add the status, then remove the
        // operations.
        QCOMPARE(deltaReviewStatusText(proposal), u"无待审变更"_s);
        proposal.status = StorygraphDeltaProposalStatus::pendingReview;
        QCOMPARE(deltaReviewStatusText(proposal), u"3 项变更"_s);
        proposal.operations.clear();
        QCOMPARE(deltaReviewStatusText(proposal), u"无待审变更"_s);

        StorygraphNode seeded = node(u"s1"_s, K::hook, u"a"_s);
        seeded.status = u"从正文自动投影"_s;
        StorygraphNode quoted = node(u"s2"_s, K::hook, u"b"_s);
        quoted.status = u"文本引用 3 处"_s;
        StorygraphNode plain = node(u"s3"_s, K::hook, u"c"_s);
        plain.status = u"已确认"_s;
        // The two statuses describing automatic projection and text references are counted, while
        // the confirmed one is not.
        QCOMPARE(buildStorygraphWorkspaceIndex(storeOf({seeded, quoted, plain}))->autoSeedCount, 2);
    }

    void evidenceAndDuplicates()
    {
        StorygraphNode a = node(u"a"_s, K::hook, u"甲"_s);
        const StorygraphEvidenceRef ref{
            .id = u"1"_s, .kind = u"正文"_s, .relativePath = u"x.md"_s, .label = u"L"_s, .anchor = u"p1"_s};
        StorygraphEvidenceRef otherID = ref;
        otherID.id = u"2"_s;
        StorygraphEvidenceRef otherAnchor = ref;
        otherAnchor.anchor = u"p2"_s;
        a.evidenceRefs = {ref, otherID, otherAnchor};
        StorygraphEdge e = edge(u"e"_s, u"a"_s, u"b"_s);
        e.evidenceRefs = {otherID, StorygraphEvidenceRef{.id = u"3"_s, .label = u"边"_s}};
        StorygraphNode twin = node(u"a"_s, K::plot, u"重复"_s);
        const StorygraphWorkspaceFrame frame =
            frameOf(storeOf({a, node(u"b"_s, K::chapter, u"章"_s), twin}, {e}), V::hooks, {}, u"a"_s);
        // Three references from the node and two from its edge shrink to three. Compared on every
        // field, four would remain, so repeats are folded on less than the whole struct. The
        // edge's own reference comes last, after the node's.
        QCOMPARE(frame.inspectedEvidence.size(), 3);
        QCOMPARE(frame.inspectedEvidence.last().label, u"边"_s);
        // Of two nodes of one id the first is kept.
        QCOMPARE(frame.inspectedStorygraphNode->title, u"甲"_s);
        QCOMPARE(frame.index->node(u"a"_s)->title, u"甲"_s);
    }

    void keptTitleKeysGiveTheSameIndex()
    {
        const StorygraphStore store = generated::graph(400, 900, false);
        KeptSortKeys kept(5000);
        // Both calls share one set of kept keys and their order matters: the first meets it empty,
        // the second meets whatever the first left. The build without it is the reference, so
        // keeping keys must not change any ranking.
        const auto cold = buildStorygraphWorkspaceIndex(store, &kept);
        const auto warm = buildStorygraphWorkspaceIndex(store, &kept);
        const auto none = buildStorygraphWorkspaceIndex(store);
        QCOMPARE(warm->titleRank, none->titleRank);
        QCOMPARE(cold->characterNodes, none->characterNodes);
        QCOMPARE(warm->characterRelationEdges, none->characterRelationEdges);
    }

    void anEmptyStoreGivesEmptySelections()
    {
        for (const V view : allCases<V>()) {
            const StorygraphWorkspaceFrame frame = frameOf(StorygraphStore{}, view, u"x"_s, u"gone"_s);
            QVERIFY(frame.visibleCanvasNodes.isEmpty());
            QVERIFY(frame.visibleCharacterNodes.isEmpty());
            QVERIFY(!frame.inspectedStorygraphNode);
            QVERIFY(frame.selectedNodeNeighbours.isEmpty());
            // The selected id enters the focus set even though no node bears it, while the query x
            // finds nothing and adds nothing.
            QCOMPARE(frame.focusedStorygraphNodeIDs, QSet<QString>{u"gone"_s});
        }
        QCOMPARE(storygraphDisplayZoom(40), 1.6);
        QCOMPARE(storygraphDisplayZoom(-2), 0.48);
        // NaN compares false with both bounds, so a plain clamp would let it through. It needs its
        // own case, which returns 0.88, while 40 and -2 are held to 1.6 and 0.48.
        QCOMPARE(storygraphDisplayZoom(qQNaN()), 0.88);
    }
};

// This main creates no application object, so code under test must not rely on one. The moc
// include has to follow the class, because Q_OBJECT is used in a .cpp file.
QTEST_APPLESS_MAIN(TestStorygraphWorkspaceData)
#include "tst_storygraph_workspace_data.moc"
