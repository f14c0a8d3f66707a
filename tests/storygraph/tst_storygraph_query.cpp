/*
 * Checks how a question put to a storygraph is split into terms, scored against nodes, edges and
 * signals, and turned into a path. Most tests build a small graph with the helpers below, pass it
 * to storygraphQueryOf and compare the hits, flattened to strings that show order and score at
 * once. The later tests go through StorygraphTopic in a temporary vault, where a query may first
 * load storygraph.json, narrow the graph to the whitelist and reuse a cached index. There the
 * order of steps matters: the topic remembers the file's signature and the cache from one query to
 * the next.
 */
#include <QTest>

#include "app/JsonStore.h"
#include "storygraph/StorygraphQuery.h"
#include "storygraph/StorygraphQueryCache.h"
#include "storygraph/StorygraphTopic.h"
#include "support/FileTimes.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Fields not set here keep their defaults, so a test that scores a status, summary or path fills
// that field itself.
StorygraphNode node(const QString &id, const QString &title, StorygraphNodeKind kind = StorygraphNodeKind::character)
{
    StorygraphNode n;
    n.id = id;
    n.kind = kind;
    n.title = title;
    return n;
}

// With the default blank label, a path step shows the kind in its place; path() relies on this for
// its expected viaLabel.
StorygraphEdge edge(const QString &id, const QString &from, const QString &to, const QString &label = QString(),
                    const QString &kind = u"人物关系"_s)
{
    StorygraphEdge e;
    e.id = id;
    e.kind = kind;
    e.fromNodeID = from;
    e.toNodeID = to;
    e.label = label;
    return e;
}

// The default level, info, earns no points by itself, so such a signal is listed only when the
// question's words or its intent lift it. An urgent one scores 4 even for a blank question.
StorygraphSignal signal(const QString &title, StorygraphSignalLevel level = StorygraphSignalLevel::info,
                        StorygraphSignalKind kind = StorygraphSignalKind::strandGap)
{
    StorygraphSignal s;
    s.kind = kind;
    s.level = level;
    s.title = title;
    return s;
}

// No signal list (nullopt) is a different state from an empty one: the placeholder graph is
// checked for having none at all. The lists are taken by value and moved into the store.
StorygraphStore store(QList<StorygraphNode> nodes, QList<StorygraphEdge> edges = {},
                      std::optional<QList<StorygraphSignal>> signalList = std::nullopt)
{
    StorygraphStore s;
    s.nodes = std::move(nodes);
    s.edges = std::move(edges);
    s.signalList = std::move(signalList);
    return s;
}

// Writes hits as "title=score" in the order they came, such as "李四=66 张三=66", so one comparison
// covers count, order and score. No hits give an empty string.
QString titles(const QList<StorygraphQueryNodeHit> &hits)
{
    QStringList list;
    for (const StorygraphQueryNodeHit &hit : hits)
        list.append(hit.node.title + u'=' + QString::number(hit.score));
    return list.join(u' ');
}

// Uses the edge's id in place of a title, as in "e2=28 e1=28", which keeps two edges with the same
// label apart.
QString edgeScores(const QList<StorygraphQueryEdgeHit> &hits)
{
    QStringList list;
    for (const StorygraphQueryEdgeHit &hit : hits)
        list.append(hit.edge.id + u'=' + QString::number(hit.score));
    return list.join(u' ');
}

// "title<via" per step: the station's title and the edge that led there.
QString steps(const QList<StorygraphQueryPathStep> &path)
{
    // The first station of a path has no edge before it and is written as its bare title.
    // Neighbours listed without a path each carry their edge, so there the first entry has a "<"
    // too.
    QStringList list;
    for (const StorygraphQueryPathStep &step : path)
        list.append(step.viaEdgeID.isEmpty() ? step.title : step.title + u'<' + step.viaEdgeID);
    return list.join(u' ');
}

// The ids of the hits, sorted.
QString hitIDs(const QList<StorygraphQueryNodeHit> &hits)
{
    QStringList ids;
    for (const StorygraphQueryNodeHit &hit : hits)
        ids.append(hit.node.id);
    // Sorting takes the ranking out of the comparison: the cache tests ask which nodes were found,
    // not in what order.
    ids.sort();
    return ids.join(u' ');
}

// The path is what the hard-canon whitelist compares with the declared files, so the whitelist
// tests place their nodes with it.
StorygraphNode nodeIn(const QString &id, const QString &title, const QString &path)
{
    StorygraphNode n = node(id, title);
    n.relativePath = path;
    return n;
}

