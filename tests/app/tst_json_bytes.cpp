/*
 * Compares two ways of turning a record into JSON: the value path builds a QJsonValue that Qt then
 * spells, the direct path goes from the record to bytes. Hand-picked and generated inputs go
 * through both, and the results must agree, failures included. The generators draw from a
 * QRandomGenerator with a fixed seed, so a failing round comes back on the next run. The record
 * types near the top give the mechanism many kinds of field, among them one with only a value
 * codec. Further tests cover the spelling of numbers, a leading U+FEFF and the refusal of
 * non-finite numbers.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

#include "app/Json.h"
#include "app/JsonNestedFormat.h"
#include "app/JsonStore.h"
#include "intelligence/IntelligenceRecords.h"
#include "intelligence/SemanticIndexFile.h"
#include "storygraph/StorygraphRecords.h"

using namespace Qt::StringLiterals;

// The stores' bytes are written without Qt's JSON writer; every file written
// before must come out byte for byte the same. Qt's indented writer is the
// reference here.

namespace {

QByteArray qtIndented(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    // QJsonDocument holds only an array or an object, so a scalar is written inside a one-element
    // array and the brackets are cut off: 42 gives [42], and mid(1, 2) leaves 42. The line feed is
    // added because the indented form ends with one. An Undefined value becomes null in the array.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2) + '\n';
}

// Takes UTF-16 units one by one, so that lone surrogates, noncharacters and an embedded U+0000 get
// into the text as they are.
QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (char16_t u : list)
        text.append(QChar(u));
    return text;
}

// Texts that take every branch of the string writer.
QStringList awkwardTexts()
{
    // Some entries sit on a border: 0x07FF is the last unit with two UTF-8 bytes and 0x0800 the
    // first with three. The 300 line feeds each grow from one unit to a backslash and an n, so 301
    // units become 601 bytes.
    return {u""_s,
            u"/"_s,
            u"a/b\\c\"d"_s,
            units({0x0, 0x1, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0x1F, 0x20, 0x7F}),
            u"第12章《风起》"_s,
            units({0x2028, 0x2029, 0x0085, 0xFEFF, 0xFFFE, 0xFFFF, 0x07FF, 0x0800, 0xE000}),
            u"😀 emoji, 𠀀 Ext-B"_s,
            units({0xD83D}),                 // high surrogate at the end
            units({0xD83D, u'a'}),           // high surrogate before a letter
            units({0xDE00, u'x'}),           // low surrogate alone
            units({0xDE00, 0xD83D}),         // the pair reversed
            units({0xD83D, 0xD83D, 0xDE00}), // a lone one before a whole pair
            u"é ü ß"_s,
            QString(300, u'\n') + u"x"_s, // escapes beyond the plain budget
            units({0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0xD800, 0xDBFF, 0xDC00})};
}

// One random text from awkward pieces and raw UTF-16 units.
QString randomText(QRandomGenerator &random)
{
    static const QStringList pieces = awkwardTexts();
    QString text;
    const int parts = random.bounded(6);
    for (int i = 0; i < parts; ++i) {
        switch (random.bounded(3)) {
        case 0:
            text += pieces.at(random.bounded(pieces.size()));
            break;
        case 1:
            text += QChar(char16_t(random.bounded(0x10000)));
            break;
        default:
            text += QChar(char16_t(0x4E00 + random.bounded(0x5000)));
        }
    }
    return text;
}

// Mixes four kinds of doubles: raw bit patterns, exact eighths from -125 to 124.875, fractions
// scaled by 10^-30 to 10^29, and 64-bit whole numbers. The result must be finite, since the tests
// that use it expect encoding to succeed.
double randomDouble(QRandomGenerator &random)
{
    switch (random.bounded(4)) {
    case 0: {
        double d = 0;
        // An exponent field of all ones means infinity or NaN, about one pattern in 2048, so the
        // draw repeats until the bits form a finite number. memcpy reinterprets them without
        // breaking the aliasing rules.
        do {
            const quint64 bits = random.generate64();
            std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        return d;
    }
    case 1:
        return double(random.bounded(2000) - 1000) / 8;
    case 2:
        return random.generateDouble() * std::pow(10.0, random.bounded(60) - 30);
    default:
        return double(qint64(random.generate64()));
    }
}

// Depth bounds the recursion: up to depth 3, kinds 6 and 7 may open a container; from depth 4 on
// only scalars are drawn. A caller that starts at depth 2 thus gets at most two levels of
// containers. Kinds 4 and 5 both give text, which doubles its share.
QJsonValue randomValue(QRandomGenerator &random, int depth)
{
    const int kind = random.bounded(depth > 3 ? 6 : 8);
    switch (kind) {
    case 0:
        return QJsonValue();
    case 1:
        return random.bounded(2) == 1;
    case 2:
        // The shift by 0 to 63 bits spreads the magnitudes; without it nearly all numbers would be
        // huge and small integers would hardly occur.
        return qint64(random.generate64()) >> random.bounded(64);
    case 3:
        return randomDouble(random);
    case 4:
    case 5:
        return randomText(random);
    case 6: {
        QJsonArray array;
        const int n = random.bounded(5);
        for (int i = 0; i < n; ++i)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        const int n = random.bounded(5);
        // A repeated key replaces the earlier member, so the object may hold fewer than n. Both
        // arguments draw from the same generator in an order that C++ leaves open, so one seed can
        // give other values under another compiler.
        for (int i = 0; i < n; ++i)
            object.insert(randomText(random), randomValue(random, depth + 1));
        return object;
    }
    }
}

// Records with every kind of field the mechanism writes.
enum class Shade { light, dark };

struct Leaf {
    QString text;
    double weight = 0;
    friend bool operator==(const Leaf &, const Leaf &) = default;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("text", &Leaf::text), json::field("weight", &Leaf::weight)};
    }
};

// A field type with a codec of its own and no direct form.
struct Pair {
    QString left;
    double right = 0;
    friend bool operator==(const Pair &, const Pair &) = default;
};

} // namespace

// Specialisations must stand in a namespace that encloses json, which the unnamed one does not, so
// it is closed above and opened again below. They also have to come before the first use that
// would instantiate them.
template <>
struct json::EnumTraits<Shade> {
    static constexpr std::array cases{EnumCase{Shade::light, u"浅"}, EnumCase{Shade::dark, u"深 / 暗"}};
};

template <>
struct json::Codec<Pair> {
    static QJsonValue encode(const Pair &pair, EncodeContext &)
    {
        // This text is the switch that makes the codec return Undefined, which lets a test see how
        // both paths treat a member without a value. Other pairs become an array such as ["x",1].
        if (pair.left == u"undefined")
            return QJsonValue(QJsonValue::Undefined);
        return QJsonArray{pair.left, pair.right};
    }
    static bool decode(const QJsonValue &, Pair &, DecodeContext &) { return false; }
};

namespace {

// The keys are declared out of order, zeta before alpha, while QJsonObject keeps its keys sorted;
// the direct path has to arrive at the same order or the bytes differ. A new member also needs an
// entry in jsonFields() and a value in randomEverything(), or it goes untested.
struct Everything {
    QString zeta;
    bool alpha = false;
    int small = 0;
    qint64 big = 0;
    quint32 unsignedCount = 0;
    double ratio = 0;
    Shade shade = Shade::light;
    std::optional<QString> note;
    std::optional<Shade> accent;
    std::optional<Leaf> leaf;
    QList<Leaf> leaves;
    QList<QStringList> nested;
    QMap<QString, int> counts;
    QMap<QString, QJsonValue> extras;
    QSet<QString> tags;
    QJsonValue raw;
    QJsonObject rawObject;
    Pair pair;
    QList<Pair> pairs;
    std::optional<QList<Shade>> shades;
    friend bool operator==(const Everything &, const Everything &) = default;
    static constexpr auto jsonFields()
    {
        using R = Everything;
        return std::tuple{json::field("zeta", &R::zeta),
                          json::field("alpha", &R::alpha),
                          json::field("small", &R::small),
                          json::field("big", &R::big),
                          json::field("unsignedCount", &R::unsignedCount),
                          json::field("ratio", &R::ratio),
                          json::field("shade", &R::shade),
                          json::field("note", &R::note),
                          json::field("accent", &R::accent),
                          json::field("leaf", &R::leaf),
                          json::field("leaves", &R::leaves),
                          json::field("nested", &R::nested),
                          json::field("counts", &R::counts),
                          json::field("extras", &R::extras),
                          json::field("tags", &R::tags),
                          json::field("raw", &R::raw),
                          json::field("rawObject", &R::rawObject),
                          json::field("pair", &R::pair),
                          json::field("pairs", &R::pairs),
                          json::field("shades", &R::shades)};
    }
};

// The draws form one sequence, so inserting or removing one changes the fields after it for the
// same seed. The maps and the set may end up smaller than the drawn count when texts repeat.
Everything randomEverything(QRandomGenerator &random)
{
    Everything value;
    value.zeta = randomText(random);
    value.alpha = random.bounded(2) == 1;
    value.small = int(random.generate());
    value.big = qint64(random.generate64());
    value.unsignedCount = random.generate();
    value.ratio = randomDouble(random);
    value.shade = random.bounded(2) ? Shade::dark : Shade::light;
    if (random.bounded(2))
        value.note = randomText(random);
    if (random.bounded(2))
        value.accent = Shade::dark;
    if (random.bounded(2))
        value.leaf = Leaf{randomText(random), randomDouble(random)};
    for (int i = random.bounded(4); i > 0; --i)
        value.leaves.append(Leaf{randomText(random), randomDouble(random)});
    for (int i = random.bounded(3); i > 0; --i) {
        QStringList list;
        for (int j = random.bounded(3); j > 0; --j)
            list.append(randomText(random));
        value.nested.append(list);
    }
    for (int i = random.bounded(4); i > 0; --i)
        value.counts.insert(randomText(random), int(random.generate()));
    for (int i = random.bounded(4); i > 0; --i)
        value.extras.insert(randomText(random), random.bounded(4) ? randomValue(random, 2) : QJsonValue());
    for (int i = random.bounded(4); i > 0; --i)
        value.tags.insert(randomText(random));
    value.raw = randomValue(random, 1);
    value.rawObject = QJsonObject{{randomText(random), randomValue(random, 2)}};
    // About one pair in four gets the text that its codec turns into Undefined.
    value.pair = Pair{random.bounded(4) ? randomText(random) : u"undefined"_s, randomDouble(random)};
    for (int i = random.bounded(3); i > 0; --i)
        value.pairs.append(Pair{randomText(random), randomDouble(random)});
    // Three outcomes: no value, an empty list and a list of two. The first two are different
    // states of the optional.
    if (random.bounded(2))
        value.shades = random.bounded(2) ? QList<Shade>{} : QList<Shade>{Shade::dark, Shade::light};
    return value;
}

// Encodes one record both ways and takes Qt's indented spelling of the value as the expected text.
// Each result is tested before it is dereferenced. QVERIFY and QCOMPARE return from this helper
// only, so a caller goes on after a failure, which Qt Test has already recorded.
template <typename T>
void compareWithTheValuePath(const T &value)
{
    const auto viaValue = json::toJsonValue(value);
    QVERIFY(viaValue.hasValue());
    const auto direct = json::toJsonBytes(value);
    QVERIFY(direct.hasValue());
    QCOMPARE(*direct, qtIndented(*viaValue));
}

} // namespace

// The data table's column and QFETCH need the type in Qt's metatype system. The macro specialises
// a Qt template and so stands outside any namespace.
Q_DECLARE_METATYPE(Everything)

class TestJsonBytes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatMatchesQtsWriter_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("empty object") << QJsonValue(QJsonObject{});
        QTest::newRow("empty array") << QJsonValue(QJsonArray{});
        QTest::newRow("empty containers inside")
            << QJsonValue(QJsonObject{{u"a"_s, QJsonObject{}}, {u"b"_s, QJsonArray{QJsonArray{}, QJsonObject{}}}});
        QTest::newRow("scalar string") << QJsonValue(u"顶层"_s);
        QTest::newRow("scalar null") << QJsonValue();
        QTest::newRow("scalar undefined") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("bools and null") << QJsonValue(QJsonArray{true, false, QJsonValue()});
        QTest::newRow("undefined in an array") << QJsonValue(QJsonArray{QJsonValue(QJsonValue::Undefined), 1});
        int i = 0;
        for (const QString &text : awkwardTexts()) {
            const QByteArray name = "text " + QByteArray::number(i++);
            QTest::newRow(name.constData()) << QJsonValue(QJsonObject{{text, text}, {u"k"_s, QJsonArray{text}}});
        }
        const double doubles[] = {0.0,
                                  -0.0,
                                  0.1,
                                  1e21,
                                  1e-7,
                                  -1.5e300,
                                  5e-324,
                                  3.0,
                                  123456789.125,
                                  9007199254740992.0,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min()};
        QJsonArray doubleArray;
        for (double d : doubles)
            doubleArray.append(d);
        QTest::newRow("doubles") << QJsonValue(doubleArray);
        // Up to 2^53 a double holds every integer, but 2^53 + 1 has no double of its own, so this
        // row shows whether integers keep their digits or pass through a double.
        const qint64 integers[] = {0,
                                   -1,
                                   3,
                                   (qint64(1) << 53) - 1,
                                   qint64(1) << 53,
                                   (qint64(1) << 53) + 1,
                                   std::numeric_limits<qint64>::max(),
                                   std::numeric_limits<qint64>::min()};
        QJsonArray integerArray;
        for (qint64 n : integers)
            integerArray.append(n);
        QTest::newRow("integers") << QJsonValue(integerArray);
        // The keys 𠀀 (U+20000) and U+E000 tell two sort orders apart: by UTF-16 unit the first
        // comes earlier, as it starts with 0xD840, while by code point or UTF-8 byte it comes
        // later. The mixed case, empty and prefix keys pin the rest of the order.
        QTest::newRow("key order") << QJsonValue(QJsonObject{{u"b"_s, 1},
                                                             {u"B"_s, 2},
                                                             {u"_"_s, 3},
                                                             {u""_s, 4},
                                                             {u"é"_s, 5},
                                                             {u"中"_s, 6},
                                                             {u"𠀀"_s, 7},
                                                             {units({0xE000}), 8},
                                                             {u"ab"_s, 9},
                                                             {u"a"_s, 10}});
        QTest::newRow("parsed document") << QJsonValue(QJsonDocument::fromJson(
                                                           R"({"n":[1,1.0,-0,2.5e3,9007199254740993,1e400],
                                                              "s":"\u2028\ud800x\/","o":{"z":{"y":[[]]}}})")
                                                           .object());
        QJsonValue deep = u"底"_s;
        // Objects and arrays alternate: level 0 wraps the text in an object, level 1 puts that
        // object and the number 1 into an array, and level 39 leaves an array outermost. The
        // indentation therefore has to grow correctly through 40 levels.
        for (int level = 0; level < 40; ++level)
            deep = level % 2 ? QJsonValue(QJsonArray{deep, level}) : QJsonValue(QJsonObject{{u"层"_s, deep}});
        QTest::newRow("deep") << deep;
    }

    void formatMatchesQtsWriter()
    {
        QFETCH(QJsonValue, value);
        QCOMPARE(json::format(value), qtIndented(value));
        // A list element of the top object, as the item-by-item stores write it.
        const QJsonValue wrapped = QJsonObject{{u"list"_s, QJsonArray{value}}};
        // The element's text must carry its own indentation and no line feed at the end, because
        // the text around it supplies only the breaks. With four spaces a level, an element of a
        // list inside the top object starts at eight.
        QCOMPARE("{\n    \"list\": [\n" + json::formatNestedListElement(value) + "\n    ]\n}\n",
                 qtIndented(wrapped));
    }

    void formatMatchesQtsWriterOnGeneratedValues()
    {
        QRandomGenerator random(20261219);
        for (int round = 0; round < 400; ++round) {
            const QJsonValue value = randomValue(random, 0);
            const QByteArray expected = qtIndented(value);
            const QByteArray actual = json::format(value);
            if (actual != expected)
                QFAIL(qPrintable(u"round %1: %2"_s.arg(round).arg(QString::fromUtf8(expected))));
        }
    }

    // Numbers are spelled without Qt's formatter: its spelling over every
    // exponent, random bit patterns and the usual decimals.
    void doublesAreSpelledAsQtSpellsThem()
    {
        qsizetype checked = 0;
        // QFAIL returns from the lambda only, so a mismatch is recorded, the loops carry on with
        // the next number and the counter is not raised. Non-finite numbers are skipped without
        // being counted.
        const auto check = [&checked](double d) {
            if (!std::isfinite(d))
                return;
            QByteArray ours;
            json::appendDouble(ours, d);
            const QByteArray qts = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
            if (ours != qts)
                QFAIL(qPrintable(u"%1: %2 instead of %3"_s.arg(d, 0, 'g', 17).arg(QString::fromLatin1(ours),
                                                                                   QString::fromLatin1(qts))));
            ++checked;
        };
        for (double d : {0.0, -0.0, 0.1, -0.1, 1e21, 1e-7, 1e5, 1e4, 12345678901234567890.0, 1e-4, 5e-324,
                         std::numeric_limits<double>::max(), std::numeric_limits<double>::min()})
            check(d);
        // The range runs past both ends of double: 10^-325 underflows to zero, and 12 times 10^308
        // overflows to infinity, which check() skips. In between, mantissas of one to nine digits
        // meet each exponent, subnormal numbers included.
        for (int exponent = -325; exponent <= 308; ++exponent) {
            for (int mantissa : {1, 12, 99, 123456789})
                check(mantissa * std::pow(10.0, exponent));
        }
        QRandomGenerator random(4242);
        for (int i = 0; i < 100000; ++i) {
            check(randomDouble(random));
            check(std::round(random.generateDouble() * 1e6) / 1e6);
        }
        // The random loop makes 2 times 100,000 calls and the loops before it add some 2,500, so
        // the bound fails if numbers were skipped on a large scale.
        QVERIFY(checked > 200000);
    }

    void recordBytesMatchTheValuePath_data()
    {
        QTest::addColumn<Everything>("value");
        QTest::newRow("defaults") << Everything{};
        Everything full;
        full.zeta = u"最后的键 / 😀"_s;
        full.alpha = true;
        full.small = -7;
        full.big = (qint64(1) << 53) + 1;
        full.unsignedCount = std::numeric_limits<quint32>::max();
        full.ratio = 0.1;
        full.shade = Shade::dark;
        full.note = units({0x2028, 0xD800});
        full.accent = Shade::light;
        full.leaf = Leaf{u"叶"_s, -0.0};
        full.leaves = {Leaf{u"a\nb"_s, 1e21}, Leaf{QString(), 3.0}};
        full.nested = {{}, {u"x"_s, u""_s}};
        full.counts = {{u"b"_s, 2}, {u"a"_s, 1}, {u"中"_s, 3}, {u"𠀀"_s, 4}, {units({0xE000}), 5}};
        // Null and Undefined differ here: a QJsonObject stores the first and drops a key given the
        // second.
        full.extras = {{u"kept"_s, QJsonArray{1, u"x"_s}},
                       {u"null"_s, QJsonValue()},
                       {u"gone"_s, QJsonValue(QJsonValue::Undefined)}};
        full.tags = {u"乙"_s, u"甲"_s, u"B"_s, u"a"_s};
        full.raw = QJsonObject{{u"q"_s, QJsonObject{}}, {u"p"_s, QJsonArray{}}};
        full.rawObject = QJsonObject{{u"n"_s, 9007199254740993LL}};
        full.pair = Pair{u"左"_s, 2.5};
        // The codec's Undefined now sits in a list, where leaving it out would shift the pair
        // after it. The direct path must give the same elements as the value path.
        full.pairs = {Pair{u"undefined"_s, 0}, Pair{u"x"_s, 1}};
        full.shades = QList<Shade>{};
        QTest::newRow("every field") << full;
        Everything left = full;
        left.raw = QJsonValue(QJsonValue::Undefined);
        left.pair = Pair{u"undefined"_s, 0};
        left.shades = std::nullopt;
        QTest::newRow("members that encode to undefined") << left;
        // Whole numbers held as doubles: a QJsonValue makes those up to 2^53
        // integers, which the value path writes with their digits.
        Everything whole;
        whole.ratio = 1.8e9;
        whole.leaf = Leaf{u"a"_s, 100000.0};
        // The doubles ending in 992 and 994 are neighbours, 2^53 and 2^53 + 2, so the border of
        // the integer range is tested from both sides.
        whole.leaves = {Leaf{u"b"_s, -9007199254740992.0}, Leaf{u"c"_s, 9007199254740992.0},
                        Leaf{u"d"_s, 9007199254740994.0}, Leaf{u"e"_s, -1e15}, Leaf{u"f"_s, 1e21}};
        whole.pair = Pair{u"g"_s, 120000000.0};
        QTest::newRow("whole numbers as doubles") << whole;
        QRandomGenerator random(77);
        for (int i = 0; i < 60; ++i)
            QTest::newRow(qPrintable(u"generated %1"_s.arg(i))) << randomEverything(random);
    }

    void recordBytesMatchTheValuePath()
    {
        QFETCH(Everything, value);
        compareWithTheValuePath(value);
    }

    void projectStoresMatchTheValuePath()
    {
        HierarchicalMemoryStore hierarchy;
        hierarchy.projectName = u"《旧城》"_s;
        for (int i = 0; i < 3; ++i) {
            HierarchicalMemoryNode node;
            node.id = u"chapter::%1"_s.arg(i);
            node.title = u"第%1章 / 雨夜"_s.arg(i);
            node.aliases = {u"别名\u2028"_s};
            node.evidenceSnippets.append(HierarchicalMemoryEvidenceSnippet{});
            hierarchy.nodes.append(node);
            hierarchy.edges.append(HierarchicalMemoryEdge{});
        }
        compareWithTheValuePath(hierarchy);

        StorygraphStore storygraph;
        storygraph.nodes.append(StorygraphNode{});
        storygraph.edges.append(StorygraphEdge{});
        storygraph.worldMaps = QList<StorygraphWorldMap>{StorygraphWorldMap{}};
        compareWithTheValuePath(storygraph);

        ProjectSemanticIndex index;
        ProjectSemanticIndexEntry entry;
        entry.title = u"第1章"_s;
        // 0.30000000000000004 needs all 17 digits to read back as the same double, and the terms
        // include a quote to escape, an empty key and the surrogate pair against U+E000 again.
        entry.vector = SparseTermVector::fromTerms({{u"雨夜"_s, 0.1},
                                                    {u"𠀀"_s, 1e-7},
                                                    {units({0xE000}), 3.0},
                                                    {u"a\"b"_s, 0.30000000000000004},
                                                    {u""_s, -0.0}});
        index.entries = {entry, ProjectSemanticIndexEntry{}};
        compareWithTheValuePath(index);

        // Both paths have to refuse the NaN with the same words. Qt's own writer would spell it as
        // null, and the number would be lost unnoticed.
        index.entries[0].vector = SparseTermVector::fromTerms({{u"雨夜"_s, 0.5}, {u"旧城"_s, std::nan("")}});
        const auto viaValue = json::toJsonValue(index);
        const auto direct = json::toJsonBytes(index);
        QVERIFY(!viaValue.hasValue());
        QVERIFY(!direct.hasValue());
        QCOMPARE(direct.error().message, viaValue.error().message);
    }

    void failuresMatchTheValuePath_data()
    {
        QTest::addColumn<Everything>("value");
        Everything ratio;
        ratio.ratio = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("double field") << ratio;
        Everything leaf;
        leaf.leaves = {Leaf{}, Leaf{u"x"_s, std::numeric_limits<double>::infinity()}};
        QTest::newRow("record in a list") << leaf;
        Everything extras;
        extras.extras = {{u"k"_s, QJsonArray{-std::numeric_limits<double>::infinity()}}};
        QTest::newRow("value in a map") << extras;
    }

    void failuresMatchTheValuePath()
    {
        QFETCH(Everything, value);
        const auto viaValue = json::toJsonValue(value);
        QVERIFY(!viaValue.hasValue());
        const auto direct = json::toJsonBytes(value);
        QVERIFY(!direct.hasValue());
        QCOMPARE(direct.error().message, viaValue.error().message);
        QCOMPARE(direct.error().code, AppError::Code::Encode);
    }

    // A codec without a direct form that gives a NaN is refused too, as the
    // writer refused the value it encoded to.
    // Qt's reader drops a U+FEFF that starts a string written plainly; the
    // writer escapes a leading one, so such a text reads back as it was,
    // through the stores' decoder and the quick reader. Elsewhere in a text
    // it is written plainly, as Qt writes it.
    void aLeadingByteOrderMarkReadsBackAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        // The expected bytes begin just after the opening quote and include the closing one. An
        // escaped U+FEFF takes six ASCII characters, a plain one the three bytes ef bb bf, so the
        // row with two shows that only the first is escaped.
        QTest::newRow("alone") << units({0xFEFF}) << QByteArray("\\ufeff\"");
        QTest::newRow("before text") << units({0xFEFF, 0x89D2, 0xD400}) << QByteArray("\\ufeff\xe8\xa7\x92\xed\x90\x80\"");
        QTest::newRow("two") << units({0xFEFF, 0xFEFF}) << QByteArray("\\ufeff\xef\xbb\xbf\"");
        QTest::newRow("inside") << units({u'a', 0xFEFF}) << QByteArray("a\xef\xbb\xbf\"");
    }

    void aLeadingByteOrderMarkReadsBackAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        ProjectSemanticIndex index;
        index.projectName = u"长夜"_s;
        ProjectSemanticIndexEntry entry;
        entry.subtitle = text;
        index.entries = {entry};
        json::WriteContext context;
        const QByteArray bytes = json::encodeBytes(index, context);
        // encodeBytes() is expected to write compactly, with no space after the colon. Taking the
        // key into the search ties the match to the start of the subtitle, so an unescaped mark
        // before the text cannot pass.
        const QByteArray field = QByteArray("\"subtitle\":\"").append(written);
        QVERIFY2(bytes.contains(field), bytes.constData());
        const Result<ProjectSemanticIndex> read = decodeStoreBytes<ProjectSemanticIndex>(bytes, u"index.json"_s);
        QVERIFY(read.hasValue());
        // value(0) gives a default entry when the list is empty, so a lost entry shows up as a
        // failed comparison and not as an out-of-range access.
        QCOMPARE(read.value().entries.value(0).subtitle, text);
        const std::optional<ProjectSemanticIndex> quick = decodeSemanticIndexQuickly(bytes);
        QVERIFY(quick);
        QCOMPARE(quick->entries.value(0).subtitle, text);
    }

    void nonFiniteFromAnEncodedValueIsRefused()
    {
        Everything value;
        // Pair has only the codec that builds a value, so the NaN reaches the writer as an element
        // of a QJsonArray and not as a double field of a record.
        value.pair = Pair{u"x"_s, std::numeric_limits<double>::quiet_NaN()};
        QVERIFY(!json::toJsonBytes(value).hasValue());
        // The name is fixed and the message quotes it, so the two must change together. The last
        // check also fails if something else has left a file of that name in the temporary folder.
        const QString path = QDir(QDir::tempPath()).filePath(u"tst_json_bytes_never_written.json"_s);
        const auto written = writeJSONFile(value, path);
        QVERIFY(!written.hasValue());
        QCOMPARE(written.error().message, u"无法编码“tst_json_bytes_never_written.json”：数值不是有限数"_s);
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestJsonBytes)
#include "tst_json_bytes.moc"
