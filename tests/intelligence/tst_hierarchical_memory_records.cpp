/*
 * Builds a two-node store in memory and checks how it is compared, hashed, turned into JSON, read
 * back and written to disk. Most tests start from store(), and change one detail of the records or
 * of their JSON to see whether that detail is accepted, refused or dropped. The chapter node sits
 * at index 1 of the nodes and holds the one snippet; the tests reach both by index, so the order
 * in store() matters.
 */
#include <cmath>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "intelligence/IntelligenceRecords.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

HierarchicalMemoryEvidenceSnippet snippet()
{
    HierarchicalMemoryEvidenceSnippet s;
    s.id = u"S1"_s;
    s.sourceID = u"memory/engrams.yaml#engram-1"_s;
    s.relativePath = u"01_正文卷/第3章 雨夜.md"_s;
    s.title = u"第3章《雨夜》"_s;
    s.excerpt = u"雨下了一夜。"_s;
    s.chapterNumber = 3;
    s.weight = 0.9;
    return s;
}

// The two nodes are linked in three places that have to agree: childIDs of the root, parentIDs of
// the chapter, and the edge. The edge also names S1, the id that snippet() gives its evidence.
HierarchicalMemoryStore store()
{
    HierarchicalMemoryStore s;
    s.generatedAt = u"2026-03-01 09:30"_s;
    s.projectName = u"长河"_s;
    HierarchicalMemoryNode root{u"project"_s, HierarchicalMemoryNodeKind::project, u"长河"_s};
    root.childIDs = {u"chapter-3"_s};
    root.updatedAt = s.generatedAt;
    HierarchicalMemoryNode arc{u"chapter-3"_s, HierarchicalMemoryNodeKind::chapterArc, u"第3章"_s};
    arc.parentIDs = {u"project"_s};
    arc.evidenceSnippets = {snippet()};
    arc.updatedAt = s.generatedAt;
    s.nodes = {root, arc};
    s.edges = {HierarchicalMemoryEdge{u"e1"_s, u"project"_s, u"chapter-3"_s, u"contains"_s, {u"S1"_s}, 1}};
    return s;
}

// A failed encoding becomes an empty object, so the caller's own checks report it and no empty
// result is dereferenced.
QJsonObject encoded(const HierarchicalMemoryStore &value)
{
    auto object = json::toJsonObject(value);
    return object ? *object : QJsonObject{};
}

} // namespace

