/*
 * Checks how records turn into JSON and back, first with small records declared here and then with
 * the application's own report, session and chat records. A record lists its fields in
 * jsonFields(), and encoding and decoding both follow that list, so the tests compare keys, single
 * values or a whole round trip. Failure tests take a valid document, change one value or key and
 * expect an error in place of a partly filled record. Where an expected value contains a time, the
 * clock is pinned before the record is made, because new records stamp themselves with the current
 * minute.
 */
#include <cmath>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "app/Json.h"
#include "app/SessionRecords.h"
#include "app/SharedRecords.h"

using namespace Qt::StringLiterals;

// Small records that exercise every rule of the mechanism in one place.
enum class Tone { calm, sharp };
// Gives the text that stands for each tone in JSON. It is unrelated to the enumerator names, so a
// document that says "sharp" holds an unknown value; one row of the strict table depends on that.
template <>
struct json::EnumTraits<Tone> {
    static constexpr std::array cases{EnumCase{Tone::calm, u"平静"}, EnumCase{Tone::sharp, u"锋利"}};
};

// Declares no decoding mode, so it follows the strict rules even as a member of a tolerant record.
// The initialiser of n does not make its key optional: {"name":"x"} fails for want of "n".
struct Inner {
    QString name;
    int n = 0;
    friend bool operator==(const Inner &, const Inner &) = default;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("name", &Inner::name), json::field("n", &Inner::n)};
    }
};

// Has a field for each kind of value the strict rules are tried on. Member initialisers are only
// C++ starting values here: count starts at 0, yet a document without "count" is refused. The two
// keys that may be absent are "note", because it is an optional, and "later", because its field is
// marked withDefault().
struct StrictRecord {
    QString title;
    int count = 0;
    qint64 big = 0;
    double ratio = 0;
    bool flag = false;
    Tone tone = Tone::calm;
    std::optional<QString> note;
    QList<Inner> inners;
    QMap<QString, int> counts;
    QSet<QString> tags;
    // This initial value is what a document without "later" decodes to.
    QString later = u"默认"_s;
    friend bool operator==(const StrictRecord &, const StrictRecord &) = default;
    static constexpr auto jsonFields()
    {
        using R = StrictRecord;
        // withDefault() covers absence only. A number under "later" is still a type error and
        // fails the whole record.
        return std::tuple{json::field("title", &R::title),
                          json::field("count", &R::count),
                          json::field("big", &R::big),
                          json::field("ratio", &R::ratio),
                          json::field("flag", &R::flag),
                          json::field("tone", &R::tone),
                          json::field("note", &R::note),
                          json::field("inners", &R::inners),
                          json::field("counts", &R::counts),
                          json::field("tags", &R::tags),
                          json::field("later", &R::later).withDefault()};
    }
};

// Counterpart of StrictRecord: absent keys, nulls and unknown raw values leave the starting value
// in place, while a value of the wrong JSON type still fails. Its Inner member keeps strict rules
// of its own.
struct TolerantRecord {
    int version = 0;
    // Starts at the second case of the enum, so a decoder that fell back to the first case on
    // unknown text would show up as calm.
    Tone tone = Tone::sharp;
    QString path;
    std::optional<int> limit;
    Inner inner;
    std::optional<Tone> accent;
    QList<Tone> tones;
    friend bool operator==(const TolerantRecord &, const TolerantRecord &) = default;
    // Selects the tolerant rules for this record alone; records nested in it are not affected.
    static constexpr json::Decoding jsonDecoding = json::Decoding::Tolerant;
    // Supplies the record that decoding starts from; keys found in the document then overwrite it.
    // The values differ from the member initialisers, so the tests can tell the two apart: "{}"
    // must give version 1 and limit 5, not 0 and an empty optional. The tone is not set here and
    // stays at sharp.
    static TolerantRecord jsonDecodingBase()
    {
        TolerantRecord base;
        base.version = 1;
        base.path = u"未设置"_s;
        base.limit = 5;
        return base;
    }
    static constexpr auto jsonFields()
    {
        using R = TolerantRecord;
        return std::tuple{json::field("version", &R::version), json::field("tone", &R::tone),
                          json::field("path", &R::path),       json::field("limit", &R::limit),
                          json::field("inner", &R::inner),     json::field("accent", &R::accent),
                          json::field("tones", &R::tones)};
    }
};

