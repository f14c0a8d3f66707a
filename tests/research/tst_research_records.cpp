/*
 * Checks how research cards are read from and written to the library's JSON, and what text a card
 * offers to a search. Most tests build bytes with libraryWith(), turn them into a store with
 * decode() and compare the first card. Two tables split the inputs into cards that read with a
 * known value and libraries that are refused as a whole. The writing side is held by a golden text
 * and a round trip, and the last tests fix which parts searchableText() joins and in which order.
 */
#include <cmath>
#include <limits>

#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "research/ResearchRecords.h"
#include "support/GoldenText.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

// Gives the parts that searchableText() joins distinct values, so a swapped or dropped part shows
// up. The two relative paths and the source reference are filled in as well, because a test checks
// that they stay out of that text.
ResearchItem fullCard()
{
    ResearchItem item;
    item.title = u"旧城志"_s;
    item.sourceType = ResearchSourceType::pdf;
    item.status = ResearchStatus::candidate;
    item.sourceURL = u"https://example.org/a"_s;
    item.originalRelativePath = u".norvelle/research/items/A/original.pdf"_s;
    item.extractedTextRelativePath = u".norvelle/research/items/A/extracted.txt"_s;
    item.tags = u"城；史"_s;
    item.relatedChapter = u"第1章"_s;
    item.relatedSettings = u"青石城"_s;
    item.suggestedSettingKind = NovelSettingKind::world;
    item.suggestedSettingReason = u"命中地点"_s;
    item.oneLineSummary = u"一句话"_s;
    item.aiSummary = u"AI 摘要"_s;
    item.userNotes = u"笔记"_s;
    ResearchEvidenceTrace trace;
    trace.sourceRoute = u"来源路线"_s;
    trace.extractionRoute = u"提取路线"_s;
    trace.retrievalRoute = u"检索路线"_s;
    trace.matchSignals = {u"信号一"_s, u"信号二"_s};
    trace.sourceRefs = {u"引用不在其中"_s};
    item.evidenceTrace = trace;
    return item;
}

// A trace that decodes as it stands. unreadableLibraries_data() cuts the confidence entry out by
// its exact text, so the spacing around that key must stay the same in both places.
const QByteArray kTrace = R"({"schemaVersion": 1, "sourceRoute": "导入", "extractionRoute": "文本",
    "retrievalRoute": "本地", "matchSignals": ["山"], "sourceRefs": ["a/b"], "markItDownStatus": "",
    "aiReadBoundary": "边界", "canonBoundary": "不是 canon", "confidence": 0.5, "updatedAt": "2024-05-01 09:00"})";

// The argument goes between the brackets unchanged, so it can be one object or several separated
// by commas, as the row with one bad card of two uses it.
QByteArray libraryWith(const QByteArray &card)
{
    return R"({"schemaVersion": 2, "items": [)" + card + "]}";
}

Result<ResearchLibraryStore> decode(const QByteArray &bytes)
{
    return json::fromJsonBytes<ResearchLibraryStore>(bytes);
}

} // namespace

