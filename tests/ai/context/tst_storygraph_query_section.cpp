/*
 * Builds small story graphs by hand and checks the text section and the match scores that a
 * question yields from them. The free functions fill single nodes, edges, signals and references,
 * and sectGraph joins them into a graph large enough to reach the caps on printed lines. That
 * graph feeds both a golden file and capsAndCounts, so a change to it has to be carried into both.
 * The score rows call the scoring functions directly, with search terms derived from the trimmed
 * question and the nodes.
 */
#include <QTest>

#include "ai/context/AIContextBackgroundBuilder.h"
#include "support/GoldenText.h"

using namespace Qt::StringLiterals;
using namespace AIContextBackgroundBuilder;

namespace {

StorygraphEvidenceRef evidence(const QString &label, const QString &path, const QString &anchor = QString())
{
    return StorygraphEvidenceRef{.kind = u"正文摘录"_s, .relativePath = path, .label = label, .anchor = anchor};
}

StorygraphNode node(const QString &id, const QString &title, StorygraphNodeKind kind = StorygraphNodeKind::character)
{
    StorygraphNode n;
    n.id = id;
    n.kind = kind;
    n.title = title;
    return n;
}

StorygraphEdge edge(const QString &from, const QString &to, const QString &label)
{
    StorygraphEdge e;
    e.id = from + u"->"_s + to;
    e.kind = u"人物关系"_s;
    e.fromNodeID = from;
    e.toNodeID = to;
    e.label = label;
    return e;
}

StorygraphSignal signal(const QString &title, StorygraphSignalLevel level, const QString &detail = QString())
{
    StorygraphSignal s;
    s.kind = StorygraphSignalKind::strandGap;
    s.level = level;
    s.title = title;
    s.detail = detail;
    return s;
}

// A book's small graph: 林雪 with a long summary ahead of eight sect members
// who all hold the term 青云 in their titles, a relation with a blank label, one to a node the
// graph lacks, a reference shared by a node and a relation, twelve signals.
StorygraphStore sectGraph()
{
    StorygraphStore store;
    StorygraphNode hero = node(u"character::林雪"_s, u"林雪"_s);
    hero.subtitle = u"青云首徒"_s;
    hero.status = u"在逃"_s;
    hero.chapterLabel = u"第3章"_s;
    // 200 characters is well past the cut: capsAndCounts expects the first 120 followed by three
    // dots.
    hero.summary = QString(200, u'雪');
    hero.evidenceRefs = {evidence(u"初见"_s, u"01_正文卷/第3章.md"_s, u"L12"_s)};
    store.nodes.append(hero);
    for (int i = 1; i <= 8; ++i) {
        StorygraphNode member = node(u"character::弟子%1"_s.arg(i), u"青云弟子%1"_s.arg(i));
        member.summary = u"青云门下"_s;
        store.nodes.append(member);
    }
    // The label is a single space, so the printed relation falls back to the edge's kind, 人物关系,
    // and puts the status behind it.
    StorygraphEdge blank = edge(u"character::林雪"_s, u"character::弟子1"_s, u" "_s);
    blank.status = u"青云旧怨"_s;
    StorygraphEvidenceRef shared = evidence(u"初见"_s, u"01_正文卷/第3章.md"_s, u"L12"_s);
    shared.id = u"ANOTHER-ID"_s; // the same reference under another id
    // Together with the hero's own reference this makes three, but the section counts two: the 初见
    // pair differs in id alone and merges into one line.
    blank.evidenceRefs = {shared, evidence(u" "_s, u" 设定/青云.md "_s)};
    // No node has the id place::青云山, so the section prints the raw id where a title would stand.
    store.edges = {blank, edge(u"character::林雪"_s, u"place::青云山"_s, u"出身"_s)};
    QList<StorygraphSignal> signalList;
    for (int i = 1; i <= 11; ++i)
        signalList.append(signal(u"青云线索%1"_s.arg(i), StorygraphSignalLevel::attention, u"第%1章之后断档"_s.arg(i)));
    signalList.append(signal(u"投影过期"_s, StorygraphSignalLevel::urgent));
    store.signalList = signalList;
    return store;
}

} // namespace

// QTest::addColumn needs the type known to the meta-type system, and the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(StorygraphStore)

