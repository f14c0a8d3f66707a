/*
 * Checks that a fast JSON decoder can stand in for the stores' strict one without changing what is
 * read. Two record types and a sample value feed the tests, and small helpers derive further texts
 * by editing the writer's output or filling a fixed minimal record. For each text, a table states
 * whether the fast decoder takes it, and the text is then read from disk both ways and the
 * outcomes compared. Refusal by the fast decoder is a normal result, since such texts are left to
 * the strict one. Further tests cover string sharing, systematic byte damage, missing files and
 * the remembered mark of a damaged store.
 */
#include <cmath>

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "app/JsonQuickReader.h"
#include "app/TextFile.h"
#include "support/DamagedBytes.h"
#include "support/StoreReadsBothWays.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

enum class Shade { light, dark };

} // namespace

// A specialization has to be declared in a namespace enclosing its template, so the unnamed
// namespace is closed before it and reopened after it.
template <>
struct json::EnumTraits<Shade> {
    // The raw texts are matched exactly: rows below expect \"Dark\" and an unlisted text to be
    // refused. One text is outside ASCII and is spelt out in minimal(), so a change here must be
    // made there too.
    static constexpr std::array cases{EnumCase{Shade::light, u"浅"}, EnumCase{Shade::dark, u"dark"}};
};

namespace {

struct Part {
    QString name;
    double weight = 0;
    // Doubles are compared by value, so 0.0 and -0.0 count as equal here. The main test compares
    // the signs separately for that reason.
    friend bool operator==(const Part &, const Part &) = default;
    // The key names also appear by hand in the texts that the tests search and build. Renaming one
    // here makes those searches and rows miss.
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("name", &Part::name), json::field("weight", &Part::weight)};
    }
};

// Every kind of value the quick reader takes. The decoding base holds a
// note, so an absent optional shows whether it was reset as the strict
// decoder resets it.
struct Sample {
    QString title;
    bool pinned = false;
    int count = 0;
    qint64 total = 0;
    double ratio = 0;
    Shade shade = Shade::light;
    std::optional<QString> note;
    std::optional<Shade> mood;
    std::optional<Part> lead;
    QList<Part> parts;
    QList<qint64> numbers;
    QStringList tags;
    friend bool operator==(const Sample &, const Sample &) = default;
    // The initializer sets the note alone, and the other members keep their defaults. The text
    // differs from the note in sample(), so a value left over from the base can be told from one
    // that was read.
    static Sample jsonDecodingBase() { return Sample{.note = u"底稿"_s}; }
    static constexpr auto jsonFields()
    {
        using R = Sample;
        return std::tuple{json::field("title", &R::title),     json::field("pinned", &R::pinned),
                          json::field("count", &R::count),     json::field("total", &R::total),
                          json::field("ratio", &R::ratio),     json::field("shade", &R::shade),
                          json::field("note", &R::note),       json::field("mood", &R::mood),
                          json::field("lead", &R::lead),       json::field("parts", &R::parts),
                          json::field("numbers", &R::numbers), json::field("tags", &R::tags)};
    }
};

// A store whose texts repeat across its items.
struct PartList {
    // Asks the decoder to share equal texts. The flag belongs to the record being decoded: a bare
    // list of the same parts, which has no such flag, gets separate strings in the test below.
    static constexpr bool jsonSharesTexts = true;
    QList<Part> parts;
    friend bool operator==(const PartList &, const PartList &) = default;
    static constexpr auto jsonFields() { return std::tuple{json::field("parts", &PartList::parts)}; }
};

