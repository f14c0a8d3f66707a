/*
 * Checks how two storygraph stores are compared and how the keys behind that comparison are built.
 * The table tests apply a change to a copy of one small base graph, run diffStorygraphProjections
 * on the pair and flatten the operations into lines that are compared as an ordered list. Another
 * test looks at the ids and the before and after snapshots, which those lines leave out. Larger
 * graphs made by arithmetic are pinned by an operation count and a SHA-256 of the JSON, taken once
 * the ids are blanked. The last tests call the evidence, content and signature keys directly.
 */
#include <functional>

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QTest>

#include "GeneratedStorygraph.h"
#include "app/Hashing.h"
#include "app/JsonWriter.h"
#include "app/TextUnits.h"
#include "storygraph/StorygraphDeltaDiff.h"

using namespace Qt::StringLiterals;

namespace {

StorygraphNode node(const QString &id, const QString &title, StorygraphNodeKind kind = StorygraphNodeKind::character)
{
    return StorygraphNode{.id = id, .kind = kind, .title = title};
}

// The kind is fixed at 人物关系; the expected titles below show this text where an edge's label is
// blank.
StorygraphEdge edge(const QString &id, const QString &from, const QString &to, const QString &label = u"师徒"_s)
{
    return StorygraphEdge{.id = id, .kind = u"人物关系"_s, .fromNodeID = from, .toNodeID = to, .label = label};
}

// The anchor is fixed at L3 and no id is set here, so callers vary only the path and the label.
StorygraphEvidenceRef evidence(const QString &path, const QString &label = u"第1章"_s)
{
    return StorygraphEvidenceRef{.kind = u"章节索引"_s, .relativePath = path, .label = label, .anchor = u"L3"_s};
}

// A small graph: 张三 and 李四 with evidence, one relation between them.
StorygraphStore baseStore()
{
    StorygraphStore store;
    store.nodes = {node(u"character::张三"_s, u"张三"_s), node(u"character::李四"_s, u"李四"_s)};
    // Two references with different paths, so that reversing the list really changes its order.
    store.nodes[0].evidenceRefs = {evidence(u"01/第1章.md"_s), evidence(u"01/第2章.md"_s, u"第2章"_s)};
    store.edges = {edge(u"edge::1"_s, u"character::张三"_s, u"character::李四"_s)};
    return store;
}

// "kind|targetTitle|summary" per operation, in order.
QStringList described(const QList<StorygraphDeltaOperation> &operations)
{
    QStringList lines;
    // Ids and snapshots stay out of the line: ids are new on each run, and the snapshots have
    // their own test.
    for (const StorygraphDeltaOperation &operation : operations)
        lines.append(rawValue(operation.kind) + u'|' + operation.targetTitle + u'|' + operation.summary);
    return lines;
}

using Change = std::function<void(StorygraphStore &)>;

} // namespace

