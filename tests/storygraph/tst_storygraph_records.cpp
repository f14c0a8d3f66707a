/*
 * Checks how Storygraph stores, change proposals, log entries and sync states pass between JSON
 * and their C++ records. Small JSON fixtures are altered one key at a time, decoded, written back
 * and compared with a table of expected keys or a failure text. Seeded random records go through
 * real files to test equality and hashes. A last group runs the quick projection reader beside the
 * general store reader and demands the same outcome from both. Tests that depend on default time
 * stamps pin the clock first, because decoding fills in missing stamps.
 */
#include <cmath>
#include <limits>
#include <random>
#include <variant>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "GeneratedStorygraph.h"
#include "app/JsonStore.h"
#include "app/TextFile.h"
#include "storygraph/StorygraphRecords.h"

using namespace Qt::StringLiterals;

namespace {

// The 30 seconds do not show up in the stamp below: stamps stop at the minute.
const QDateTime kPinnedNow(QDate(2024, 6, 10), QTime(14, 5, 30));
const QString kPinnedStamp = u"2024-06-10 14:05"_s;

// Placeholders of the expectation column.
const QString kAbsent = u"<absent>"_s; // the key is not written back
const QString kNewID = u"<new id>"_s;  // a fresh upper-case UUID
const QString kSameAsID = u"<id>"_s;   // the record's own id
// Stands for the encoded default source list, which decoding() looks up when it compares. Like the
// other placeholders it is a plain string, so it can sit in the expected object where the real
// value would be.
const QString kDefaultRefs = u"<default refs>"_s;

// Goes through the same JSON conversion as a written store, so the comparison covers the encoded
// form of the references and not the C++ values.
QJsonValue encodedDefaultRefs()
{
    return json::toJsonValue(defaultSourceOfTruthRefs()).value();
}

// Text that does not parse gives an empty object and no error, so the fixtures passed in have to
// be valid JSON objects.
QJsonObject object(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Holds every key that a node is written back with; the "node reads" row compares the result with
// this object as a whole.
const QByteArray kNode = R"({"id":"chapter::a.md","kind":"章节","title":"第1章","subtitle":"","status":"",
    "summary":"","sourceSettingID":"","relativePath":"a.md","chapterLabel":"","evidenceRefs":[]})";

// Builds a store with one node in which a single key is changed. An Undefined value removes the
// key, while Null stays in the text as an explicit null, so a missing key and a null one can be
// tested apart.
QByteArray withNode(const char *key, const QJsonValue &value)
{
    QJsonObject node = object(kNode);
    if (value.isUndefined())
        node.remove(QString::fromLatin1(key));
    else
        node.insert(QString::fromLatin1(key), value);
    // Because the node sits in the "nodes" array, failures inside it are reported under the prefix
    // nodes.[0].
    return QJsonDocument(QJsonObject{{u"nodes"_s, QJsonArray{node}}}).toJson(QJsonDocument::Compact);
}

// Takes a QJsonValue and no integer, so that a fraction such as 1.5 reaches the decoder unrounded.
QByteArray signalWithChapter(const QJsonValue &chapter)
{
    const QJsonObject signal{{u"id"_s, u"S"_s},
                             {u"kind"_s, u"线索断档"_s},
                             {u"level"_s, u"注意"_s},
                             {u"title"_s, u"主线断档 6 章"_s},
                             {u"detail"_s, u""_s},
                             {u"nodeID"_s, u""_s},
                             {u"chapterNumber"_s, chapter},
                             {u"createdAt"_s, kPinnedStamp}};
    return QJsonDocument(QJsonObject{{u"signals"_s, QJsonArray{signal}}}).toJson(QJsonDocument::Compact);
}

// Works on a source reference as withNode does on a node: Undefined removes the key, any other
// value replaces it or adds a new one.
QByteArray refWith(const char *key, const QJsonValue &value)
{
    QJsonObject ref{{u"id"_s, u"R"_s},       {u"kind"_s, u"主纲"_s},  {u"relativePath"_s, u"主纲.md"_s},
                    {u"label"_s, u"主纲"_s}, {u"layer"_s, u"真源"_s}, {u"boundary"_s, u"只读"_s}};
    if (value.isUndefined())
        ref.remove(QString::fromLatin1(key));
    else
        ref.insert(QString::fromLatin1(key), value);
    return QJsonDocument(QJsonObject{{u"sourceOfTruthRefs"_s, QJsonArray{ref}}}).toJson(QJsonDocument::Compact);
}

// The five keys an operation is written with when it has no before or after snapshot. A row that
// expects snapshots to be dropped can compare with it directly.
const QByteArray kOperation = R"({"id":"OP","kind":"新增节点","targetID":"chapter::a.md","targetTitle":"第1章",
    "summary":"新增章节"})";

// Puts one altered operation into a proposal. The other proposal keys are left to their defaults,
// and the rows using it check just the operations or the failure path.
QByteArray proposalWithOperation(const char *key, const QJsonValue &value)
{
    QJsonObject operation = object(kOperation);
    if (value.isUndefined())
        operation.remove(QString::fromLatin1(key));
    else
        operation.insert(QString::fromLatin1(key), value);
    return QJsonDocument(QJsonObject{{u"id"_s, u"P"_s}, {u"operations"_s, QJsonArray{operation}}})
        .toJson(QJsonDocument::Compact);
}

// A complete log entry. Its keys also drive the test that removes them one by one, so a key added
// here is then checked as required too.
const QByteArray kLogEntry = R"({"id":"L","proposalID":"P","workflowRunID":"","artifactID":"P","decision":"已拒绝",
    "summary":"s","operationCount":2,"source":"手动命令","createdAt":"2024-06-10 14:05"})";
const QByteArray kSyncState =
    R"({"schemaVersion":1,"suppressedCandidateSignature":"abc","suppressedAt":"2024-06-10 14:05","reason":"r"})";