Sample sample()
{
    // The optional mood stays unset while note and lead are filled, so one value covers both an
    // absent and a present optional.
    Sample s;
    // Holds characters that JSON must escape (quote, backslash, newline, tab), Chinese text, and
    // an emoji that takes a surrogate pair in UTF-16 and four bytes in UTF-8.
    s.title = u"第3章《雨夜》 \"引号\" \\ 反斜杠\n换行\t😀"_s;
    s.pinned = true;
    s.count = -42;
    // This is 2^53 + 1, the first whole number that a double cannot hold. A read through a double
    // would give 9007199254740992.
    s.total = 9007199254740993LL;
    s.ratio = 0.1;
    s.shade = Shade::dark;
    s.note = u"备注"_s;
    s.lead = Part{u"林舟"_s, 1.5};
    s.parts = {Part{u"甲"_s, 0.25}, Part{u""_s, -3e-7}};
    // The third number is 2^63 - 1024, the largest double below 2^63. The last is the lowest
    // 64-bit value, written as a subtraction because 9223372036854775808 is no valid signed
    // literal by itself.
    s.numbers = {0, -1, 9223372036854774784LL, -9223372036854775807LL - 1};
    s.tags = {u"a/b"_s, u"é"_s};
    return s;
}

QByteArray writerBytes()
{
    return json::toJsonBytes(sample()).value();
}

// The writer's text with one piece replaced.
QByteArray edited(const char *from, const char *to)
{
    QByteArray bytes = writerBytes();
    const qsizetype at = bytes.indexOf(from);
    Q_ASSERT(at >= 0);
    return bytes.replace(at, qsizetype(qstrlen(from)), to);
}

// The argument is put in raw after the title's colon, so it must bring its own quotes. It may also
// go on with further members: \"\", \"lead\": null gives an empty title and then a lead. The three
// optional members are left out otherwise.
QByteArray minimal(const QByteArray &inner)
{
    return "{\"title\": " + inner +
           ", \"pinned\": false, \"count\": 1, \"total\": 2, \"ratio\": 3, \"shade\": \"浅\", \"parts\": [], "
           "\"numbers\": [], \"tags\": []}";
}

} // namespace