class TestStorygraphDeltaDiff : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the test slots, so the diffs below are all made under the C
    // locale.
    void initTestCase()
    {
        // The groups must not follow the process locale.
        QLocale::setDefault(QLocale::c());
    }

    // Each change gets a fresh copy of baseStore(), where nodes[0] is 张三 with the evidence,
    // nodes[1] is 李四 and edges[0] joins them. The expected lines are in the order the diff must
    // return them.
    void theCandidateAgainstTheBase_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("order and evidence ids only") << Change([](StorygraphStore &s) {
            std::reverse(s.nodes.begin(), s.nodes.end());
            // After the reversal above 张三 sits at index 1, so this still reaches the node that has
            // the two references.
            std::reverse(s.nodes[1].evidenceRefs.begin(), s.nodes[1].evidenceRefs.end());
            for (StorygraphEvidenceRef &ref : s.nodes[1].evidenceRefs)
                ref.id = u"OTHER"_s;
            s.generatedAt = u"2030-01-01 00:00"_s;
            s.projectName = u"别名"_s;
        }) << QStringList();
        // A change of kind shows in neither title nor summary: node updates share one wording
        // whatever field changed.
        QTest::newRow("kind alone") << Change([](StorygraphStore &s) { s.nodes[1].kind = StorygraphNodeKind::event; })
                                    << QStringList{u"更新节点|李四|更新节点证据或状态：李四"_s};
        QTest::newRow("chapterLabel alone") << Change([](StorygraphStore &s) { s.nodes[0].chapterLabel = u"第1章"_s; })
                                            << QStringList{u"更新节点|张三|更新节点证据或状态：张三"_s};
        QTest::newRow("sourceSettingID alone")
            << Change([](StorygraphStore &s) { s.nodes[0].sourceSettingID = u"S1"_s; })
            << QStringList{u"更新节点|张三|更新节点证据或状态：张三"_s};
        QTest::newRow("a duplicated reference") << Change([](StorygraphStore &s) {
            // The copy differs from its original in id alone, and ids are not content, so the
            // update can only come from the number of references. Comparing them as a set without
            // repeats would miss it.
            StorygraphEvidenceRef copy = s.nodes[0].evidenceRefs[0];
            copy.id = u"COPY"_s;
            s.nodes[0].evidenceRefs.append(copy);
        }) << QStringList{u"更新节点|张三|更新节点证据或状态：张三"_s};
        // The operation carries the candidate's title. The edge that ends at 李四 is itself
        // unchanged, so it gives no update although its displayed title would now differ.
        QTest::newRow("a retitled node") << Change([](StorygraphStore &s) { s.nodes[1].title = u"李四郎"_s; })
                                         << QStringList{u"更新节点|李四郎|更新节点证据或状态：李四郎"_s};
        QTest::newRow("a new node with two edges")
            << Change([](StorygraphStore &s) {
                   // The edges are appended in the opposite order to the expected one: 李四 → 王五
                   // must come before 王五 → 张三, and both before the added node.
                   s.nodes.append(node(u"character::王五"_s, u"王五"_s));
                   s.edges.append(edge(u"edge::2"_s, u"character::王五"_s, u"character::张三"_s));
                   s.edges.append(edge(u"edge::3"_s, u"character::李四"_s, u"character::王五"_s, u"宿敌"_s));
               })
            << QStringList{u"新增关系|李四 → 王五 · 宿敌|新增关系：李四 → 王五 · 宿敌"_s,
                           u"新增关系|王五 → 张三 · 师徒|新增关系：王五 → 张三 · 师徒"_s,
                           u"新增节点|王五|新增人物：王五"_s};
        // The summary names the node's kind, here 关系, and so reads like that of an added edge.
        // Only the operation kind, 新增节点, tells the two apart.
        QTest::newRow("a relationship node") << Change([](StorygraphStore &s) {
            s.nodes.append(node(u"relationship::1"_s, u"张三与李四"_s, StorygraphNodeKind::relationship));
        }) << QStringList{u"新增节点|张三与李四|新增关系：张三与李四"_s};
        QTest::newRow("blank and space-led labels")
            << Change([](StorygraphStore &s) {
                   // A label of nothing but whitespace counts as blank, so the title falls back to
                   // the edge's kind. The next label has text after its spaces and is kept
                   // untrimmed.
                   s.edges.append(edge(u"edge::2"_s, u"character::李四"_s, u"character::张三"_s, u"  \n"_s));
                   s.edges.append(edge(u"edge::3"_s, u"character::张三"_s, u"character::张三"_s, u"  自省"_s));
               })
            << QStringList{u"新增关系|李四 → 张三 · 人物关系|新增关系：李四 → 张三 · 人物关系"_s,
                           u"新增关系|张三 → 张三 ·   自省|新增关系：张三 → 张三 ·   自省"_s};
        QTest::newRow("a missing end node")
            << Change([](StorygraphStore &s) {
                   // With 李四 gone from the candidate, the updated edge cannot find a title for
                   // that end and shows the id character::李四 instead. The removal itself is still
                   // titled from the base.
                   s.nodes.removeAt(1);
                   s.edges[0].label = u"旧识"_s;
               })
            << QStringList{
                   u"更新关系|张三 → character::李四 · 旧识|更新关系证据或状态：张三 → character::李四 · 旧识"_s,
                   u"移除节点|李四|候选投影中不再出现：李四"_s};
        QTest::newRow("a removed edge is titled in the base")
            << Change([](StorygraphStore &s) {
                   // 李四 is renamed in the candidate at the same time, so the expected 张三 → 李四
                   // shows that a removed edge takes its end titles from the base; the candidate
                   // would give 李四郎.
                   s.edges.clear();
                   s.nodes[1].title = u"李四郎"_s;
               })
            << QStringList{u"更新节点|李四郎|更新节点证据或状态：李四郎"_s,
                           u"移除关系|张三 → 李四 · 师徒|候选投影中不再出现关系：张三 → 李四 · 师徒"_s};
        QTest::newRow("a duplicate id: the later element") << Change([](StorygraphStore &s) {
            // The renamed copy goes in front with the same id, and the element after it still
            // equals the base. If the first of the two counted, an update titled 旧李四 would appear.
            StorygraphNode earlier = s.nodes[1];
            earlier.title = u"旧李四"_s;
            s.nodes.insert(0, earlier);
        }) << QStringList();
        QTest::newRow("every kind, grouped")
            << Change([](StorygraphStore &s) {
                   s.nodes[0].status = u"主角"_s;
                   s.nodes.removeAt(1);
                   // Appended in the reverse of the expected order, so insertion order cannot
                   // produce the result. 第2章人物 must precede 第10章人物, which means the digits compare
                   // as numbers (2 before 10) and not character by character, where 1 would come
                   // before 2.
                   s.nodes.append(node(u"character::王五"_s, u"王五"_s));
                   s.nodes.append(node(u"character::第10"_s, u"第10章人物"_s));
                   s.nodes.append(node(u"character::第2"_s, u"第2章人物"_s));
                   s.edges[0].status = u"紧张"_s;
                   s.edges.append(edge(u"edge::2"_s, u"character::王五"_s, u"character::张三"_s));
               })
            << QStringList{
                   u"更新关系|张三 → character::李四 · 师徒|更新关系证据或状态：张三 → character::李四 · 师徒"_s,
                   u"更新节点|张三|更新节点证据或状态：张三"_s,
                   u"新增关系|王五 → 张三 · 师徒|新增关系：王五 → 张三 · 师徒"_s,
                   u"新增节点|第2章人物|新增人物：第2章人物"_s,
                   u"新增节点|第10章人物|新增人物：第10章人物"_s,
                   u"新增节点|王五|新增人物：王五"_s,
                   u"移除节点|李四|候选投影中不再出现：李四"_s};
    }
    void theCandidateAgainstTheBase()
    {
        QFETCH(Change, change);
        QFETCH(QStringList, expected);
        const StorygraphStore base = baseStore();
        // The copy shares its list data with base until change() writes to it; Qt then detaches
        // the copy, and base keeps its content.
        StorygraphStore candidate = base;
        change(candidate);
        QCOMPARE(described(diffStorygraphProjections(base, candidate)), expected);
    }

    // Five operations are expected: edge::1 and 张三 updated, edge::2 and 王五 added, 李四 removed. Each
    // must hold a before snapshot unless it adds, and an after snapshot unless it removes.
    void theOperationsCarryTheirSnapshots()
    {
        const StorygraphStore base = baseStore();
        StorygraphStore candidate = base;
        candidate.nodes[0].summary = u"新摘要"_s;
        candidate.nodes.removeAt(1);
        candidate.nodes.append(node(u"character::王五"_s, u"王五"_s));
        candidate.edges[0].status = u"紧张"_s;
        candidate.edges.append(edge(u"edge::2"_s, u"character::王五"_s, u"character::张三"_s));
        const QList<StorygraphDeltaOperation> operations = diffStorygraphProjections(base, candidate);
        QCOMPARE(operations.size(), 5);
        // Upper-case version-4 UUIDs, each its own.
        const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"_s);
        QSet<QString> ids;
        for (const StorygraphDeltaOperation &operation : operations) {
            using K = StorygraphDeltaOperationKind;
            const bool nodeKind =
                operation.kind == K::addNode || operation.kind == K::updateNode || operation.kind == K::removeNode;
            // Compared as two booleans, so a snapshot that should be absent fails as surely as one
            // that is missing.
            QCOMPARE(operation.beforeNode.has_value(),
                     operation.kind == K::updateNode || operation.kind == K::removeNode);
            QCOMPARE(operation.afterNode.has_value(), operation.kind == K::updateNode || operation.kind == K::addNode);
            QCOMPARE(operation.beforeEdge.has_value(),
                     operation.kind == K::updateEdge || operation.kind == K::removeEdge);
            QCOMPARE(operation.afterEdge.has_value(), operation.kind == K::updateEdge || operation.kind == K::addEdge);
            QVERIFY2(uuid.match(operation.id).hasMatch(), qPrintable(operation.id));
            QVERIFY(!QUuid::fromString(operation.id).isNull());
            ids.insert(operation.id);
            // A removed node has no after snapshot to compare with, so its target id is not
            // checked here, nor are those of edges.
            if (nodeKind && operation.afterNode)
                QCOMPARE(operation.targetID, operation.afterNode->id);
        }
        QCOMPARE(ids.size(), operations.size());
        // Relies on updated edges coming first in the list, so index 0 is edge::1; the loop has
        // already established that an update holds both snapshots.
        QCOMPARE(operations[0].beforeEdge->status, QString());
        QCOMPARE(operations[0].afterEdge->status, u"紧张"_s);

        // Again: the same operations with new ids.
        QList<StorygraphDeltaOperation> again = diffStorygraphProjections(base, candidate);
        QCOMPARE(again.size(), operations.size());
        for (qsizetype i = 0; i < again.size(); ++i) {
            QVERIFY(again[i].id != operations[i].id);
            // With the id copied over, the comparison of the whole lists below covers the
            // remaining content and the order.
            again[i].id = operations[i].id;
        }
        QCOMPARE(again, operations);
    }

    // The operations of generated graphs, ids aside, against the ones the
    // diff gave when these figures were taken: the same operations, snapshots
    // and order, byte for byte.
    void aGeneratedGraphGivesTheSameOperations_data()
    {
        QTest::addColumn<StorygraphStore>("base");
        QTest::addColumn<StorygraphStore>("candidate");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("digest");
        // These figures depend on the arithmetic in graph() and on the JSON form of an operation
        // as well as on the diff, so a change to any of the three moves the digests.
        const StorygraphStore base = generated::graph(240, 900, false);
        const StorygraphStore candidate = generated::graph(240, 900, true);
        // Of the 304 operations, 74 concern nodes (14 removed, 22 added, 38 updated) and 230
        // concern edges (70 removed, 84 added, 76 updated). Elements whose evidence was only
        // reversed and given new ids are not among the updates.
        QTest::newRow("changes") << base << candidate << qsizetype(304)
                                 << u"9d753d53d25b5e9734b39051c7cdabd8a72b6ea788fa1f46e6e08d021aa712e5"_s;
        // 248 nodes and 914 edges: 264 less the 16 skipped by i % 17 == 5, and 990 less the 76
        // skipped by i % 13 == 2. Elements with a repeated id count once.
        QTest::newRow("all additions") << StorygraphStore{} << candidate << qsizetype(1162)
                                       << u"bcee617ea557420c99dc3666e2df44183b10f26d3396e8e863302103ab150be8"_s;
        // The unchanged graph skips nothing, so this is 240 nodes plus 900 edges, again with
        // repeated ids counted once.
        QTest::newRow("all removals") << base << StorygraphStore{} << qsizetype(1140)
                                      << u"07e0913e4fade51a272acde12374c5b4b9836ac84e0708cbc416fb19df150231"_s;
    }
    void aGeneratedGraphGivesTheSameOperations()
    {
        QFETCH(StorygraphStore, base);
        QFETCH(StorygraphStore, candidate);
        QFETCH(qsizetype, count);
        QFETCH(QString, digest);
        QList<StorygraphDeltaOperation> operations = diffStorygraphProjections(base, candidate);
        QSet<QString> ids;
        for (StorygraphDeltaOperation &operation : operations) {
            QVERIFY(!operation.id.isEmpty());
            // Takes the id out and leaves an empty string in its place, so uniqueness can still be
            // checked while the digest stays the same from run to run.
            ids.insert(std::exchange(operation.id, QString()));
        }
        QCOMPARE(ids.size(), operations.size());
        QCOMPARE(operations.size(), count);
        const Result<QByteArray> bytes = json::toJsonBytes(operations);
        QVERIFY(bytes);
        QCOMPARE(Hashing::sha256HexOfBytes(*bytes), digest);
    }

    // The references' lines in code-point order, whichever parts hold the
    // difference: a part that starts another, a "|" inside a part, characters
    // beyond U+FFFF against those just below U+FFFF.
    void theEvidenceKeyOrdersWholeLines_data()
    {
        // Each list holds kind, path, label and anchor in that order, the order in which the key
        // joins them with a bar.
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("right");
        QTest::newRow("a longer kind") << QStringList{u"章节"_s, u"a"_s, u""_s, u""_s}
                                       << QStringList{u"章节索引"_s, u"a"_s, u""_s, u""_s};
        // The lines are k|a|z| and k|a!|z|. The first difference is the bar (U+007C) against !
        // (U+0021), so the right one comes first, although the path a alone sorts before a!.
        QTest::newRow("a path that starts another, then a lower character")
            << QStringList{u"k"_s, u"a"_s, u"z"_s, u""_s} << QStringList{u"k"_s, u"a!"_s, u"z"_s, u""_s};
        // Here the bar meets ~ (U+007E), which is higher, so the left line comes first. With the
        // row above, this rules out a fixed rule for paths that start one another.
        QTest::newRow("a path that starts another, then a higher character")
            << QStringList{u"k"_s, u"a"_s, u"z"_s, u""_s} << QStringList{u"k"_s, u"a~"_s, u"z"_s, u""_s};
        // The lines are k|a|b| and k|a|a||, so b meets an a that belongs to the longer path, and
        // the right one comes first.
        QTest::newRow("the longer part goes on with a bar")
            << QStringList{u"k"_s, u"a"_s, u"b"_s, u""_s} << QStringList{u"k"_s, u"a|a"_s, u""_s, u""_s};
        // The lines are k|a||| and k|a|||x: the left one is the start of the right one and comes
        // first, although their parts are divided differently.
        QTest::newRow("the longer part goes on with a bar, other way")
            << QStringList{u"k"_s, u"a"_s, u"|"_s, u""_s} << QStringList{u"k"_s, u"a|"_s, u""_s, u"x"_s};
        QTest::newRow("an empty anchor") << QStringList{u"k"_s, u"a"_s, u"b"_s, u""_s}
                                         << QStringList{u"k"_s, u"a"_s, u"b"_s, u"L1"_s};
        // U+20000 is stored as the surrogates D840 DC00, which sort below FF5E as UTF-16 units. By
        // code point it is the higher of the two, so the right line must come first.
        QTest::newRow("beyond U+FFFF") << QStringList{u"k"_s, u"\U00020000"_s, u""_s, u""_s}
                                       << QStringList{u"k"_s, u"\uFF5E"_s, u""_s, u""_s};
        // Both lines stay in the key; equal references are not merged.
        QTest::newRow("equal lines") << QStringList{u"k"_s, u"a"_s, u"b"_s, u"c"_s}
                                     << QStringList{u"k"_s, u"a"_s, u"b"_s, u"c"_s};
    }
    void theEvidenceKeyOrdersWholeLines()
    {
        QFETCH(QStringList, left);
        QFETCH(QStringList, right);
        const auto ref = [](const QStringList &parts) {
            return StorygraphEvidenceRef{.kind = parts[0], .relativePath = parts[1], .label = parts[2],
                                         .anchor = parts[3]};
        };
        // The expected key is built the plain way, by joining whole lines and sorting them, as a
        // model for an implementation that may compare part by part.
        QStringList lines{left.join(u'|'), right.join(u'|')};
        std::sort(lines.begin(), lines.end(),
                  [](const QString &a, const QString &b) { return TextUnits::codePointLess(a, b); });
        const QString expected = lines.join(QChar(0x1E));
        QCOMPARE(storygraphEvidenceKey({ref(left), ref(right)}), expected);
        // The input order is swapped, since the key must not depend on how the references were
        // listed.
        QCOMPARE(storygraphEvidenceKey({ref(right), ref(left)}), expected);
    }

    void theKeys()
    {
        const StorygraphEvidenceRef a = evidence(u"b.md"_s);
        const StorygraphEvidenceRef b = evidence(u"a.md"_s, u"第2章"_s);
        QCOMPARE(storygraphEvidenceKey({a, b}), storygraphEvidenceKey({b, a}));
        QCOMPARE(storygraphEvidenceKey({a, b}), u"章节索引|a.md|第2章|L3\u001E章节索引|b.md|第1章|L3"_s);
        QCOMPARE(storygraphEvidenceKey({}), QString());
        StorygraphNode n = node(u"x"_s, u"甲"_s);
        n.chapterLabel = u"第1章"_s;
        // Nine fields with a U+001F between each two: empty ones keep their separators, so 第1章
        // stays in eighth place and cannot be taken for the value of another field. The node's id
        // x is not part of this key.
        QCOMPARE(storygraphNodeContentKey(n), u"人物\u001F甲\u001F\u001F\u001F\u001F\u001F\u001F第1章\u001F"_s);
        // The signature line puts the id and a bar in front of the content key, so equal content
        // under another id gives another line.
        QCOMPARE(storygraphNodeSignatureLines({n}), QStringList{u"x|"_s + storygraphNodeContentKey(n)});
    }
};

// The tests need only a core application, without a GUI. The include after it brings in the moc
// output, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestStorygraphDeltaDiff)
#include "tst_storygraph_delta_diff.moc"
