/*
 * Checks how hits of a storygraph query become scored search results, and how these are ranked and
 * cut to a limit. The small builders make nodes, signals and path steps by hand, so most tests
 * call the conversion functions directly, with no vault. The last two tests go through a
 * VaultFixture: one puts a graph straight into the topic, the other writes it to disk and asks the
 * chat for clues.
 */
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/AIChatScope.h"
#include "app/JsonStore.h"
#include "storygraph/StorygraphSearchResults.h"
#include "storygraph/StorygraphTopic.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// The anchor is set on each reference, yet no expected line below shows it: evidence lines are
// made from label, path and kind.
StorygraphEvidenceRef evidence(const QString &label, const QString &path = QString(), const QString &kind = u"正文摘录"_s)
{
    return StorygraphEvidenceRef{.kind = kind, .relativePath = path, .label = label, .anchor = u"L3"_s};
}

// The score is the query's own, before the conversion adds to it. Building the id from the title
// makes the sourceID predictable, as in storygraph/node/character::林雪.
StorygraphQueryNodeHit nodeHit(const QString &title, qint64 score)
{
    StorygraphNode node;
    node.id = u"character::"_s + title;
    node.kind = StorygraphNodeKind::character;
    node.title = title;
    return StorygraphQueryNodeHit{node, score, u"标题命中"_s};
}

StorygraphSignal signal(const QString &title, StorygraphSignalLevel level)
{
    StorygraphSignal s;
    s.kind = StorygraphSignalKind::hookUrgency;
    s.level = level;
    s.title = title;
    s.detail = title + u" 的细节"_s;
    return s;
}

// An empty via makes a starting step, with neither edge id nor label; its line is printed without
// an arrow.
StorygraphQueryPathStep step(const QString &title, const QString &via = QString())
{
    StorygraphQueryPathStep s;
    s.nodeID = title;
    s.title = title;
    s.kind = StorygraphNodeKind::character;
    s.viaEdgeID = via.isEmpty() ? QString() : u"edge"_s;
    s.viaLabel = via;
    return s;
}

// Puts title, score and order into one string, so one comparison covers all three. QString::number
// writes 24.0 as 24.
QString scoredTitles(const QList<ProjectContextSearchResult> &results)
{
    QStringList list;
    for (const ProjectContextSearchResult &result : results)
        list.append(result.title + u'=' + QString::number(result.score));
    return list.join(u" | "_s);
}

// Node and edge snippets end with this text on a line of its own; the signal and path snippets
// compared below do not carry it.
const QString kBoundary = storygraphProjectionBoundaryText;

} // namespace

// addColumn and QFETCH carry values by metatype. The macro specialises a template of Qt's, so it
// has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(StorygraphEvidenceRef)
Q_DECLARE_METATYPE(StorygraphSignalLevel)