// The research card's own behaviour beyond its JSON form.
class TestResearchRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEmptyObjectIsTheBlankCard()
    {
        // The clock stays fixed until the end of the test, so the decoded card and the blank one
        // made below get the same stamps. The single-digit hour, 9:07, also shows that the stamp
        // is padded to 09:07.
        const Clock::Override clock(QDateTime(QDate(2024, 3, 5), QTime(9, 7)));
        const auto library = decode(libraryWith("{}"));
        QVERIFY(library);
        const ResearchItem &card = library->items.at(0);
        ResearchItem blank;
        // A card made without an id gets a new one, so the two would differ there. Copying it lets
        // the comparison cover the remaining fields.
        blank.id = card.id;
        QCOMPARE(card, blank);
        QCOMPARE(card.createdAt, u"2024-03-05 09:07"_s);
        QCOMPARE(card.updatedAt, u"2024-03-05 09:07"_s);
        // 36 characters are the 32 hex digits and four hyphens of a UUID written without braces.
        QCOMPARE(card.id.size(), 36);
        QCOMPARE(card.id, card.id.toUpper());
        // A card without an id gets a new one on every read until it is saved.
        QVERIFY(decode(libraryWith("{}"))->items.at(0).id != card.id);
    }

    void readableCards_data()
    {
        // "field" names the member that readableCards() compares and "value" is what it should
        // hold, written as text.
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("a status label") << QByteArray(R"({"status": "可参考"})") << u"status"_s << u"可参考"_s;
        QTest::newRow("a source label") << QByteArray(R"({"sourceType": "PDF"})") << u"sourceType"_s << u"PDF"_s;
        // A null kind and an absent one both leave the optional empty, which readableCards() turns
        // into an empty string for the comparison.
        QTest::newRow("a null kind") << QByteArray(R"({"suggestedSettingKind": null})") << u"kind"_s << QString();
        QTest::newRow("no kind") << QByteArray("{}") << u"kind"_s << QString();
        QTest::newRow("a kind") << QByteArray(R"({"suggestedSettingKind": "时间线"})") << u"kind"_s << u"时间线"_s;
        // Without its own stamp, updatedAt takes the value of createdAt and not the current time.
        // The next row shows that a stamp of its own wins.
        QTest::newRow("created, not updated")
            << QByteArray(R"({"createdAt": "2024-01-02 03:04"})") << u"updatedAt"_s << u"2024-01-02 03:04"_s;
        QTest::newRow("both stamps")
            << QByteArray(R"({"createdAt": "2024-01-02 03:04", "updatedAt": "2024-02-01 00:00"})") << u"updatedAt"_s
            << u"2024-02-01 00:00"_s;
        // Null counts as absent here, so the title becomes the one a blank card has. A number in
        // the same place is refused, as unreadableLibraries_data() shows.
        QTest::newRow("a null title") << QByteArray(R"({"title": null})") << u"title"_s << u"新资料"_s;
        QTest::newRow("unknown keys") << QByteArray(R"({"title": "甲", "later": {"x": 1}})") << u"title"_s << u"甲"_s;
        // Such an id is refused by every write and removal of the card's files, not by reading.
        QTest::newRow("an id that is no plain name") << QByteArray(R"({"id": "../../x"})") << u"id"_s << u"../../x"_s;
        QTest::newRow("a whole trace") << QByteArray(R"({"evidenceTrace": )" + kTrace + "}") << u"trace"_s
                                       << u"0.5"_s;
    }
    void readableCards()
    {
        QFETCH(QByteArray, card);
        QFETCH(QString, field);
        QFETCH(QString, value);
        const auto library = decode(libraryWith(card));
        // The condition keeps error() from being asked of a library that did decode.
        QVERIFY2(library, library ? "" : qPrintable(library.error().message));
        const ResearchItem &item = library->items.at(0);
        // A new field name in the table needs a branch here, since a name without one would
        // compare nothing.
        if (field == u"status")
            QCOMPARE(rawValue(item.status), value);
        else if (field == u"sourceType")
            QCOMPARE(rawValue(item.sourceType), value);
        else if (field == u"kind")
            QCOMPARE(item.suggestedSettingKind ? rawValue(*item.suggestedSettingKind) : QString(), value);
        else if (field == u"updatedAt")
            QCOMPARE(item.updatedAt, value);
        else if (field == u"title")
            QCOMPARE(item.title, value);
        else if (field == u"id")
            QCOMPARE(item.id, value);
        else if (field == u"trace")
            QCOMPARE(QString::number(item.evidenceTrace.value().confidence), value);
    }

    // Each row is a complete library with one defect, and that defect must make the whole decode
    // fail.
    void unreadableLibraries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The stored form of a status is its label, such as 可参考 in the readable rows, so the name
        // used in code is not accepted.
        QTest::newRow("a case name") << libraryWith(R"({"status": "reference"})");
        // Labels match by case: "PDF" reads as a source type and "pdf" does not.
        QTest::newRow("a lower-case label") << libraryWith(R"({"sourceType": "pdf"})");
        QTest::newRow("an unknown kind") << libraryWith(R"({"suggestedSettingKind": "characters"})");
        QTest::newRow("a number for a title") << libraryWith(R"({"title": 5})");
        QByteArray noConfidence = kTrace;
        // The comma and space go with the key, so the rest is still well-formed JSON and the
        // refusal comes from the absent confidence alone.
        noConfidence.replace(R"("confidence": 0.5, )", "");
        QTest::newRow("a trace without confidence") << libraryWith(R"({"evidenceTrace": )" + noConfidence + "}");
        // The good first card does not rescue the library: one bad status refuses both.
        QTest::newRow("one bad card of two") << libraryWith(R"({"title": "好"}, {"status": 1})");
        QTest::newRow("no schemaVersion") << QByteArray(R"({"items": [{"title": "好"}]})");
        QTest::newRow("no items") << QByteArray(R"({"schemaVersion": 2})");
    }
    void unreadableLibraries()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!decode(bytes));
    }

    void theEncodingIsTheStoredForm()
    {
        ResearchItem item;
        // The id and both stamps are set by hand, because their defaults change from run to run
        // and the golden text could not match.
        item.id = u"A"_s;
        item.title = u"旧城志"_s;
        item.sourceType = ResearchSourceType::webpage;
        // The address mixes slashes with a non-ASCII character, so the golden text also fixes how
        // each is written to the file.
        item.sourceURL = u"https://example.org/城/a"_s;
        item.createdAt = u"2024-05-01 09:00"_s;
        item.updatedAt = u"2024-05-02 10:00"_s;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"index.json"_s);
        QVERIFY(writeJSONFile(ResearchLibraryStore{2, {item}}, path));
        const QByteArray written = readTestFile(path);
        QCOMPARE_GOLDEN(QString::fromUtf8(written), u"research/library_index.json"_s);
        QCOMPARE(decode(written)->items.at(0), item);
    }

    void aTraceRoundTrips()
    {
        const auto library = decode(libraryWith(R"({"id": "A", "evidenceTrace": )" + kTrace + "}"));
        QVERIFY(library);
        // This trip goes through a JSON value instead of bytes, and compares the whole store, with
        // its version and the card's trace.
        const auto encoded = json::toJsonValue(*library);
        QVERIFY(encoded);
        QCOMPARE(json::fromJsonValue<ResearchLibraryStore>(*encoded).value(), *library);
        ResearchItem other = library->items.at(0);
        // Changing the notes alone must make the cards unequal, which shows that the comparisons
        // in these tests do look at them.
        other.userNotes = u"只差笔记"_s;
        QVERIFY(!(other == library->items.at(0)));
    }

    void searchableTextHoldsTheSixteenPartsInOrder()
    {
        const QStringList lines = fullCard().searchableText().split(u'\n');
        // Twelve parts come from the card and three are the routes of its trace. The match signals
        // are the sixteenth part, with one line for each signal, so two signals make 17 lines.
        const QStringList expected{u"旧城志"_s,   u"PDF"_s,     u"候选设定"_s, u"https://example.org/a"_s,
                                   u"城；史"_s,    u"第1章"_s,    u"青石城"_s,   u"地点/组织"_s,
                                   u"命中地点"_s,  u"一句话"_s,   u"AI 摘要"_s,  u"笔记"_s,
                                   u"来源路线"_s,  u"提取路线"_s, u"检索路线"_s, u"信号一"_s,
                                   u"信号二"_s};
        QCOMPARE(lines, expected);
    }

    void searchableTextLeavesOutPathsReferencesAndTheText()
    {
        const QString text = fullCard().searchableText();
        QVERIFY(!text.contains(u"original.pdf"_s));
        QVERIFY(!text.contains(u"extracted.txt"_s));
        QVERIFY(!text.contains(u"引用不在其中"_s));
    }

    void aBlankCardKeepsItsEmptyParts()
    {
        ResearchItem blank;
        const QStringList lines = blank.searchableText().split(u'\n');
        // Empty parts keep their line, so a part can be found by its index even on a blank card.
        QCOMPARE(lines.size(), 16);
        QCOMPARE(lines.at(0), u"新资料"_s);
        QCOMPARE(lines.at(1), u"文本"_s);
        QCOMPARE(lines.at(2), u"待整理"_s);
        QCOMPARE(lines.at(7), QString()); // no suggested kind
        for (int part = 12; part < 16; ++part)
            QCOMPARE(lines.at(part), QString()); // no trace
    }
};

// The class with Q_OBJECT is declared in a source file, so moc's output for it has to be included
// below, after the class.
QTEST_GUILESS_MAIN(TestResearchRecords)
#include "tst_research_records.moc"