// The label 同门 occurs in none of the questions put to this graph, so the edge scores only through
// the names of its two ends.
StorygraphStore pairOfFriends()
{
    return store({node(u"a"_s, u"张三"_s), node(u"b"_s, u"李四"_s)}, {edge(u"e"_s, u"a"_s, u"b"_s, u"同门"_s)});
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name without the ending, which then runs once for each
// row.
class TestStorygraphQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void terms_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("terms");
        // Without separators the question is a single piece and stands first. Of the titles only
        // those found in the question follow, so 王五 gives no term.
        QTest::newRow("whole question, then the names in it")
            << u"张三和李四是什么关系"_s << QStringList{u"张三"_s, u"李四"_s, u"王五"_s}
            << QStringList{u"张三和李四是什么关系"_s, u"张三"_s, u"李四"_s};
        // The second piece differs from the first only in case and is dropped, and the first
        // spelling stays. The whole question is a longer text and remains a term of its own.
        QTest::newRow("case-insensitive repeat") << u"Path path"_s << QStringList{}
                                                 << QStringList{u"Path"_s, u"Path path"_s};
        // Full-width punctuation splits the question as spaces do. 归 is a single character and
        // gives no term. The whole question comes after its pieces, trimmed at both ends but with
        // its inner separators kept.
        QTest::newRow("separators") << u"  林雪，（剑谱）《归》 旧事\n"_s << QStringList{}
                                    << QStringList{u"林雪"_s, u"剑谱"_s, u"旧事"_s, u"林雪，（剑谱）《归》 旧事"_s};
        // A term needs at least two characters, and a node with that very title does not change
        // this.
        QTest::newRow("one character") << u"剑"_s << QStringList{u"剑"_s} << QStringList{};
        // The ideographic space U+3000 counts as blank, so nothing is left after trimming.
        QTest::newRow("blank") << u" \u3000 "_s << QStringList{u"张三"_s} << QStringList{};
        // Thirteen pieces compete for twelve places. The pieces go first, so both mm and the whole
        // question are cut.
        QTest::newRow("twelve at most")
            << u"aa bb cc dd ee ff gg hh ii jj kk ll mm"_s << QStringList{}
            << QStringList{u"aa"_s, u"bb"_s, u"cc"_s, u"dd"_s, u"ee"_s, u"ff"_s,
                           u"gg"_s, u"hh"_s, u"ii"_s, u"jj"_s, u"kk"_s, u"ll"_s};
    }
    void terms()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, terms);
        QList<StorygraphNode> nodes;
        for (const QString &title : titles)
            nodes.append(node(title, title));
        // The title also serves as the node's id, as only the titles matter for the terms.
        QCOMPARE(storygraphQueryTerms(question, nodes), terms);
    }

    // The worked example: each name scores 30 + 18 + 18, the edge between them 10 + 10 + 24.
    void twoNamesAndTheirEdge()
    {
        // The spaces around the question must be gone from result.query, and they must not disturb
        // the match on the whole question.
        const StorygraphQueryResult result = storygraphQueryOf(pairOfFriends(), u" 张三和李四是什么关系 "_s, 5);
        QCOMPARE(result.query, u"张三和李四是什么关系"_s);
        QCOMPARE(result.intent, StorygraphQueryIntent::search);
        // Equal scores go by title in Chinese reading order, not by code point: 李 (U+674E) comes
        // before 张 (U+5F20).
        QCOMPARE(titles(result.nodeHits), u"李四=66 张三=66"_s);
        // A title matches a term in both directions. The whole question contains 张三, so it counts
        // 18 as a term besides the 30 for the title hit, and the term 张三 adds another 18. The term
        // 李四 gives this node nothing.
        QCOMPARE(result.nodeHits[1].reason, u"标题命中 / 标题：张三和李四是什么关系 / 标题：张三"_s);
        // Neither label nor kind holds a name, so the two tens come from the end titles, which
        // belong to the edge's full text. The whole question is not found in that text and adds
        // nothing.
        QCOMPARE(edgeScores(result.edgeHits), u"e=44"_s);
        QCOMPARE(result.edgeHits[0].reason, u"关系：张三 / 关系：李四 / 两端节点同时命中"_s);
        // The intent here is search, which gives no path even though both names hit and an edge
        // joins them.
        QVERIFY(result.pathSteps.isEmpty());
    }

    // The joined texts decide, also where a question reaches across their
    // pieces: an edge's evidence lines joined with spaces, a node's with line
    // feeds. The questions' pieces are one character each: the whole question
    // is the only term.
    void questionsAcrossJoinedTexts()
    {
        StorygraphEdge linked = edge(u"e"_s, u"a"_s, u"b"_s, u"同门"_s);
        // The two letters are placed to meet at the joint: Ａ is the anchor, which closes the first
        // evidence line, and Ｂ is the kind, which opens the second. A match therefore needs both
        // lines and the right character between them.
        linked.evidenceRefs = {StorygraphEvidenceRef{.kind = u"正文"_s, .relativePath = u"a.md"_s, .label = u"一"_s,
                                                     .anchor = u"Ａ"_s},
                               StorygraphEvidenceRef{.kind = u"Ｂ"_s, .relativePath = u"b.md"_s, .label = u"二"_s,
                                                     .anchor = u"L2"_s}};
        const StorygraphStore graph = store({node(u"a"_s, u"甲"_s), node(u"b"_s, u"乙"_s)}, {linked});
        // "Ａ Ｂ" (folded from "ａ ｂ") only where the edge's two lines meet.
        StorygraphQueryResult result = storygraphQueryOf(graph, u"ａ ｂ"_s, 5);
        // 28 is 18 for the whole question in the full text plus 10 for the same text counted as a
        // term.
        QCOMPARE(edgeScores(result.edgeHits), u"e=28"_s);
        QCOMPARE(result.edgeHits[0].reason, u"关系全文命中 / 关系：ａ ｂ"_s);
        // The nodes carry the same two evidence lines, but with a line feed between them, so the
        // version with a space finds nothing there.
        QVERIFY(result.nodeHits.isEmpty());
        // "Ａ\nＢ" only where a node's evidence lines meet.
        result = storygraphQueryOf(graph, u"ａ\nｂ"_s, 5);
        QVERIFY(result.edgeHits.isEmpty());
        // The edge's evidence counts for both of its ends, and one matching term in it is worth 7.
        QCOMPARE(titles(result.nodeHits), u"甲=7 乙=7"_s);
        QCOMPARE(result.nodeHits[0].reason, u"证据：ａ\nｂ"_s);
    }

    void oneCharacterQuestion()
    {
        // 剑 is the whole title of one node, part of another and absent from the third. The edge
        // reaches it only through its end a.
        StorygraphStore graph = store({node(u"a"_s, u"剑"_s), node(u"b"_s, u"宝剑"_s), node(u"c"_s, u"刀"_s)},
                                      {edge(u"e"_s, u"a"_s, u"c"_s, u"换"_s)});
        const StorygraphQueryResult result = storygraphQueryOf(graph, u"剑"_s, 5);
        // There is no term to count, so only the 30 for the title hit remains, and it is the same
        // for a full and a partial match. 宝剑 comes first by title order, not by closeness of
        // match.
        QCOMPARE(titles(result.nodeHits), u"宝剑=30 剑=30"_s);
        QCOMPARE(result.nodeHits[0].reason, u"标题命中"_s);
        // Without terms the edge gets just the 18 for the whole question in its full text.
        QCOMPARE(edgeScores(result.edgeHits), u"e=18"_s);
        QCOMPARE(result.edgeHits[0].reason, u"关系全文命中"_s);
    }

    void fieldsAndEvidence()
    {
        // Each field filled below holds 剑 within different words, so a longer term singles out the
        // field that earns the points.
        StorygraphNode hero = node(u"a"_s, u"林雪"_s);
        hero.subtitle = u"剑客"_s;
        hero.status = u"剑伤未愈"_s;
        hero.summary = u"她的剑"_s;
        hero.chapterLabel = u"第3章 剑"_s;
        hero.relativePath = u"00_大纲与设定/剑.md"_s;
        StorygraphEdge withEvidence = edge(u"e"_s, u"a"_s, u"b"_s, u"旧识"_s);
        withEvidence.evidenceRefs = {StorygraphEvidenceRef{.kind = u"正文摘录"_s, .label = u"剑鸣"_s}};
        const StorygraphStore graph = store({hero, node(u"b"_s, u"周行"_s)}, {withEvidence});
        const StorygraphQueryResult result = storygraphQueryOf(graph, u"剑 客"_s, 5);
        // One term ("剑 客", the whole question): only the fields that hold it.
        QCOMPARE(titles(result.nodeHits), QString());
        const StorygraphQueryResult sword = storygraphQueryOf(graph, u"剑伤 她的剑"_s, 5);
        // 剑伤: status 10; 她的剑: summary 8; the whole question matches nothing.
        QCOMPARE(titles(sword.nodeHits), u"林雪=18"_s);
        QCOMPARE(sword.nodeHits[0].reason, u"状态：剑伤 / 摘要：她的剑"_s);
        // The edge's evidence reaches both of its ends.
        const StorygraphQueryResult echo = storygraphQueryOf(graph, u"剑鸣 回响"_s, 5);
        // 周行 has no text of its own about 剑鸣 and is found only through the edge. The term 回响
        // matches nothing.
        QCOMPARE(titles(echo.nodeHits), u"林雪=7 周行=7"_s);
        QCOMPARE(echo.nodeHits[0].reason, u"证据：剑鸣"_s);
        // Just the 10 for the term: both ends are hits, yet hits that rest on evidence alone do
        // not earn the 24 for two matching ends.
        QCOMPARE(edgeScores(echo.edgeHits), u"e=10"_s);
    }

    // Equal scores go by title in the natural order, whatever the process locale.
    void equalScoresByTitle()
    {
        // Plain character order would put 第10章 before 第2章, because 1 sorts before 2. With the C
        // locale as default, the expected order can come only from a comparison that reads the
        // digits as numbers.
        QLocale::setDefault(QLocale::c());
        const StorygraphStore graph =
            store({node(u"x"_s, u"第10章"_s, StorygraphNodeKind::chapter), node(u"y"_s, u"第2章"_s, StorygraphNodeKind::chapter)},
                  {edge(u"e1"_s, u"x"_s, u"y"_s, u"章节"_s), edge(u"e2"_s, u"y"_s, u"x"_s, u"章节"_s)});
        const StorygraphQueryResult result = storygraphQueryOf(graph, u"章节"_s, 5);
        QCOMPARE(titles(result.nodeHits), u"第2章=6 第10章=6"_s);
        // The whole question (18) and its one term (10) in each full text.
        QCOMPARE(edgeScores(result.edgeHits), u"e2=28 e1=28"_s);
    }

    void limitZeroKeepsOneHitEach()
    {
        // A limit below one is raised to one, for nodes and edges separately, even though two
        // nodes match here.
        const StorygraphQueryResult result = storygraphQueryOf(pairOfFriends(), u"张三和李四是什么关系"_s, 0);
        QCOMPARE(result.nodeHits.size(), 1);
        QCOMPARE(result.edgeHits.size(), 1);
    }

    // A missing end is named by its raw id; one id held twice looks up its first node.
    void missingAndRepeatedIDs()
    {
        const StorygraphStore graph = store({node(u"a"_s, u"张三"_s), node(u"a"_s, u"替身"_s)},
                                            {edge(u"e"_s, u"a"_s, u"ghost"_s, u"追查"_s)});
        // The edge is a hit through its label, so the missing end does not keep it out of the
        // result.
        const StorygraphQueryResult result = storygraphQueryOf(graph, u"追查"_s, 5);
        QCOMPARE(result.edgeHits.size(), 1);
        QCOMPARE(result.edgeHits[0].fromTitle, u"张三"_s);
        QCOMPARE(result.edgeHits[0].toTitle, u"ghost"_s);
    }

    void path_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("expected");
        // 张三 - 王五 - 李四; the two names score alike and 李四 comes first by title.
        QTest::newRow("path") << u"张三和李四怎么关联"_s << u"李四 王五<e2 张三<e1"_s;
        QTest::newRow("why") << u"为什么张三恨李四"_s << u"李四 王五<e2 张三<e1"_s;
        QTest::newRow("impact") << u"张三会导致李四怎样"_s << u"李四 王五<e2 张三<e1"_s;
        // The intent decides, not the hits: the same two names match in this row and the next, but
        // neither intent asks for a path.
        QTest::newRow("status never") << u"张三和李四的状态"_s << QString();
        QTest::newRow("search never") << u"张三和李四"_s << QString();
        // Only 王五's status holds a term and no edge does: one seed, its
        // neighbours, the seed itself no step.
        QTest::newRow("one seed: neighbours") << u"失踪 路径"_s << u"张三<e1 李四<e2"_s;
    }
    void path()
    {
        QFETCH(QString, question);
        QFETCH(QString, expected);
        // 王五 joins the other two, who share no edge. Both edges are stored in the direction 张三 to
        // 李四, while the expected path runs from 李四 back to 张三, so edges must be walked both ways.
        StorygraphNode missing = node(u"c"_s, u"王五"_s);
        missing.status = u"失踪"_s;
        const StorygraphStore graph = store({node(u"a"_s, u"张三"_s), node(u"b"_s, u"李四"_s), missing},
                                            {edge(u"e1"_s, u"a"_s, u"c"_s), edge(u"e2"_s, u"c"_s, u"b"_s)});
        const StorygraphQueryResult result = storygraphQueryOf(graph, question, 5);
        QCOMPARE(steps(result.pathSteps), expected);
        if (!result.pathSteps.isEmpty()) {
            QCOMPARE(result.pathSteps.constLast().viaLabel, u"人物关系"_s); // a blank label: the kind
            QCOMPARE(result.pathSteps.constLast().kind, StorygraphNodeKind::character);
        }
    }

    void aStationWithoutANodeIsLeftOut()
    {
        const StorygraphStore graph = store({node(u"a"_s, u"张三"_s), node(u"b"_s, u"李四"_s)},
                                            {edge(u"e1"_s, u"a"_s, u"ghost"_s), edge(u"e2"_s, u"ghost"_s, u"b"_s, u"暗线"_s)});
        // The table maps ids to nodes and holds no entry for ghost, while the edges still lead
        // through that id.
        const StorygraphNodeTable table = storygraphNodeTable(graph.nodes);
        const auto path = shortestStorygraphPath(u"a"_s, u"b"_s, graph.edges, table);
        QVERIFY(path);
        // The search passes through ghost, but with no node it has no title to show. The step to
        // 李四 keeps its real edge e2, so the path reads as one step although it has two edges.
        QCOMPARE(steps(*path), u"张三 李四<e2"_s);
        QCOMPARE(path->constLast().viaLabel, u"暗线"_s);
    }

    // Seeds seven edges apart: no path, so the first seed's neighbours, six at most.
    void seedsTooFarApartGiveNeighbours()
    {
        QList<StorygraphNode> nodes{node(u"start"_s, u"起点"_s), node(u"end"_s, u"终点"_s)};
        QList<StorygraphEdge> edges;
        // The eight leaf edges enter the list before the chain, so they come first among the
        // neighbours of start and fill the six places ahead of 中1.
        for (int i = 1; i <= 8; ++i) {
            nodes.append(node(u"leaf%1"_s.arg(i), u"叶%1"_s.arg(i)));
            edges.append(edge(u"l%1"_s.arg(i), u"start"_s, u"leaf%1"_s.arg(i)));
        }
        QString previous = u"start"_s;
        for (int i = 1; i <= 6; ++i) {
            nodes.append(node(u"mid%1"_s.arg(i), u"中%1"_s.arg(i)));
            edges.append(edge(u"c%1"_s.arg(i), previous, u"mid%1"_s.arg(i)));
            previous = u"mid%1"_s.arg(i);
        }
        // The seventh edge of the chain start, mid1 to mid6, end: one more than the search will
        // follow.
        edges.append(edge(u"c7"_s, previous, u"end"_s));
        const StorygraphStore graph = store(nodes, edges);
        const StorygraphNodeTable table = storygraphNodeTable(graph.nodes);
        QVERIFY(!shortestStorygraphPath(u"start"_s, u"end"_s, graph.edges, table));
        // Six edges are still found, which fixes the bound from the other side: mid6 is reached,
        // end is not.
        QCOMPARE(steps(*shortestStorygraphPath(u"start"_s, u"mid6"_s, graph.edges, table)),
                 u"起点 中1<c1 中2<c2 中3<c3 中4<c4 中5<c5 中6<c6"_s);

        // The limit of 20 is well above six, so the cut in the neighbour list cannot come from it.
        const StorygraphQueryResult result = storygraphQueryOf(graph, u"起点到终点的路径"_s, 20);
        QCOMPARE(result.intent, StorygraphQueryIntent::path);
        // The first hit is the seed whose neighbours are listed. With end in first place the
        // result would be 中6 alone.
        QCOMPARE(result.nodeHits[0].node.id, u"start"_s);
        QCOMPARE(result.nodeHits[1].node.id, u"end"_s);
        QCOMPARE(steps(result.pathSteps), u"叶1<l1 叶2<l2 叶3<l3 叶4<l4 叶5<l5 叶6<l6"_s);
    }

    void signalScores_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("expected");
        // Signals: 旧伤 (info), 断线 (urgent), 旧伤复发 (attention).
        QTest::newRow("blank: urgent only") << u"  "_s << u"断线=4"_s;
        // 旧伤 is worth 8 in both titles that hold it, while 谁 is too short to be a term. 断线 matches
        // nothing and stays on its urgent 4.
        QTest::newRow("a term") << u"旧伤 谁"_s << u"旧伤=8 旧伤复发=8 断线=4"_s;
        // 旧伤复发 gets 8 for the term and 12 more because the title holds the whole question. The
        // shorter title 旧伤 does not contain the question and drops out.
        QTest::newRow("whole question") << u"旧伤复发"_s << u"旧伤复发=20 断线=4"_s;
        // This intent adds 12 to each signal, so 断线 reaches 12 + 4 = 16. Attention earns no extra
        // over info.
        QTest::newRow("missing lifts all") << u"缺什么"_s << u"断线=16 旧伤=12 旧伤复发=12"_s;
    }
    void signalScores()
    {
        QFETCH(QString, question);
        QFETCH(QString, expected);
        const QList<StorygraphSignal> list{signal(u"旧伤"_s), signal(u"断线"_s, StorygraphSignalLevel::urgent),
                                           signal(u"旧伤复发"_s, StorygraphSignalLevel::attention)};
        const StorygraphQueryResult result = storygraphQueryOf(store({}, {}, list), question, 5);
        const QString trimmed = result.query;
        // The result holds the signals without their scores, so they are computed again from its
        // own query and intent. No nodes are passed because the store has none; with nodes, their
        // titles could add terms.
        const QStringList terms = storygraphQueryTerms(trimmed, {});
        QStringList got;
        for (const StorygraphSignal &s : result.signalList)
            got.append(s.title + u'=' +
                       QString::number(*storygraphQuerySignalScore(s, result.intent, trimmed, terms)));
        QCOMPARE(got.join(u' '), expected);
    }

    void eightSignalsAtMost()
    {
        QList<StorygraphSignal> list;
        for (int i = 0; i < 9; ++i)
            list.append(signal(u"信号%1"_s.arg(i)));
        // The urgent signal is appended last, so its first place in the result must come from its
        // score, 16 against 12 for the others.
        list.append(signal(u"紧急"_s, StorygraphSignalLevel::urgent));
        const StorygraphQueryResult result = storygraphQueryOf(store({}, {}, list), u"还缺哪条线索"_s, 5);
        QCOMPARE(result.intent, StorygraphQueryIntent::missing);
        // Ten signals qualify and eight stay. This bound is separate from the limit of 5 passed to
        // the query, which the signals exceed.
        QCOMPARE(result.signalList.size(), 8);
        QCOMPARE(result.signalList[0].title, u"紧急"_s);
        QCOMPARE(result.signalList[1].title, u"信号0"_s);
        // After the urgent one, the equal scores keep 信号0 to 信号6, and 信号7 and 信号8 are cut.
        QCOMPARE(result.signalList[7].title, u"信号6"_s);
    }

    // storygraph.json is read when the graph in memory is empty and the file
    // changed since the last look; a broken one is not tried again until it changes.
    void theCacheFileIsReadWhenItChanged()
    {
        VaultFixture vault;
        StorygraphTopic &topic = vault.model().storygraph();
        const QString file = ProjectVaultPaths(vault.root()).storygraphFile();

        // Missing: the placeholder, named after the vault; nothing published, no status.
        const QString status = topic.storygraphStatus();
        StorygraphStore placeholder = topic.storygraphForQuery();
        QCOMPARE(placeholder.projectName, u"书稿"_s);
        QVERIFY(placeholder.nodes.isEmpty() && !placeholder.signalList && !placeholder.worldMaps);
        QCOMPARE(placeholder.projectionBoundary, storygraphProjectionBoundaryText);
        QCOMPARE(topic.storygraphStatus(), status);
        // A missing file has a signature too, and it is remembered. Writing the file later changes
        // the signature, which is what leads the next query to read it.
        QCOMPARE(topic.storygraphCacheLoadSignature, topic.storygraphFileSignature());

        QVERIFY(writeJSONFile(pairOfFriends(), file));
        QCOMPARE(topic.runStorygraphQuery(u"张三"_s, 5).nodeHits.size(), 1);
        QCOMPARE(topic.storygraph().nodes.size(), 2); // loaded for every reader

        // Emptied in memory, file unchanged: not read again.
        topic.storygraph = StorygraphStore{};
        // The graph is empty again, but the remembered signature still fits the file, so the query
        // runs on the empty graph.
        QVERIFY(topic.runStorygraphQuery(u"张三"_s, 5).nodeHits.isEmpty());
        // Touched: read again.
        timespec later = modifiedTimeOf(file);
        // The time is moved by whole seconds instead of relying on the clock, since two writes
        // close together could leave the same time. The variable keeps growing, so each later step
        // differs from all before it.
        later.tv_sec += 5;
        QVERIFY(setModifiedTime(file, later));
        QCOMPARE(topic.runStorygraphQuery(u"张三"_s, 5).nodeHits.size(), 1);

        // Broken (one byte changed): the placeholder, the graph in memory kept as it is.
        topic.storygraph = StorygraphStore{};
        QByteArray bytes = vault.read(u".norvelle/storygraph/storygraph.json"_s);
        QByteArray broken = bytes;
        // One byte is exchanged for another, so the JSON no longer parses but its size is
        // unchanged. The new time alone marks the file as changed.
        broken[broken.lastIndexOf('}')] = ']';
        writeTestFile(file, broken);
        later.tv_sec += 5;
        QVERIFY(setModifiedTime(file, later));
        QVERIFY(topic.runStorygraphQuery(u"张三"_s, 5).nodeHits.isEmpty());
        QVERIFY(topic.storygraph().nodes.isEmpty());
        // Mended behind the signature's back (same size and time): not tried again.
        writeTestFile(file, bytes);
        // Writing the good bytes has given the file a new time. Setting it back to that of the
        // broken version makes the signature match the failed attempt again.
        QVERIFY(setModifiedTime(file, later));
        QVERIFY(topic.runStorygraphQuery(u"张三"_s, 5).nodeHits.isEmpty());
        later.tv_sec += 5;
        QVERIFY(setModifiedTime(file, later));
        QCOMPARE(topic.runStorygraphQuery(u"张三"_s, 5).nodeHits.size(), 1);
    }

    // Signals alone are no content: the file is consulted, and an unchanged
    // file leaves the signals in memory to be queried.
    void signalsAloneAreNoContent()
    {
        VaultFixture vault;
        StorygraphTopic &topic = vault.model().storygraph();
        QVERIFY(writeJSONFile(pairOfFriends(), ProjectVaultPaths(vault.root()).storygraphFile()));
        topic.storygraph = store({}, {}, QList<StorygraphSignal>{signal(u"断线"_s, StorygraphSignalLevel::urgent)});
        // The vault is new and its file has not been looked at yet, so it is read and its graph
        // takes the place of the signals.
        QCOMPARE(topic.runStorygraphQuery(u"张三"_s, 5).nodeHits.size(), 1);
        topic.storygraph = store({}, {}, QList<StorygraphSignal>{signal(u"断线"_s, StorygraphSignalLevel::urgent)});
        // 张三 does not occur in the signal, which is listed for its urgency alone. A second read of
        // the file would have replaced it and left no signal.
        QCOMPARE(topic.runStorygraphQuery(u"张三"_s, 5).signalList.size(), 1);
    }

    // In the hard-canon whitelist mode a query reads only what the declared
    // files support; the default mode reads the graph as it is.
    void theWhitelistModeNarrowsWhatAQueryReads()
    {
        VaultFixture vault;
        StorygraphTopic &topic = vault.model().storygraph();
        StorygraphNode canon = node(u"a"_s, u"张三"_s);
        canon.relativePath = u"01_正文卷/第01章.md"_s;
        StorygraphNode draft = node(u"b"_s, u"张三之弟"_s);
        draft.relativePath = u"草稿/张三之弟.md"_s;
        topic.storygraph = store({canon, draft});
        QCOMPARE(topic.runStorygraphQuery(u"张三"_s, 5).nodeHits.size(), 2);

        // The metadata is copied out, changed and assigned back as a whole; editing the copy alone
        // has no effect on the vault.
        NORVELLEProjectMetadata metadata = vault.vault().projectMetadata();
        metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        metadata.hardCanonRelativePaths = QStringList{u"01_正文卷/第01章.md"_s};
        vault.vault().projectMetadata = metadata;
        const QList<StorygraphQueryNodeHit> hits = topic.runStorygraphQuery(u"张三"_s, 5).nodeHits;
        // The draft still matches by title, but its path is not among the declared files, so it is
        // gone before the scoring.
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().node.id, u"a"_s);
        QCOMPARE(topic.storygraph().nodes.size(), 2); // the graph in memory is left whole
    }

    // The index and the narrowed graph are kept between questions, and a
    // change of the graph (assigned or changed in place) or of what the
    // whitelist reads is answered at once.
    void theCachesFollowTheGraphAndTheWhitelist_data()
    {
        QTest::addColumn<bool>("whitelist");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("graph assigned") << false << u"assign"_s << u"a b c"_s << u"a"_s;
        // Renaming 张三 to 王五 takes node a out of the hits. An index kept from before the change
        // would still find it.
        QTest::newRow("graph changed in place") << false << u"rename"_s << u"a b c"_s << u"b c"_s;
        // The new node lies in the declared chapter file, so both the narrowed graph and the index
        // must be built anew for it to appear.
        QTest::newRow("whitelist: graph changed in place") << true << u"add"_s << u"a"_s << u"a d"_s;
        // The graph stays the same in this row and the next; only the metadata changes, so the
        // cache has to follow that as well.
        QTest::newRow("whitelist: declared paths changed") << true << u"declare"_s << u"a"_s << u"c"_s;
        QTest::newRow("whitelist switched off") << true << u"mode"_s << u"a"_s << u"a b c"_s;
    }
    void theCachesFollowTheGraphAndTheWhitelist()
    {
        QFETCH(bool, whitelist);
        QFETCH(QString, change);
        QFETCH(QString, before);
        QFETCH(QString, after);
        VaultFixture vault;
        StorygraphTopic &topic = vault.model().storygraph();
        topic.storygraph = store({nodeIn(u"a"_s, u"张三"_s, u"01_正文卷/第01章.md"_s),
                                  nodeIn(u"b"_s, u"张三之弟"_s, u"草稿/张三之弟.md"_s),
                                  nodeIn(u"c"_s, u"张三之妹"_s, u"01_正文卷/第02章.md"_s)});
        NORVELLEProjectMetadata metadata = vault.vault().projectMetadata();
        if (whitelist) {
            metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
            metadata.hardCanonRelativePaths = QStringList{u"01_正文卷/第01章.md"_s};
            vault.vault().projectMetadata = metadata;
        }
        QCOMPARE(hitIDs(topic.runStorygraphQuery(u"张三"_s, 5).nodeHits), before);
        // Taken after the first query, which builds the index. The pointer is only compared, never
        // followed, since a later query may replace the index it points to.
        const StorygraphQueryIndex *index = topic.storygraphQueryCache->index.get();
        // A different question with the same hits: its terms include 张三, found as a node's title
        // within it. The index depends on the graph, not on the question, and must survive.
        QCOMPARE(hitIDs(topic.runStorygraphQuery(u"张三和"_s, 5).nodeHits), before);
        QCOMPARE(topic.storygraphQueryCache->index.get(), index); // kept for the next question

        if (change == u"assign") {
            topic.storygraph = store({nodeIn(u"a"_s, u"张三"_s, u"01_正文卷/第01章.md"_s)});
        } else if (change == u"rename") {
            // modify changes the stored graph in place, without assigning a new one, and the cache
            // must notice this too.
            topic.storygraph.modify([](StorygraphStore &graph) { graph.nodes[0].title = u"王五"_s; });
        } else if (change == u"add") {
            topic.storygraph.modify([](StorygraphStore &graph) {
                graph.nodes.append(nodeIn(u"d"_s, u"张三之友"_s, u"01_正文卷/第01章.md"_s));
            });
        } else if (change == u"declare") {
            metadata.hardCanonRelativePaths = QStringList{u"01_正文卷/第02章.md"_s};
            vault.vault().projectMetadata = metadata;
        } else {
            metadata.storySystemSourceMode = StorySystemSourceMode::mainOutlineAnchored;
            vault.vault().projectMetadata = metadata;
        }
        QCOMPARE(hitIDs(topic.runStorygraphQuery(u"张三"_s, 5).nodeHits), after);
        // Narrowing works on a separate graph, so the one in memory has one node after assign,
        // four after add and all three otherwise, whitelist or not.
        QCOMPARE(topic.storygraph().nodes.size(), change == u"assign" ? 1 : change == u"add" ? 4 : 3);
    }
};

// Starts a main function without a GUI application, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStorygraphQuery)
#include "tst_storygraph_query.moc"
