/*
 * Checks the two ways in which extracted data becomes a Story Bible item: merging an incoming item
 * into a stored one, and building a new item from a JSON payload. The merge rows compare whole
 * items, so a field that changes without being expected fails the test. Both paths stamp updatedAt
 * from the clock, which the slots pin to one time before they call the code.
 */
#include <QTest>

#include "app/Clock.h"
#include "settings/SettingExtraction.h"
#include "settings/StoryBibleMerge.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NovelSettingItem)
Q_DECLARE_METATYPE(NovelSettingKind)

namespace {

// Read as 2025-06-01 08:05 in updatedAt; the single-digit month, day and hour also show that the
// stamp is padded with zeros.
const QDateTime kNow(QDate(2025, 6, 1), QTime(8, 5));

// The stored side of the merges, partly untidy on purpose: summary, first alias and chapter have
// blanks around them, which shows what a merge cleans and what it leaves. Each call returns a
// fresh item, so one row cannot change another.
NovelSettingItem stored()
{
    NovelSettingItem item;
    item.id = u"A-1"_s;
    item.kind = NovelSettingKind::characters;
    item.title = u"林照"_s;
    item.status = u"已确认"_s;
    item.summary = u"  旧摘要  "_s;
    item.identity = u"记录员"_s;
    item.aliases = {u" 阿照"_s, u"Lin"_s};
    item.stateHistory = {{u"第1章 "_s, u"登场"_s}};
    item.updatedAt = u"2024-01-01 00:00"_s;
    return item;
}

} // namespace

class TestStoryBibleMerge : public QObject
{
    Q_OBJECT

private slots:
    void uniqueTrimmedStringsKeepTheFirstSpelling()
    {
        // The comparison ignores case and outer blanks, the ideographic space included. Alpha
        // comes first and stays, so alpha goes; the second Beta equals the first once trimmed.
        QCOMPARE(uniqueTrimmedStrings({u" Alpha"_s, u"alpha "_s, QString(), u"Beta"_s, u"\u3000Beta\u3000"_s}),
                 (QStringList{u"Alpha"_s, u"Beta"_s}));
    }

    void mergeNeverErases_data()
    {
        QTest::addColumn<NovelSettingItem>("incoming");
        QTest::addColumn<NovelSettingItem>("expected");
        const NovelSettingItem base = stored();

        NovelSettingItem blank; // every text blank: only updatedAt and the normal forms change
        blank.summary = u"  \n"_s;
        // The summary keeps its outer blanks here: a stored text without a replacement is left as
        // it is, while aliases and history are cleaned in each merge.
        NovelSettingItem normalized = base;
        normalized.aliases = {u"阿照"_s, u"Lin"_s};
        normalized.stateHistory = {{u"第1章"_s, u"登场"_s}};
        QTest::newRow("blank incoming") << blank << normalized;

        NovelSettingItem replacing;
        replacing.title = u"LIN ZHAO"_s; // a title that differs never renames
        // The stored id and kind stay as well, so the expected item below takes over just the
        // summary and the status.
        replacing.id = u"B-2"_s;
        replacing.kind = NovelSettingKind::world;
        replacing.summary = u" 新摘要 "_s;
        replacing.status = u"待确认"_s;
        NovelSettingItem replaced = normalized;
        replaced.summary = u"新摘要"_s;
        replaced.status = u"待确认"_s;
        QTest::newRow("incoming text wins, trimmed; identity kept") << replacing << replaced;

        NovelSettingItem lists;
        // lin matches the stored Lin and adds nothing, 照哥 is new and goes to the end, and the
        // empty alias is dropped.
        lists.aliases = {u"lin"_s, u"照哥"_s, QString()};
        // The first entry equals the stored one once its chapter is trimmed, and the second is
        // empty, so both go. An entry with a summary but no chapter is kept.
        lists.stateHistory = {{u"第1章"_s, u"登场"_s}, {QString(), QString()}, {QString(), u"无章节"_s},
                              {u"第2章"_s, u"受伤"_s}};
        NovelSettingItem united = normalized;
        united.aliases = {u"阿照"_s, u"Lin"_s, u"照哥"_s};
        united.stateHistory = {{u"第1章"_s, u"登场"_s}, {QString(), u"无章节"_s}, {u"第2章"_s, u"受伤"_s}};
        QTest::newRow("lists keep the first spelling, history deduped") << lists << united;
    }
    void mergeNeverErases()
    {
        QFETCH(NovelSettingItem, incoming);
        QFETCH(NovelSettingItem, expected);
        // The override has to be alive while the merge runs, since the merge takes updatedAt from
        // the clock.
        const Clock::Override clock(kNow);
        expected.updatedAt = u"2025-06-01 08:05"_s;
        QCOMPARE(mergeNovelSettingItem(stored(), incoming), expected);
    }