// Removes a key at the top level; keys of nested objects are not reached.
QByteArray without(const QByteArray &text, const QString &key)
{
    QJsonObject o = object(text);
    o.remove(key);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The decoded value written back as an object, or the failure text.
std::variant<QJsonObject, QString> decodeAs(const QString &record, const QByteArray &text)
{
    // Gives the three outcomes a test cares about one shape: a decoding error becomes its message,
    // a success becomes the object written back. Comparing the written form lets one table serve
    // four record types. Encoding is expected to succeed, hence the unchecked value().
    const auto encode = [](const auto &decoded) -> std::variant<QJsonObject, QString> {
        if (!decoded)
            return decoded.error().message;
        return json::toJsonObject(*decoded).value();
    };
    if (record == u"store")
        return encode(json::fromJsonBytes<StorygraphStore>(text));
    if (record == u"proposal")
        return encode(json::fromJsonBytes<StorygraphDeltaProposalStore>(text));
    if (record == u"log")
        return encode(json::fromJsonBytes<StorygraphDeltaLogEntry>(text));
    // The table's "sync" rows end here, as would any name other than the three tested above.
    return encode(json::fromJsonBytes<StorygraphSyncState>(text));
}

// Texts with the characters a store must carry unchanged.
QString trickyText(std::mt19937 &random)
{
    // Quotes, backslashes and line breaks need escaping in JSON, U+2028 is a line separator
    // outside ASCII, and the emoji and U+20000 take a surrogate pair in QString and four bytes in
    // UTF-8. The empty piece lets a text of several pieces still come out empty.
    static const QStringList pieces{u"甲"_s, u"\"引号\""_s, u"a/b"_s,   u"\u2028"_s, u"😀"_s, u"\U00020000"_s,
                                    u"\\"_s, u" "_s,        u"第2章"_s, u"\n"_s,     u""_s};
    QString text;
    // Zero to three pieces. Taking the remainder of the raw generator output, and not a standard
    // distribution, gives the same sequence with every standard library, since the output of
    // mt19937 is fixed by the standard and that of the distributions is not.
    const int count = int(random() % 4);
    for (int i = 0; i < count; ++i)
        text += pieces[int(random() % pieces.size())];
    return text;
}

// Zero to two references. The values are drawn inside braces, which C++ evaluates from left to
// right, so one seed leads to one result.
QList<StorygraphEvidenceRef> randomEvidence(std::mt19937 &random)
{
    QList<StorygraphEvidenceRef> refs;
    for (int i = int(random() % 3); i > 0; --i)
        refs.append(
            {trickyText(random), trickyText(random), trickyText(random), trickyText(random), trickyText(random)});
    return refs;
}

// Texts are arbitrary and need not form a sensible node: the round trip has to keep whatever the
// fields hold. The kind comes from allCases, so a newly added kind is drawn without a change here.
StorygraphNode randomNode(std::mt19937 &random)
{
    const QList<StorygraphNodeKind> kinds = allCases<StorygraphNodeKind>();
    return StorygraphNode{trickyText(random), kinds[int(random() % kinds.size())],
                          trickyText(random), trickyText(random),
                          trickyText(random), trickyText(random),
                          trickyText(random), trickyText(random),
                          trickyText(random), randomEvidence(random)};
}

// The edge's ends are random texts as well and need not name a node in the store, so reading back
// must not depend on matching ids.
StorygraphEdge randomEdge(std::mt19937 &random)
{
    return StorygraphEdge{trickyText(random), trickyText(random), trickyText(random),    trickyText(random),
                          trickyText(random), trickyText(random), randomEvidence(random)};
}

// Starts from a default store and overwrites parts of it. The order of the draws matters: an extra
// call to the generator shifts every later value, and with it the stores that a given seed stands
// for.
StorygraphStore randomStore(std::mt19937 &random)
{
    StorygraphStore store;
    store.schemaVersion = qint64(random() % 5);
    store.generatedAt = trickyText(random);
    store.projectName = trickyText(random);
    // The index runs from 0 to 4, so the enum must have at least five cases; a sixth would not be
    // picked.
    store.dataLayer = allCases<StorySystemDataLayer>()[int(random() % 5)];
    // In about one store of three the references are an explicit empty list; otherwise the
    // defaults stay. An empty list must not turn back into the defaults when it is read.
    if (random() % 3 == 0)
        store.sourceOfTruthRefs.clear();
    for (int i = int(random() % 4); i > 0; --i)
        store.nodes.append(randomNode(random));
    for (int i = int(random() % 4); i > 0; --i)
        store.edges.append(randomEdge(random));
    // Covers the three states of the optional list: 0 leaves it absent, 1 makes it present but
    // empty as the loop does not run, and 2 adds one map.
    if (const int maps = int(random() % 3); maps > 0) {
        store.worldMaps.emplace();
        for (int i = 1; i < maps; ++i) {
            StorygraphWorldMap map{trickyText(random),
                                   trickyText(random),
                                   trickyText(random),
                                   trickyText(random),
                                   trickyText(random),
                                   trickyText(random),
                                   {}};
            // The coordinates are fixed and finite, since a non-finite one is refused by the
            // writer. 1e-7 and 0.8 have no exact binary form, so they come back equal only if
            // enough digits are written.
            map.hotspots.append({trickyText(random), trickyText(random), trickyText(random), trickyText(random),
                                 trickyText(random), 0.25, -0.5, 1e-7, 0.8});
            store.worldMaps->append(map);
        }
    }
    // Same scheme as the maps: absent, present but empty, or one signal. The chapter number lies
    // between 0 and 2999 and can be 0.
    if (const int signalCount = int(random() % 3); signalCount > 0) {
        store.signalList.emplace();
        for (int i = 1; i < signalCount; ++i)
            store.signalList->append({trickyText(random), StorygraphSignalKind::hookUrgency,
                                      StorygraphSignalLevel::urgent, trickyText(random), trickyText(random),
                                      trickyText(random), qint64(random() % 3000), trickyText(random)});
    }
    return store;
}

// Writes the value to the path, replacing what an earlier round left there, and returns what the
// store reader makes of it. Failures end the whole program through qFatal, because QVERIFY returns
// without a value and so cannot be used in a function that has to return one.
template <typename T>
T writtenAndReadBack(const T &value, const QString &path)
{
    const auto written = writeJSONFile(value, path);
    if (!written)
        qFatal("write failed: %s", qPrintable(written.error().message));
    StoreRead<T> read = readJsonStore<T>(path);
    if (!read.loaded())
        qFatal("read failed: %s", qPrintable(read.error.message));
    return read.value;
}

QString nodeIDForSignal()
{
    return generated::nodeID(4);
}

// A book's projection as the save writes it: thousands of nodes and edges
// with quotes, tabs and characters beyond U+FFFF, world maps with hotspots
// whose coordinates need every digit, signals.
QByteArray bookSizedStoreBytes()
{
    // The graph provides the bulk; the maps and signals added below bring in the optional lists
    // and the hard numbers.
    StorygraphStore store = generated::graph(3000, 3500, false);
    StorygraphWorldMap map{.id = u"world-map::长安"_s, .title = u"长安"_s, .relativePath = u"maps/长安.png"_s};
    // Numbers at the edges of a double: 1/3 needs all its digits, 5e-324 is the smallest positive
    // value, 0.9999999999999999 is the nearest one below 1, and -0.0 keeps its sign only if the
    // writer emits it. The quick reader has to parse each to the same bits as the general one.
    map.hotspots = {StorygraphWorldMapHotspot{.id = u"H1"_s,
                                              .nodeID = u"world::0"_s,
                                              .x = 0.1,
                                              .y = 1.0 / 3,
                                              .width = 5e-324,
                                              .height = 0.9999999999999999},
                    StorygraphWorldMapHotspot{.id = u"H2"_s, .x = -0.0, .y = 1e300, .width = 0.5, .height = 2}};
    // The second map sets an id and leaves the rest at defaults, so a map without hotspots is read
    // next to one that has them.
    store.worldMaps = QList<StorygraphWorldMap>{map, StorygraphWorldMap{.id = u"world-map::空"_s}};
    store.signalList = QList<StorygraphSignal>{StorygraphSignal{.id = u"S1"_s,
                                                                .kind = StorygraphSignalKind::hookUrgency,
                                                                .level = StorygraphSignalLevel::urgent,
                                                                .title = u"伏笔「旧信」已 40 章未回收"_s,
                                                                .nodeID = nodeIDForSignal(),
                                                                .chapterNumber = 4999,
                                                                .createdAt = kPinnedStamp}};
    return storygraphStoreBytes(store).value();
}

// The same text with its first `from` replaced.
QByteArray replacedOnce(QByteArray bytes, const QByteArray &from, const QByteArray &to)
{
    // A search text that is not found stops the program. Otherwise a row would go on with the
    // unaltered fixture and could pass without testing its case. The array is taken by value, so
    // the shared constant stays as it is and calls can be nested.
    const qsizetype at = bytes.indexOf(from);
    if (at < 0)
        qFatal("no %s in the fixture", from.constData());
    return bytes.replace(at, from.size(), to);
}

// A minimal projection with one node, and the base for replacedOnce: the rows below search for its
// exact spelling, such as "edges":[] without a space. World maps and signals are left out, so both
// optionals start absent.
const QByteArray kSmallStore = R"({"dataLayer":"投影","edges":[],"generatedAt":"2024-06-10 14:05",
    "nodes":[{"chapterLabel":"","evidenceRefs":[],"id":"chapter::a.md","kind":"章节","relativePath":"a.md",
    "sourceSettingID":"","status":"","subtitle":"","summary":"","title":"第1章"}],"projectName":"长夜",
    "projectionBoundary":"只读","schemaVersion":3,"sourceOfTruthRefs":[]})";

} // namespace