class TestStorygraphSearchResults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nodeAndEdgeResults()
    {
        StorygraphQueryNodeHit hit = nodeHit(u"林雪"_s, 40);
        hit.node.chapterLabel = u"第3章"_s;
        hit.node.status = u"在逃"_s;
        hit.node.summary = u"  \n"_s; // a body of blank lines counts as empty
        // The path is trimmed, so the spaces around it are gone from the snippet. The second
        // reference has a blank label and a blank path and falls back to its kind, 正文摘录.
        hit.node.evidenceRefs = {evidence(u"初见"_s, u" 01_正文卷/第3章.md "_s), evidence(u"  "_s, u"  "_s)};
        const ProjectContextSearchResult node = storygraphNodeSearchResult(hit, u"林雪在哪里"_s);
        QCOMPARE(node.source, ProjectContextSearchSource::storygraph);
        QCOMPARE(node.retrievalRoute, AIContextRetrievalRoute::graphHybrid);
        QCOMPARE(node.sourceID, u"storygraph/node/character::林雪"_s);
        QCOMPARE(node.subtitle, u"人物 · 第3章"_s);
        QCOMPARE(node.snippet, u"林雪\n在逃\n证据：\n- 初见｜01_正文卷/第3章.md\n- 正文摘录\n"_s + kBoundary);
        // A node gains 10 on its query score, 40 to 50; the edge below gains 8, 30 to 38.
        QCOMPARE(node.score, 50.0);
        QCOMPARE(node.matchReason, u"Storygraph graph_hybrid 节点命中：标题命中"_s);
        QCOMPARE(node.matchedTerms, (QStringList{u"林雪在哪里"_s, u"林雪"_s}));
        QVERIFY(!node.settingKind);
        // 36 characters is the length of a UUID with hyphens and without braces.
        QCOMPARE(node.id.size(), 36);

        StorygraphEdge edge;
        edge.id = u"e1"_s;
        edge.kind = u"人物关系"_s;
        // A label of white space gets no line: the snippet goes from the kind straight to the
        // status. The title comes from the two end names passed with the hit.
        edge.label = u" \t"_s;
        edge.status = u"紧张"_s;
        const ProjectContextSearchResult relation =
            storygraphEdgeSearchResult(StorygraphQueryEdgeHit{edge, u"林雪"_s, u"周行"_s, 30, u"关系：林雪"_s},
                                       u"林雪在哪里"_s);
        QCOMPARE(relation.sourceID, u"storygraph/edge/e1"_s);
        QCOMPARE(relation.title, u"林雪 -> 周行"_s);
        QCOMPARE(relation.subtitle, u"Storygraph 关系 · 人物关系"_s);
        QCOMPARE(relation.snippet, u"人物关系\n紧张\n"_s + kBoundary);
        QCOMPARE(relation.score, 38.0);
        QCOMPARE(relation.matchedTerms, QStringList{u"林雪在哪里"_s});
    }

    void signalScores_data()
    {
        QTest::addColumn<StorygraphSignalLevel>("level");
        QTest::addColumn<double>("score");
        QTest::newRow("urgent") << StorygraphSignalLevel::urgent << 24.0;
        QTest::newRow("attention") << StorygraphSignalLevel::attention << 14.0;
        QTest::newRow("info") << StorygraphSignalLevel::info << 14.0;
    }
    void signalScores()
    {
        QFETCH(StorygraphSignalLevel, level);
        QFETCH(double, score);
        StorygraphSignal s = signal(u"剑谱未回收"_s, level);
        s.id = u"S1"_s;
        const ProjectContextSearchResult result = storygraphSignalSearchResult(s, u"缺口"_s);
        QCOMPARE(result.score, score);
        QCOMPARE(result.sourceID, u"storygraph/signal/S1"_s);
        QCOMPARE(result.subtitle, u"伏笔紧急度 · "_s + rawValue(level));
        QCOMPARE(result.snippet, u"剑谱未回收 的细节"_s);
        QCOMPARE(result.matchReason, u"Storygraph graph_hybrid 缺口信号；用于提示补证据或生成 Delta。"_s);
    }

    void evidenceLines_data()
    {
        QTest::addColumn<StorygraphEvidenceRef>("reference");
        QTest::addColumn<QString>("line");
        QTest::newRow("label and path") << evidence(u"初见"_s, u" a.md "_s) << u"- 初见｜a.md"_s;
        QTest::newRow("blank label and path") << evidence(u" "_s, u"\n"_s, u"章节索引"_s) << u"- 章节索引"_s;
        // Blankness is judged without the white space, but a label that has text is printed
        // untrimmed, so two spaces follow the dash here. A path is printed trimmed.
        QTest::newRow("label kept as it is") << evidence(u" 初见 "_s) << u"-  初见 "_s;
    }
    void evidenceLines()
    {
        QFETCH(StorygraphEvidenceRef, reference);
        QFETCH(QString, line);
        QCOMPARE(storygraphEvidenceLine(reference), line);
    }

    void tenReferencesShowSix()
    {
        QList<StorygraphEvidenceRef> references;
        for (int i = 1; i <= 10; ++i)
            references.append(evidence(u"证据%1"_s.arg(i)));
        const QString snippet = storygraphSearchSnippet(u"标题"_s, QString(), references);
        QVERIFY(snippet.contains(u"- 证据6"_s));
        QVERIFY(!snippet.contains(u"- 证据7"_s));
        // Evidence lines come after other text, so each one starts behind a line break, and ten
        // references must give six matches.
        QCOMPARE(snippet.count(u"\n- "_s), 6);
    }

    void pathStepLines()
    {
        QCOMPARE(storygraphPathStepLine(step(u"张三"_s)), u"人物：张三"_s);
        QCOMPARE(storygraphPathStepLine(step(u"李四"_s, u"同门"_s)), u"同门 -> 人物：李四"_s);
    }

    // Collected as nodes (first `limit`), edges, the path, four signals; then
    // by score, within 0.001 by title in the natural order; then cut to `limit`.
    void ranking_data()
    {
        QTest::addColumn<QString>("nodeTitle");
        QTest::addColumn<qint64>("nodeScore");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        // The node's 8 + 10 ties with the path's 18, so the title decides: Alpha sorts before
        // Storygraph 路径, and Zeta in the next row after it.
        QTest::newRow("18 each: Alpha before the path")
            << u"Alpha"_s << qint64(8) << 10
            << u"紧急0=24 | Alpha=18 | Storygraph 路径=18 | 信息1=14 | 信息2=14 | 信息3=14"_s;
        QTest::newRow("18 each: the path before Zeta")
            << u"Zeta"_s << qint64(8) << 10
            << u"紧急0=24 | Storygraph 路径=18 | Zeta=18 | 信息1=14 | 信息2=14 | 信息3=14"_s;
        // Sorting comes before cutting: the path is collected ahead of the signals, yet 紧急0 with
        // 24 takes the second place from the path with 18.
        QTest::newRow("limit 2") << u"Zeta"_s << qint64(30) << 2 << u"Zeta=40 | 紧急0=24"_s;
        QTest::newRow("limit 0") << u"Zeta"_s << qint64(30) << 0 << QString();
    }
    void ranking()
    {
        QFETCH(QString, nodeTitle);
        QFETCH(qint64, nodeScore);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        StorygraphQueryResult result;
        result.intent = StorygraphQueryIntent::path;
        result.nodeHits = {nodeHit(nodeTitle, nodeScore)};
        result.pathSteps = {step(u"张三"_s), step(u"李四"_s, u"同门"_s)};
        result.signalList.append(signal(u"紧急0"_s, StorygraphSignalLevel::urgent));
        // Makes eight signals in all. The first four are 紧急0 and 信息1 to 信息3, so 信息4 and later stay
        // out even when the limit of 10 has room.
        for (int i = 1; i < 8; ++i)
            result.signalList.append(signal(u"信息%1"_s.arg(i), StorygraphSignalLevel::info));
        const QList<ProjectContextSearchResult> got = storygraphSearchResults(result, u"张三和李四怎么关联"_s, limit);
        QCOMPARE(scoredTitles(got), expected);
        // The path's texts are compared in the rows where it survives the cut; with limits 2 and 0
        // it is not among the results.
        for (const ProjectContextSearchResult &path : got) {
            if (path.title != u"Storygraph 路径")
                continue;
            QCOMPARE(path.subtitle, u"路径"_s);
            QCOMPARE(path.snippet, u"人物：张三\n同门 -> 人物：李四"_s);
            QCOMPARE(path.matchReason, u"Storygraph graph_hybrid 生成路径；只读投影，不反向写 canon。"_s);
        }
    }

    void nothingFoundGivesNothing()
    {
        QVERIFY(storygraphSearchResults(StorygraphQueryResult{}, u"张三"_s, 8).isEmpty());
    }

    // One question, one path id in a run; every result a new id.
    void onePathIDPerQuestion()
    {
        StorygraphQueryResult result;
        result.pathSteps = {step(u"张三"_s)};
        // The leading space belongs to the question that is hashed: the same words without it,
        // further down, have to give another id.
        const auto first = storygraphSearchResults(result, u" 张三的路径"_s, 3);
        const auto second = storygraphSearchResults(result, u" 张三的路径"_s, 3);
        QCOMPARE(first[0].sourceID, second[0].sourceID);
        QVERIFY(first[0].id != second[0].id);
        QVERIFY(first[0].sourceID.startsWith(u"storygraph/path/"_s));
        QVERIFY(storygraphSearchResults(result, u"张三的路径"_s, 3)[0].sourceID != first[0].sourceID);
        // The hash is unsigned: digits only.
        const QString digits = first[0].sourceID.sliced(QStringLiteral("storygraph/path/").size());
        // all_of is true for an empty string, so emptiness is checked first.
        QVERIFY(!digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c.isDigit(); }));
    }

    // The topic runs the query on its graph: a limit of 0 finds hits but returns none.
    void theTopicSearchesItsGraph()
    {
        VaultFixture vault;
        StorygraphTopic &topic = vault.model().storygraph();
        StorygraphStore store;
        store.nodes = {nodeHit(u"张三"_s, 0).node, nodeHit(u"李四"_s, 0).node};
        topic.storygraph = store;
        // Two nodes match but one hit comes back, so the query itself takes a limit of 0 as one.
        // The cut to nothing happens later, when the results are made.
        QCOMPARE(topic.runStorygraphQuery(u"张三和李四是什么关系"_s, 0).nodeHits.size(), 1);
        QVERIFY(topic.searchStorygraphContext(u"张三和李四是什么关系"_s, 0).isEmpty());
        // Equal scores fall back to the title, so 李四 comes first although 张三 was stored first.
        QCOMPARE(scoredTitles(topic.searchStorygraphContext(u"张三和李四是什么关系"_s, 8)), u"李四=76 | 张三=76"_s);
    }

    // The router's clues take the graph_hybrid route through the chat's own
    // sources, on the graph of the vault's storygraph.json.
    void theRouterCluesListTheGraph()
    {
        VaultFixture vault;
        StorygraphStore store;
        store.nodes = {nodeHit(u"张三"_s, 0).node, nodeHit(u"李四"_s, 0).node};
        StorygraphEdge edge;
        edge.id = u"e1"_s;
        edge.kind = u"人物关系"_s;
        edge.label = u"同门"_s;
        // The ends are read from the stored nodes, so these have to be in the store before the
        // edge is built.
        edge.fromNodeID = store.nodes[0].id;
        edge.toNodeID = store.nodes[1].id;
        store.edges = {edge};
        // The file has to be there before the chat is asked, since this test does not set the
        // topic's graph in memory as the one above does.
        QVERIFY(writeJSONFile(store, ProjectVaultPaths(vault.root()).storygraphFile()));

        const QString clues =
            vault.model().chat().autoContextClueBlock(u"张三和李四怎么关联"_s, AIChatScope::projectSettings, 8);
        QVERIFY2(clues.contains(u"- Storygraph：张三（人物）· System-2 图谱混合检索 · Storygraph graph_hybrid 节点命中："_s),
                 qPrintable(clues));
        // Either the path or the edge between the two is enough; the clue text is printed when
        // neither is found.
        QVERIFY2(clues.contains(u"Storygraph 路径"_s) || clues.contains(u"张三 -> 李四"_s), qPrintable(clues));
        QVERIFY2(vault.model().chat().aiAutoContextStatus().contains(u"System-2 图谱混合检索"_s),
                 qPrintable(vault.model().chat().aiAutoContextStatus()));
    }
};

QTEST_GUILESS_MAIN(TestStorygraphSearchResults)
#include "tst_storygraph_search_results.moc"