// The records of the hierarchical memory and their strict JSON form.
class TestHierarchicalMemoryRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip()
    {
        const HierarchicalMemoryStore original = store();
        auto decoded = json::fromJsonValue<HierarchicalMemoryStore>(encoded(original));
        QVERIFY(decoded);
        QCOMPARE(*decoded, original);
        // Records that compare equal must hash equal, or a QSet or QHash could hold the same
        // record twice.
        QCOMPARE(qHash(*decoded), qHash(original));

        HierarchicalMemorySelection selection;
        selection.nodeID = u"chapter-3"_s;
        selection.path = {u"project"_s, u"chapter-3"_s};
        selection.score = 2.5;
        selection.evidenceSnippets = {snippet()};
        // A new selection brings its own 36-character upper-case id. The comparison after decoding
        // includes it, so reading must take the stored id and not make another.
        QCOMPARE(selection.id.size(), 36);
        QCOMPARE(selection.id, selection.id.toUpper());
        auto selectionObject = json::toJsonObject(selection);
        QVERIFY(selectionObject);
        QCOMPARE(*json::fromJsonValue<HierarchicalMemorySelection>(*selectionObject), selection);
    }

    void decodingIsStrict_data()
    {
        // The change column is a small command for the test below: "kind=" carries the new value
        // after the sign, and the others name one fixed edit.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("kind 人物") << u"kind=人物"_s << true;
        // The JSON holds the raw value of a kind, such as 人物, so the name used in the code is not
        // understood.
        QTest::newRow("kind given as the English case name") << u"kind=character"_s << false;
        QTest::newRow("node without aliases") << u"drop-aliases"_s << false;
        QTest::newRow("snippet without id") << u"drop-snippet-id"_s << false;
        QTest::newRow("snippet with chapterNumber null") << u"chapter-null"_s << true;
        QTest::newRow("snippet without chapterNumber") << u"chapter-missing"_s << true;
        // Whole-number fields refuse a fraction; 2.5 is not rounded to 2 or 3, and the refusal
        // reaches the whole store.
        QTest::newRow("chapterNumber 2.5") << u"chapter-2.5"_s << false;
        QTest::newRow("schemaVersion 2.5") << u"schema-2.5"_s << false;
        QTest::newRow("weight as an integer") << u"weight-int"_s << true;
        QTest::newRow("an unknown key") << u"label"_s << true;
    }
    void decodingIsStrict()
    {
        QFETCH(QString, change);
        QFETCH(bool, decodes);
        QJsonObject object = encoded(store());
        // Qt's JSON getters return copies, so each level is taken out into a variable of its own,
        // changed there, and put back afterwards.
        QJsonArray nodes = object.value(u"nodes"_s).toArray();
        QJsonObject arc = nodes.at(1).toObject();
        QJsonArray snippets = arc.value(u"evidenceSnippets"_s).toArray();
        QJsonObject first = snippets.at(0).toObject();
        if (change.startsWith(u"kind="))
            arc.insert(u"kind"_s, change.mid(5));
        else if (change == u"drop-aliases")
            arc.remove(u"aliases"_s);
        else if (change == u"drop-snippet-id")
            first.remove(u"id"_s);
        else if (change == u"chapter-null")
            first.insert(u"chapterNumber"_s, QJsonValue::Null);
        else if (change == u"chapter-missing")
            first.remove(u"chapterNumber"_s);
        else if (change == u"chapter-2.5")
            first.insert(u"chapterNumber"_s, 2.5);
        else if (change == u"schema-2.5")
            object.insert(u"schemaVersion"_s, 2.5);
        else if (change == u"weight-int")
            first.insert(u"weight"_s, 1);
        else if (change == u"label")
            arc.insert(u"label"_s, u"多余"_s);
        // The copies go back from the inside out: snippet, snippet list, node, node list, store.
        // In another order an outer level would keep a copy from before the change.
        snippets[0] = first;
        arc.insert(u"evidenceSnippets"_s, snippets);
        nodes[1] = arc;
        object.insert(u"nodes"_s, nodes);

        auto decoded = json::fromJsonValue<HierarchicalMemoryStore>(object);
        QCOMPARE(bool(decoded), decodes);
        if (!decoded)
            return;
        // Encoding the decoded store again shows what the records really kept, which the input
        // object can't show.
        const QJsonObject again = encoded(*decoded);
        const QJsonObject againSnippet = again.value(u"nodes"_s)
                                             .toArray()
                                             .at(1)
                                             .toObject()
                                             .value(u"evidenceSnippets"_s)
                                             .toArray()
                                             .at(0)
                                             .toObject();
        // Rows with null and with no key get here; chapter-2.5 has already failed to decode. A
        // missing number is left out when written, not written as null.
        if (change.startsWith(u"chapter-"))
            QVERIFY(!againSnippet.contains(u"chapterNumber"_s));
        if (change == u"label")
            QVERIFY(!again.value(u"nodes"_s).toArray().at(1).toObject().contains(u"label"_s));
        if (change == u"weight-int")
            QCOMPARE(decoded->nodes.at(1).evidenceSnippets.at(0).weight, 1.0);
        if (change == u"kind=人物")
            QCOMPARE(decoded->nodes.at(1).kind, HierarchicalMemoryNodeKind::character);
    }

    void equalityAndHashing()
    {
        HierarchicalMemoryEdge plus{u"e"_s, u"a"_s, u"b"_s, u"r"_s, {}, 0.0};
        HierarchicalMemoryEdge minus = plus;
        // 0.0 and -0.0 compare equal but differ in their bits, so a hash made from the raw bits
        // would break the rule that equal edges hash alike.
        minus.weight = -0.0;
        QCOMPARE(plus, minus);
        QCOMPARE(qHash(plus), qHash(minus));

        HierarchicalMemoryNode a{u"n"_s, HierarchicalMemoryNodeKind::theme, u"t"_s, u"一"_s, {u"x"_s, u"y"_s}};
        HierarchicalMemoryNode b = a;
        b.summary = u"二"_s;
        QVERIFY(a != b);
        // Both nodes share an id, so a comparison by id alone would leave one entry in the set.
        QCOMPARE(QSet<HierarchicalMemoryNode>({a, b}).size(), 2);
        HierarchicalMemoryNode reordered = a;
        reordered.aliases = {u"y"_s, u"x"_s};
        QVERIFY(a != reordered);

        HierarchicalMemoryEdge notANumber = plus;
        notANumber.weight = std::numeric_limits<double>::quiet_NaN();
        // NaN is unequal even to itself, and so is an edge that holds one. The test spells out ==
        // under a negation to exercise that operator directly.
        QVERIFY(!(notANumber == notANumber));
        // Pins the number of kinds: adding or removing one has to be matched here.
        QCOMPARE(allCases<HierarchicalMemoryNodeKind>().size(), 12);
        QCOMPARE(rawValue(HierarchicalMemoryNodeKind::chapterArc), u"章节弧"_s);
    }

    void theFileKeepsSlashesAndChinese()
    {
        QTemporaryDir vault;
        // The new temporary folder has no .norvelle/memory, so the write must create the folders
        // on the way.
        const QString path = vault.filePath(u".norvelle/memory/hierarchy.json"_s);
        QVERIFY(writeJSONFile(store(), path));
        const QByteArray bytes = readTestFile(path);
        QVERIFY(bytes.contains("\"relativePath\": \"01_正文卷/第3章 雨夜.md\""));
        QVERIFY(bytes.contains("\"kind\": \"章节弧\""));
    }

    void aWeightThatIsNotANumberLeavesTheOldFile()
    {
        QTemporaryDir vault;
        const QString path = vault.filePath(u".norvelle/memory/hierarchy.json"_s);
        QVERIFY(writeJSONFile(store(), path));
        const QByteArray before = readTestFile(path);
        HierarchicalMemoryStore broken = store();
        // JSON has no NaN or infinity, and Qt would write null in their place, which loses the
        // weight. The write must fail instead, for a snippet deep inside a node as well as for an
        // edge.
        broken.nodes[1].evidenceSnippets[0].weight = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!writeJSONFile(broken, path));
        HierarchicalMemoryStore infinite = store();
        infinite.edges[0].weight = std::numeric_limits<double>::infinity();
        QVERIFY(!writeJSONFile(infinite, path));
        // Neither refused write may have emptied or partly replaced the file.
        QCOMPARE(readTestFile(path), before);
    }
};

QTEST_MAIN(TestHierarchicalMemoryRecords)
#include "tst_hierarchical_memory_records.moc"