    void aStoredListWithTwoCasesKeepsOne()
    {
        NovelSettingItem existing = stored();
        // Nothing incoming names a participant, so the duplicate must be removed from the stored
        // list itself; the first spelling stays.
        existing.participants = {u"Ann"_s, u"ANN"_s};
        QCOMPARE(mergeNovelSettingItem(existing, NovelSettingItem{}).participants, QStringList{u"Ann"_s});
    }

    void payloadsBecomeItems_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("title");
        QTest::addColumn<NovelSettingKind>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("aliases");
        // For rows that make no item the remaining columns are placeholders; the test returns
        // before it compares them.
        QTest::newRow("blank title") << QByteArray(R"({"title": "  "})") << false << QString()
                                     << NovelSettingKind::characters << QString() << QStringList{};
        QTest::newRow("no title") << QByteArray(R"({"summary": "x"})") << false << QString()
                                  << NovelSettingKind::characters << QString() << QStringList{};
        // A null kind takes the kind passed by the caller, and a missing status becomes 待确认.
        QTest::newRow("no kind, no status") << QByteArray(R"({"title": " 林照 ", "kind": null})") << true << u"林照"_s
                                            << NovelSettingKind::characters << u"待确认"_s << QStringList{};
        // An empty status that is present stays empty, unlike a missing one, and the payload's own
        // kind goes before the caller's.
        QTest::newRow("own kind and empty status") << QByteArray(R"({"title": "塔", "kind": "地点/组织", "status": ""})")
                                                   << true << u"塔"_s << NovelSettingKind::world << QString()
                                                   << QStringList{};
        QTest::newRow("aliases cleaned") << QByteArray(R"({"title": "林照", "aliases": [" Lin ", "lin", ""]})") << true
                                         << u"林照"_s << NovelSettingKind::characters << u"待确认"_s
                                         << QStringList{u"Lin"_s};
    }
    void payloadsBecomeItems()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, made);
        QFETCH(QString, title);
        QFETCH(NovelSettingKind, kind);
        QFETCH(QString, status);
        QFETCH(QStringList, aliases);
        const Clock::Override clock(kNow);
        auto payload = json::fromJsonBytes<NovelSettingItemPayload>(json);
        // Payloads without a title must decode too: turning them down is the task of the
        // conversion below, which returns no item.
        QVERIFY2(payload.hasValue(), qPrintable(payload ? QString() : payload.error().message));
        const std::optional<NovelSettingItem> item = novelSettingItemFromPayload(*payload, NovelSettingKind::characters);
        QCOMPARE(item.has_value(), made);
        if (!item)
            return;
        QCOMPARE(item->title, title);
        QCOMPARE(item->kind, kind);
        QCOMPARE(item->status, status);
        QCOMPARE(item->aliases, aliases);
        // The payloads give no id, so one is made; 36 characters is the length of a UUID with
        // hyphens and without braces.
        QCOMPARE(item->id.size(), 36);
        QCOMPARE(item->updatedAt, u"2025-06-01 08:05"_s);
    }
};

QTEST_GUILESS_MAIN(TestStoryBibleMerge)
#include "tst_story_bible_merge.moc"