// Qt Test calls each private slot as a test, and a slot whose name ends in _data fills the table
// for its namesake. The class has no fields; tests make their own folder and clock override, so
// one can be run without the others.
class TestStorygraphRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows name the record type, the JSON and either the keys to expect or a text the error must
    // contain. The clock is not pinned while this table is built, so expected stamps are given as
    // the constant and not computed.
    void decoding_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        // Keys of the written-back value to check, or the failure's text.
        QTest::addColumn<QJsonObject>("expected");
        QTest::addColumn<QString>("failure");
        const QJsonObject none;
        const QString boundary = storygraphProjectionBoundaryText;

        // An empty object is a valid store. It gets the default references and the current stamp,
        // while the two optional lists stay absent and are not written as empty arrays.
        QTest::newRow("store {} is the empty store") << u"store"_s << QByteArray("{}")
                                                     << QJsonObject{{u"schemaVersion"_s, 3},
                                                                    {u"generatedAt"_s, kPinnedStamp},
                                                                    {u"projectName"_s, u""_s},
                                                                    {u"dataLayer"_s, u"投影"_s},
                                                                    {u"sourceOfTruthRefs"_s, kDefaultRefs},
                                                                    {u"projectionBoundary"_s, boundary},
                                                                    {u"nodes"_s, QJsonArray{}},
                                                                    {u"edges"_s, QJsonArray{}},
                                                                    {u"worldMaps"_s, kAbsent},
                                                                    {u"signals"_s, kAbsent}}
                                                     << QString();
        // At the top level of a store an explicit null counts as a missing key. Inside a node this
        // is not so: a null sourceSettingID is an error further down.
        QTest::newRow("store nulls take the defaults")
            << u"store"_s
            << QByteArray(R"({"schemaVersion":null,"worldMaps":null,"signals":null,"sourceOfTruthRefs":null,
                              "dataLayer":null,"projectionBoundary":null})")
            << QJsonObject{{u"schemaVersion"_s, 3},     {u"worldMaps"_s, kAbsent},
                           {u"signals"_s, kAbsent},     {u"sourceOfTruthRefs"_s, kDefaultRefs},
                           {u"dataLayer"_s, u"投影"_s}, {u"projectionBoundary"_s, boundary}}
            << QString();
        // An empty array is a value of its own. It must not be replaced by the default references,
        // nor dropped like an absent list.
        QTest::newRow("store empty arrays stay empty")
            << u"store"_s << QByteArray(R"({"worldMaps":[],"signals":[],"sourceOfTruthRefs":[]})")
            << QJsonObject{{u"worldMaps"_s, QJsonArray{}},
                           {u"signals"_s, QJsonArray{}},
                           {u"sourceOfTruthRefs"_s, QJsonArray{}}}
            << QString();
        // Numbers in quotes are not converted, and the error has to name the key.
        QTest::newRow("store schemaVersion as text")
            << u"store"_s << QByteArray(R"({"schemaVersion":"3"})") << none << u"schemaVersion"_s;
        // The version is kept as read and not compared with the current one: 7 decodes and is
        // written back as 7.
        QTest::newRow("store any schemaVersion")
            << u"store"_s << QByteArray(R"({"schemaVersion":7})") << QJsonObject{{u"schemaVersion"_s, 7}} << QString();
        QTest::newRow("store dataLayer 提案 is kept") << u"store"_s << QByteArray(R"({"dataLayer":"提案"})")
                                                      << QJsonObject{{u"dataLayer"_s, u"提案"_s}} << QString();
        // Enums are stored by raw value, here 投影 or 提案; an unknown text is an error and does not
        // fall back to the default.
        QTest::newRow("store unknown dataLayer")
            << u"store"_s << QByteArray(R"({"dataLayer":"projection"})") << none << u"dataLayer"_s;
        QTest::newRow("store top level a list") << u"store"_s << QByteArray("[]") << none << u"对象"_s;
        QTest::newRow("store nodes not a list") << u"store"_s << QByteArray(R"({"nodes":{}})") << none << u"nodes"_s;
        QTest::newRow("node reads") << u"store"_s << withNode("title", u"第1章"_s)
                                    << QJsonObject{{u"nodes"_s, QJsonArray{object(kNode)}}} << QString();
        // Node keys are required even where an empty string would be acceptable. The expected text
        // is the full path, with the array index in brackets.
        QTest::newRow("node without sourceSettingID")
            << u"store"_s << withNode("sourceSettingID", QJsonValue::Undefined) << none
            << u"nodes.[0].sourceSettingID"_s;
        QTest::newRow("node with null sourceSettingID")
            << u"store"_s << withNode("sourceSettingID", QJsonValue::Null) << none << u"nodes.[0].sourceSettingID"_s;
        // Raw values are compared exactly, without trimming: 人物 followed by a space is no known
        // kind.
        QTest::newRow("node kind with a trailing space")
            << u"store"_s << withNode("kind", u"人物 "_s) << none << u"nodes.[0].kind"_s;
        QTest::newRow("node kind as case name")
            << u"store"_s << withNode("kind", u"character"_s) << none << u"nodes.[0].kind"_s;
        // The expected signal is taken from the same fixture, so each of its keys has to come back
        // unchanged.
        QTest::newRow("signal whole chapterNumber")
            << u"store"_s << signalWithChapter(12)
            << QJsonObject{{u"signals"_s, object(signalWithChapter(12))[u"signals"_s]}} << QString();
        // A fraction is refused and not rounded: 1.5 fails where 12 passes.
        QTest::newRow("signal fractional chapterNumber")
            << u"store"_s << signalWithChapter(1.5) << none << u"signals.[0].chapterNumber"_s;
        QTest::newRow("source ref layer as case name")
            << u"store"_s << refWith("layer", u"projection"_s) << none << u"sourceOfTruthRefs.[0].layer"_s;
        QTest::newRow("source ref kind 硬canon without spaces")
            << u"store"_s << refWith("kind", u"硬canon"_s) << none << u"sourceOfTruthRefs.[0].kind"_s;
        QTest::newRow("source ref without boundary")
            << u"store"_s << refWith("boundary", QJsonValue::Undefined) << none << u"sourceOfTruthRefs.[0].boundary"_s;
        // Unknown keys are accepted and dropped. The expected reference is built with Undefined
        // for "extra", which removes a key that is not there and so yields the plain reference.
        QTest::newRow("source ref with an extra key")
            << u"store"_s << refWith("extra", 1)
            << QJsonObject{{u"sourceOfTruthRefs"_s,
                            QJsonArray{object(refWith("extra", QJsonValue::Undefined))[u"sourceOfTruthRefs"_s][0]}}}
            << QString();

        // Some defaults depend on other fields: artifactID repeats the new id, and updatedAt
        // equals createdAt. The absent candidateStore must not be written.
        QTest::newRow("proposal {} is the idle proposal")
            << u"proposal"_s << QByteArray("{}")
            << QJsonObject{{u"schemaVersion"_s, 1},        {u"id"_s, kNewID},
                           {u"artifactID"_s, kSameAsID},   {u"workflowRunID"_s, u""_s},
                           {u"status"_s, u"空闲"_s},       {u"dataLayer"_s, u"提案"_s},
                           {u"targetLayer"_s, u"投影"_s},  {u"writeBoundary"_s, boundary},
                           {u"source"_s, u""_s},           {u"summary"_s, u""_s},
                           {u"baseGeneratedAt"_s, u""_s},  {u"candidateGeneratedAt"_s, u""_s},
                           {u"candidateStore"_s, kAbsent}, {u"operations"_s, QJsonArray{}},
                           {u"createdAt"_s, kPinnedStamp}, {u"updatedAt"_s, kPinnedStamp}}
            << QString();
        // A given id carries over to the missing artifactID, which therefore has to be filled in
        // after the id is known.
        QTest::newRow("proposal with only an id")
            << u"proposal"_s << QByteArray(R"({"id":"P-1"})")
            << QJsonObject{{u"id"_s, u"P-1"_s}, {u"artifactID"_s, u"P-1"_s}} << QString();
        // The missing updatedAt follows createdAt, not the clock. With the clock pinned to 2024, a
        // stamp from 2023 tells the two apart.
        QTest::newRow("proposal with only createdAt")
            << u"proposal"_s << QByteArray(R"({"createdAt":"2023-01-02 03:04"})")
            << QJsonObject{{u"createdAt"_s, u"2023-01-02 03:04"_s}, {u"updatedAt"_s, u"2023-01-02 03:04"_s}}
            << QString();
        QTest::newRow("proposal status as case name")
            << u"proposal"_s << QByteArray(R"({"status":"pendingReview"})") << none << u"status"_s;
        QTest::newRow("proposal status 待审") << u"proposal"_s << QByteArray(R"({"status":"待审"})")
                                              << QJsonObject{{u"status"_s, u"待审"_s}} << QString();
        // An empty object is a candidate with store defaults, unlike a missing key, which means no
        // candidate. The references are spelled out here because decoding() looks for placeholders
        // at the top level alone and would not see one inside this object.
        QTest::newRow("proposal candidate {} is an empty store")
            << u"proposal"_s << QByteArray(R"({"candidateStore":{}})")
            << QJsonObject{{u"candidateStore"_s, QJsonObject{{u"schemaVersion"_s, 3},
                                                             {u"generatedAt"_s, kPinnedStamp},
                                                             {u"projectName"_s, u""_s},
                                                             {u"dataLayer"_s, u"投影"_s},
                                                             {u"sourceOfTruthRefs"_s, encodedDefaultRefs()},
                                                             {u"projectionBoundary"_s, boundary},
                                                             {u"nodes"_s, QJsonArray{}},
                                                             {u"edges"_s, QJsonArray{}}}}}
            << QString();
        // A null snapshot counts as no snapshot, so the operation is written back with its five
        // plain keys.
        QTest::newRow("operation with null afterNode")
            << u"proposal"_s << proposalWithOperation("afterNode", QJsonValue::Null)
            << QJsonObject{{u"operations"_s, QJsonArray{object(kOperation)}}} << QString();
        // A snapshot is stored as a whole node inside the operation and has to come back with all
        // its keys.
        QTest::newRow("operation with a node snapshot")
            << u"proposal"_s << proposalWithOperation("beforeNode", object(kNode))
            << QJsonObject{{u"operations"_s,
                            QJsonArray{object(proposalWithOperation("beforeNode", object(kNode)))[u"operations"_s]
                                           .toArray()[0]}}}
            << QString();
        QTest::newRow("operation without summary")
            << u"proposal"_s << proposalWithOperation("summary", QJsonValue::Undefined) << none
            << u"operations.[0].summary"_s;
        QTest::newRow("operation with unknown kind")
            << u"proposal"_s << proposalWithOperation("kind", u"addNode"_s) << none << u"operations.[0].kind"_s;
        // The path of an error grows with each level, so a bad node in a candidate is reported
        // from the proposal down to the key.
        QTest::newRow("proposal candidate with a bad node")
            << u"proposal"_s << QByteArray(R"({"candidateStore":)" + withNode("kind", u"人物 "_s) + "}") << none
            << u"candidateStore.nodes.[0].kind"_s;

        QTest::newRow("log line reads") << u"log"_s << kLogEntry << object(kLogEntry) << QString();
        QTest::newRow("log line without decision")
            << u"log"_s << without(kLogEntry, u"decision"_s) << none << u"decision"_s;
        // replace() changes the array in place, so it works on a copy of the constant.
        QTest::newRow("log line decision as case name")
            << u"log"_s << QByteArray(kLogEntry).replace("已拒绝", "rejected") << none << u"decision"_s;
        QTest::newRow("sync state reads") << u"sync"_s << kSyncState << object(kSyncState) << QString();
        QTest::newRow("sync state without reason")
            << u"sync"_s << without(kSyncState, u"reason"_s) << none << u"reason"_s;
        // A sync state is stricter than a store: null does not stand in for a default here but is
        // an error.
        QTest::newRow("sync state null signature") << u"sync"_s << QByteArray(kSyncState).replace("\"abc\"", "null")
                                                   << none << u"suppressedCandidateSignature"_s;
    }

    // Decodes one row and checks it in one of two ways: by a part of the error message if the row
    // has a failure text, otherwise key by key against the object written back.
    void decoding()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QJsonObject, expected);
        QFETCH(QString, failure);
        // Has to be in place before decoding, since that is when missing stamps are filled in.
        const Clock::Override clock(kPinnedNow);

        const auto decoded = decodeAs(record, json);
        const QString error = std::holds_alternative<QString>(decoded) ? std::get<QString>(decoded) : QString();
        // A row with a failure text ends in this branch; its expected object is empty and not
        // looked at.
        if (!failure.isEmpty()) {
            QVERIFY2(std::holds_alternative<QString>(decoded), "decoded although it should fail");
            QVERIFY2(error.contains(failure), qPrintable(error));
            return;
        }
        QVERIFY2(std::holds_alternative<QJsonObject>(decoded), qPrintable(error));
        const QJsonObject written = std::get<QJsonObject>(decoded);
        static const QRegularExpression upperUuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
        // Just the keys named by the row are checked, so a row can list the few it is about.
        // Further keys in the written object do not make it fail.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QString key = it.key();
            // toString() gives an empty string for numbers, arrays and objects. Those match no
            // placeholder and reach the plain comparison at the end: for schemaVersion 3 the
            // placeholder is empty and the values are compared as numbers.
            const QString placeholder = it.value().toString();
            if (placeholder == kAbsent)
                QVERIFY2(!written.contains(key), qPrintable(key));
            else if (placeholder == kNewID)
                QVERIFY2(upperUuid.match(written[key].toString()).hasMatch(), qPrintable(key));
            else if (placeholder == kSameAsID)
                QCOMPARE(written[key], written[u"id"_s]);
            else if (placeholder == kDefaultRefs)
                QCOMPARE(written[key], encodedDefaultRefs());
            else
                QCOMPARE(written[key], it.value());
        }
    }

    // Removes each key in turn and expects decoding to fail, so the nine keys of the log entry and
    // the four of the sync state are all shown to be required.
    void everyKeyOfALogLineAndASyncStateIsRequired()
    {
        // keys() returns a list of its own, so the temporary object it is taken from may be gone
        // while the loop runs.
        for (const QString &key : object(kLogEntry).keys())
            QVERIFY2(!json::fromJsonBytes<StorygraphDeltaLogEntry>(without(kLogEntry, key)), qPrintable(key));
        for (const QString &key : object(kSyncState).keys())
            QVERIFY2(!json::fromJsonBytes<StorygraphSyncState>(without(kSyncState, key)), qPrintable(key));
    }

    // Default ids are made anew for each value, both when decoding and when a query path step is
    // built in code. A shared default would give two proposals the same identity.
    void proposalsWithoutIdsGetDifferentIds()
    {
        const auto first = json::fromJsonBytes<StorygraphDeltaProposalStore>("{}");
        const auto second = json::fromJsonBytes<StorygraphDeltaProposalStore>("{}");
        QVERIFY(first && second);
        QVERIFY(first->id != second->id);
        QVERIFY(StorygraphQueryPathStep{}.id != StorygraphQueryPathStep{}.id);
    }

    // isMode says that the text is the raw value of some mode, isWhitelist that it is that of the
    // one mode. The near misses show that spaces and letter case count.
    void rawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("isWhitelist");
        QTest::addColumn<bool>("isMode");
        QTest::newRow("硬 canon 白名单") << u"硬 canon 白名单"_s << true << true;
        QTest::newRow("主纲锚定") << u"主纲锚定"_s << false << true;
        QTest::newRow("without spaces") << u"硬canon白名单"_s << false << false;
        QTest::newRow("capital Canon") << u"硬 Canon 白名单"_s << false << false;
        QTest::newRow("case name") << u"hardCanonWhitelist"_s << false << false;
    }

    void rawValues()
    {
        QFETCH(QString, raw);
        QFETCH(bool, isWhitelist);
        QFETCH(bool, isMode);
        const auto mode = enumFromRawValue<StorySystemSourceMode>(raw);
        QCOMPARE(mode.has_value(), isMode);
        // An empty optional is unequal to every mode, so this line also holds for texts that are
        // no mode at all.
        QCOMPARE(mode == StorySystemSourceMode::hardCanonWhitelist, isWhitelist);
        QVERIFY(!enumFromRawValue<StorySystemSourceKind>(u"storyBible"));
        QVERIFY(enumFromRawValue<StorySystemSourceKind>(u"Story Bible") == StorySystemSourceKind::storyBible);
        // Counts UTF-8 bytes to catch a changed character or space: four Chinese characters at 3
        // bytes, canon with 5 and two spaces make 19.
        QCOMPARE(rawValue(StorySystemSourceMode::hardCanonWhitelist).toUtf8().size(), 19);
        QCOMPARE(storygraphProjectionBoundaryText.toUtf8().size(), 166);
    }

    // Fixes kind, order, path and layer of the default references, as these are written into each
    // store that does not bring its own.
    void defaultSourcesAreSixFixedEntriesWithRunStableIds()
    {
        const QList<StorySystemSourceRef> &refs = defaultSourceOfTruthRefs();
        const QList<StorySystemSourceKind> kinds{
            StorySystemSourceKind::manuscript,   StorySystemSourceKind::storyBible,
            StorySystemSourceKind::memoryDelta,  StorySystemSourceKind::handoff,
            StorySystemSourceKind::chapterIndex, StorySystemSourceKind::projectRules};
        // The first and fourth entries, manuscript and handoff, have no fixed path. The list runs
        // parallel to the kinds above.
        const QStringList paths{
            QString(), u".norvelle/settings/novel_settings.json"_s, u".norvelle/memory/"_s,
            QString(), u".norvelle/chapter_index.json"_s,           u".norvelle/project_rules.md"_s};
        // Has to come before the loop: a mismatch ends the test here, so kinds and paths are not
        // indexed past their six entries.
        QCOMPARE(refs.size(), 6);
        QSet<QString> ids;
        for (qsizetype i = 0; i < refs.size(); ++i) {
            QCOMPARE(refs[i].kind, kinds[i]);
            QCOMPARE(refs[i].relativePath, paths[i]);
            QCOMPARE(refs[i].layer, StorySystemDataLayer::sourceOfTruth);
            QVERIFY(!refs[i].label.isEmpty() && !refs[i].boundary.isEmpty());
            QCOMPARE(refs[i].id, refs[i].id.toUpper());
            ids.insert(refs[i].id);
        }
        // The set drops duplicates, so six entries left mean six different ids.
        QCOMPARE(ids.size(), 6);
        QCOMPARE(refs[0].label, u"正文文件"_s);
        QCOMPARE(refs[5].boundary, u"规则包约束 AI 行为；Storygraph 不直接修改规则。"_s);
        // Repeated calls and new stores must give equal lists, ids included. Ids made afresh each
        // time would make two otherwise equal default stores differ.
        QCOMPARE(defaultSourceOfTruthRefs(), refs);
        QCOMPARE(StorygraphStore{}.sourceOfTruthRefs, refs);
    }

    // Sends 60 random stores and proposals through real files and expects equal values with equal
    // hashes. The seed is fixed, so a round number in a failure message leads to the same data on
    // the next run.
    void writtenStoresAndProposalsReadBackEqual()
    {
        const Clock::Override clock(kPinnedNow);
        QTemporaryDir folder;
        // The storygraph subfolder does not exist yet, so the first write also shows that the
        // writer creates it.
        const QString path = folder.filePath(u"storygraph/storygraph.json"_s);
        std::mt19937 random(20240610);
        for (int round = 0; round < 60; ++round) {
            const StorygraphStore store = randomStore(random);
            const StorygraphStore back = writtenAndReadBack(store, path);
            // Compared before the whole store, so that an absent list turned into an empty one, or
            // the reverse, is reported as just that.
            QCOMPARE(back.worldMaps.has_value(), store.worldMaps.has_value());
            QCOMPARE(back.signalList.has_value(), store.signalList.has_value());
            QVERIFY2(back == store, qPrintable(u"round %1"_s.arg(round)));
            // Equal values must have equal hashes, or a lookup in a QHash or QSet would miss them.
            QCOMPARE(qHash(back), qHash(store));

            StorygraphDeltaProposalStore proposal;
            proposal.status = StorygraphDeltaProposalStatus::pendingReview;
            proposal.summary = trickyText(random);
            // Even rounds carry a candidate and odd ones do not, so both forms of the proposal are
            // written.
            if (round % 2 == 0)
                proposal.candidateStore = store;
            // One operation has both node snapshots, the other just the edge before its removal.
            // The snapshots left unset have to be read back as unset.
            proposal.operations = {
                StorygraphDeltaOperation{.kind = StorygraphDeltaOperationKind::updateNode,
                                         .targetID = trickyText(random),
                                         .targetTitle = trickyText(random),
                                         .summary = trickyText(random),
                                         .beforeNode = randomNode(random),
                                         .afterNode = randomNode(random)},
                StorygraphDeltaOperation{.kind = StorygraphDeltaOperationKind::removeEdge,
                                         .beforeEdge = randomEdge(random)},
            };
            const StorygraphDeltaProposalStore proposalBack =
                writtenAndReadBack(proposal, folder.filePath(u"storygraph/storygraph_pending_delta.json"_s));
            QVERIFY2(proposalBack == proposal, qPrintable(u"round %1"_s.arg(round)));
            QCOMPARE(qHash(proposalBack), qHash(proposal));
        }
        // No candidate: no key; a bare operation has five keys.
        StorygraphDeltaProposalStore bare;
        bare.operations = {StorygraphDeltaOperation{}};
        const QJsonObject written = json::toJsonObject(bare).value();
        QVERIFY(!written.contains(u"candidateStore"_s));
        // The five are id, kind, targetID, targetTitle and summary; unset snapshots add no key,
        // not even a null.
        QCOMPARE(written[u"operations"_s].toArray()[0].toObject().size(), 5);
    }

    // Shows what equality takes into account, since code that compares stores to detect a change
    // depends on it.
    void equalityCoversOrderAndStamps()
    {
        StorygraphNode node{.id = u"n"_s,
                            .evidenceRefs = {StorygraphEvidenceRef{.id = u"a"_s}, StorygraphEvidenceRef{.id = u"b"_s}}};
        StorygraphNode reordered = node;
        // The same two references in the other order make a different node: lists are compared by
        // position.
        std::swap(reordered.evidenceRefs[0], reordered.evidenceRefs[1]);
        QVERIFY(node != reordered);
        StorygraphStore store;
        StorygraphStore later = store;
        // The stamp is part of the value, so the same content generated at another time is not
        // equal.
        later.generatedAt = u"2099-01-01 00:00"_s;
        QVERIFY(store != later);
        StorygraphStore withEmptyMaps = store;
        // An absent list and a present empty one are different values, in line with the JSON,
        // where one has no key and the other an empty array.
        withEmptyMaps.worldMaps.emplace();
        QVERIFY(store != withEmptyMaps);
        StorygraphWorldMapHotspot zero{.x = 0.0};
        StorygraphWorldMapHotspot negativeZero = zero;
        // 0.0 == -0.0 holds although their bits differ, so a hash taken from the raw bits would
        // break the rule that equal values hash alike. The copy keeps all other fields the same.
        negativeZero.x = -0.0;
        QCOMPARE(zero, negativeZero);
        QCOMPARE(qHash(zero), qHash(negativeZero));
        const StorygraphQueryNodeHit hit{.node = node, .score = 3};
        // A hit has no id of its own but answers with that of its node.
        QCOMPARE(hit.id(), u"n"_s);
    }

    // A signature made up of white space counts as none, and the ideographic space U+3000 is
    // included. Spaces around real text do not matter.
    void hasSuppressedCandidate_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<bool>("suppressed");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces and newlines") << u" \n\t\u3000\n"_s << false;
        QTest::newRow("a signature with spaces") << u" abc "_s << true;
    }

    void hasSuppressedCandidate()
    {
        QFETCH(QString, signature);
        QFETCH(bool, suppressed);
        QCOMPARE(StorygraphSyncState{.suppressedCandidateSignature = signature}.hasSuppressedCandidate(), suppressed);
    }

    // JSON has no notation for NaN, so encoding has to fail and must not write something else in
    // its place. The test also shows that the refusal leaves an existing file alone.
    void nonFiniteHotspotCoordinateIsNotWritten()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"storygraph.json"_s);
        StorygraphStore store;
        store.projectName = u"旧"_s;
        // Puts a valid store on disk first, so that there is something a failed write could
        // damage.
        QVERIFY(writeJsonValue(storygraphStoreJson(store).value(), path));
        const QByteArray before = TextFile::readBytes(path).value();

        store.projectName = u"新"_s;
        StorygraphWorldMap map{.id = u"world-map::1"_s};
        map.hotspots.append(StorygraphWorldMapHotspot{.width = std::numeric_limits<double>::quiet_NaN()});
        store.worldMaps = QList<StorygraphWorldMap>{map};
        const auto encoded = storygraphStoreJson(store);
        // Checked before error() is read below, because an expected that holds a value has no
        // error to give.
        QVERIFY(!encoded);
        QCOMPARE(u"Storygraph 保存失败："_s + encoded.error().message,
                 u"Storygraph 保存失败：地图热点坐标不是有限数值"_s);
        StorygraphDeltaProposalStore proposal;
        proposal.candidateStore = store;
        // The same coordinate has to be caught when the store is nested in a proposal as its
        // candidate.
        QVERIFY(!storygraphProposalJson(proposal));
        QVERIFY(!writeJSONFile(store, path)); // the plain writer refuses it as well
        // Byte for byte the old store: the encoding error must come up before the file is touched.
        QCOMPARE(TextFile::readBytes(path).value(), before);
    }

    // The projection file is read straight from the writer's form; whatever
    // else a file holds the stores' reader judges. Either way the read is
    // readJsonStore's: state, value, reason and the damaged-file mark.
    void theQuickReadIsTheStoresRead_data()
    {
        // Three outcomes occur: the quick reader takes the bytes, it declines and the general
        // reader loads them, or neither can read them. A row with taken set therefore has loaded
        // set as well.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken"); // by the quick reader
        QTest::addColumn<bool>("loaded");

        // Kept in a variable because the row with the cut book needs the same bytes again.
        const QByteArray book = bookSizedStoreBytes();
        QTest::newRow("a book-sized store as the save writes it") << book << true << true;
        std::mt19937 random(20261229);
        for (int round = 0; round < 8; ++round) // escapes, U+2028, four-byte characters, absent and empty lists
            QTest::addRow("a store of tricky texts %d", round)
                << storygraphStoreBytes(randomStore(random)).value() << true << true;
        QTest::newRow("the stored form without white space") << kSmallStore << true << true;
        // In JSON terms the name is an emoji written as the pair d83d and de00, a line break, 长
        // written as 957f, a slash and a quote. The quick reader has to decode all of these
        // itself.
        QTest::newRow("an escaped four-byte character and escapes")
            << replacedOnce(kSmallStore, R"("长夜")", "\"\\ud83d\\ude00\\n\\u957f\\/\\\"\"") << true << true;
        // The replacements run from the inside out, each on the result of the one before. Null
        // leaves the field as it is in an empty store, so the references become the defaults and
        // not an empty list.
        QTest::newRow("null lists and texts keep the empty store's values")
            << replacedOnce(replacedOnce(replacedOnce(kSmallStore, R"("edges":[])", R"("edges":null,"worldMaps":null)"),
                                         R"("projectName":"长夜")", R"("projectName":null)"),
                            R"("sourceOfTruthRefs":[])", R"("sourceOfTruthRefs":null)")
            << true << true;
        QTest::newRow("keys left out keep the empty store's values")
            << QByteArray(R"({"projectName":"长夜"})") << true << true;
        // Both lists must be present and empty afterwards. They also stand before generatedAt
        // here, so the quick reader cannot rely on alphabetical keys.
        QTest::newRow("empty maps and signals")
            << replacedOnce(kSmallStore, R"("edges":[])", R"("edges":[],"signals":[],"worldMaps":[])") << true << true;
        QTest::newRow("an empty object") << QByteArray("{}") << true << true;

        // Read by the stores' reader alone.
        QTest::newRow("a byte order mark") << QByteArray("\xEF\xBB\xBF") + kSmallStore << false << true;
        // The general reader ignores an unknown key; the quick one gives up on the whole text and
        // leaves it to the other.
        QTest::newRow("an unknown key") << replacedOnce(kSmallStore, R"("edges")", R"("extra":1,"edges")") << false
                                        << true;
        // The escape 004e is the letter N, so the key is projectName once decoded. The quick
        // reader does not take it in this spelling.
        QTest::newRow("an escaped key") << replacedOnce(kSmallStore, R"("projectName")", "\"project\\u004eame\"")
                                        << false << true;
        QTest::newRow("a key twice") << replacedOnce(kSmallStore, R"("edges":[])", R"("edges":[],"edges":[])") << false
                                     << true;
        // 3.0 is a whole number to the general reader, which accepts it as version 3; the quick
        // reader declines the spelling.
        QTest::newRow("a version as a fraction")
            << replacedOnce(kSmallStore, R"("schemaVersion":3)", R"("schemaVersion":3.0)") << false << true;
        // Replaces the title by an unknown key. The missing title is what makes both readers
        // refuse, as unknown keys are ignored.
        QTest::newRow("a node without its title")
            << replacedOnce(kSmallStore, R"("title":"第1章")", R"("x":"")") << false << false;
        QTest::newRow("a null node title")
            << replacedOnce(kSmallStore, R"("title":"第1章")", R"("title":null)") << false << false;
        QTest::newRow("an unknown node kind") << replacedOnce(kSmallStore, R"("章节")", R"("章")") << false << false;
        QTest::newRow("an unknown data layer") << replacedOnce(kSmallStore, R"("投影")", R"("投")") << false << false;
        QTest::newRow("a number for a text")
            << replacedOnce(kSmallStore, R"("projectName":"长夜")", R"("projectName":7)") << false << false;
        // d800 is the first half of a surrogate pair without its second. What it turns into is
        // left to the general reader, so that there is one answer and not two.
        QTest::newRow("an escaped lone surrogate")
            << replacedOnce(kSmallStore, R"("长夜")", "\"\\ud800\"") << false << true;
        // C3 opens a two-byte character, but 28 is a plain bracket and no continuation byte.
        QTest::newRow("bytes that are not UTF-8") << replacedOnce(kSmallStore, "长夜", "\xC3\x28") << false << false;
        // Half of the bytes leave the outer object unclosed, as in a file whose writing was broken
        // off.
        QTest::newRow("a cut book") << book.first(book.size() / 2) << false << false;
        QTest::newRow("a list for the store") << QByteArray("[]") << false << false;
        // A complete store followed by more text is no valid JSON document, so a reader must not
        // stop at the closing brace.
        QTest::newRow("text after the store") << kSmallStore + " {}" << false << false;
    }

    // Writes the same bytes to two files, reads one through the projection reader and the other
    // through readJsonStore, and compares everything a caller can see.
    void theQuickReadIsTheStoresRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        QFETCH(bool, loaded);
        // Both reads fill in a missing generatedAt; with a running clock they could fall into
        // different minutes and differ.
        const Clock::Override clock(kPinnedNow); // the empty store's stamp
        QTemporaryDir folder;
        // Two folders, because the mark for a damaged file is asked for by path: on a shared path
        // the second read could see the mark of the first.
        const QString quickPath = folder.filePath(u"quick/storygraph.json"_s);
        const QString fullPath = folder.filePath(u"full/storygraph.json"_s);
        QVERIFY(TextFile::writeAtomically(quickPath, bytes));
        QVERIFY(TextFile::writeAtomically(fullPath, bytes));

        // Called directly to learn which way the read goes; the results compared below look the
        // same either way.
        QCOMPARE(decodeStorygraphStoreQuickly(bytes).has_value(), taken);
        const StoreRead<StorygraphStore> quick = readStorygraphStoreFile(quickPath);
        const StoreRead<StorygraphStore> full = readJsonStore<StorygraphStore>(fullPath);
        QCOMPARE(full.loaded(), loaded);
        QCOMPARE(int(quick.state), int(full.state));
        // The message may contain the file's path, so the folder name is evened out first.
        QCOMPARE(QString(quick.error.message).replace(u"/quick/"_s, u"/full/"_s), full.error.message);
        // Compared for failed reads too: the value a caller is left with must not depend on the
        // reader.
        QVERIFY(quick.value == full.value);
        QCOMPARE(quick.value.worldMaps.has_value(), full.value.worldMaps.has_value());
        QCOMPARE(quick.value.signalList.has_value(), full.value.signalList.has_value());
        QCOMPARE(isUnreadableStore(quickPath), isUnreadableStore(fullPath));
        // Every number to its last digit (== takes -0 for 0).
        if (taken)
            QCOMPARE(storygraphStoreBytes(quick.value).value(), storygraphStoreBytes(full.value).value());
    }

    // A byte order mark in front is skipped and the store loads. Bytes that are not UTF-8 make the
    // file unreadable and are not replaced by a substitute character, which would alter the text
    // without notice.
    void storeFilesAreReadAsStrictUtf8()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"storygraph.json"_s);
        QVERIFY(TextFile::writeAtomically(path, QByteArray("\xEF\xBB\xBF{\"projectName\":\"长夜\"}")));
        const StoreRead<StorygraphStore> withBom = readJsonStore<StorygraphStore>(path);
        QVERIFY(withBom.loaded());
        QCOMPARE(withBom.value.projectName, u"长夜"_s);
        QVERIFY(TextFile::writeAtomically(path, QByteArray("{\"projectName\":\"\xC3\x28\"}")));
        QVERIFY(readJsonStore<StorygraphStore>(path).unreadable());
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc include comes last
// because it needs the complete class declared in this source file.
QTEST_GUILESS_MAIN(TestStorygraphRecords)
#include "tst_storygraph_records.moc"