namespace {

// The valid document that the failure rows modify. "note" and "later" are left out because both
// may be absent. The value of "big" is 2^53 + 1, which a double cannot hold: a detour through one
// would give 9007199254740992.
const QByteArray kValidStrict = R"({"title":"第1章","count":3,"big":9007199254740993,"ratio":0.5,"flag":true,
    "tone":"锋利","inners":[{"name":"甲","n":1},{"name":"乙","n":2}],"counts":{"b":2,"a":1},"tags":["y","x"]})";

// Text that does not parse, or whose top level is not an object, yields an empty object here, so
// callers pass valid documents.
QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Returns a copy of the document with one key changed. Undefined means remove the key, whereas
// Null writes an explicit null; the tables use the two for different cases.
QByteArray withKey(const QByteArray &base, const QString &key, const QJsonValue &value)
{
    QJsonObject object = objectOf(base);
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The 30 seconds are there to be dropped: the records format this moment as "2024-06-10 14:05".
const QDateTime kPinnedNow(QDate(2024, 6, 10), QTime(14, 5, 30));

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name. The records are built inside the slots, so no test depends on another
// having run first.
class TestJsonRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ------------------------------------------------------------ mechanism

    void encodingUsesFieldNamesRawValuesAndOmitsEmptyOptionals()
    {
        StrictRecord record;
        record.title = u"a/b"_s;
        record.tone = Tone::sharp;
        // The expected order 丙, 乙, 甲 follows the code points U+4E19, U+4E59 and U+7532. It differs
        // from the order given here, so a writer that merely kept this order would fail.
        record.tags = {u"乙"_s, u"甲"_s, u"丙"_s};
        auto encoded = json::toJsonObject(record);
        QVERIFY(encoded.hasValue());
        QCOMPARE(encoded->value(u"tone"_s), QJsonValue(u"锋利"_s));
        QVERIFY(!encoded->contains(u"note"_s)); // never written as null
        // A set is written in one fixed order, not in hash order.
        QCOMPARE(encoded->value(u"tags"_s).toArray(), QJsonArray({u"丙"_s, u"乙"_s, u"甲"_s}));
        // QJsonObject returns its keys sorted. Ten of the eleven fields appear: "note" is empty
        // and left out, while "later" is written although it still holds its default.
        QCOMPARE(encoded->keys(), QStringList({u"big"_s, u"count"_s, u"counts"_s, u"flag"_s, u"inners"_s, u"later"_s,
                                               u"ratio"_s, u"tags"_s, u"title"_s, u"tone"_s}));

        // Assigning even a null QString fills the optional, so from here on the key has to be
        // written.
        record.note = QString();
        encoded = json::toJsonObject(record);
        QCOMPARE(encoded->value(u"note"_s), QJsonValue(QString())); // an empty value is still a value
    }

    void strictRoundTripKeepsEveryValue()
    {
        auto decoded = json::fromJsonBytes<StrictRecord>(kValidStrict);
        // The message argument may be evaluated even when the check passes, so error() is read
        // only from a failed result.
        QVERIFY2(decoded.hasValue(), qPrintable(decoded.hasValue() ? QString() : decoded.error().message));
        QCOMPARE(decoded->big, 9007199254740993LL); // beyond 2^53: kept exact
        QCOMPARE(decoded->tone, Tone::sharp);
        QCOMPARE(decoded->later, u"默认"_s); // a field with a default may be absent
        QVERIFY(!decoded->note.has_value());
        // Encodes and decodes once more without passing through text. The defaulted operator==
        // compares every member, so a value lost or altered in either direction makes the last
        // check fail.
        auto again = json::fromJsonValue<StrictRecord>(json::toJsonValue(*decoded).value());
        QVERIFY(again.hasValue());
        QCOMPARE(*again, *decoded);
    }

    // Each row breaks one rule. "mentions" is a fragment that the error message must contain:
    // usually the key or the path to the bad value, otherwise wording that identifies the kind of
    // failure.
    void strictDecodingFailsTheWholeDocument_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("missing key") << withKey(kValidStrict, u"count"_s, QJsonValue::Undefined) << u"count"_s;
        QTest::newRow("null for a required key") << withKey(kValidStrict, u"title"_s, QJsonValue::Null) << u"title"_s;
        QTest::newRow("text in an integer") << withKey(kValidStrict, u"count"_s, u"3"_s) << u"count"_s;
        QTest::newRow("fraction in an integer") << withKey(kValidStrict, u"count"_s, 1.5) << u"count"_s;
        // 3e9 is a whole number but lies above 2147483647, the largest 32-bit int, so it has to be
        // reported as out of range instead of wrapping.
        QTest::newRow("integer beyond int") << withKey(kValidStrict, u"count"_s, 3e9) << u"超出范围"_s;
        // A 64-bit integer ends near 9.22e18, so 1e20 does not fit even the wider field.
        QTest::newRow("integer beyond 64 bits") << withKey(kValidStrict, u"big"_s, 1e20) << u"超出范围"_s;
        QTest::newRow("number in a flag") << withKey(kValidStrict, u"flag"_s, 1) << u"flag"_s;
        // Uses the enumerator name, which is not one of the raw values. The message has to quote
        // the offending text.
        QTest::newRow("unknown raw value") << withKey(kValidStrict, u"tone"_s, u"sharp"_s) << u"sharp"_s;
        // The first item is valid and the second has a number as its name. The path therefore
        // reads inners.[1].name, with list positions counted from 0.
        QTest::newRow("wrong type inside a list item")
            << withKey(
                   kValidStrict, u"inners"_s,
                   QJsonArray{QJsonObject{{u"name"_s, u"甲"_s}, {u"n"_s, 1}}, QJsonObject{{u"name"_s, 2}, {u"n"_s, 2}}})
            << u"inners.[1].name"_s;
        QTest::newRow("object instead of list") << withKey(kValidStrict, u"inners"_s, QJsonObject{}) << u"inners"_s;
        QTest::newRow("wrong type in a map value")
            << withKey(kValidStrict, u"counts"_s, QJsonObject{{u"a"_s, u"x"_s}}) << u"counts.a"_s;
        QTest::newRow("wrong type in a defaulted field") << withKey(kValidStrict, u"later"_s, 3) << u"later"_s;
        QTest::newRow("top level is a list") << QByteArray("[]") << u"对象"_s;
        QTest::newRow("malformed") << QByteArray(R"({"title": "x",)") << u"JSON 格式错误"_s;
        QTest::newRow("top level scalar") << QByteArray("3") << u"JSON"_s;
        // 1e400 exceeds the range of a double, about 1.8e308. It is reported as malformed JSON,
        // not as a range error on the field.
        QTest::newRow("non-finite number") << QByteArray(R"({"ratio": 1e400})") << u"JSON 格式错误"_s;
    }

    void strictDecodingFailsTheWholeDocument()
    {
        // This local shares its name with the json namespace. That is harmless in the call below,
        // because the lookup of a name before :: ignores variables.
        QFETCH(QByteArray, json);
        QFETCH(QString, mentions);
        auto decoded = json::fromJsonBytes<StrictRecord>(json);
        QVERIFY(!decoded.hasValue());
        QCOMPARE(decoded.error().code, AppError::Code::Decode);
        QVERIFY2(decoded.error().message.contains(mentions), qPrintable(decoded.error().message));
    }

    void strictDecodingIgnoresUnknownKeysAndNullOptionals()
    {
        // Applies two changes to the same document: a key that no field claims, and a null for the
        // optional. The same null under a required key such as "title" is an error.
        QByteArray json = withKey(kValidStrict, u"retiredKey"_s, u"x"_s);
        json = withKey(json, u"note"_s, QJsonValue::Null);
        auto decoded = json::fromJsonBytes<StrictRecord>(json);
        QVERIFY(decoded.hasValue());
        QVERIFY(!decoded->note.has_value());
    }

    // The columns after "decodes" matter only when it is true. Rows that expect a failure fill
    // them with placeholders, because the test returns before comparing them.
    void tolerantDecodingKeepsDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("version");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("limit");
        QTest::newRow("empty object") << QByteArray("{}") << true << 1 << Tone::sharp << u"未设置"_s << 5;
        // A null does not clear the optional limit. It counts as absent, so the 5 of the decoding
        // base remains.
        QTest::newRow("nulls count as absent") << QByteArray(R"({"version":null,"path":null,"limit":null})") << true
                                               << 1 << Tone::sharp << u"未设置"_s << 5;
        QTest::newRow("unknown raw value keeps the default")
            << QByteArray(R"({"tone":"温柔","version":3})") << true << 3 << Tone::sharp << u"未设置"_s << 5;
        QTest::newRow("known raw value") << QByteArray(R"({"tone":"平静"})") << true << 1 << Tone::calm << u"未设置"_s
                                         << 5;
        // Presence decides, not the value: a written 0 replaces the base limit of 5.
        QTest::newRow("present values win")
            << QByteArray(R"({"path":"a/b","limit":0})") << true << 1 << Tone::sharp << u"a/b"_s << 0;
        // Tolerance ends at the JSON type. "2" as text is not read as the number 2, nor is it
        // replaced by the default version.
        QTest::newRow("wrong type still fails")
            << QByteArray(R"({"version":"2"})") << false << 0 << Tone::sharp << QString() << 0;
        QTest::newRow("raw value of the wrong type fails")
            << QByteArray(R"({"tone":1})") << false << 0 << Tone::sharp << QString() << 0;
        // A strict record inside a tolerant one keeps its own rules.
        QTest::newRow("nested strict record is strict")
            << QByteArray(R"({"inner":{"name":"x"}})") << false << 0 << Tone::sharp << QString() << 0;
    }

    void tolerantDecodingKeepsDefaults()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        auto decoded = json::fromJsonBytes<TolerantRecord>(json);
        // Comparing with the expected flag covers both outcomes. After a failure there is no
        // record to look at, hence the early return.
        QCOMPARE(decoded.hasValue(), decodes);
        if (!decodes)
            return;
        QTEST(decoded->version, "version");
        QTEST(decoded->tone, "tone");
        QTEST(decoded->path, "path");
        // The optional must be known to hold a value before the next line dereferences it.
        QVERIFY(decoded->limit.has_value());
        QTEST(*decoded->limit, "limit");
    }

    // Follows one unknown text, 温柔, through two places. As the value of an optional field it
    // leaves the optional empty; as a list item it fails the whole decode, since dropping or
    // replacing the item would silently change the list.
    void unknownRawValuesNeverBecomeAnotherCase()
    {
        // An optional left empty stays empty rather than taking the first case.
        auto decoded = json::fromJsonBytes<TolerantRecord>(R"({"accent":"温柔"})");
        QVERIFY(decoded.hasValue());
        QVERIFY(!decoded->accent.has_value());
        decoded = json::fromJsonBytes<TolerantRecord>(R"({"accent":"锋利","tones":["平静","锋利"]})");
        QVERIFY(decoded.hasValue());
        QCOMPARE(decoded->accent, Tone::sharp);
        QCOMPARE(decoded->tones, QList<Tone>({Tone::calm, Tone::sharp}));
        // A list item has no default to keep.
        QVERIFY(!json::fromJsonBytes<TolerantRecord>(R"({"tones":["平静","温柔"]})").hasValue());
    }

    // Covers the three kinds of double that JSON has no notation for.
    void nonFiniteNumbersAreRefused_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("nan") << std::nan("");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    }

    // Qt writes NaN and infinity as null when it produces JSON text, and a required field does not
    // accept null on the next read. Encoding therefore stops with an error that names the field.
    void nonFiniteNumbersAreRefused()
    {
        QFETCH(double, value);
        StrictRecord record;
        record.ratio = value;
        auto encoded = json::toJsonValue(record);
        QVERIFY(!encoded.hasValue());
        QCOMPARE(encoded.error().code, AppError::Code::Encode);
        QVERIFY(encoded.error().message.contains(u"ratio"_s));

        // Hand-built JSON inside a record is checked too.
        auto raw = json::toJsonValue(QJsonValue(QJsonArray{1, QJsonObject{{u"x"_s, value}}}));
        // The bad number sits under "x" in an object at index 1 of a list, so the check has to
        // descend through both levels.
        QVERIFY(!raw.hasValue());
    }

    // Raw values are compared character for character: another letter case or a trailing space is
    // no match. A failed assignment returns false and leaves its target alone.
    void rawValuesMatchExactly()
    {
        QCOMPARE(enumFromRawValue<NewDocumentFormat>(u"Markdown"), NewDocumentFormat::markdown);
        QVERIFY(!enumFromRawValue<NewDocumentFormat>(u"markdown").has_value());
        QVERIFY(!enumFromRawValue<NewDocumentFormat>(u"Markdown ").has_value());
        // Starts from a format other than the one the text resembles, so an accidental match on
        // "MARKDOWN" would change it visibly.
        NewDocumentFormat format = NewDocumentFormat::typst;
        QVERIFY(!assignFromRawValue(format, u"MARKDOWN"));
        QCOMPARE(format, NewDocumentFormat::typst);
    }

    // ------------------------------------------------------------ shared records

    void skillDisplayTitle_data()
    {
        QTest::addColumn<QString>("displayTitle");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The rows spell out the order of choice: the trimmed display title if anything is left of
        // it, then the name exactly as given, then the folder that holds SKILL.md. Only the title
        // is trimmed; the spaces around the name survive.
        QTest::newRow("blank title, no name: folder of SKILL.md") << u"   "_s << QString() << u"古风权谋"_s;
        QTest::newRow("ideographic spaces and newlines are blank") << u"\u3000\n\t"_s << QString() << u"古风权谋"_s;
        QTest::newRow("name kept untrimmed") << QString() << u" 风格 "_s << u" 风格 "_s;
        QTest::newRow("title trimmed") << u"\u3000 本书风格\n"_s << u"style"_s << u"本书风格"_s;
    }

    void skillDisplayTitle()
    {
        QFETCH(QString, displayTitle);
        QFETCH(QString, name);
        SkillProfile profile;
        // Without a title or a name, the result is the last folder of this path, 古风权谋.
        profile.id = profile.url = u"/书库/我的书/skills/古风权谋/SKILL.md"_s;
        profile.displayTitle = displayTitle;
        profile.name = name;
        // The leading :: is required. Inside the class the plain name finds this test slot, which
        // hides the free function being tested.
        QTEST(::skillDisplayTitle(profile), "expected");
    }

    // Equality takes the children into account while the id does not. Two versions of a folder can
    // therefore be matched by id and still be recognised as changed.
    void fileNodesWithDifferentChildrenShareTheirIdentity()
    {
        FileNode folder{u"/v/01_正文卷"_s, u"01_正文卷"_s, u"/v/01_正文卷"_s, true, {}};
        FileNode filled = folder;
        // The copy is independent, so appending here leaves the first folder empty. The trailing
        // members are omitted from the initialiser, and the last check of this test confirms that
        // a node made this way has no children.
        filled.children.append(FileNode{u"/v/01_正文卷/第1章.md"_s, u"第1章.md"_s, u"/v/01_正文卷/第1章.md"_s});
        QVERIFY(folder != filled);
        QCOMPARE(folder.id, filled.id);
        QVERIFY(filled.children.first().children.isEmpty());
    }

    void newQualityReportDefaults()
    {
        // Has to be in place before the report is constructed, because checkedAt is filled in at
        // construction. The pinned time ends with this scope.
        Clock::Override clock(kPinnedNow);
        DeAIQualityReport report;
        QCOMPARE(report.beforeScore, 100);
        QCOMPARE(report.afterScore, 100);
        QCOMPARE(report.delta, 0);
        QVERIFY(report.summary.isEmpty() && report.topIssuesBefore.isEmpty() && report.riskNotes.isEmpty());
        QCOMPARE(report.checkedAt, u"2024-06-10 14:05"_s);
        // Both issues are made while the clock stands still, so their ids cannot owe their
        // difference to the time.
        DeAIIssueReport a, b;
        QCOMPARE(a.id.size(), 36);
        QVERIFY(a.id != b.id);
    }

    void qualityReportRoundTripAndEveryKeyWritten()
    {
        DeAIQualityReport report;
        report.beforeScore = 62;
        report.afterScore = 88;
        report.delta = 26;
        report.summary = u"句式更自然"_s;
        DeAIIssueReport issue;
        issue.code = u"template_phrase"_s;
        issue.label = u"模板腔"_s;
        issue.count = 4;
        issue.penalty = 8;
        issue.examples = {u"总而言之"_s};
        issue.advice = u"换成具体动作"_s;
        report.topIssuesBefore = {issue};
        // The same issue goes into two lists, while fixedIssues stays empty so that the writing of
        // an empty list can be checked below.
        report.remainingIssues = {issue};
        report.riskNotes = {u"注意人物口吻"_s};

        auto encoded = json::toJsonObject(report);
        QVERIFY(encoded.hasValue());
        // Compares the complete key list, so a field added, renamed or dropped fails here until
        // the list is updated.
        QCOMPARE(encoded->keys(),
                 QStringList({u"afterScore"_s, u"beforeScore"_s, u"checkedAt"_s, u"delta"_s, u"fixedIssues"_s,
                              u"remainingIssues"_s, u"riskNotes"_s, u"summary"_s, u"topIssuesBefore"_s}));
        QCOMPARE(encoded->value(u"fixedIssues"_s), QJsonValue(QJsonArray{})); // empty lists are written
        QCOMPARE(encoded->value(u"topIssuesBefore"_s).toArray().first().toObject().keys(),
                 QStringList({u"advice"_s, u"code"_s, u"count"_s, u"examples"_s, u"id"_s, u"label"_s, u"penalty"_s}));
        auto decoded = json::fromJsonValue<DeAIQualityReport>(*encoded);
        QVERIFY(decoded.hasValue());
        QCOMPARE(*decoded, report);
    }

    void qualityReportNeedsEveryKey_data()
    {
        QTest::addColumn<QString>("path"); // u"key"_s or u"list/index/key"_s
        QTest::addColumn<QJsonValue>("value");
        // An Undefined value asks the test to remove the key. The other kind of row replaces the
        // value, here with the text "4" where a number belongs.
        QTest::newRow("without riskNotes") << u"riskNotes"_s << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("without checkedAt") << u"checkedAt"_s << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("count as text") << u"topIssuesBefore/0/count"_s << QJsonValue(u"4"_s);
        QTest::newRow("issue without advice") << u"topIssuesBefore/0/advice"_s << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("issue without id") << u"topIssuesBefore/0/id"_s << QJsonValue(QJsonValue::Undefined);
    }

    void qualityReportNeedsEveryKey()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        DeAIQualityReport report;
        // One default issue is enough: its keys are all written, so paths such as
        // topIssuesBefore/0/count have something to act on.
        report.topIssuesBefore = {DeAIIssueReport{}};
        QJsonObject object = json::toJsonObject(report).value();
        const QStringList parts = path.split(u'/');
        // Changes the object it is given, which may be the report itself or one issue taken out of
        // a list.
        auto change = [&](QJsonObject &target, const QString &key) {
            if (value.isUndefined())
                target.remove(key);
            else
                target.insert(key, value);
        };
        if (parts.size() == 1) {
            change(object, parts[0]);
        } else {
            // Qt hands out the list and its items as copies. The changed item must be put back
            // into the list and the list back into the object, or the edit would be lost and the
            // report would still decode.
            QJsonArray list = object.value(parts[0]).toArray();
            QJsonObject item = list.at(parts[1].toInt()).toObject();
            change(item, parts[2]);
            list.replace(parts[1].toInt(), item);
            object.insert(parts[0], list);
        }
        QVERIFY(!json::fromJsonValue<DeAIQualityReport>(object).hasValue());
    }

    // ------------------------------------------------------------ session records

    void emptySessionObjectTakesDocumentedDefaults()
    {
        Clock::Override clock(kPinnedNow);
        auto session = json::fromJsonBytes<EditorSessionState>("{}");
        QVERIFY(session.hasValue());
        QCOMPARE(session->schemaVersion, 1); // a missing version reads as 1, not 2
        QCOMPARE(session->updatedAt, u"2024-06-10 14:05"_s);
        QCOMPARE(session->rightPanelMode, u"工作流"_s);
        QCOMPARE(session->editorMode, u"编辑"_s);
        QVERIFY(session->relativePath.isEmpty() && session->referenceRelativePath.isEmpty());
        QVERIFY(!session->focusModeEnabled && !session->hasWindowFrame);
        QCOMPARE(session->selectionLocation, 0);
        QCOMPARE(session->windowFrameHeight, 0.0);

        // Apart from the version, an empty document must equal a fresh session. empty() starts at
        // version 2, so that one member is set to 1 before the whole records are compared.
        EditorSessionState expected = EditorSessionState::empty();
        expected.schemaVersion = 1;
        QCOMPARE(*session, expected);
    }

    // Decoding checks types and nothing more. An unknown panel name, a position of -4 and a ratio
    // of 1.5 all come through unchanged, so code that uses a decoded session cannot assume valid
    // ranges. The null editorMode takes its default, and the unknown key is ignored.
    void sessionDecodingKeepsWhatIsPresent()
    {
        auto session = json::fromJsonBytes<EditorSessionState>(
            R"({"schemaVersion":2,"relativePath":"01_正文卷/第3章.md","rightPanelMode":"不存在的面板",
                "editorMode":null,"selectionLocation":-4,"verticalScrollRatio":1.5,"windowFrameWidth":1440,
                "somethingNew":true})");
        QVERIFY(session.hasValue());
        QCOMPARE(session->relativePath, u"01_正文卷/第3章.md"_s);
        QCOMPARE(session->rightPanelMode, u"不存在的面板"_s); // free text, checked when restored
        QCOMPARE(session->editorMode, u"编辑"_s);
        QCOMPARE(session->selectionLocation, -4); // no range checks while decoding
        QCOMPARE(session->verticalScrollRatio, 1.5);
        QCOMPARE(session->windowFrameWidth, 1440.0);
    }

    // A session forgives absent keys but not mistyped ones. In the first row relativePath is
    // perfectly readable, yet it is not salvaged, because the position next to it is text.
    void sessionWithAMistypedValueFailsAsAWhole_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("selection as text") << QByteArray(R"({"relativePath":"a.md","selectionLocation":"12"})");
        QTest::newRow("flag as number") << QByteArray(R"({"focusModeEnabled":1})");
        QTest::newRow("path as number") << QByteArray(R"({"relativePath":3})");
        QTest::newRow("not an object") << QByteArray(R"(["a.md"])");
    }

    void sessionWithAMistypedValueFailsAsAWhole()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!json::fromJsonBytes<EditorSessionState>(json).hasValue());
    }

    void sessionEncodingWritesAllFifteenKeys()
    {
        Clock::Override clock(kPinnedNow);
        const EditorSessionState initial = EditorSessionState::empty();
        QCOMPARE(initial.schemaVersion, 2);
        auto encoded = json::toJsonObject(initial);
        QVERIFY(encoded.hasValue());
        // Guards the on-disk shape: a sixteenth field, or one left out when empty, changes this
        // count.
        QCOMPARE(encoded->size(), 15);
        // The path is a plain string and not an optional, so it is written even when empty.
        QCOMPARE(encoded->value(u"relativePath"_s), QJsonValue(QString()));
        QCOMPARE(encoded->value(u"windowFrameWidth"_s), QJsonValue(0));
        QCOMPARE(encoded->value(u"updatedAt"_s), QJsonValue(u"2024-06-10 14:05"_s));
        auto decoded = json::fromJsonValue<EditorSessionState>(*encoded);
        QVERIFY(decoded.hasValue());
        QCOMPARE(*decoded, initial);
    }

    // Two record types share this table, and isReport chooses which one the bytes are decoded as.
    // Both are strict: a missing key fails at the top level and inside a sample alike.
    void strictRecordsOfTheSession_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("isReport"); // else a chat message
        QTest::addColumn<bool>("decodes");
        const QByteArray report =
            R"({"generatedAt":"2024-06-10 14:05","passed16msTarget":true,"note":"基线",
                "samples":[{"id":"s1","name":"大文档中段插入","averageMS":1.5,"p95MS":3,"maxMS":9.25}]})";
        const QByteArray message = R"({"id":"m1","role":"user","text":"你好","date":"2024-06-10 14:05",
                                       "scope":"当前章"})";
        QTest::newRow("report") << report << true << true;
        QTest::newRow("report without note") << withKey(report, u"note"_s, QJsonValue::Undefined) << true << false;
        QTest::newRow("sample without p95MS")
            << withKey(report, u"samples"_s,
                       QJsonArray{
                           QJsonObject{{u"id"_s, u"s"_s}, {u"name"_s, u"n"_s}, {u"averageMS"_s, 1}, {u"maxMS"_s, 1}}})
            << true << false;
        QTest::newRow("message") << message << false << true;
        QTest::newRow("message without scope") << withKey(message, u"scope"_s, QJsonValue::Undefined) << false << false;
        // An unknown scope is an error here. Unlike in the tolerant records, no default takes its
        // place.
        QTest::newRow("message with an unknown scope") << withKey(message, u"scope"_s, u"整本书"_s) << false << false;
        QTest::newRow("message with a case-changed scope")
            << withKey(message, u"scope"_s, u"选中文件/文件夹 "_s) << false << false;
    }

    void strictRecordsOfTheSession()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, isReport);
        QFETCH(bool, decodes);
        if (isReport) {
            auto decoded = json::fromJsonBytes<EditorPerformanceReport>(json);
            QCOMPARE(decoded.hasValue(), decodes);
            if (decodes) {
                QCOMPARE(decoded->samples.size(), 1);
                QCOMPARE(decoded->samples.first().maxMS, 9.25);
                // The decoded report is encoded and decoded again and must equal itself, samples
                // included.
                QCOMPARE(json::fromJsonValue<EditorPerformanceReport>(json::toJsonValue(*decoded).value()).value(),
                         *decoded);
            }
        } else {
            auto decoded = json::fromJsonBytes<AIChatMessage>(json);
            QCOMPARE(decoded.hasValue(), decodes);
            if (decodes) {
                QCOMPARE(decoded->scope, AIChatScope::currentChapter);
                // Checks the opposite direction too: the scope has to go back to the same text it
                // was read from.
                QCOMPARE(json::toJsonObject(*decoded)->value(u"scope"_s), QJsonValue(u"当前章"_s));
            }
        }
    }

    // The glass mode can still be looked up by its raw value but is missing from the offered list.
    // Dropping the enumerator as well would leave a stored 浅色玻璃 without a match.
    void appearanceModesOfferedWithoutGlass()
    {
        QCOMPARE(enumFromRawValue<NORVELLEAppearanceMode>(u"浅色玻璃"), NORVELLEAppearanceMode::glass);
        QStringList labels;
        for (auto mode : offeredAppearanceModes())
            labels.append(rawValue(mode));
        QCOMPARE(labels, QStringList({u"浅色"_s, u"深色"_s, u"跟随系统"_s}));
        // Pins both the number of pages and which one comes last, so adding or reordering cases
        // has to be reflected here.
        QCOMPARE(allCases<SettingsPage>().size(), 8);
        QCOMPARE(rawValue(allCases<SettingsPage>().last()), u"记录与安全"_s);
    }
};

// Runs the tests with a core application, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestJsonRecords)
#include "tst_json_records.moc"