class TestStorygraphQuerySection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goldens_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<StorygraphStore>("store");
        QTest::addColumn<QString>("golden");
        QTest::newRow("nothing found") << u"  林雪在哪里 \n"_s << StorygraphStore{} << u"storygraph_section/no_evidence.txt"_s;
        StorygraphStore urgent;
        urgent.nodes = {node(u"a"_s, u"周行"_s)};
        // Neither the signal nor the node shares a word with the question; an urgent signal scores
        // 4 even without a match.
        urgent.signalList = QList<StorygraphSignal>{signal(u"投影过期"_s, StorygraphSignalLevel::urgent, u"  重新同步  "_s)};
        QTest::newRow("only an urgent signal") << u"林雪在哪里"_s << urgent << u"storygraph_section/urgent_only.txt"_s;
        QTest::newRow("nine nodes, twelve signals") << u"林雪 青云 人物关系"_s << sectGraph()
                                                    << u"storygraph_section/sect.txt"_s;
    }
    void goldens()
    {
        QFETCH(QString, question);
        QFETCH(StorygraphStore, store);
        QFETCH(QString, golden);
        QCOMPARE_GOLDEN(storygraphQuerySection(question, store), golden);
    }

    // What the sect golden shows, said once more where a reader looks for it.
    void capsAndCounts()
    {
        const QString section = storygraphQuerySection(u"林雪 青云 人物关系"_s, sectGraph());
        // Nodes are counted after their cap (nine match, eight are reported), while the twelve
        // signals are counted before theirs, since six are printed below.
        QVERIFY(section.contains(u"摘要：命中 8 个节点、2 条关系、12 个缺口信号、2 条证据。"_s));
        QCOMPARE(section.count(u"- 人物："_s), 8);
        QCOMPARE(section.count(u"- 注意："_s) + section.count(u"- 紧急："_s), 6);
        QCOMPARE(section.count(u"- 初见｜01_正文卷/第3章.md｜L12"_s), 1);
        QVERIFY(section.contains(u"｜"_s + QString(120, u'雪') + u"..."_s));
        QVERIFY(section.contains(u"- 林雪 -> 青云弟子1：人物关系｜青云旧怨"_s));
        QVERIFY(section.contains(u"- 林雪 -> place::青云山：出身"_s));
    }

    void scores_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("node");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("signal");
        // Node 林雪 (summary 青云门下), edge 林雪 -> 周行 "同门", urgent signal 林雪失踪.
        QTest::newRow("a title term") << u"林雪"_s << 20 + 18 << 18 + 10 << 12 + 8 + 4;
        // The whole question is found in no field because of 谁, so the term 青云门下 counts alone: 8
        // for the summary.
        QTest::newRow("a summary term") << u"青云门下 谁"_s << 8 << 0 << 4;
        // The whole question is again in no field, so the terms score singly: 18 for the node
        // title, 10 each for the edge's end and label, 8 plus 4 for the urgent signal.
        QTest::newRow("two terms") << u"林雪 同门"_s << 18 << 10 + 10 << 8 + 4;
        // A single character matches as the whole question but earns no term points, hence 20 for
        // the node and not 38.
        QTest::newRow("one character") << u"雪"_s << 20 << 18 << 12 + 4;
        QTest::newRow("blank") << u" "_s << 0 << 0 << 4;
    }
    void scores()
    {
        QFETCH(QString, question);
        QFETCH(int, node);
        QFETCH(int, edge);
        QFETCH(int, signal);
        // The fetched int named node hides the helper function, so the helpers are called with a
        // leading ::.
        StorygraphNode hero = ::node(u"a"_s, u"林雪"_s);
        hero.summary = u"青云门下"_s;
        const QList<StorygraphNode> nodes{hero, ::node(u"b"_s, u"周行"_s)};
        const QString query = question.trimmed();
        const QStringList terms = storygraphSectionTerms(query, nodes);
        QCOMPARE(scoreStorygraphNode(hero, query, terms).value_or(StorygraphNodeHit{}).score, node);
        QCOMPARE(scoreStorygraphEdge(::edge(u"a"_s, u"b"_s, u"同门"_s), storygraphNodeTable(nodes), query, terms)
                     .value_or(StorygraphEdgeHit{})
                     .score,
                 edge);
        QCOMPARE(scoreStorygraphSignal(::signal(u"林雪失踪"_s, StorygraphSignalLevel::urgent), query, terms)
                     .value_or(StorygraphSignalMatch{})
                     .score,
                 signal);
    }

    // Equal scores keep store order (no title order here, unlike the engine).
    void equalScoresKeepStoreOrder()
    {
        StorygraphStore store;
        // A sort by chapter number would put 第2章 first, so the expected order can come from the
        // store alone.
        store.nodes = {node(u"x"_s, u"第10章·青云"_s), node(u"y"_s, u"第2章·青云"_s)};
        const QString section = storygraphQuerySection(u"青云"_s, store);
        QVERIFY(section.indexOf(u"第10章·青云"_s) < section.indexOf(u"第2章·青云"_s));
    }
};

QTEST_GUILESS_MAIN(TestStorygraphQuerySection)
#include "tst_storygraph_query_section.moc"