// The quick reader takes only what the stores' decoder reads alike; the
// store read through it has the state, value and error of readJsonStore.
class TestJsonQuickReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the test of the same name without _data and then runs that test
    // once for each row.
    void readsAsTheStoresReaderReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken"); // by the quick reader

        QTest::newRow("the writer's bytes") << writerBytes() << true;
        QTest::newRow("as Qt writes it compact")
            << QJsonDocument(json::toJsonObject(sample()).value()).toJson(QJsonDocument::Compact) << true;
        QTest::newRow("optionals null") << edited("\"note\": \"备注\"", "\"note\": null") << true;
        QTest::newRow("optional left out: reset, not the base's")
            << edited("\"note\": \"备注\",", "") << true;
        QTest::newRow("empty lists and nested record null")
            << minimal("\"\", \"lead\": null, \"mood\": null") << true;
        QTest::newRow("escapes of every kind")
            << minimal("\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\u4E2D \\ud83d\\ude00 \\u0000\"") << true;
        QTest::newRow("white space of every kind") << QByteArray(" \t\r\n") + writerBytes() + " \r\n\t" << true;
        // Runs of spaces are passed eight at a time: runs of every length
        // around eight, also where fewer than eight bytes are left.
        for (const int run : {1, 7, 8, 9, 15, 16, 17, 25}) {
            // The run stands on both sides of a tab, so a length of 8 gives eight blanks, a tab
            // and eight more. Skipping by eights has to stop at the tab and then start again.
            const QByteArray spaces(run, ' ');
            QTest::addRow("a run of %d spaces in a record", run)
                << edited("\"count\": -42", QByteArray("\"count\":" + spaces + "\t" + spaces + "-42").constData())
                << true;
            QTest::addRow("a run of %d spaces at the end", run) << writerBytes() + "\n" + spaces << true;
        }
        QTest::newRow("keys in the reverse of the writer's order")
            << QByteArray("{\"tags\": [], \"numbers\": [], \"parts\": [], \"shade\": \"浅\", \"ratio\": 3, \"total\": 2, "
                          "\"count\": 1, \"pinned\": false, \"title\": \"t\"}")
            << true;
        // The mark stands in mid-text, right after an escape, and as an escape itself. All three
        // must stay in the text, unlike a mark at its very start, which is a row further down.
        QTest::newRow("byte order mark past a text's start")
            << minimal("\"a\xEF\xBB\xBF\\n\xEF\xBB\xBF\\uFEFF\"") << true;
        QTest::newRow("noncharacter U+FFFE") << minimal("\"\xEF\xBF\xBE\"") << true;
        // The second sequence is U+10FFFF, the highest code point, so one step further must be
        // refused.
        QTest::newRow("four-byte sequence") << minimal("\"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"") << true;
        QTest::newRow("minus zero") << edited("\"count\": -42", "\"count\": -0") << true;
        QTest::newRow("double, exponent") << edited("\"ratio\": 0.1", "\"ratio\": 1E-7") << true;
        QTest::newRow("double, minus zero fraction") << edited("\"ratio\": 0.1", "\"ratio\": -0.0") << true;
        QTest::newRow("double, minus zero exponent") << edited("\"ratio\": 0.1", "\"ratio\": -0e3") << true;
        QTest::newRow("nested double, minus zero") << edited("\"weight\": 1.5", "\"weight\": -0.0E+0") << true;
        QTest::newRow("double, largest") << edited("\"ratio\": 0.1", "\"ratio\": 1.7976931348623157e308") << true;
        QTest::newRow("double, whole beyond 64 bits")
            << edited("\"ratio\": 0.1", "\"ratio\": 123456789012345678901234") << true;

        // Numbers at the edges of the one-pass read of the writer's decimals
        // (at most 19 digits making at most 2^53, a power of ten within
        // 10^-22..10^22, eight fraction digits at a time) and past them.
        for (const char *number :
             {"9007199254740992", "9007199254740993", "-9007199254740993", "900719925474099.3", "9007199254740993e-5",
              "9173021677453855e2", "95016052711.76267", "18446744073709551617", "1844674407370955161.7",
              "0.18446744073709551617",
              "1e22", "1e23", "-1e-22", "1e-23", "9007199254740992e22", "9007199254740992e-22", "0.05074762",
              "0.1234567", "0.12345678", "0.123456789", "0.1234567890123456", "1234567890.12345678",
              "0.30000000000000004", "1234567890123456789", "12345678901234567890", "0.1234567890123456789",
              "0.12345678901234567890", "1.0000000000000000000001", "12345678e-3", "0.12345678e2", "1.5E+0",
              "25E-0001", "1e0022", "1e00022", "4.9406564584124654e-324", "2.2250738585072011e-308",
              "2.2250738585072014e-308", "0e400", "-0.0000", "-0e-0", "0.000000000000000000000001",
              "-0.000000000000000000001e3"}) {
            const QByteArray member = QByteArray("\"ratio\": ") + number;
            QTest::addRow("double %s", number) << edited("\"ratio\": 0.1", member.constData()) << true;
        }

        // Every UTF-8 form, valid or not, at a text's start, in its middle,
        // at its end, after an escape, and across the end of the reader's
        // buffer (a piece of more than 1,024 bytes).
        struct Form {
            const char *name;
            QByteArray bytes;
            bool valid;
        };
        // Some literals are split, as in \"\\xC3\" \"a\", because a hex escape takes in every hex
        // digit after it and would swallow the letter. The limits are checked from both sides: ED
        // 9F BF is U+D7FF and valid, ED A0 80 is U+D800 and not. No form is a byte order mark,
        // which would be refused at a text's start although it is valid UTF-8.
        const Form forms[] = {
            {"one byte", "a", true},
            {"two bytes, lowest", "\xC2\x80", true},
            {"two bytes, highest", "\xDF\xBF", true},
            {"three bytes after E0, lowest", "\xE0\xA0\x80", true},
            {"three bytes, ideograph", "\xE4\xB8\xAD", true},
            {"three bytes before ED, highest", "\xEC\xBF\xBF", true},
            {"three bytes after ED, below the surrogates", "\xED\x9F\xBF", true},
            {"three bytes above the surrogates", "\xEE\x80\x80", true},
            {"three bytes, highest", "\xEF\xBF\xBF", true},
            {"four bytes after F0, lowest", "\xF0\x90\x80\x80", true},
            {"four bytes, emoji", "\xF0\x9F\x98\x80", true},
            {"four bytes, F3 highest", "\xF3\xBF\xBF\xBF", true},
            {"four bytes, highest", "\xF4\x8F\xBF\xBF", true},
            {"continuation byte alone", "\x80", false},
            {"last continuation byte alone", "\xBF", false},
            {"overlong two bytes C0", "\xC0\xAF", false},
            {"overlong two bytes C1", "\xC1\xBF", false},
            {"two bytes, no continuation", "\xC3" "a", false},
            {"two bytes, cut", "\xC3", false},
            {"overlong three bytes", "\xE0\x9F\xBF", false},
            {"encoded surrogate, lowest", "\xED\xA0\x80", false},
            {"encoded surrogate, highest", "\xED\xBF\xBF", false},
            {"three bytes, second no continuation", "\xE4" "a\x80", false},
            {"three bytes, third no continuation", "\xE4\xB8" "a", false},
            {"three bytes, cut", "\xE4\xB8", false},
            {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
            {"above U+10FFFF", "\xF4\x90\x80\x80", false},
            {"lead F5", "\xF5\x80\x80\x80", false},
            {"four bytes, fourth no continuation", "\xF0\x9F\x98" "a", false},
            {"four bytes, cut", "\xF0\x9F\x98", false},
            {"lead F8", "\xF8\x88\x80\x80\x80", false},
            {"byte FE", "\xFE", false},
            {"byte FF", "\xFF", false},
        };
        // With 1,023 bytes in front, a form's first byte is the 1,024th and the rest of it comes
        // after. A two-byte form is thus split exactly at the limit.
        const QByteArray buffered(1023, 'x');
        for (const Form &form : forms) {
            // What follows matters for the cut forms: they meet a letter, the lead byte of another
            // character, or the closing quote. None of these may be taken for the missing
            // continuation byte.
            const std::pair<const char *, QByteArray> places[] = {
                {"at the start", form.bytes + "ab"},
                {"in the middle", "\xE9\x9B\xA8" + form.bytes + "\xE5\xA4\x9C"},
                {"at the end", "ab" + form.bytes},
                {"after an escape", "\\n" + form.bytes + "b"},
                {"across the buffer's end", buffered + form.bytes + "b"},
            };
            for (const auto &[place, text] : places)
                QTest::addRow("%s %s", form.name, place) << minimal('"' + text + '"') << form.valid;
        }

        // Left to the stores' decoder, which takes them or refuses them.
        QTest::newRow("truncated") << writerBytes().left(writerBytes().size() / 2) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("white space only") << QByteArray(" \n") << false;
        QTest::newRow("top-level array") << QByteArray("[]") << false;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + writerBytes() << false;
        // Qt's parser drops a byte order mark at a text's very start.
        QTest::newRow("byte order mark at a text's start") << minimal("\"\xEF\xBB\xBF" "a\"") << false;
        QTest::newRow("byte order mark at a nested text's start")
            << edited("\"name\": \"林舟\"", "\"name\": \"\xEF\xBB\xBF林舟\"") << false;
        QTest::newRow("garbage at the end") << writerBytes() + "x" << false;
        QTest::newRow("two documents") << writerBytes() + writerBytes() << false;
        QTest::newRow("form feed as white space") << QByteArray("\f") + writerBytes() << false;
        QTest::newRow("duplicate key, same value") << edited("\"count\": -42", "\"count\": -42, \"count\": -42") << false;
        QTest::newRow("duplicate key, other value") << edited("\"count\": -42", "\"count\": 5, \"count\": -42") << false;
        QTest::newRow("duplicate key in a nested record")
            << edited("\"name\": \"林舟\"", "\"name\": \"林舟\", \"name\": \"沈砚\"") << false;
        QTest::newRow("unknown key") << edited("\"count\": -42", "\"count\": -42, \"extra\": [1, {\"a\": null}]") << false;
        QTest::newRow("escaped key") << edited("\"count\"", "\"co\\u0075nt\"") << false;
        QTest::newRow("missing key") << edited("\"count\": -42,", "") << false;
        QTest::newRow("missing key in a nested record") << edited("\"name\": \"林舟\",", "") << false;
        QTest::newRow("null where required") << edited("\"count\": -42", "\"count\": null") << false;
        QTest::newRow("trailing comma in a list") << edited("9223372036854774784", "9223372036854774784,") << false;
        QTest::newRow("trailing comma in a record") << edited("\"total\": 9007199254740993", "\"total\": 9007199254740993,") << false;
        QTest::newRow("whole number with a fraction") << edited("\"count\": -42", "\"count\": -42.0") << false;
        QTest::newRow("whole number with an exponent") << edited("\"count\": -42", "\"count\": -4.2e1") << false;
        QTest::newRow("whole number as a fraction") << edited("\"count\": -42", "\"count\": 0.5") << false;
        QTest::newRow("leading zero") << edited("\"count\": -42", "\"count\": 042") << false;
        QTest::newRow("leading plus") << edited("\"count\": -42", "\"count\": +42") << false;
        // The limit for count is 2147483647. The same number would fit the 64-bit total.
        QTest::newRow("beyond 32 bits") << edited("\"count\": -42", "\"count\": 3000000000") << false;
        // The stores' decoder takes a whole number through a double: the
        // largest 64-bit ones round up to 2^63 there and are out of range.
        QTest::newRow("largest 64-bit number")
            << edited("9223372036854774784", "9223372036854775807") << false;
        // This is 2^63, one more than a signed 64-bit number can hold.
        QTest::newRow("beyond 64 bits") << edited("\"total\": 9007199254740993", "\"total\": 9223372036854775808") << false;
        QTest::newRow("number too large for a double") << edited("\"ratio\": 0.1", "\"ratio\": 1e400") << false;
        // The value would round to zero. It is refused although a written zero with a huge
        // exponent, such as 0e400, is taken.
        QTest::newRow("number too small for a double") << edited("\"ratio\": 0.1", "\"ratio\": 1e-400") << false;
        QTest::newRow("number too small for a double, negative")
            << edited("\"ratio\": 0.1", "\"ratio\": -1e-400") << false;
        // The colon is the character right after 9, so it is the closest miss for a check of eight
        // bytes at once. Taken as a digit it would count as ten.
        QTest::newRow("a fraction's eighth byte past the digits")
            << edited("\"ratio\": 0.1", "\"ratio\": 0.1234567:") << false;
        QTest::newRow("bare dot") << edited("\"ratio\": 0.1", "\"ratio\": .1") << false;
        QTest::newRow("boolean as number") << edited("\"pinned\": true", "\"pinned\": 1") << false;
        QTest::newRow("boolean misspelt") << edited("\"pinned\": true", "\"pinned\": True") << false;
        QTest::newRow("number as text") << edited("\"count\": -42", "\"count\": \"-42\"") << false;
        QTest::newRow("unknown raw value") << edited("\"shade\": \"dark\"", "\"shade\": \"Dark\"") << false;
        QTest::newRow("unknown raw value, optional") << minimal("\"\", \"mood\": \"夜\"") << false;
        QTest::newRow("lone high surrogate") << minimal("\"\\ud83d\"") << false;
        QTest::newRow("lone low surrogate") << minimal("\"\\ude00\"") << false;
        QTest::newRow("bad escape") << minimal("\"\\x\"") << false;
        QTest::newRow("short unicode escape") << minimal("\"\\u12\"") << false;
        // The literal is split because \\x01b would be read as the single byte 0x1B.
        QTest::newRow("control character in a text") << minimal("\"a\x01" "b\"") << false;
        QTest::newRow("not UTF-8, a stray byte") << minimal("\"a\xFF\"") << false;
        QTest::newRow("not UTF-8, overlong") << minimal("\"\xC0\xAF\"") << false;
        QTest::newRow("not UTF-8, encoded surrogate") << minimal("\"\xED\xA0\x80\"") << false;
        QTest::newRow("not UTF-8, above U+10FFFF") << minimal("\"\xF4\x90\x80\x80\"") << false;
        QTest::newRow("not UTF-8, cut sequence") << minimal("\"\xE4\xB8\"") << false;
        QTest::newRow("not UTF-8, outside a text") << writerBytes() + "\xFF" << false;
        // The inserted key x takes over the rest of the original list, so the text stays
        // well-formed JSON and the wrong type of tags is not hidden behind a syntax error.
        QTest::newRow("record where a list is") << edited("\"tags\": [", "\"tags\": {\"a\": 1}, \"x\": [") << false;
    }
    void readsAsTheStoresReaderReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        // Asks the decoder directly, because the store read below gives the same outcome whether
        // the quick path took the text or passed it on.
        QCOMPARE(json::decodeQuickly<Sample>(bytes).has_value(), taken);

        // The folder must live to the end of the test, as the last check still asks about the two
        // paths in it.
        QTemporaryDir dir;
        const auto [quick, standard] = readStoreBothWays<Sample>(dir, bytes, [](const QString &path) { return readJsonStoreQuickly<Sample>(path); });
        // Cast to int so that a failed comparison prints the numbers.
        QCOMPARE(int(quick.state), int(standard.state));
        QCOMPARE(quick.value, standard.value);
        // Equal doubles may still differ in sign: a minus zero must read as
        // the stores' decoder reads it.
        const auto signs = [](const Sample &s) {
            QList<bool> out{std::signbit(s.ratio)};
            if (s.lead)
                out.append(std::signbit(s.lead->weight));
            for (const Part &part : s.parts)
                out.append(std::signbit(part.weight));
            return out;
        };
        // QCOMPARE leaves the test on failure, so the values are already known to be equal here.
        // Both lists therefore have the same length and the same order: ratio, lead if present,
        // then the parts.
        QCOMPARE(signs(quick.value), signs(standard.value));
        // The messages name the file, and the two reads use different ones. The name is swapped in
        // a copy, because replace changes the string it is called on.
        QCOMPARE(QString(quick.error.message).replace(u"quick.json"_s, u"standard.json"_s), standard.error.message);
        QCOMPARE(isUnreadableStore(dir.filePath(u"quick.json"_s)), isUnreadableStore(dir.filePath(u"standard.json"_s)));
    }

    // A store's repeated short texts (dates, roles, paths) come out as one
    // shared string each when its record asks for it; texts with escapes and
    // long ones read as before.
    void repeatedShortTextsAreOneString()
    {
        // Forty characters stand for a long text. arg puts it in at both places marked %1, so the
        // two long names are equal.
        const QString longName = u"长"_s.repeated(40);
        const QByteArray bytes = QJsonDocument::fromJson(
                                     u"{\"parts\": [{\"name\": \"正文\", \"weight\": 1}, {\"name\": \"2026-12-31 09:49\", \"weight\": 2},"
                                     u" {\"name\": \"正文\", \"weight\": 3}, {\"name\": \"2026-12-31 09:49\", \"weight\": 4},"
                                     u" {\"name\": \"a\\\"b\", \"weight\": 5}, {\"name\": \"a\\\"b\", \"weight\": 6},"
                                     u" {\"name\": \"%1\", \"weight\": 7}, {\"name\": \"%1\", \"weight\": 8},"
                                     u" {\"name\": \"\", \"weight\": 9}]}"_s.arg(longName).toUtf8())
                                     .toJson();
        const std::optional<PartList> list = json::decodeQuickly<PartList>(bytes);
        QVERIFY(list);
        const QList<Part> &parts = list->parts;
        QCOMPARE(parts.size(), 9);
        QCOMPARE(parts.at(0).name, u"正文"_s);
        // Equal strings may still have separate buffers; isSharedWith tells whether the buffer is
        // the same one. For the escaped and the long names further down only the text is checked,
        // so sharing them or not is left open.
        QVERIFY(parts.at(0).name.isSharedWith(parts.at(2).name));
        QVERIFY(parts.at(1).name.isSharedWith(parts.at(3).name));
        QCOMPARE(parts.at(4).name, u"a\"b"_s);
        QCOMPARE(parts.at(5).name, u"a\"b"_s);
        QCOMPARE(parts.at(6).name, longName);
        QCOMPARE(parts.at(7).name, longName);
        QVERIFY(parts.at(8).name.isEmpty());
        // A record that does not ask keeps a string a text.
        const QByteArray listBytes = QJsonDocument(QJsonDocument::fromJson(bytes)[u"parts"_s].toArray()).toJson();
        const std::optional<QList<Part>> plain = json::decodeQuickly<QList<Part>>(listBytes);
        QVERIFY(plain);
        QCOMPARE(*plain, parts);
        QVERIFY(!plain->at(0).name.isSharedWith(plain->at(2).name));
    }

    // Whatever the damage (a cut, a byte replaced), what the quick reader
    // takes the stores' decoder reads as the same value.
    void damageNeverReadsOtherwise_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<char>("replacement"); // 0: cut the text there instead
        const QByteArray compact =
            QJsonDocument(json::toJsonObject(sample()).value()).toJson(QJsonDocument::Compact);
        for (const auto &[name, bytes] : {std::pair{"indented", writerBytes()}, std::pair{"compact", compact}}) {
            QTest::addRow("%s, cut", name) << bytes << char(0);
            for (const char c : {'"', '}', ']', ',', ':', '\\', '\x01', '0', '9', 'x', '-', '.', 'e', ' ', 'n', '\xFF'})
                QTest::addRow("%s, a byte replaced by 0x%02x", name, int(uchar(c))) << bytes << c;
        }
    }
    void damageNeverReadsOtherwise()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(char, replacement);
        // Every position of the text is damaged in turn, one at a time, starting from the intact
        // bytes each time.
        for (qsizetype at = 0; at < bytes.size(); ++at) {
            const std::optional<QByteArray> copy = damagedAt(bytes, at, replacement);
            if (!copy)
                continue;
            const QByteArray &damaged = *copy;
            const std::optional<Sample> quick = json::decodeQuickly<Sample>(damaged);
            // The promise runs one way: the quick reader may refuse anything, but what it takes
            // must be right. A refusal therefore ends the check for this position.
            if (!quick)
                continue;
            // Checked apart from the value, so that bytes which are not UTF-8 fail here even if
            // both decoders were to agree on them.
            QVERIFY2(TextFile::isValidUtf8(damaged), qPrintable(u"at byte %1"_s.arg(at)));
            const auto decoded = json::fromJsonBytes<Sample>(damaged);
            // The message shows up to 40 bytes, starting 20 before the damage. The start is held
            // at zero, since a position such as 5 would otherwise give -15.
            QVERIFY2(decoded && *decoded == *quick,
                     qPrintable(u"at byte %1: %2"_s.arg(at).arg(QString::fromUtf8(damaged.mid(std::max<qsizetype>(0, at - 20), 40)))));
        }
    }

    // A missing file is missing for both readers; a folder in its place is
    // unreadable for both, with the same reason.
    void missingAndOddFiles()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(u"missing.json"_s);
        QVERIFY(readJsonStoreQuickly<Sample>(missing).missing());
        const QString folder = dir.filePath(u"folder.json"_s);
        // Makes a directory with a store's file name, so the path exists but cannot be read as a
        // file. Both readers get the same path, and their messages can be compared without
        // swapping names.
        QVERIFY(QDir().mkpath(folder));
        const StoreRead<Sample> quick = readJsonStoreQuickly<Sample>(folder);
        const StoreRead<Sample> standard = readJsonStore<Sample>(folder);
        QVERIFY(quick.unreadable());
        QCOMPARE(quick.error.message, standard.error.message);
    }

    // A file the quick reader takes is no longer remembered as damaged, so
    // the next write replaces it instead of setting it aside.
    void aMendedFileIsNoLongerDamaged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"store.json"_s);
        writeTestFile(path, "{ nicht json");
        // The failed read has to come first, because it is what marks the path as damaged. Without
        // the check on the next line, the last one could pass with no mark ever set.
        QVERIFY(readJsonStoreQuickly<Sample>(path).unreadable());
        QVERIFY(isUnreadableStore(path));
        // Mends the same path from outside the store's own writing, so it is the successful read
        // that must clear the mark.
        writeTestFile(path, writerBytes());
        const StoreRead<Sample> read = readJsonStoreQuickly<Sample>(path);
        QVERIFY(read.loaded());
        QCOMPARE(read.value, sample());
        QVERIFY(!isUnreadableStore(path));
    }
};

// Runs the tests without a GUI application. The moc output is included after it because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestJsonQuickReader)
#include "tst_json_quick_reader.moc"
